// Fitted alert text against a measurer with fixed metrics: every character
// is as many pixels wide as the point size, a line twice as high. Widths and
// line counts can then be worked out by hand.
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "display/TextFit.h"

namespace
{

class FixedMeasurer : public TextMeasurer
{
public:
    int LineHeight(int pointSize) override
    {
        sizes.insert(pointSize);
        return 2 * pointSize;
    }
    int Width(const wxString& text, int pointSize) override
    {
        sizes.insert(pointSize);
        return static_cast<int>(text.length()) * pointSize;
    }
    void PrefixWidths(const wxString& text, int pointSize, std::vector<int>& widths) override
    {
        sizes.insert(pointSize);
        widths.clear();
        for (size_t i = 1; i <= text.length(); ++i)
            widths.push_back(static_cast<int>(i) * pointSize);
    }

    std::set<int> sizes;  // every point size asked about
};

std::vector<std::string> Texts(const std::vector<wxString>& lines)
{
    std::vector<std::string> out;
    for (const wxString& l : lines)
        out.push_back(l.ToStdString(wxConvUTF8));
    return out;
}

std::vector<std::string> Texts(const FitLayout& layout)
{
    std::vector<std::string> out;
    for (const FitLine& l : layout.lines)
        out.push_back(l.text.ToStdString(wxConvUTF8));
    return out;
}

// 492 bytes of "abcd abcd ...", as long as an alert text can be.
wxString LongestText()
{
    std::string text;
    while (text.size() < 492)
        text += "abcd ";
    return wxString(text.substr(0, 492));
}

// Whether `text` fits the area at `pointSize` by the fixed metrics: what
// the search has to find the largest of.
bool FitsAt(const wxString& text, const FitArea& area, int pointSize)
{
    FixedMeasurer m;
    const auto lines = WrapText(text, area.width, pointSize, m);
    if (static_cast<int>(lines.size()) * 2 * pointSize > area.height)
        return false;
    for (const wxString& l : lines)
        if (static_cast<int>(l.length()) * pointSize > area.width)
            return false;
    return true;
}

TEST(TextFit, MarginIsFourPercentOfEachDimensionButNeverUnderEightPixels)
{
    struct Case
    {
        int width, height;
        FitArea area;
    };
    const Case cases[] = {
        {600, 300, {24, 12, 552, 276}},     // the default window
        {100, 100, {8, 8, 84, 84}},         // 4 % would be 4: the 8 px floor
        {1920, 1080, {77, 44, 1766, 992}},  // 76.8 and 43.2 round up
        {10, 10, {8, 8, 0, 0}},             // smaller than its margins: nothing left
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const FitArea a = TextFitArea(c.width, c.height);
        EXPECT_EQ(a.left, c.area.left);
        EXPECT_EQ(a.top, c.area.top);
        EXPECT_EQ(a.width, c.area.width);
        EXPECT_EQ(a.height, c.area.height);
    }
}

TEST(TextFit, BreaksAtBlanksAtLineFeedsAndInsideWordsTooLongForALine)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> lines;
    };
    // Ten characters to a line: size 10, 100 px wide.
    const Case cases[] = {
        {"", {}},                                           // no text, no line
        {"GO", {"GO"}},                                     // one word
        {"one two three four", {"one two", "three four"}},  // "three four" is exactly 100 px
        {"aaaaaaaa   bbbb", {"aaaaaaaa", "bbbb"}},          // blanks at the break go
        {"a   b", {"a   b"}},                               // blanks inside a line stay
        {"  GO  ", {"GO"}},                                 // and at either end go
        {"one\ttwo three", {"one\ttwo", "three"}},          // a tab is a blank
        {"a\nb", {"a", "b"}},                               // a line feed always breaks
        {"a\r\nb", {"a", "b"}},                             // a carriage return is dropped
        {"a\n\nb", {"a", "", "b"}},                         // an empty paragraph keeps its line
        {"\n", {"", ""}},                                   // a line feed alone: two empty lines
        {"abcdefghijklmnopqrstuvwxy", {"abcdefghij", "klmnopqrst", "uvwxy"}},
        // a long word starts its own line, and what is left of it is joined
        {"go abcdefghijklm ok", {"go", "abcdefghij", "klm ok"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        FixedMeasurer m;
        EXPECT_EQ(Texts(WrapText(c.text, 100, 10, m)), c.lines);
    }
}

TEST(TextFit, ShortTextKeepsTheTextSizeAndIsCentred)
{
    FixedMeasurer m;
    const FitLayout layout = FitText("GO", 600, 300, 40, m);
    EXPECT_EQ(layout.pointSize, 40) << "fits at its size, and never grows";
    EXPECT_FALSE(layout.truncated);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].width, 80);
    EXPECT_EQ(layout.lines[0].x, 24 + (552 - 80) / 2);
    EXPECT_EQ(layout.lines[0].y, 12 + (276 - 80) / 2);
}

