// Linux: PortMidi reaches MIDI through the ALSA sequencer, the character
// device /dev/snd/seq of the kernel's snd-seq module.
#include <alsa/asoundlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <wx/log.h>

#include "midi/MidiSystem.h"

namespace
{

const char kSequencer[] = "/dev/snd/seq";

// libasound's error callback. Its format comes from libasound itself; the
// text it makes is only ever an argument of ours.
//
// libasound reads errno again after the callback returns: a failed open of
// /dev/snd/seq reports the error and then returns -errno. Writing a log
// line may leave errno at anything (the toolkit's standard error target
// leaves it 0), and snd_seq_open would then take the failed open for a
// success and use a handle it never set. So errno is put back as it came.
void ToDebugLog(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    const int savedErrno = errno;
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    wxLogDebug("ALSA %s:%d (%s): %s%s%s", file ? file : "?", line, function ? function : "?", text,
               err ? ": " : "", err ? std::strerror(err) : "");
    errno = savedErrno;
}

}  // namespace

void QuietMidiSystemErrors()
{
    snd_lib_error_set_handler(ToDebugLog);
}

std::string MissingMidiSystem()
{
    if (access(kSequencer, R_OK | W_OK) == 0)
        return std::string();
    const int error = errno;
    if (error == EACCES || error == EPERM)
        return std::string("no permission to use the MIDI sequencer (") + kSequencer +
               "), so no MIDI port can be seen; add yourself to the \"audio\" group "
               "(sudo adduser $USER audio) and log in again";
    if (error != ENOENT)
        return std::string("the MIDI sequencer (") + kSequencer +
               ") cannot be used: " + std::strerror(error);
    struct stat info;
    const bool sound = stat("/dev/snd", &info) == 0;
    return std::string("no MIDI sequencer here: ") + kSequencer + " is missing" +
           (sound ? "" : " (and this machine has no sound devices at all)") +
           ", so no MIDI port can be seen; load it with \"sudo modprobe snd-seq\" "
           "(snd-seq-dummy adds \"Midi Through Port-0\"), or run Palisar on a machine with sound";
}
