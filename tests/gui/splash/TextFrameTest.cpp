// The alert window on its own: what a TextFrame shows, seen from outside
// through the X server, and how it answers close requests.
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <wx/font.h>
#include <wx/weakref.h>

#include "GuiTest.h"
#include "SplashTestSupport.h"
#include "X11Probe.h"
#include "display/textwindow.h"

using splashtest::Box;
using splashtest::LogCapture;
using splashtest::Shot;
using splashtest::ShownAlert;
using testsupport::Rgb;
using testsupport::WaitForGui;
using testsupport::X11Probe;

namespace
{

// Pixels are compared for exact equality, so kBlue and kWhite have to equal wxBLUE and wxWHITE,
// which the tests set on the frame; kRed is the background a new frame starts with.
const Rgb kBlue{0, 0, 255};
const Rgb kRed{255, 0, 0};
const Rgb kWhite{255, 255, 255};

// Each test gets a new frame and its own probe. The tests change the frame through wx and then
// poll the screen through the probe, because the X server maps, paints and unmaps some time after
// the call that asked for it.
class TextFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new TextFrame(nullptr, wxID_ANY);
        // The weak reference turns null when the frame is destroyed, while the raw pointer would
        // dangle. That lets the tests detect a deletion and lets TearDown delete without doing it
        // twice.
        alive = frame;
    }
    void TearDown() override
    {
        delete alive.get();  // nothing if a faulty close already deleted it
        // ShownAlert is not told which window to look for, so a window still mapped here could be
        // taken for the next test's alert.
        WaitForGui("alert window unmapped", [&] { return !ShownAlert(probe); });
    }

    // Null if the first child is of another class. front() needs a child to exist, so check the
    // count before calling this.
    TextWindow* child() const { return wxDynamicCast(frame->GetChildren().front(), TextWindow); }

    // Places and shows the frame, then waits until the X server has it
    // mapped at `rect` and every corner painted in `background`.
    ::testing::AssertionResult ShowAt(const wxRect& rect, const Rgb& background)
    {
        frame->SetSize(rect);
        frame->Show(true);
        if (!WaitForGui("alert window mapped where placed", [&] {
                auto w = ShownAlert(probe);
                return w && wxRect(w->x, w->y, w->width, w->height) == rect;
            }))
            return ::testing::AssertionFailure() << "window not mapped at the place asked for";
        return Painted(rect, background);
    }

    ::testing::AssertionResult Painted(const wxRect& rect, const Rgb& background)
    {
        // GetRight() and GetBottom() are the last pixels inside the rectangle: x 300 with width
        // 300 gives 599, not 600. The short centred texts leave the corners in the background
        // colour, so this says nothing about whether the text has been drawn yet.
        const bool ok = WaitForGui("corners painted", [&] {
            return probe.PixelAt(rect.x, rect.y) == background &&
                   probe.PixelAt(rect.GetRight(), rect.y) == background &&
                   probe.PixelAt(rect.x, rect.GetBottom()) == background &&
                   probe.PixelAt(rect.GetRight(), rect.GetBottom()) == background;
        });
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "corner pixel " << probe.PixelAt(rect.x, rect.y) << ", expected " << background;
    }

    // `rect` is in screen coordinates, but positions within the returned shot count from its own
    // top left corner, so column 0 is the window's left edge.
    Shot Window(const wxRect& rect)
    {
        return Shot::Take(probe, rect.x, rect.y, rect.width, rect.height);
    }

    X11Probe probe;
    TextFrame* frame = nullptr;
    wxWeakRef<TextFrame> alive;
};

// "Text Size / position: tw,th / x,y" from the last paint.
struct PaintLine
{
    int textWidth = 0, textHeight = 0, x = 0, y = 0;
};
// Takes the newest line, as a window may be painted several times. Signs are read too: "210,20 /
// -5,40" gives x = -5, the position of a text wider than its window. Empty if nothing was logged
// or if fewer than four numbers could be read.
std::optional<PaintLine> LastPaintLine(const LogCapture& log)
{
    auto lines = log.starting("Text Size / position: ");
    if (lines.empty())
        return std::nullopt;
    PaintLine p;
    if (std::sscanf(lines.back().c_str(), "Text Size / position: %d,%d / %d,%d", &p.textWidth,
                    &p.textHeight, &p.x, &p.y) != 4)
        return std::nullopt;
    return p;
}

