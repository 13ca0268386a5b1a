// DisplayNumber with two real displays (run under scripts/with-dual-x.sh):
// display index 0 is the primary, 1280x1024 at (1280,0); index 1 is
// 1024x768 at (0,0).
#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;

struct DisplayCase
{
    const char* displayNumber;
    int x, y;
    const char* why;
};

TEST(DualDisplay, DisplayNumberPicksTheDisplayTheAlertIsCentredOn)
{
    const DisplayCase cases[] = {
        {"2", 312, 334, "the second display"},
        {"1", 1280 + 440, 462, "the first display is the primary"},
        {"3", 1280 + 440, 462, "beyond the displays present: the first"},
        {"0", 1280 + 440, 462, "0 means the first"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        Palisar app(Launch(std::string("MidiInPort=Palisar Test In\nWindowWidth=400\n"
                                       "WindowHeight=100\nDisplayNumber=") +
                           c.displayNumber + "\n"));
        ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
        app.Send(Alert(1, 'S', 'R', "Here"));
        ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
        auto w = app.AlertWindow();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->x, c.x);
        EXPECT_EQ(w->y, c.y);
        EXPECT_EQ(w->width, 400);
        EXPECT_EQ(w->height, 100);
    }
}

}  // namespace
