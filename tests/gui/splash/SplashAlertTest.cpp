// The splash alert manager on the single Xvfb display: colours, placement,
// the shown/hidden states and close requests, seen from outside.
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/weakref.h>

#include "GuiTest.h"
#include "display/SplashAlert.h"
#include "osc/OscServer.h"
#include "SplashTestSupport.h"
#include "X11Probe.h"
#include "display/textwindow.h"

using splashtest::LogCapture;
using splashtest::Shot;
using splashtest::ShownAlert;
using splashtest::ToRgb;
using testsupport::Rgb;
using testsupport::WaitForGui;
using testsupport::X11Probe;

namespace
{

// A text whose two letters sit well left and right of the window's centre,
// so the centre pixel shows the background while text is still painted.
const char kTextAroundCentre[] = "H              H";

TextWindow* TextOf(const SplashAlert& alert)
{
    return wxDynamicCast(alert.frame()->GetChildren().front(), TextWindow);
}

class SplashAlertTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        alert.reset();
        WaitForGui("alert window gone", [&] { return !ShownAlert(probe); });
    }

    // Waits until the alert is mapped at `rect` with its centre pixel in
    // `centre`.
    ::testing::AssertionResult MappedAt(const wxRect& rect, const Rgb& centre)
    {
        std::optional<testsupport::XWin> w;
        Rgb seen;
        const bool ok = WaitForGui("alert mapped and painted", [&] {
            w = ShownAlert(probe);
            if (!w || wxRect(w->x, w->y, w->width, w->height) != rect)
                return false;
            seen = probe.PixelAt(rect.x + rect.width / 2, rect.y + rect.height / 2);
            return seen == centre;
        });
        if (ok)
            return ::testing::AssertionSuccess();
        auto f = ::testing::AssertionFailure();
        if (!w)
            return f << "no alert window mapped";
        return f << "alert at " << w->x << "," << w->y << " " << w->width << "x" << w->height
                 << " with centre " << seen << "; expected " << rect.x << "," << rect.y << " "
                 << rect.width << "x" << rect.height << " with centre " << centre;
    }

    ::testing::AssertionResult Unmapped()
    {
        if (WaitForGui("alert unmapped", [&] { return !ShownAlert(probe); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the alert is still mapped";
    }

    X11Probe probe;
    std::unique_ptr<SplashAlert> alert = std::make_unique<SplashAlert>();
};

TEST_F(SplashAlertTest, EachColourIndexPaintsItsBackgroundAndTextColours)
{
    struct Row
    {
        int index;
        Rgb back, text;
    };
    const Row rows[] = {
        {0, {255, 0, 255}, {255, 255, 255}},    // P
        {1, {255, 0, 0}, {255, 255, 255}},      // R
        {2, {0, 153, 0}, {255, 255, 255}},      // G: not the full 255 green
        {3, {0, 0, 255}, {255, 255, 255}},      // B
        {4, {255, 255, 0}, {0, 0, 0}},          // Y: black text
        {5, {255, 165, 0}, {0, 0, 0}},          // O: black text
        {6, {127, 127, 127}, {255, 255, 255}},  // E: 127, not 128
        {7, {255, 255, 255}, {0, 0, 0}},        // W: black on white
        {8, {0, 0, 0}, {255, 255, 255}},        // K: white on black
    };
    const wxRect place(760, 490, 400, 100);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "colour index " << row.index);
        alert->show(kTextAroundCentre, row.index, 0);
        ASSERT_TRUE(MappedAt(place, row.back));
        EXPECT_TRUE(WaitForGui("text painted",
                               [&] {
                                   return Shot::Take(probe, place.x, place.y, place.width,
                                                     place.height)
                                              .count(row.text) > 0;
                               }))
            << "no pixel of the text colour " << row.text;
        alert->hide();
        ASSERT_TRUE(Unmapped());
    }
}

