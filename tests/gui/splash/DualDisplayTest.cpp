// The splash alert on a server with two displays (scripts/with-dual-x.sh):
// the window is seen centred on the display it was asked for.
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/display.h>

#include "GuiTest.h"
#include "display/SplashAlert.h"
#include "SplashTestSupport.h"
#include "X11Probe.h"

using splashtest::LogCapture;
using splashtest::ShownAlert;
using testsupport::Rgb;
using testsupport::WaitForGui;
using testsupport::X11Probe;

namespace
{

// The layout scripts/with-dual-x.sh sets up: the primary on the right.
const wxRect kPrimary(1280, 0, 1280, 1024);
// The positions expected below follow from these two rectangles and the 400x100 window: x = (1024
// - 400) / 2 = 312 and y = (768 - 100) / 2 = 334 here, x = 1280 + (1280 - 400) / 2 = 1720 and y =
// (1024 - 100) / 2 = 462 on the primary.
const wxRect kSecond(0, 0, 1024, 768);

class DualDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, and the alert
        // already exists because it is built with the fixture.
        if (wxDisplay::GetCount() < 2)
            GTEST_SKIP() << "needs two displays: run through scripts/with-dual-x.sh";
        ASSERT_EQ(wxDisplay(0u).GetGeometry(), kPrimary) << "display 0 is the primary";
        ASSERT_EQ(wxDisplay(1u).GetGeometry(), kSecond);
    }
    void TearDown() override
    {
        // Windows are looked up by process id, so one still mapped here could be taken for the
        // alert of the next test.
        alert.reset();
        WaitForGui("alert window gone", [&] { return !ShownAlert(probe); });
    }

    ::testing::AssertionResult MappedAt(const wxRect& rect, const Rgb& centre)
    {
        // Declared outside the lambda so that the failure messages can report what the last try
        // saw.
        std::optional<testsupport::XWin> w;
        const bool ok = WaitForGui("alert mapped and painted", [&] {
            // Looked up afresh on each try; the pixel is read only once the rectangle matches. The
            // centre shows the background only if no text covers it, hence the empty texts passed
            // with this check.
            w = ShownAlert(probe);
            return w && wxRect(w->x, w->y, w->width, w->height) == rect &&
                   probe.PixelAt(rect.x + rect.width / 2, rect.y + rect.height / 2) == centre;
        });
        if (ok)
            return ::testing::AssertionSuccess();
        if (!w)
            return ::testing::AssertionFailure() << "no alert window mapped";
        // If the rectangle printed is the expected one, it was the centre colour that never
        // matched.
        return ::testing::AssertionFailure()
               << "alert at " << w->x << "," << w->y << " " << w->width << "x" << w->height;
    }

    X11Probe probe;
    std::unique_ptr<SplashAlert> alert = std::make_unique<SplashAlert>();
};

TEST_F(DualDisplayTest, AlertIsCentredOnTheDisplayAskedFor)
{
    struct Case
    {
        int display;
        int colourIndex;
        Rgb back;
        wxPoint expected;
        const char* screenLine;
    };
    // In this order: each show after a hide moves the window to its own display.
    const Case cases[] = {
        {1, 3, {0, 0, 255}, {312, 334}, "Screen geometry: Size / position: 1024,768 / 0,0"},
        {0, 1, {255, 0, 0}, {1720, 462}, "Screen geometry: Size / position: 1280,1024 / 1280,0"},
        {1, 2, {0, 153, 0}, {312, 334}, "Screen geometry: Size / position: 1024,768 / 0,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "display " << c.display);
        // A new capture for each case: the first and third expect the same line, so a shared log
        // would let the third pass on the first one's output.
        LogCapture log;
        alert->show("", c.colourIndex, c.display);
        EXPECT_TRUE(MappedAt(wxRect(c.expected, wxSize(400, 100)), c.back));
        EXPECT_TRUE(log.contains(c.screenLine));
        alert->hide();
        // A show is ignored while the alert is still shown, so going on without the hide would
        // test the previous case again.
        ASSERT_TRUE(WaitForGui("unmapped", [&] { return !ShownAlert(probe); }));
    }
}

TEST_F(DualDisplayTest, ComputedMinusOneDoesNotLeaveTheAlertOnTheOtherDisplay)
{
    alert->show("", 1, 0);
    // Starting from 1720 on the primary makes a window that failed to move visible as such.
    ASSERT_TRUE(MappedAt({1720, 462, 400, 100}, {255, 0, 0}));
    alert->hide();
    ASSERT_TRUE(WaitForGui("unmapped", [&] { return !ShownAlert(probe); }));

    // Two pixels wider than the second display: x = (1024 - 1026) / 2 = -1,
    // which "keep the current x" would have read as staying at 1720.
    alert->setSize(1026, 100);
    alert->show("", 3, 1);
    EXPECT_TRUE(MappedAt({-1, 334, 1026, 100}, {0, 0, 255}));
}

TEST_F(DualDisplayTest, ZeroSizeCoversTheWholeDisplayAskedFor)
{
    struct Case
    {
        int display;
        bool fit;
        wxRect expected;
    };
    const Case cases[] = {
        {1, false, kSecond},  // the second display, exactly
        {0, true, kPrimary},  // the primary, with fitted text
        {1, true, kSecond},
    };
    // Set once for all cases: a zero size has to be worked out again at each show, from the
    // display that show names.
    alert->setSize(0, 0);
    alert->textSize = 48;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "display " << c.display << (c.fit ? " fit" : ""));
        alert->textFit = c.fit;
        alert->show("STANDBY", 3, c.display);
        ASSERT_TRUE(WaitForGui("mapped over the display", [&] {
            auto w = ShownAlert(probe);
            return w && wxRect(w->x, w->y, w->width, w->height) == c.expected;
        }));
        const Rgb blue{0, 0, 255};
        // Corners are checked because the text may cover the centre. GetRight() and GetBottom()
        // are the last pixels inside, 1023 and 767 on the second display.
        EXPECT_TRUE(WaitForGui("painted to every corner", [&] {
            const wxRect& r = c.expected;
            return probe.PixelAt(r.x, r.y) == blue && probe.PixelAt(r.GetRight(), r.y) == blue &&
                   probe.PixelAt(r.x, r.GetBottom()) == blue &&
                   probe.PixelAt(r.GetRight(), r.GetBottom()) == blue;
        }));
        alert->hide();
        ASSERT_TRUE(WaitForGui("unmapped", [&] { return !ShownAlert(probe); }));
    }
}

