// main() for the MIDI layer's unit tests: wx without a display (threads,
// events and translations need it initialised), wx assertions as test
// failures, and the MIDI context started once as the program does.
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include "wxMidi.h"

namespace {

// Called on whichever thread asserts; gtest records failures from any thread.
void FailingAssertHandler(const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
        << " " << msg.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer wx;
    if (!wx.IsOk()) {
        fprintf(stderr, "cannot initialise wx\n");
        return 1;
    }
    wxSetAssertHandler(FailingAssertHandler);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxMidiContext::GetInstance();
    return RUN_ALL_TESTS();
}
