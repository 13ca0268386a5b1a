#include "desktop/OrderlyExit.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include "desktop/MainLoopWatch.h"
#include "voice/Voice.h"

namespace
{

using namespace std::chrono_literals;

constexpr auto kRetryInterval = 10ms;
// A menu or dialog that is told to close ends its loop at the next turn;
// one that has not after this long never will.
constexpr int kMostRetries = 200;

bool g_underWay = false;
int g_retries = 0;

void EndModalDialogs()
{
    for (wxWindow* window : wxTopLevelWindows)
    {
        // The language's cast: the toolkit's casts the pointer to the
        // dialog type before they look at what it points to.
        wxDialog* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    }
}

void CloseMainFrame()
{
    // The top window, not g_mainFrame: once the frame is destroyed the
    // toolkit forgets it, so a late request finds nothing to close.
    if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr)
        top->Close(true);
    // The frame is destroyed from the idle handler. Called from a GLib
    // source rather than from a toolkit event, nothing else would wake the
    // loop to run it, and the program would sit there until the mouse moved.
    wxWakeUpIdle();
}

// True while it has to be tried again.
bool TryToExit()
{
    if (!InsideNestedLoop())
    {
        g_underWay = false;
        CloseMainFrame();
        return false;
    }
    ClosePlatformPopups();
    EndModalDialogs();
    if (++g_retries > kMostRetries)
    {
        // A logout must not hang on a window that will not close. The
        // kernel releases the port, the lock and the sockets.
        Say("a menu or dialog would not close; ending without the orderly shutdown");
        _exit(1);
    }
    return true;
}

}  // namespace

void RequestOrderlyExit()
{
    if (g_underWay)
        return;
    g_underWay = true;
    g_retries = 0;
    if (TryToExit())
        RunEvery(kRetryInterval, TryToExit);
}