TEST(TextFit, EachLineIsCentredAndTheBlockIsCentredVertically)
{
    FixedMeasurer m;
    // Area 84 x 84 at (8, 8); size 10: lines 20 px high.
    const FitLayout layout = FitText("ab\ncdef", 100, 100, 10, m);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].x, 8 + (84 - 20) / 2);
    EXPECT_EQ(layout.lines[1].x, 8 + (84 - 40) / 2);
    EXPECT_EQ(layout.lines[0].y, 8 + (84 - 40) / 2);
    EXPECT_EQ(layout.lines[1].y, layout.lines[0].y + 20);
}

TEST(TextFit, ShrinksToTheLargestSizeAtWhichTheWholeTextFits)
{
    struct Case
    {
        const char* why;
        wxString text;
        int client, textSize, expected;
    };
    // Area 84 x 84 in a 100 x 100 window.
    const Case cases[] = {
        // 6 characters a line at 14: three lines of 28 px fill 84 exactly;
        // at 15 and 16 still three lines, too high
        {"three words", "aaaa bbbb cccc", 100, 20, 14},
        // one word cut between characters: "Superca", "lifragi", "listic"
        {"one long word", "Supercalifragilistic", 100, 40, 12},
        // line feeds alone decide it: four lines of 2 x size in 84 px
        {"forced breaks", "a\nb\nc\nd", 100, 40, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        FixedMeasurer m;
        const FitLayout layout = FitText(c.text, c.client, c.client, c.textSize, m);
        EXPECT_EQ(layout.pointSize, c.expected);
        EXPECT_FALSE(layout.truncated);
        const FitArea area = TextFitArea(c.client, c.client);
        EXPECT_TRUE(FitsAt(c.text, area, c.expected));
        EXPECT_FALSE(FitsAt(c.text, area, c.expected + 1));
    }
}

TEST(TextFit, SearchFindsTheLargestFittingSizeWithoutTryingEverySize)
{
    struct Case
    {
        int width, height, textSize;
    };
    const Case cases[] = {
        {600, 300, 28},     // the default window and a common size
        {600, 300, 200},    // a huge size to come down from
        {1920, 1080, 120},  // a whole display
        {400, 200, 50},     // a small window: close to the smallest size
    };
    const wxString text = LongestText();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " from " << c.textSize);
        const FitArea area = TextFitArea(c.width, c.height);
        int expected = 0;
        for (int s = c.textSize; s >= kTextFitMinPointSize && expected == 0; --s)
            if (FitsAt(text, area, s))
                expected = s;
        ASSERT_GT(expected, 0) << "the case must fit at some size";

        FixedMeasurer m;
        const FitLayout layout = FitText(text, c.width, c.height, c.textSize, m);
        EXPECT_EQ(layout.pointSize, expected);
        // A search: a handful of sizes, never one step at a time.
        EXPECT_LE(m.sizes.size(), 10u)
            << "sizes tried from " << *m.sizes.begin() << " to " << *m.sizes.rbegin();

        // Nothing lost: the lines hold every word, in order, and lie in
        // the area.
        wxString joined;
        for (const FitLine& line : layout.lines)
        {
            EXPECT_GE(line.x, area.left);
            EXPECT_LE(line.x + line.width, area.left + area.width);
            joined += line.text + " ";
        }
        EXPECT_EQ(joined.Trim(), wxString(text).Trim());
        EXPECT_GE(layout.lines.front().y, area.top);
        EXPECT_LE(layout.lines.back().y + layout.lineHeight, area.top + area.height);
    }
}