// An alert on every display: one window each, centred on its display, all
// blinking together, and a hide takes all of them away.
TEST_F(DualDisplayTest, AnAlertOnEveryDisplayMapsOneWindowEachAndAHideUnmapsThemAll)
{
    const wxRect onPrimary(1720, 462, 400, 100), onSecond(312, 334, 400, 100);
    const auto centre = [&](const wxRect& r) {
        return probe.PixelAt(r.x + r.width / 2, r.y + r.height / 2);
    };
    // ShownAlert gives a single window, so this lists them all, sorted by x to make the comparison
    // independent of the order the probe returns: 312 comes before 1720.
    const auto placed = [&] {
        std::vector<wxRect> rects;
        for (const testsupport::XWin& w : probe.ShownTopLevelsOf(static_cast<long>(getpid())))
            rects.push_back(wxRect(w.x, w.y, w.width, w.height));
        std::sort(rects.begin(), rects.end(),
                  [](const wxRect& a, const wxRect& b) { return a.x < b.x; });
        return rects;
    };
    struct Case
    {
        const char* why;
        bool setting;
        DisplayChoice::Kind choice;
    };
    const Case cases[] = {
        {"AllDisplays=1", true, DisplayChoice::Kind::Default},
        {"the alert's own \"all\"", false, DisplayChoice::Kind::All},
    };
    // Several blinks, since one try must find both windows inverted and may miss a short phase.
    alert->blinks = 4;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        alert->allDisplays = c.setting;
        AlertLook look{"", 3, {}};
        look.options.display.kind = c.choice;
        // Display 0 is only the default passed in; both ways of asking for all displays must
        // override it.
        alert->show(look, 0);
        ASSERT_TRUE(WaitForGui("a window on each display",
                               [&] {
                                   return placed() == std::vector<wxRect>{onSecond, onPrimary};
                               }))
            << placed().size() << " windows";
        EXPECT_TRUE(WaitForGui("both inverted at once", [&] {
            return centre(onPrimary) == Rgb{255, 255, 255} &&
                   centre(onSecond) == Rgb{255, 255, 255};
        }));
        // The blinking() test matters: both windows are also blue between two blinks.
        EXPECT_TRUE(WaitForGui("blinking over, both blue", [&] {
            return !alert->blinking() && centre(onPrimary) == Rgb{0, 0, 255} &&
                   centre(onSecond) == Rgb{0, 0, 255};
        }));
        alert->hide();
        EXPECT_TRUE(WaitForGui("every window unmapped", [&] { return placed().empty(); }));
    }

    // Without either, one window as before.
    alert->allDisplays = false;
    alert->blinks = 0;
    alert->show("", 3, 1);
    EXPECT_TRUE(MappedAt(onSecond, {0, 0, 255}));
    // Counted after the wait above, this catches a window left over from the shows on all
    // displays.
    EXPECT_EQ(placed().size(), 1u);
}

TEST_F(DualDisplayTest, AnAlertsOwnDisplayIsCountedFromOneAndOutOfRangeIsTheFirst)
{
    const struct
    {
        int number;
        wxRect expected;
    } cases[] = {
        {2, {312, 334, 400, 100}},   // the second display, over the default passed
        {1, {1720, 462, 400, 100}},  // the primary
        {3, {1720, 462, 400, 100}},  // no third display: the first
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "on " << c.number);
        AlertLook look{"", 1, {}};
        look.options.display = {DisplayChoice::Kind::One, c.number};
        // A default of the second display: the alert's own number wins.
        alert->show(look, c.number == 2 ? 0 : 1);
        // The default passed is always the display not expected: 0 for number 2, 1 for numbers 1
        // and 3. So number 3 landing at 1720 shows a fall-back to the first display, not to the
        // default.
        EXPECT_TRUE(MappedAt(c.expected, {255, 0, 0}));
        alert->hide();
        ASSERT_TRUE(WaitForGui("unmapped", [&] { return !ShownAlert(probe); }));
    }
}

}  // namespace
