// DisplayNumber with two real displays (run under scripts/with-dual-x.sh):
// display index 0 is the primary, 1280x1024 at (1280,0); index 1 is
// 1024x768 at (0,0).
#include <algorithm>
#include <gtest/gtest.h>

#include <array>

#include "PalisarProcess.h"

namespace
{

using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;

struct DisplayCase
{
    // The setting counts displays from 1, so "2" is display index 1. It is kept as text because it
    // is pasted straight into the settings.
    const char* displayNumber;
    // Expected top-left corner in coordinates of the whole X screen, not of the display the alert
    // is on.
    int x, y;
    const char* why;
};

TEST(DualDisplay, DisplayNumberPicksTheDisplayTheAlertIsCentredOn)
{
    // Each corner is the display's origin plus half the space left over by a 400x100 window. On
    // the second display that is (1024-400)/2 = 312 and (768-100)/2 = 334; on the primary it is
    // 1280 + (1280-400)/2 = 1720 and (1024-100)/2 = 462.
    const DisplayCase cases[] = {
        {"2", 312, 334, "the second display"},
        {"1", 1280 + 440, 462, "the first display is the primary"},
        {"3", 1280 + 440, 462, "beyond the displays present: the first"},
        {"0", 1280 + 440, 462, "0 means the first"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // A new program for each case, since the display number is part of the settings it is
        // launched with.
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

// The alert windows of the program, left to right, as placed rectangles.
std::vector<std::array<int, 4>> AlertWindows(Palisar& app)
{
    std::vector<std::array<int, 4>> windows;
    for (const testsupport::XWin& w : app.x().ShownTopLevelsOf(app.pid()))
        windows.push_back({w.x, w.y, w.width, w.height});
    // Arrays compare element by element, so x decides first. Sorting makes the result independent
    // of the order in which the windows were listed.
    std::sort(windows.begin(), windows.end());
    return windows;
}

// Must stay in the sorted order that AlertWindows returns, x 312 before 1720, or the comparison in
// Shown can't succeed.
const std::vector<std::array<int, 4>> kOnBoth = {{312, 334, 400, 100}, {1720, 462, 400, 100}};

// Compares the whole list, so a missing, extra or misplaced window keeps it from matching. An
// empty list waits until no window is left.
bool Shown(Palisar& app, const std::vector<std::array<int, 4>>& expected)
{
    return testsupport::WaitFor("alert windows", [&] { return AlertWindows(app) == expected; });
}

// AllDisplays=1: every alert on both displays, each window centred on its
// own; a hide, a toggle and the splash timer take both away together.
TEST(DualDisplay, AllDisplaysShowsEachAlertOnEveryDisplayAndTakesThemAwayTogether)
{
    Palisar app(Launch("MidiInPort=Palisar Test In\nWindowWidth=400\nWindowHeight=100\n"
                       "SplashDuration=2\nAllDisplays=1\nBlink=1\n"));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();

    app.Send(Alert(1, 'S', 'R', "Both"));
    ASSERT_TRUE(Shown(app, kOnBoth)) << AlertWindows(app).size() << " windows\n" << app.Log();
    // Looks 6 px inside each window's top-left corner, at (318,340) and (1726,468). Both must be
    // red in the same poll.
    EXPECT_TRUE(testsupport::WaitFor("both red once the blink is over", [&] {
        return app.x().PixelAt(312 + 6, 334 + 6) == e2e::ColourOf('R') &&
               app.x().PixelAt(1720 + 6, 462 + 6) == e2e::ColourOf('R');
    }));
    app.Send(Alert(1, 'H', 'R'));
    EXPECT_TRUE(Shown(app, {})) << "a hide left " << AlertWindows(app).size() << " windows";

    app.Send(Alert(2, 'T', 'G', "Both"));
    ASSERT_TRUE(Shown(app, kOnBoth));
    // The same identity toggled a second time takes the alert down.
    app.Send(Alert(2, 'T', 'G'));
    EXPECT_TRUE(Shown(app, {})) << "a toggle left " << AlertWindows(app).size() << " windows";

    app.Send(Alert(3, 'F', 'B', "Both"));
    ASSERT_TRUE(Shown(app, kOnBoth));
    // No hide is sent here: the 2 seconds of SplashDuration must end the alert.
    EXPECT_TRUE(Shown(app, {})) << "the timer left " << AlertWindows(app).size() << " windows";
}

// A trigger's "on all" and "on N" beside DisplayNumber, which the others
// keep to.
TEST(DualDisplay, ATriggerPicksItsOwnDisplayOrEveryDisplay)
{
    Palisar app(Launch("MidiInPort=Palisar Test In\nWindowWidth=400\nWindowHeight=100\n"
                       "DisplayNumber=1\n"
                       "Trigger1=note 1 60 on all -> toggle 1 R\n"
                       "Trigger2=note 1 61 on 2 -> toggle 1 R\n"
                       "Trigger3=note 1 62 on 9 -> toggle 1 R\n"
                       "Trigger4=note 1 63 -> toggle 1 R\n"));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
    const struct
    {
        unsigned char key;
        std::vector<std::array<int, 4>> expected;
        const char* why;
    } cases[] = {
        {60, kOnBoth, "on all"},
        {61, {{312, 334, 400, 100}}, "on 2: the second display"},
        {62, {{1720, 462, 400, 100}}, "on 9: no such display, the first"},
        {63, {{1720, 462, 400, 100}}, "no option: DisplayNumber"},
        {61, {{312, 334, 400, 100}}, "on 2 again, after windows on both"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // 0x90 is a note-on on channel 1, the channel the triggers name.
        app.Send({0x90, c.key, 100});
        EXPECT_TRUE(Shown(app, c.expected)) << AlertWindows(app).size() << " windows";
        // All four triggers toggle alert 1, so the repeated note hides it. Were it left up, the
        // next case's first note would hide it instead of showing it, hence the ASSERT.
        app.Send({0x90, c.key, 100});
        ASSERT_TRUE(Shown(app, {}));
    }
}

}  // namespace