TEST_F(TextFrameTest, NewFrameIsHiddenAndShowsAnEmptyRedAreaOfTwoHundredByHundred)
{
    EXPECT_FALSE(frame->IsShown());
    EXPECT_FALSE(ShownAlert(probe)) << "created hidden";

    // Has to hold before child() is called, which takes the front of this list.
    ASSERT_EQ(frame->GetChildren().size(), 1u);
    TextWindow* text = child();
    ASSERT_NE(text, nullptr) << "the child is a TextWindow";
    // The cast above would also accept a class derived from TextWindow; the name pins the exact
    // class.
    EXPECT_EQ(text->GetClassInfo()->GetClassName(), wxString("TextWindow"));
    // Child and frame having the same client size means the child fills the frame.
    EXPECT_EQ(text->GetClientSize(), wxSize(200, 100));
    EXPECT_EQ(frame->GetClientSize(), wxSize(200, 100));
    EXPECT_EQ(text->GetForegroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(text->GetBackgroundColour(), wxColour(255, 0, 0));
    const wxFont font = text->GetFont();
    EXPECT_EQ(font.GetPointSize(), 16);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_EQ(font.GetFaceName(), wxString("Arial"));

    // Shown as it is, the red reaches every edge: no border of the frame or
    // of the child eats into it.
    frame->Show(true);
    ASSERT_TRUE(WaitForGui("mapped", [&] { return ShownAlert(probe).has_value(); }));
    // No position was asked for, so the rectangle to inspect comes from the server.
    const auto w = *ShownAlert(probe);
    EXPECT_EQ(wxSize(w.width, w.height), wxSize(200, 100));
    const wxRect rect(w.x, w.y, w.width, w.height);
    ASSERT_TRUE(Painted(rect, kRed));
    // Painted looked at the four corners only; this counts all 20000 pixels, so a border or stray
    // ink anywhere would show.
    EXPECT_EQ(Window(rect).count(kRed), 200 * 100);
}

TEST(TextWindow, CanBeCreatedByClassName)
{
    // Once Create succeeds the parent owns the window and deletes it along with itself, so the
    // test never deletes it.
    std::unique_ptr<wxFrame> parent(new wxFrame(nullptr, wxID_ANY, "parent"));
    // Finds the class by name in wx's run-time class table and default-constructs it; null if the
    // name is not registered. The object is no real window until Create is called.
    wxObject* object = wxCreateDynamicObject("TextWindow");
    ASSERT_NE(object, nullptr);
    TextWindow* window = wxDynamicCast(object, TextWindow);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(
        window->Create(parent.get(), wxID_ANY, wxDefaultPosition, wxSize(50, 40), wxBORDER_NONE));
    EXPECT_TRUE(window->IsKindOf(wxCLASSINFO(wxControl)));
    EXPECT_EQ(window->GetMinSize(), wxSize(50, 40)) << "the size given becomes the minimum";
    EXPECT_TRUE(window->GetText().empty());
}

TEST_F(TextFrameTest, TextIsCentredInTheWindow)
{
    struct Case
    {
        const char* text;
        int points;
        wxRect rect;
    };
    // The letters are symmetric left to right, so the middle of their ink can stand for the middle
    // of the text.
    const Case cases[] = {
        {"HIH", 16, {300, 300, 300, 120}},  // the size of a small alert
        {"MOM", 48, {100, 100, 600, 200}},  // large letters
        {"HH", 16, {200, 200, 201, 101}},   // odd window size: half pixels dropped
    };
    frame->SetTextColour(*wxWHITE);
    frame->SetBackColour(*wxBLUE);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        frame->Hide();
        // Without this wait, what is seen next could still be the previous case's window.
        ASSERT_TRUE(WaitForGui("unmapped", [&] { return !ShownAlert(probe); }));
        frame->SetText(c.text);
        frame->SetTextSize(c.points);
        ASSERT_TRUE(ShowAt(c.rect, kBlue));

        Shot shot = Window(c.rect);
        // The corners can be blue before the letters are drawn, so shots are taken again until one
        // holds pure white.
        ASSERT_TRUE(WaitForGui("text painted", [&] {
            shot = Window(c.rect);
            return shot.count(kWhite) > 0;
        }));
        const Box ink = shot.ink(kBlue);
        // Columns run from 0 to width - 1, so the middle of 300 is 149.5 and that of 201 is 100.
        // The two pixels of tolerance take up rounding and the blank space around the glyphs.
        EXPECT_NEAR(ink.centreX(), (c.rect.width - 1) / 2.0, 2.0)
            << "ink from column " << ink.left << " to " << ink.right;
        EXPECT_NEAR(ink.centreY(), (c.rect.height - 1) / 2.0, 2.0)
            << "ink from row " << ink.top << " to " << ink.bottom;
    }
}

