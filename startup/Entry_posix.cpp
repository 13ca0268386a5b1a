// The program's entry on Linux.
#include <cstdlib>
#include <wx/app.h>

#include "desktop/DisplayBackend.h"
#include "desktop/ShutdownSignals.h"
#include "midi/MidiSystem.h"
#include "startup/Startup.h"
#include "voice/Voice.h"

namespace
{

// On a Wayland session the toolkit runs through XWayland, where the alert
// can be placed and kept above.
bool ChooseDisplay()
{
    switch (ChooseDisplayBackend(std::getenv("WAYLAND_DISPLAY"), std::getenv("GDK_BACKEND"),
                                 std::getenv("DISPLAY")))
    {
        case DisplayBackend::AsChosen: return true;
        case DisplayBackend::X11OnWayland: setenv("GDK_BACKEND", "x11", 1); return true;
        case DisplayBackend::DisplayUnset:
            // XWayland may well be running; what is missing is the
            // variable that names it.
            Say("DISPLAY is not set; on a Wayland session Palisar runs through XWayland, which "
                "places alerts and keeps them on top: start it from the desktop session, or set "
                "DISPLAY to XWayland's display (often :0)");
            return false;
        case DisplayBackend::NoDisplay:
            // The toolkit would say so itself, in words of its own and
            // with exit status 255; this says it in the program's.
            Say("DISPLAY is not set; Palisar shows its alerts and its tray icon on a desktop: "
                "start it from the desktop session, or set DISPLAY to that session's display "
                "(often :0)");
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Nothing here draws with OpenGL; without this GTK probes it on the
    // first window anyway, which loads the whole GL stack (tens of MB of
    // resident memory and a slower start). A user's own setting wins.
    setenv("GDK_GL", "disable", 0);
    PrepareLogging();
    if (int code = 0; AnswerArguments(argc, argv, &code))
        return code;
    // Before anything else can take a while: a signal during start-up then
    // waits in the pipe until the main loop runs, instead of killing.
    InstallShutdownSignals();
    if (!ClaimInstance(argc, argv))
        return 0;
    if (!ChooseDisplay())
        return 1;
    // Before the port watcher or PortMidi first reach for the sequencer.
    QuietMidiSystemErrors();
    return wxEntry(argc, argv);
}
