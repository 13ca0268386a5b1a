#include "PalisarApp.h"

#include <cstdlib>
#include <wx/image.h>
#include <wx/log.h>

#include "PalisarMain.h"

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
    return wxEntry(argc, argv);
}
#endif