TEST_F(TextFrameTest, EmptyTextLeavesOnlyTheBackground)
{
    const wxRect rect(400, 400, 300, 100);
    frame->SetTextColour(*wxWHITE);
    frame->SetBackColour(*wxBLUE);
    frame->SetText("HIH");
    ASSERT_TRUE(ShowAt(rect, kBlue));
    // The text has to be seen first; otherwise an all-blue window later would not prove that
    // anything was erased.
    ASSERT_TRUE(WaitForGui("text painted", [&] { return Window(rect).count(kWhite) > 0; }));

    // The erase lays the colour over what the last text left.
    frame->SetText("");
    frame->Refresh();
    EXPECT_TRUE(WaitForGui("text gone", [&] { return Window(rect).count(kBlue) == 300 * 100; }))
        << Window(rect).count(kBlue) << " of " << 300 * 100 << " pixels blue";
}

TEST_F(TextFrameTest, TextLargerThanTheWindowOverhangsEquallyAndIsClipped)
{
    struct Case
    {
        const char* text;
        int points;
        bool wide, tall;
    };
    const Case cases[] = {
        {"WWWWWWWWWWWWWWWWWWWW", 16, true, false},  // wider than the window
        {"H", 140, false, true},                    // taller than the window
    };
    const wxRect rect(500, 300, 200, 100);
    frame->SetTextColour(*wxWHITE);
    frame->SetBackColour(*wxBLUE);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        frame->Hide();
        ASSERT_TRUE(WaitForGui("unmapped", [&] { return !ShownAlert(probe); }));
        // Made anew for each case while the window is hidden, so the last paint line belongs to
        // this case's text.
        LogCapture log;
        frame->SetText(c.text);
        frame->SetTextSize(c.points);
        frame->SetSize(rect);
        frame->Show(true);
        Shot shot;
        ASSERT_TRUE(WaitForGui("painted", [&] {
            auto w = ShownAlert(probe);
            // Until the window has its final place and size, a shot of `rect` would not show its
            // true edges.
            if (!w || wxRect(w->x, w->y, w->width, w->height) != rect)
                return false;
            shot = Window(rect);
            return shot.count(kWhite) > 0;
        }));

        // The expected position is worked out from the text size the paint itself logged, so the
        // check does not depend on the metrics of the installed font.
        auto paint = LastPaintLine(log);
        ASSERT_TRUE(paint) << "no paint line logged";
        ASSERT_TRUE(log.contains(std::string("Text: ") + c.text));
        // Halved toward zero: -5 gives -2, not -3.
        EXPECT_EQ(paint->x, (200 - paint->textWidth) / 2);
        EXPECT_EQ(paint->y, (100 - paint->textHeight) / 2);

        const Box ink = shot.ink(kBlue);
        // A text 240 pixels wide in the 200 pixel window starts at -20 and overhangs by 20 on each
        // side, so its ink should touch both column 0 and column 199.
        if (c.wide)
        {
            EXPECT_LT(paint->x, 0);
            EXPECT_EQ(ink.left, 0) << "cut at the left edge";
            EXPECT_EQ(ink.right, rect.width - 1) << "cut at the right edge";
        }
        if (c.tall)
        {
            EXPECT_LT(paint->y, 0);
            EXPECT_EQ(ink.top, 0) << "cut at the top";
            EXPECT_EQ(ink.bottom, rect.height - 1) << "cut at the bottom";
            // Being too tall must not disturb the centring across the width.
            EXPECT_NEAR(ink.centreX(), (rect.width - 1) / 2.0, 2.0);
        }
    }
}