TEST_F(SplashAlertTest, ColourIndexOutsideTheTableFallsBackToDefaultColours)
{
    // The toolkit's own colours, from a text window nobody coloured.
    std::unique_ptr<wxFrame> other(new wxFrame(nullptr, wxID_ANY, "other"));
    TextWindow* plain = new TextWindow(other.get(), wxID_ANY, wxDefaultPosition, {20, 20}, 0);
    const wxColour defaultBack = plain->GetBackgroundColour();
    const wxColour defaultText = plain->GetForegroundColour();
    ASSERT_NE(ToRgb(defaultBack), Rgb({0, 0, 255}));

    const wxRect place(760, 490, 400, 100);
    TextWindow* text = TextOf(*alert);
    for (int index : {-1, 9, 1000})
    {
        SCOPED_TRACE(::testing::Message() << "colour index " << index);
        // A table colour first, so a fall-back that kept the old colours shows.
        alert->show("", 3, 0);
        ASSERT_TRUE(MappedAt(place, {0, 0, 255}));
        alert->hide();
        ASSERT_TRUE(Unmapped());

        ASSERT_NO_THROW(alert->show("", index, 0));
        EXPECT_EQ(text->GetBackgroundColour(), defaultBack);
        EXPECT_EQ(text->GetForegroundColour(), defaultText);
        EXPECT_TRUE(MappedAt(place, ToRgb(defaultBack)));
        alert->hide();
        ASSERT_TRUE(Unmapped());
    }
}

TEST(SplashAlertPlacement, CentresTheWindowOnTheDisplayRectangle)
{
    struct Case
    {
        wxRect display;
        wxSize window;
        wxPoint expected;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {400, 100}, {760, 490}},       // the usual primary display
        {{-1280, 0, 1280, 1024}, {400, 100}, {-840, 462}},  // a display left of the primary
        {{0, -768, 1024, 768}, {400, 100}, {312, -434}},    // a display above the primary
        {{0, 0, 1921, 1081}, {400, 100}, {760, 490}},       // odd difference: half pixel dropped
        {{0, 0, 1024, 768}, {1100, 100}, {-38, 334}},      // wider than the display: equal overhang
        {{0, 0, 1024, 768}, {1101, 100}, {-38, 334}},      // -77 / 2 truncates toward zero
        {{0, 0, 1024, 768}, {1026, 770}, {-1, -1}},        // exactly -1 is a coordinate like any
        {{1280, 0, 1280, 1024}, {400, 100}, {1720, 462}},  // a primary right of another display
        {{}, {400, 100}, {-200, -50}},                     // an empty rectangle: around (0, 0)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "display " << c.display.x << "," << c.display.y << " " << c.display.width
                     << "x" << c.display.height << ", window " << c.window.x << "x" << c.window.y);
        EXPECT_EQ(SplashAlert::centredOn(c.display, c.window), c.expected);
    }
}

TEST_F(SplashAlertTest, WindowLandsWhereComputedOnTheRealDisplay)
{
    const wxRect screen = wxDisplay(0u).GetGeometry();
    ASSERT_EQ(screen, wxRect(0, 0, 1920, 1080)) << "expects the Xvfb of scripts/with-x.sh";
    struct Case
    {
        wxSize size;
        wxPoint expected;
    };
    // In this order: each row starts from where the one before left the window.
    const Case cases[] = {
        {{400, 100}, {760, 490}},
        {{1922, 1082}, {-1, -1}},  // must not stay at 760,490 as "keep current" would
        {{1100, 300}, {410, 390}},
        {{2000, 100}, {-40, 490}},  // wider than the display
        {{1922, 100}, {-1, 490}},   // -1 on one axis only
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.size.x << "x" << c.size.y);
        log.clear();
        alert->setSize(c.size.x, c.size.y);
        alert->show("", 1, 0);
        EXPECT_TRUE(MappedAt(wxRect(c.expected, c.size), {255, 0, 0}));
        EXPECT_TRUE(log.contains("Screen geometry: Size / position: 1920,1080 / 0,0"));
        EXPECT_TRUE(log.contains(wxString::Format("Window Size / position: %d,%d / %d,%d", c.size.x,
                                                  c.size.y, c.expected.x, c.expected.y)
                                     .ToStdString()));
        alert->hide();
        ASSERT_TRUE(Unmapped());
    }
}

