// main() for GUI tests: starts wx on the display named by $DISPLAY, turns
// wx assertions into test failures, then runs the tests.
#include <gtest/gtest.h>
#include <stdexcept>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "GuiTest.h"

namespace
{

void ThrowingAssertHandler(const wxString& file, int line, const wxString& func,
                           const wxString& cond, const wxString& msg)
{
    throw testsupport::AssertionFailure(
        (file + ":" + wxString::Format("%d", line) + " " + func + ": " + cond + " " + msg)
            .ToStdString(),
        cond.ToStdString());
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Without an application object of its own, wxEntryStart makes a
    // console one that never initialises GTK, and no window can be created.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
    {
        fprintf(stderr, "cannot start wx: is $DISPLAY set?\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    // Tests create and destroy frames freely; the last one closing must not
    // try to end an event loop that only the tests pump.
    wxTheApp->SetExitOnFrameDelete(false);
    wxSetAssertHandler(ThrowingAssertHandler);
    // Log lines go to stderr instead of message boxes that would block.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // Tests pump events through this loop while they wait on a condition.
    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
