// main() for the port helper's tests: wx without a display (threads and
// pending events need it initialised) and wx assertions as test failures.
// The MIDI context is already started by the program's own g_midiHelper,
// which this binary links like the program does.
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include <cstdio>

namespace
{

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
    if (!wx.IsOk())
    {
        std::fprintf(stderr, "cannot initialise wx\n");
        return 1;
    }
    wxSetAssertHandler(FailingAssertHandler);
    // As the program runs: debug lines only where a test captures them.
    wxLog::SetLogLevel(wxLOG_Info);
    return RUN_ALL_TESTS();
}
