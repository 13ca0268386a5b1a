// The steps of a start that come before the toolkit, the same on every
// platform: the arguments answered without a display, the log level, and
// this run's claim on its settings file.
#include "startup/Startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <wx/log.h>

#include "PalisarVersion.h"
#include "desktop/Autostart.h"
#include "desktop/SingleInstance.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsLookup.h"
#include "voice/Voice.h"

namespace
{

// This run's claim on its settings file; held until the process ends.
std::unique_ptr<SingleInstance> g_instance;

}  // namespace

SingleInstance* ClaimedInstance()
{
    return g_instance.get();
}

void PrepareLogging()
{
    // Toolkit-internal assertions must never stop a running show with a
    // dialog; they are ignored.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);

    // PALISAR_LOG=debug lets the trace lines through, so a user can see why
    // a port did not open; OnInit sends them to standard error.
    const char* level = std::getenv("PALISAR_LOG");
    if (level && wxString(level).IsSameAs("debug", false))
        wxLog::SetLogLevel(wxLOG_Debug);
}

const char kSynopsis[] = "usage: palisar [SETTINGS-FILE]\n"
                         "       palisar --quit [SETTINGS-FILE]\n"
                         "       palisar --autostart on|off [SETTINGS-FILE]\n"
                         "       palisar --version | --help\n";

const char kUsage[] = "\n"
                      "Shows MIDI System-Exclusive alerts (F0 7D 50 4C ID COMMAND COLOUR TEXT F7)\n"
                      "in an always-on-top window; lives in the system tray.\n"
                      "\n"
                      "  SETTINGS-FILE  the settings to read (relative: from the executable's\n"
                      "                 directory; one whose name starts with - as ./-NAME).\n"
                      "                 Without it, the first that exists of:\n"
                      "%s"
                      "  --quit         end the running Palisar that uses this settings file\n"
                      "                 (exit 0), or say that none does (exit 1) or that it\n"
                      "                 did not end (exit 3)\n"
                      "  --autostart on|off\n"
                      "                 start Palisar at login, with this settings file if\n"
                      "                 one is named, or stop doing so (the same as the tray\n"
                      "                 menu's Start at login)\n"
                      "  --version      print the version and exit\n"
                      "  --help         print this text and exit\n"
                      "\n"
                      "PALISAR_LOG=debug prints trace lines on standard error. See palisar(1).\n"
                      "\n"
                      "Settings keys, with their defaults (see palisar(1)):\n";

static bool AnswerInformationalArgument(int argc, char** argv, int* exitCode)
{
    if (argc < 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0)
        std::printf("palisar %s\n", PALISAR_VERSION);
    else if (std::strcmp(argv[1], "--help") == 0)
    {
        std::fputs(kSynopsis, stdout);
        std::printf(kUsage, SettingsPlacesHelp());
        std::fputs(SettingsHelpLines().c_str(), stdout);
    }
    else
        return false;
    *exitCode = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

namespace
{

// Where the settings file stands among the arguments: after the option
// and its value, if any.
int SettingsArgumentIndex(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--quit") == 0)
        return 2;
    if (argc > 1 && std::strcmp(argv[1], "--autostart") == 0)
        return 3;
    return 1;
}

}  // namespace

// An option the program does not have, where a settings file would be
// read, is a mistake (a misspelt --quit, an option of another program): as
// a settings path it would open an error box and run on defaults. A file
// whose name starts with "-" is named as ./-NAME.
static bool RefuseUnknownOption(int argc, char** argv, int* exitCode)
{
    const int index = SettingsArgumentIndex(argc, argv);
    if (argc <= index || argv[index][0] != '-')
        return false;
    Say(std::string("unknown option \"") + argv[index] +
        "\" (a settings file whose name starts with \"-\" is named as ./" + argv[index] + ")");
    std::fputs(kSynopsis, stderr);
    *exitCode = 2;
    return true;
}

std::string SettingsArgument(int argc, char** argv, int skip)
{
    const wxString argument = argc > skip + 1 ? wxString(argv[skip + 1], wxConvFile) : wxString();
    return ResolveSettingsPath(argument, RunningExecutable()).ToStdString(wxConvFile);
}

namespace
{

int QuitRunningInstance(const std::string& settings)
{
    switch (RequestQuit(InstanceDirectory(), settings, std::chrono::seconds(10)))
    {
        case QuitOutcome::Ended: return 0;
        case QuitOutcome::StillRunning:
            Say(std::string("the one with ") + settings +
                " was asked to quit but is still running");
            // A script that goes on as if it had ended would start a second
            // copy or remove files in use.
            return 3;
        case QuitOutcome::NotOurs:
            Say(std::string("the quit socket for ") + settings +
                " is not this user's Palisar's; it was not asked");
            return 1;
        case QuitOutcome::NoneRunning: break;
    }
    Say(std::string("not running with ") + settings);
    return 1;
}

int SetStartAtLogin(int argc, char** argv)
{
    const bool on = argc > 2 && std::strcmp(argv[2], "on") == 0;
    if (!on && !(argc > 2 && std::strcmp(argv[2], "off") == 0))
    {
        Say("--autostart takes on or off (see palisar --help)");
        return 2;
    }
    // The entry names the file the program will read when it starts: a
    // relative path is taken from the executable's directory, not from
    // here, which is easily mistaken.
    const bool named = argc > 3 && argv[3][0] != '\0';
    const std::string settings = named ? SettingsArgument(argc, argv, 2) : std::string();
    std::error_code unknown;
    if (on && named && !std::filesystem::exists(settings, unknown))
        Say(settings + " does not exist (a relative path is taken from the directory of palisar, "
                       "not from the current one); starting at login with it anyway");
    std::string error;
    const bool done = on ? EnableAutostart(RunningExecutable(), settings, &error)
                         : DisableAutostart(settings, &error);
    if (!done)
    {
        Say(error);
        return 1;
    }
    return 0;
}

}  // namespace

static bool AnswerCommandArgument(int argc, char** argv, int* exitCode)
{
    if (argc < 2)
        return false;
    if (std::strcmp(argv[1], "--quit") == 0)
        *exitCode = QuitRunningInstance(SettingsArgument(argc, argv, 1));
    else if (std::strcmp(argv[1], "--autostart") == 0)
        *exitCode = SetStartAtLogin(argc, argv);
    else
        return false;
    return true;
}

bool AnswerArguments(int argc, char** argv, int* exitCode)
{
    return AnswerInformationalArgument(argc, argv, exitCode) ||
           RefuseUnknownOption(argc, argv, exitCode) || AnswerCommandArgument(argc, argv, exitCode);
}

bool ClaimInstance(int argc, char** argv)
{
    const std::string settings = SettingsArgument(argc, argv, 0);
    std::string note;
    const std::string dir = InstanceDirectory(&note);
    if (!note.empty())
        Say(note);
    if (dir.empty())
        return true;
    g_instance = std::make_unique<SingleInstance>(dir, settings);
    std::string error;
    switch (g_instance->TryClaim(&error))
    {
        case SingleInstance::Claim::AlreadyRunning:
            Say(std::string("already running with ") + settings);
            g_instance.reset();
            return false;
        case SingleInstance::Claim::Unavailable:
            // Better two instances than none at all.
            g_instance.reset();
            break;
        case SingleInstance::Claim::First: break;
    }
    if (!error.empty())
        Say(std::string("no quit channel: ") + error);
    return true;
}
