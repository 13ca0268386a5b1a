// Any bytes as a whole settings file, read the way start-up reads it: any
// encoding, byte-order mark or none, any line ends, lines of any length.
// Load must return, leave the timed-alert duration within 1..15 seconds and
// TextFit 0 or 1, and, when the file holds no "=" at all, leave every
// default. The trigger lines it keeps are then read as start-up reads
// them: each one becomes a trigger the matcher can use, or one problem
// line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

#include "alert/AlertWords.h"
#include "settings/AlertSettings.h"
#include "FuzzCheck.h"
#include "alert/Triggers.h"

namespace
{

std::string g_dir;
std::string g_path;

void RemoveTempDir()
{
    std::remove(g_path.c_str());
    rmdir(g_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxInitialize();
    // A file that cannot be decoded is reported through the log; thousands
    // of such lines a second would only slow the fuzzer down.
    wxLog::EnableLogging(false);
    char dir[] = "/tmp/palisar-fuzz-settings-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    g_dir = dir;
    g_path = g_dir + "/palisar.ini";
    std::atexit(RemoveTempDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(g_path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    AlertSettings settings;
    settings.TextSize = -1;  // Load must reset every field first
    settings.MidiInPort = "stale";
    settings.TextFit = 7;
    settings.Load(g_path);

    FUZZ_CHECK(settings.SplashDuration >= 1 && settings.SplashDuration <= 15);
    FUZZ_CHECK(settings.TextFit == 0 || settings.TextFit == 1);
    // Every encoding the decoder accepts writes "=" with a 0x3D byte.
    if (std::memchr(data, '=', size) == nullptr)
    {
        const AlertSettings defaults;
        FUZZ_CHECK(settings.TextSize == defaults.TextSize);
        FUZZ_CHECK(settings.DisplayNumber == defaults.DisplayNumber);
        FUZZ_CHECK(settings.MidiInPort.empty());
        FUZZ_CHECK(settings.WindowWidth == defaults.WindowWidth);
        FUZZ_CHECK(settings.WindowHeight == defaults.WindowHeight);
        FUZZ_CHECK(settings.SplashDuration == defaults.SplashDuration);
        FUZZ_CHECK(settings.Triggers.empty());
        FUZZ_CHECK(settings.TextFit == defaults.TextFit);
    }

    TriggerTable triggers;
    const std::vector<std::string> problems = triggers.Load(settings.Triggers);
    FUZZ_CHECK(triggers.size() + problems.size() <= settings.Triggers.size());
    FUZZ_CHECK(triggers.size() <= TriggerKeyLimit);
    for (unsigned status = 0x80; status <= 0xFF; status += 0x10)
        for (const Trigger* t : triggers.Match(static_cast<int32_t>(status << 16 | 0x7F7F)))
        {
            FUZZ_CHECK(t->number >= 1 && t->number <= TriggerKeyLimit);
            FUZZ_CHECK(t->event.channel == 0 && t->event.number == 0x7F);
            FUZZ_CHECK(t->alert.identity <= AlertIdentityLimit);
            FUZZ_CHECK(t->alert.command.length() == 1);
            FUZZ_CHECK(t->alert.colour.length() == 1);
            FUZZ_CHECK(AlertColourLetters.find(t->alert.colour) != wxString::npos);
            FUZZ_CHECK(t->alert.text.length() <= AlertTextLimit);
        }
    return 0;
}
