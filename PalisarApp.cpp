#include "PalisarApp.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <wx/image.h>
#include <wx/arrstr.h>
#include <wx/generic/logg.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/log.h>

#include "desktop/OrderlyExit.h"
#include "PalisarMain.h"
#include "desktop/ShutdownSignals.h"
#include "desktop/SingleInstance.h"
#include "startup/Startup.h"
#include "voice/Voice.h"

wxIMPLEMENT_APP_NO_MAIN(PalisarApp);

namespace
{

void WatchShutdownRequests()
{
    WatchShutdownSignals([](int signal) {
        wxLogDebug("Signal %d: shutting down", signal);
        RequestOrderlyExit();
    });
    if (SingleInstance* instance = ClaimedInstance())
        instance->OnQuitRequest([] {
            wxLogDebug("Quit requested: shutting down");
            RequestOrderlyExit();
        });
}

// Every line on standard error, the trace lines too: the toolkit sends
// those to the debugger's output on Windows, where nobody running a show
// sees them.
class LinesOnStderr : public wxLogStderr
{
protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { DoLogText(text); }
};

// The toolkit's error box (a settings file it cannot open, no tray icon),
// with the same text on standard error as one line: a box on a screen
// nobody watches says nothing to the log of a session that started it.
//
// The box says whose it is ("Palisar", as the user knows the program) and
// stands in the middle of the screen: the toolkit's own box has no parent
// here (the main frame is never shown), so where the window manager put
// it was all it had, and with none that was the top-left corner, over the
// tray icon.
class BoxAndLineLog : public wxLogGui
{
protected:
    void DoLogRecord(wxLogLevel level, const wxString& message,
                     const wxLogRecordInfo& info) override
    {
        if (level <= wxLOG_Warning)
        {
            wxString line = message;
            line.Replace("\n", " ");
            Say(line);
        }
        wxLogGui::DoLogRecord(level, message, info);
    }

private:
    void DoShowSingleLogMessage(const wxString& message, const wxString&, int style) override
    {
        ShowBox(message, style);
    }

    // Several at once are one box too, one message a line.
    void DoShowMultipleLogMessages(const wxArrayString& messages, const wxArrayInt&,
                                   const wxArrayLong&, const wxString&, int style) override
    {
        ShowBox(wxJoin(messages, '\n', '\0'), style);
    }

    static void ShowBox(const wxString& text, int style)
    {
        wxGenericMessageDialog box(nullptr, text, "Palisar", wxOK | wxCENTRE | style);
        box.ShowModal();
    }
};

}  // namespace

bool PalisarApp::OnInit()
{
    // The base class's OnInit is deliberately not called: the only argument
    // is a settings path, and the toolkit's option parser would reject paths
    // that look like options.
    // Installed here rather than at entry: the toolkit sets up its own log
    // target while it starts.
    if (const char* level = std::getenv("PALISAR_LOG");
        level && wxString(level).IsSameAs("debug", false))
        delete wxLog::SetActiveTarget(new LinesOnStderr);
    else
        delete wxLog::SetActiveTarget(new BoxAndLineLog);

    g_altSettingsPath.clear();
    if (argc > 1)
        g_altSettingsPath = argv[1];
    wxInitAllImageHandlers();
    PalisarFrame* frame = new PalisarFrame(nullptr, wxID_ANY);
    frame->Show(false);
    SetTopWindow(frame);
    WatchShutdownRequests();
    return true;
}
