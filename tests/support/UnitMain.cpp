// main() for unit tests: wx initialised without a display (threads, events,
// text files and translations need it), wx assertions reported as test
// failures, and log lines on stderr at the program's own level, Info; a
// test that checks debug lines raises the level itself.
#include <cstdio>
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

namespace
{

// Called on whichever thread asserts; gtest records failures from any thread.
void FailingAssertHandler(const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer wx;
    if (!wx.IsOk())
    {
        std::fprintf(stderr, "cannot initialise wx\n");
        return 1;
    }
    wxSetAssertHandler(FailingAssertHandler);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Info);
    return RUN_ALL_TESTS();
}
