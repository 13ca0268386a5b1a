#include "PalisarApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <wx/image.h>
#include <wx/log.h>

#include "PalisarMain.h"
#include "PalisarVersion.h"

wxIMPLEMENT_APP_NO_MAIN(PalisarApp);

bool PalisarApp::OnInit()
{
    // The base class's OnInit is deliberately not called: the only argument
    // is a settings path, and the toolkit's option parser would reject paths
    // that look like options.
    // Installed here rather than at entry: the toolkit sets up its own log
    // target while it starts.
    if (const char* level = std::getenv("PALISAR_LOG");
        level && wxString(level).IsSameAs("debug", false))
        delete wxLog::SetActiveTarget(new wxLogStderr);

    g_altSettingsPath.clear();
    if (argc > 1)
        g_altSettingsPath = argv[1];
    wxInitAllImageHandlers();
    PalisarFrame* frame = new PalisarFrame(nullptr, wxID_ANY);
    frame->Show(false);
    SetTopWindow(frame);
    return true;
}

namespace {

// Entry steps shared by every platform's entry point.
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

const char kUsage[] =
    "usage: palisar [SETTINGS-FILE]\n"
    "       palisar --version | --help\n"
    "\n"
    "Shows MIDI System-Exclusive alerts (F0 7D 50 4C ID COMMAND COLOUR TEXT F7)\n"
    "in an always-on-top window; lives in the system tray.\n"
    "\n"
    "  SETTINGS-FILE  the settings to read (relative: from the executable's\n"
    "                 directory). Without it, the first that exists of:\n"
    "                 palisar.ini beside the executable,\n"
    "                 $XDG_CONFIG_HOME/palisar/palisar.ini (~/.config/...),\n"
    "                 each $XDG_CONFIG_DIRS entry/palisar/palisar.ini (/etc/xdg)\n"
    "  --version      print the version and exit\n"
    "  --help         print this text and exit\n"
    "\n"
    "Settings keys: MidiInPort, DisplayNumber, TextSize, WindowWidth,\n"
    "WindowHeight, SplashDuration. PALISAR_LOG=debug prints trace lines on\n"
    "standard error. See palisar(1).\n";

// --version and --help answer on stdout before the toolkit starts, so they
// work without a display. Any other first argument is a settings path.
bool AnswerInformationalArgument(int argc, char** argv, int* exitCode)
{
    if (argc < 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0)
        std::printf("palisar %s\n", PALISAR_VERSION);
    else if (std::strcmp(argv[1], "--help") == 0)
        std::fputs(kUsage, stdout);
    else
        return false;
    *exitCode = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

}  // namespace

#ifdef __WXMSW__
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show)
{
    PrepareLogging();
    return wxEntry(instance, previous, nullptr, show);
}
#else
int main(int argc, char** argv)
{
    // Nothing here draws with OpenGL; without this GTK probes it on the
    // first window anyway, which loads the whole GL stack (tens of MB of
    // resident memory and a slower start). A user's own setting wins.
    setenv("GDK_GL", "disable", 0);
    PrepareLogging();
    if (int code = 0; AnswerInformationalArgument(argc, argv, &code))
        return code;
    return wxEntry(argc, argv);
}
#endif