TEST_F(SplashAlertTest, DisplayIndexThatNamesNoDisplayUsesThePrimary)
{
    ASSERT_EQ(wxDisplay::GetCount(), 1u);
    LogCapture log;
    ASSERT_NO_THROW(alert->show("", 1, 3));
    EXPECT_TRUE(MappedAt({760, 490, 400, 100}, {255, 0, 0}));
    EXPECT_TRUE(log.contains("Screen geometry: Size / position: 1920,1080 / 0,0"));
}

TEST_F(SplashAlertTest, ShowWhileShownChangesNothingUntilHidden)
{
    // Hiding a hidden alert is harmless.
    alert->hide();
    alert->hide();
    EXPECT_FALSE(alert->frame()->IsShown());

    const wxString first = "1              1", second = "2              2";
    alert->show(first, 1, 0);
    ASSERT_TRUE(MappedAt({760, 490, 400, 100}, {255, 0, 0}));

    LogCapture log;
    alert->setSize(600, 200);  // changes the size in place, not the text
    alert->textSize = 40;
    alert->show(second, 3, 0);
    EXPECT_EQ(TextOf(*alert)->GetText(), first);
    EXPECT_EQ(TextOf(*alert)->GetFont().GetPointSize(), 16);
    EXPECT_EQ(TextOf(*alert)->GetBackgroundColour(), wxColour(255, 0, 0));
    EXPECT_TRUE(log.starting("Screen geometry").empty()) << "the second show ran";
    EXPECT_TRUE(MappedAt({760, 490, 600, 200}, {255, 0, 0}));

    // After a hide the next show brings its own text, colours and place.
    alert->hide();
    ASSERT_TRUE(Unmapped());
    alert->show(second, 3, 0);
    EXPECT_EQ(TextOf(*alert)->GetText(), second);
    EXPECT_EQ(TextOf(*alert)->GetFont().GetPointSize(), 40);
    EXPECT_TRUE(MappedAt({660, 440, 600, 200}, {0, 0, 255}));
    EXPECT_TRUE(log.contains("Text: " + second.ToStdString()));
}

TEST_F(SplashAlertTest, SetSizeWhileShownResizesInPlace)
{
    alert->show("", 2, 0);
    ASSERT_TRUE(MappedAt({760, 490, 400, 100}, {0, 153, 0}));

    alert->setSize(600, 300);
    // Top-left kept: re-centring is the next show's business.
    EXPECT_TRUE(MappedAt({760, 490, 600, 300}, {0, 153, 0}));
    const Shot shot = Shot::Take(probe, 760, 490, 600, 300);
    EXPECT_EQ(shot.count({0, 153, 0}), 600 * 300) << "the new area is filled too";

    alert->hide();
    ASSERT_TRUE(Unmapped());
    alert->show("", 2, 0);
    EXPECT_TRUE(MappedAt({660, 390, 600, 300}, {0, 153, 0}));
}

