// Windows' requests to end: the console's control events (Ctrl+C,
// Ctrl+Break, the console window closed) and the end of the session.
#include "desktop/ShutdownSignals.h"

#include "desktop/GuiCall_win.h"

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <windows.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/toplevel.h>

namespace
{

std::mutex g_lock;
// A request that came before anyone watched, and who watches; under g_lock.
int g_pending = 0;
std::function<void(int)> g_shutdown;
bool g_installed = false;

void Deliver(int signal)
{
    std::function<void(int)> shutdown;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_shutdown)
        {
            if (g_pending == 0)
                g_pending = signal;
            return;
        }
        // Once, as a signal's watch ends with the first one.
        shutdown = std::move(g_shutdown);
        g_shutdown = nullptr;
    }
    // The handler runs on a thread of its own; the request is handled on
    // the GUI thread, also while a menu is open.
    CallOnGuiThread([shutdown, signal] { shutdown(signal); });
}

BOOL WINAPI OnConsoleEvent(DWORD type)
{
    switch (type)
    {
        case CTRL_C_EVENT: Deliver(SIGINT); return TRUE;
        case CTRL_BREAK_EVENT: Deliver(SIGBREAK); return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            Deliver(SIGTERM);
            // Windows ends the process once this returns: the orderly
            // shutdown on the GUI thread ends it first, or Windows does
            // after its own few seconds.
            Sleep(INFINITE);
            return TRUE;
        default: return FALSE;
    }
}

// Windows ends the process soon after WM_ENDSESSION has been answered, so
// the orderly shutdown happens here, before it is: the frame's destructor
// stops the listening, closes the ports and removes the tray icon, as at
// any other end. The message is being handled inside the frame's own
// window procedure, which never returns to it: the frame's window is left
// for Windows to take with the process, as the toolkit itself does.
void OnEndSession(wxCloseEvent&)
{
    wxLogDebug("Session ends: shutting down");
    if (wxWindow* frame = wxTheApp->GetTopWindow())
    {
        frame->SetHWND(0);
        delete frame;
    }
    const int code = wxTheApp->OnExit();
    wxEntryCleanup();
    std::exit(code);
}

// `taskkill` without /F, and scripts like it, post WM_CLOSE to every
// top-level window of the program. Left to the toolkit, the tray icon's
// hidden window would destroy itself and the icon would free it again at
// the end, and the frame would close under an open menu. A close that can
// be refused, asked of a frame nobody sees (the main frame, the tray's
// window, an alert window not on screen), is a request from outside to
// end: it ends the program the orderly way instead. An alert on screen
// keeps refusing it, as it refuses Alt+F4.
class OutsideCloseRequests : public wxEventFilter
{
public:
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() != wxEVT_CLOSE_WINDOW)
            return Event_Skip;
        auto& close = static_cast<wxCloseEvent&>(event);
        auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
        if (!close.CanVeto() || !window || window->IsShown() || dynamic_cast<wxDialog*>(window))
            return Event_Skip;
        close.Veto();
        wxLogDebug("Close request from outside: shutting down");
        Deliver(SIGTERM);
        return Event_Processed;
    }
};

// The toolkit's own answer closes the top window at the question already,
// and a session whose end is then cancelled would have lost its alerts.
// The answer is yes; the program ends when the session does.
void OnQueryEndSession(wxCloseEvent&) {}

}  // namespace

bool InstallShutdownSignals()
{
    if (g_installed)
        return true;
    g_installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    return g_installed;
}

int ShutdownSignalFd()
{
    return -1;
}

int TakeShutdownSignal()
{
    std::lock_guard<std::mutex> lock(g_lock);
    const int signal = g_pending;
    g_pending = 0;
    return signal;
}

void WatchShutdownSignals(std::function<void(int)> shutdown)
{
    PrepareGuiCalls();
    wxTheApp->Bind(wxEVT_QUERY_END_SESSION, OnQueryEndSession);
    wxTheApp->Bind(wxEVT_END_SESSION, OnEndSession);
    // For the rest of the process: filters are never taken out.
    wxEvtHandler::AddFilter(new OutsideCloseRequests);
    int pending = 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        pending = g_pending;
        g_pending = 0;
        if (pending == 0)
            g_shutdown = std::move(shutdown);
    }
    // One that came during start-up is handled once the main loop runs.
    if (pending != 0)
        CallOnGuiThread([shutdown, pending] { shutdown(pending); });
}