TEST(TextFit, BelowSixPointsTheTextIsCutAndEndsWithAnEllipsis)
{
    FixedMeasurer m;
    // Area 84 x 84. At 6: 14 characters a line ("abcd abcd abcd"), lines 12
    // high, so 7 lines show of the 33 the text needs.
    const FitLayout layout = FitText(LongestText(), 100, 100, 20, m);
    EXPECT_EQ(layout.pointSize, 6);
    EXPECT_TRUE(layout.truncated);
    ASSERT_EQ(layout.lines.size(), 7u);
    EXPECT_EQ(Texts(layout)[0], "abcd abcd abcd");
    // "abcd abcd abcd…" would be 15 characters: the last one makes room.
    EXPECT_EQ(Texts(layout)[6], "abcd abcd abc\u2026");
    EXPECT_LE(layout.lines[6].width, 84);
    EXPECT_EQ(layout.lines[0].y, 8 + (84 - 7 * 12) / 2);
}

TEST(TextFit, EmptyTextHasNoLinesAtTheTextSize)
{
    FixedMeasurer m;
    const FitLayout layout = FitText("", 600, 300, 28, m);
    EXPECT_TRUE(layout.lines.empty());
    EXPECT_EQ(layout.pointSize, 28);
    EXPECT_FALSE(layout.truncated);
}

TEST(TextFit, AnyTextInAnyWindowGivesALayoutThatKeepsItsPromises)
{
    // Alert text is whatever bytes arrive, and the window any size the
    // settings give: line feeds, carriage returns, blanks and control bytes
    // mixed in, windows down to nothing, text sizes down to nothing.
    std::mt19937 random(20261216);
    const char pool[] = "ab Z\n\r\t\x01.,-";
    for (int round = 0; round < 400; ++round)
    {
        wxString text;
        const int length = std::uniform_int_distribution<int>(0, 492)(random);
        for (int i = 0; i < length; ++i)
            text += pool[std::uniform_int_distribution<int>(0, sizeof pool - 2)(random)];
        const int width = std::uniform_int_distribution<int>(0, 2000)(random);
        const int height = std::uniform_int_distribution<int>(0, 1200)(random);
        const int textSize = std::uniform_int_distribution<int>(-5, 300)(random);
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << length << " bytes in "
                                          << width << "x" << height << " from " << textSize);

        FixedMeasurer m;
        const FitLayout layout = FitText(text, width, height, textSize, m);
        const int start = std::max(textSize, 1);
        EXPECT_LE(layout.pointSize, start);
        EXPECT_GE(layout.pointSize, std::min(kTextFitMinPointSize, start));
        if (text.empty())
            EXPECT_TRUE(layout.lines.empty());
        else
            EXPECT_FALSE(layout.lines.empty());
        if (layout.truncated)
        {
            EXPECT_EQ(layout.pointSize, std::min(kTextFitMinPointSize, start));
            EXPECT_TRUE(layout.lines.back().text.EndsWith(wxUniChar(0x2026)));
        }
        else if (layout.pointSize > std::min(kTextFitMinPointSize, start))
        {
            // Shrunk no further than needed, and the whole of it inside.
            const FitArea area = TextFitArea(width, height);
            for (const FitLine& line : layout.lines)
            {
                EXPECT_GE(line.x, area.left);
                EXPECT_LE(line.x + line.width, area.left + area.width);
                EXPECT_GE(line.y, area.top);
                EXPECT_LE(line.y + layout.lineHeight, area.top + area.height);
            }
        }
    }
}

}  // namespace
