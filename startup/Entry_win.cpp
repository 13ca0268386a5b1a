// The program's entry on Windows: a GUI program, with the console it was
// started from (if any) and a log beside its settings file.
#include <cstdlib>
#include <windows.h>
#include <wx/app.h>

#include "desktop/RunLog.h"
#include "desktop/ShutdownSignals.h"
#include "midi/MidiSystem.h"
#include "startup/Startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show)
{
    ConnectConsole();
    // The command line as the runtime split it, in the code page the
    // toolkit's file names use; the toolkit takes its own copy in full
    // Unicode.
    int argc = __argc;
    char** argv = __argv;
    PrepareLogging();
    if (int code = 0; AnswerArguments(argc, argv, &code))
        return code;
    InstallShutdownSignals();
    // Before the claim: a second start's one line is in the log too.
    StartRunLog(SettingsArgument(argc, argv, 0));
    if (!ClaimInstance(argc, argv))
        return 0;
    QuietMidiSystemErrors();
    return wxEntry(instance, previous, nullptr, show);
}
