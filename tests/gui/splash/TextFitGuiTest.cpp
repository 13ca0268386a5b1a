// Fitted alert text and whole-display alerts, read back from the screen:
// where the ink lies, how many lines it makes, and at what size it is drawn.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "display/SplashAlert.h"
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

const Rgb kBlue{0, 0, 255};
const int kBlueIndex = 3;

const char kStandby[] = "Standby for Act 2, Scene 3: lights, sound and fly cues, places please";

// 492 bytes of cue words: as long as an alert text can be.
std::string LongestCue()
{
    std::string text;
    while (text.size() < 492)
        text += "Cue 17 GO lights sound fly ";
    return text.substr(0, 492);
}

// Bands of rows that hold ink, top to bottom: one per line of text, as
// lines of these texts are apart by more than their descenders reach.
std::vector<Box> LinesOfInk(const Shot& shot, const Rgb& background)
{
    std::vector<Box> lines;
    for (int row = 0; row < shot.height; ++row)
    {
        int left = shot.width, right = -1;
        for (int col = 0; col < shot.width; ++col)
            if (shot.at(col, row) != background)
            {
                left = std::min(left, col);
                right = std::max(right, col);
            }
        if (right < 0)
            continue;
        if (lines.empty() || lines.back().bottom != row - 1)
            lines.push_back(Box{left, row, right, row});
        Box& b = lines.back();
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
        b.bottom = row;
    }
    return lines;
}

// "Text fit: N pt, M lines" from the last layout.
struct FitLine
{
    int points = 0, lines = 0;
};
std::optional<FitLine> LastFit(const LogCapture& log)
{
    auto found = log.starting("Text fit: ");
    FitLine f;
    if (found.empty() ||
        std::sscanf(found.back().c_str(), "Text fit: %d pt, %d lines", &f.points, &f.lines) != 2)
        return std::nullopt;
    return f;
}

class TextFitGuiTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        alert.reset();
        WaitForGui("alert window gone", [&] { return !ShownAlert(probe); });
    }

    // Shows `text` in blue and waits until it is mapped at the size asked
    // for and painted with ink, which it returns captured.
    ::testing::AssertionResult ShowAndCapture(const std::string& text, const wxSize& size,
                                              Shot& shot)
    {
        alert->hide();
        if (!WaitForGui("unmapped", [&] { return !ShownAlert(probe); }))
            return ::testing::AssertionFailure() << "the previous alert stayed";
        alert->show(wxString::FromUTF8(text), kBlueIndex, 0);
        return Painted(size, shot);
    }

    ::testing::AssertionResult Painted(const wxSize& size, Shot& shot)
    {
        const bool ok = WaitForGui("alert painted at its size", [&] {
            auto w = ShownAlert(probe);
            if (!w || w->width != size.x || w->height != size.y)
                return false;
            shot = Shot::Take(probe, w->x, w->y, w->width, w->height);
            return shot.at(0, 0) == kBlue && !shot.ink(kBlue).empty();
        });
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no painted alert of " << size.x << "x" << size.y;
    }

    X11Probe probe;
    std::unique_ptr<SplashAlert> alert = std::make_unique<SplashAlert>();
};

TEST_F(TextFitGuiTest, TextIsDrawnOnCentredLinesInsideTheMargins)
{
    struct Case
    {
        const char* why;
        std::string text;
        int textSize;
        size_t minLines, maxLines;
    };
    const Case cases[] = {
        // cut at both ends on one line without fitting; wraps at 28 pt
        {"a cue too long for one line", kStandby, 28, 2, 4},
        {"a line feed splits two short lines", "ACT 2\nSCENE 3", 28, 2, 2},
        {"492 bytes shrink to fit", LongestCue(), 28, 5, 30},
        {"a word wider than the window breaks inside",
         "PYROTECHNICSPYROTECHNICSPYROTECHNICSPYROTECHNICS", 60, 2, 6},
    };
    alert->setSize(600, 300);
    alert->textFit = true;
    // Margins of the 600 x 300 window: 4 % of each dimension.
    const int marginX = 24, marginY = 12;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        alert->textSize = c.textSize;
        LogCapture log;
        Shot shot;
        ASSERT_TRUE(ShowAndCapture(c.text, {600, 300}, shot));

        const Box ink = shot.ink(kBlue);
        EXPECT_GE(ink.left, marginX);
        EXPECT_LE(ink.right, 600 - 1 - marginX);
        EXPECT_GE(ink.top, marginY);
        EXPECT_LE(ink.bottom, 300 - 1 - marginY);

        const std::vector<Box> lines = LinesOfInk(shot, kBlue);
        EXPECT_GE(lines.size(), c.minLines);
        EXPECT_LE(lines.size(), c.maxLines);
        const auto fit = LastFit(log);
        ASSERT_TRUE(fit) << "no layout logged";
        EXPECT_EQ(static_cast<size_t>(fit->lines), lines.size()) << "one band of ink a line";
        EXPECT_LE(fit->points, c.textSize);
        for (const Box& line : lines)
            EXPECT_NEAR(line.centreX(), 299.5, 3.0)
                << "line at rows " << line.top << ".." << line.bottom << " not centred";
        EXPECT_NEAR((lines.front().top + lines.back().bottom) / 2.0, 149.5, 6.0)
            << "block not centred vertically";
    }
}