TEST_F(SplashAlertTest, NewTextSizeTakesEffectAtTheNextShow)
{
    const wxRect place(760, 440, 400, 200);
    alert->setSize(place.width, place.height);
    alert->show("HIH", 3, 0);
    ASSERT_TRUE(MappedAt(place, {255, 255, 255}));
    auto inkHeight = [&] {
        const Shot shot = Shot::Take(probe, place.x, place.y, place.width, place.height);
        const auto ink = shot.ink({0, 0, 255});
        return ink.empty() ? 0 : ink.bottom - ink.top + 1;
    };
    const int small = inkHeight();
    ASSERT_GT(small, 0);

    alert->textSize = 48;
    alert->frame()->Refresh();  // a repaint of the alert on screen keeps its font
    testsupport::PumpEvents();
    EXPECT_EQ(TextOf(*alert)->GetFont().GetPointSize(), 16);

    alert->hide();
    ASSERT_TRUE(Unmapped());
    alert->show("HIH", 3, 0);
    EXPECT_EQ(TextOf(*alert)->GetFont().GetPointSize(), 48);
    ASSERT_TRUE(MappedAt(place, {255, 255, 255}));
    EXPECT_TRUE(WaitForGui("larger letters", [&] { return inkHeight() > 2 * small; }))
        << "ink " << inkHeight() << " pixels high, was " << small;
}

TEST_F(SplashAlertTest, CloseRequestLeavesTheAlertShownAndUsable)
{
    enum class From
    {
        Program,
        WindowManager
    };
    TextFrame* const frame = alert->frame();
    wxWeakRef<TextFrame> alive(frame);
    for (From from : {From::Program, From::WindowManager})
    {
        SCOPED_TRACE(from == From::Program ? "Close()" : "WM_DELETE_WINDOW");
        const wxRect place(760, 490, 400, 100);
        alert->show("", 1, 0);
        ASSERT_TRUE(MappedAt(place, {255, 0, 0}));

        bool requested = false;
        auto seen = [&](wxCloseEvent& event) {
            requested = true;
            event.Skip();  // on to the frame's own handling
        };
        frame->Bind(wxEVT_CLOSE_WINDOW, seen);
        if (from == From::Program)
            frame->Close();
        else
            probe.SendDeleteWindow(ShownAlert(probe)->id);
        EXPECT_TRUE(WaitForGui("close request delivered", [&] { return requested; }));
        frame->Unbind(wxEVT_CLOSE_WINDOW, seen);
        testsupport::PumpEvents();  // a deferred destroy would run here

        ASSERT_TRUE(alive) << "the alert window was deleted";
        ASSERT_EQ(alert->frame(), frame);
        EXPECT_FALSE(frame->IsBeingDeleted());
        EXPECT_TRUE(frame->IsShown());
        // The alert still belongs to its sender: a new show is ignored.
        alert->show("second", 3, 0);
        EXPECT_TRUE(TextOf(*alert)->GetText().empty());
        // A repaint asked for after the close reaches the server after
        // anything the close did, so seeing it on a mapped window means the
        // window was never unmapped.
        frame->SetBackColour(*wxWHITE);
        frame->Refresh();
        EXPECT_TRUE(MappedAt(place, {255, 255, 255}));

        alert->hide();
        ASSERT_TRUE(Unmapped());
        alert->show("", 3, 0);
        EXPECT_TRUE(MappedAt(place, {0, 0, 255}));
        alert->hide();
        ASSERT_TRUE(Unmapped());
    }
}

TEST_F(SplashAlertTest, DestroyingTheManagerRemovesTheWindow)
{
    alert->show("", 8, 0);
    ASSERT_TRUE(MappedAt({760, 490, 400, 100}, {0, 0, 0}));
    const unsigned long id = ShownAlert(probe)->id;
    wxWeakRef<TextFrame> frame(alert->frame());

    alert.reset();
    EXPECT_FALSE(frame);
    EXPECT_TRUE(WaitForGui("X window destroyed", [&] { return !probe.Get(id); }));
}

// --- what an alert asks of the screen ------------------------------------

const Rgb kBlue{0, 0, 255};
const Rgb kWhite{255, 255, 255};