TEST_F(TextFrameTest, NextPaintAfterAResizeCentresInTheNewSize)
{
    frame->SetTextColour(*wxWHITE);
    frame->SetBackColour(*wxBLUE);
    frame->SetText("HIH");
    ASSERT_TRUE(ShowAt({300, 300, 200, 100}, kBlue));

    const wxRect bigger(300, 300, 500, 200);
    frame->SetSize(bigger);
    frame->Refresh();
    // Kept outside the lambda so that a failure can report the last ink seen.
    Box ink;
    EXPECT_TRUE(WaitForGui("text centred in the new size",
                           [&] {
                               auto w = ShownAlert(probe);
                               if (!w || wxRect(w->x, w->y, w->width, w->height) != bigger)
                                   return false;
                               Shot shot = Window(bigger);
                               ink = shot.ink(kBlue);
                               // The new middle is (500 - 1) / 2 = 249.5 across and (200 - 1) / 2
                               // = 99.5 down. Text left where the old 200 x 100 window had it
                               // would sit near 99.5 and 49.5 and fail. An empty box is ruled out
                               // before its centre is used.
                               return !ink.empty() && std::abs(ink.centreX() - 249.5) <= 2 &&
                                      std::abs(ink.centreY() - 99.5) <= 2;
                           }))
        << "ink columns " << ink.left << ".." << ink.right << ", rows " << ink.top << ".."
        << ink.bottom;
}

TEST_F(TextFrameTest, CloseRequestNeverDestroysTheFrame)
{
    struct Case
    {
        bool force;
        bool stillShown;
    };
    const Case cases[] = {
        {false, true},  // a request that can be refused is refused: the alert stays
        {true, false},  // one that cannot be refused only hides the window
    };
    const wxRect rect(600, 600, 200, 100);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.force ? "forced" : "vetoable");
        // The refused case leaves the background white, so each round sets it back to the blue
        // that ShowAt waits for.
        frame->SetBackColour(*wxBLUE);
        ASSERT_TRUE(ShowAt(rect, kBlue));

        // Close returns true only if the close event was handled and not vetoed; with force set, a
        // handler is not allowed to veto.
        const bool closed = frame->Close(c.force);
        testsupport::PumpEvents();  // a deferred destroy would run here

        // Stops the test here if the frame is gone, since every later line uses the raw pointer.
        ASSERT_TRUE(alive) << "the frame was deleted";
        EXPECT_FALSE(frame->IsBeingDeleted());
        EXPECT_EQ(closed, !c.stillShown);
        EXPECT_EQ(frame->IsShown(), c.stillShown);
        if (c.stillShown)
        {
            // A repaint queued after the close reaches the server after
            // anything the close did, so a window seen repainted was never
            // unmapped.
            frame->SetBackColour(*wxWHITE);
            frame->Refresh();
            EXPECT_TRUE(WaitForGui("repainted while mapped", [&] {
                return ShownAlert(probe) && probe.PixelAt(rect.x, rect.y) == kWhite;
            }));
        }
        else
        {
            EXPECT_TRUE(WaitForGui("unmapped", [&] { return !ShownAlert(probe); }));
        }
        frame->Hide();
        // Both cases use the same rectangle, so a window still mapped from this round would
        // satisfy the next ShowAt at once.
        ASSERT_TRUE(WaitForGui("unmapped", [&] { return !ShownAlert(probe); }));
    }
    // Still usable after both.
    frame->SetBackColour(*wxWHITE);
    EXPECT_TRUE(ShowAt({600, 600, 200, 100}, kWhite));
}

}  // namespace