TEST_F(TextFitGuiTest, TextTooLongEvenAtSixPointsIsCutInsideTheMargins)
{
    alert->setSize(200, 100);
    alert->textSize = 28;
    alert->textFit = true;
    LogCapture log;
    Shot shot;
    ASSERT_TRUE(ShowAndCapture(LongestCue(), {200, 100}, shot));
    const auto cut = log.starting("Text fit: ");
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut.back().rfind("Text fit: 6 pt, ", 0), 0u) << cut.back();
    EXPECT_NE(cut.back().find(", cut"), std::string::npos) << cut.back();
    // The 8 px margins hold even for the cut text and its ellipsis.
    const Box ink = shot.ink(kBlue);
    EXPECT_GE(ink.left, 8);
    EXPECT_LE(ink.right, 191);
    EXPECT_GE(ink.top, 8);
    EXPECT_LE(ink.bottom, 91);
}

TEST_F(TextFitGuiTest, ShortTextIsDrawnAtExactlyTheTextSizeNeverLarger)
{
    // The same alert drawn plainly (one line at the text size) and fitted:
    // the ink is the same to the pixel, so the fitted text was not grown.
    alert->setSize(600, 300);
    alert->textSize = 28;
    Shot plain, fitted;
    alert->textFit = false;
    ASSERT_TRUE(ShowAndCapture("GO", {600, 300}, plain));
    alert->textFit = true;
    ASSERT_TRUE(ShowAndCapture("GO", {600, 300}, fitted));

    const Box a = plain.ink(kBlue), b = fitted.ink(kBlue);
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.right, a.right);
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(b.bottom, a.bottom);
    EXPECT_EQ(fitted.pixels, plain.pixels);
}

TEST_F(TextFitGuiTest, ResizingAShownAlertLaysItsTextOutAgain)
{
    alert->setSize(600, 300);
    alert->textSize = 28;
    alert->textFit = true;
    Shot shot;
    ASSERT_TRUE(ShowAndCapture(kStandby, {600, 300}, shot));
    const size_t before = LinesOfInk(shot, kBlue).size();

    // Narrower and lower: the same text takes more lines at a smaller size,
    // still inside the new margins (8 px each way).
    alert->setSize(200, 160);
    Box ink;
    size_t lines = 0;
    EXPECT_TRUE(WaitForGui("text laid out in the new size",
                           [&] {
                               if (!Painted({200, 160}, shot))
                                   return false;
                               ink = shot.ink(kBlue);
                               lines = LinesOfInk(shot, kBlue).size();
                               return ink.left >= 8 && ink.right <= 191 && ink.top >= 8 &&
                                      ink.bottom <= 151 && lines > before;
                           }))
        << "ink " << ink.left << ".." << ink.right << " x " << ink.top << ".." << ink.bottom
        << " in " << lines << " lines";
}

TEST_F(TextFitGuiTest, RepaintsReuseTheLayoutOfTheShow)
{
    alert->setSize(600, 300);
    alert->textSize = 28;
    alert->textFit = true;
    LogCapture log;
    Shot shot;
    ASSERT_TRUE(ShowAndCapture(LongestCue(), {600, 300}, shot));
    const size_t paints = log.starting("Text: ").size();
    ASSERT_EQ(log.starting("Text fit: ").size(), 1u);

    // Each paint logs the text; only a show or a new size lays it out.
    for (int i = 0; i < 3; ++i)
    {
        const size_t before = log.starting("Text: ").size();
        alert->frame()->Refresh();
        ASSERT_TRUE(
            WaitForGui("repainted", [&] { return log.starting("Text: ").size() > before; }));
    }
    EXPECT_GT(log.starting("Text: ").size(), paints);
    EXPECT_EQ(log.starting("Text fit: ").size(), 1u);
}

TEST_F(TextFitGuiTest, ZeroWidthOrHeightIsTheWholeDisplay)
{
    struct Case
    {
        int width, height;
        bool fit;
    };
    const int sw = probe.ScreenWidth(), sh = probe.ScreenHeight();
    const Case cases[] = {
        {0, 0, false},    // the whole display
        {0, 0, true},     // also with fitted text
        {0, 300, false},  // full width, centred vertically
        {400, 0, true},   // full height, centred horizontally
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << (c.fit ? " fit" : ""));
        alert->setSize(c.width, c.height);
        alert->textFit = c.fit;
        alert->textSize = 48;
        const wxSize size(c.width ? c.width : sw, c.height ? c.height : sh);
        Shot shot;
        ASSERT_TRUE(ShowAndCapture("STANDBY", size, shot));
        auto w = ShownAlert(probe);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->x, (sw - size.x) / 2);
        EXPECT_EQ(w->y, (sh - size.y) / 2);
        // Painted to every edge: the corners are the alert's colour.
        EXPECT_EQ(shot.at(size.x - 1, size.y - 1), kBlue);
    }
}

}  // namespace