// Blue (colour index 3) with white text: inverted, the window is white with
// blue text. Each phase is only a quarter of a second, and a busy machine
// can keep the test from looking during one: every check here may be met
// in any of the blinks, so there are a few.
TEST_F(SplashAlertTest, BlinkingShowsInvertedThenNormalColoursAndEndsNormal)
{
    const wxRect place(760, 490, 400, 100);
    alert->blinks = 4;
    alert->show(kTextAroundCentre, 3, 0);
    EXPECT_TRUE(alert->blinking());
    // The first frame is already a blink: nothing waits for the timer.
    EXPECT_TRUE(alert->frame()->GetFace().inverted);
    // Inverted: white, with the text in blue.
    ASSERT_TRUE(MappedAt(place, kWhite));
    EXPECT_TRUE(WaitForGui("inverted text", [&] {
        const Shot shot = Shot::Take(probe, place.x, place.y, place.width, place.height);
        return shot.at(place.width / 2, place.height / 2) == kWhite && shot.count(kBlue) > 0;
    }));
    EXPECT_TRUE(WaitForGui("normal between blinks", [&] {
        return probe.PixelAt(place.x + place.width / 2, place.y + place.height / 2) == kBlue;
    }));
    ASSERT_TRUE(WaitForGui("blinking over", [&] { return !alert->blinking(); }));
    EXPECT_TRUE(MappedAt(place, kBlue));
    const auto centreIsBlue = [&] {
        return probe.PixelAt(place.x + place.width / 2, place.y + place.height / 2) == kBlue;
    };
    EXPECT_TRUE(testsupport::HoldsFor(centreIsBlue, std::chrono::milliseconds(700),
                                      testsupport::PumpEvents))
        << "the alert went on blinking";
    const Shot shot = Shot::Take(probe, place.x, place.y, place.width, place.height);
    EXPECT_GT(shot.count(kWhite), 0) << "the text is white again";
}

TEST_F(SplashAlertTest, AnAlertsOwnBlinksOverrideTheSettingAndZeroNeverInverts)
{
    const wxRect place(760, 490, 400, 100);
    alert->blinks = 5;
    AlertLook look{kTextAroundCentre, 3, {}};
    look.options.blinks = 0;
    alert->show(look, 0);
    EXPECT_FALSE(alert->blinking());
    ASSERT_TRUE(MappedAt(place, kBlue));
    EXPECT_TRUE(testsupport::HoldsFor(
        [&] {
            return probe.PixelAt(place.x + place.width / 2, place.y + place.height / 2) != kWhite;
        },
        std::chrono::milliseconds(700), testsupport::PumpEvents));
    alert->hide();
    ASSERT_TRUE(Unmapped());

    // And some of its own where the setting has none (more than one, so
    // that a busy machine cannot make the test miss every inverted phase).
    alert->blinks = 0;
    look.options.blinks = 3;
    alert->show(look, 0);
    EXPECT_TRUE(MappedAt(place, kWhite));
    EXPECT_TRUE(WaitForGui("blinking over", [&] { return !alert->blinking(); }));
    EXPECT_TRUE(MappedAt(place, kBlue));
}

TEST_F(SplashAlertTest, AHideWhileBlinkingHidesAtOnceAndTheBlinkingStops)
{
    alert->blinks = 20;
    alert->show(kTextAroundCentre, 3, 0);
    ASSERT_TRUE(MappedAt({760, 490, 400, 100}, kWhite));
    alert->hide();
    EXPECT_FALSE(alert->blinking());
    ASSERT_TRUE(Unmapped());
    EXPECT_TRUE(testsupport::HoldsFor([&] { return !ShownAlert(probe); },
                                      std::chrono::milliseconds(700), testsupport::PumpEvents))
        << "a blink brought the window back";

    // The next show starts its own blinks.
    alert->blinks = 3;
    alert->show("", 1, 0);
    EXPECT_TRUE(MappedAt({760, 490, 400, 100}, kWhite));
    EXPECT_TRUE(WaitForGui("normal red", [&] {
        return !alert->blinking() && probe.PixelAt(960, 540) == Rgb{255, 0, 0};
    }));
}

TEST_F(SplashAlertTest, AFillOfItsOwnTakesTheContrastingTextColourAndLettersTakeTheirs)
{
    struct Case
    {
        const char* why;
        std::optional<RgbColour> fill;
        Rgb back, text;
    };
    const Case cases[] = {
        {"a dark fill: white text", RgbColour{0x10, 0x20, 0x30}, {16, 32, 48}, kWhite},
        {"a light fill: black text", RgbColour{0xF0, 0xE0, 0xD0}, {240, 224, 208}, {0, 0, 0}},
        {"the letter's colours as set", std::nullopt, {1, 2, 3}, {250, 250, 0}},
    };
    // What the frame does for ColourR=#010203 and TextColourR=#FAFA00.
    alert->setColours(1, wxColour(1, 2, 3), wxColour(250, 250, 0));
    const wxRect place(760, 490, 400, 100);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        AlertLook look{kTextAroundCentre, 1, {}};
        look.options.fill = c.fill;
        alert->show(look, 0);
        ASSERT_TRUE(MappedAt(place, c.back));
        EXPECT_TRUE(WaitForGui("text in its colour", [&] {
            return Shot::Take(probe, place.x, place.y, place.width, place.height).count(c.text) > 0;
        }));
        alert->hide();
        ASSERT_TRUE(Unmapped());
    }
}

// An OSC /palisar/show packet with this text, as a sender builds it.
std::vector<char> OscShow(const std::string& text)
{
    std::vector<char> packet;
    const auto put = [&](const std::string& s) {
        packet.insert(packet.end(), s.begin(), s.end());
        do
            packet.push_back(0);
        while (packet.size() % 4 != 0);
    };
    put("/palisar/show");
    put(",iss");
    packet.insert(packet.end(), {0, 0, 0, 1});
    put("K");
    put(text);
    return packet;
}

// Text over OSC is drawn as the toolkit draws the same characters given to
// it directly; bytes that are not UTF-8 as U+FFFD, with the rest of the
// text around them.
TEST_F(SplashAlertTest, TextFromOscIsDrawnAsTheToolkitDrawsTheSameCharacters)
{
    const struct
    {
        const char* why;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"UTF-8", "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x9cnter", L"Caf\u00e9 \u2013 \u00dcnter"},
        {"a Latin-1 byte and a cut sequence", "Caf\xe9 \xe2\x80 \xc3\x9cnter",
         L"Caf\ufffd \ufffd \u00dcnter"},
    };
    const wxRect place(660, 440, 600, 200);
    alert->setSize(place.width, place.height);
    alert->textSize = 36;
    // The window as the probe sees it once painted: white ink on black, the
    // same in two captures in a row.
    const auto drawn = [&](const wxString& text) {
        alert->show(text, 8, 0);
        Shot shot;
        EXPECT_TRUE(WaitForGui("text painted", [&] {
            if (!ShownAlert(probe))
                return false;
            const Shot again = Shot::Take(probe, place.x, place.y, place.width, place.height);
            const bool steady = again.pixels == shot.pixels && again.count(kWhite) > 0;
            shot = again;
            return steady;
        }));
        alert->hide();
        EXPECT_TRUE(Unmapped());
        return shot.pixels;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::vector<Alert> alerts;
        OscPacketReader reader([&](const Alert& a) { alerts.push_back(a); });
        const std::vector<char> packet = OscShow(c.bytes);
        reader.Read(packet.data(), packet.size());
        ASSERT_EQ(alerts.size(), 1u);
        const auto fromOsc = drawn(alerts[0].text);
        EXPECT_TRUE(fromOsc == drawn(wxString(c.text))) << "drawn otherwise than the characters";
        // One character per byte would be drawn otherwise: the comparison
        // tells texts apart.
        wxString latin1;
        for (unsigned char byte : c.bytes)
            latin1 += wxUniChar(static_cast<unsigned>(byte));
        EXPECT_FALSE(fromOsc == drawn(latin1));
    }
}

}  // namespace
