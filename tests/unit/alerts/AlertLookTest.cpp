// What an alert asks of the screen: colours as #RRGGBB and the text colour
// that goes with a fill, and the words of the per-alert options.
#include "alert/AlertLook.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Turns a refused colour into a word that no colour text can equal, so that the tables can compare
// plain strings for both outcomes.
std::string Text(const std::optional<RgbColour>& colour)
{
    return colour ? RgbColourText(*colour) : "(none)";
}

TEST(AlertColour, ReadsOnlySixHexDigitsAfterAHash)
{
    // Colours are written back in upper case, which is why #a0b0c0 is expected as #A0B0C0.
    const struct
    {
        const char* text;
        const char* read;  // "(none)": refused
    } cases[] = {
        {"#102030", "#102030"}, {"#a0b0c0", "#A0B0C0"},  // either case
        {"#FFFFFF", "#FFFFFF"}, {"#000000", "#000000"},
        {"102030", "(none)"},                        // the hash is what says it is a colour
        {"#10203", "(none)"},                        // five digits
        {"#1020304", "(none)"},                      // seven
        {"#10203g", "(none)"},  {"#fff", "(none)"},  // no short form
        {"# 102030", "(none)"}, {"", "(none)"},
        {"red", "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(ParseRgbColour(c.text)), c.read) << c.text;
}

TEST(AlertColour, TextIsBlackOrWhiteWhicheverContrastsMore)
{
    // The last two greys are one step apart and lie on either side of the turn from white to black
    // text, so even a small change to the calculation shows here. The WCAG contrast ratio turns at
    // the same place: #757575 gives about 4.61 against white and 4.56 against black.
    const struct
    {
        const char* fill;
        const char* text;
        const char* why;
    } cases[] = {
        {"#000000", "#FFFFFF", "black"},
        {"#FFFFFF", "#000000", "white"},
        {"#102030", "#FFFFFF", "a dark blue"},
        {"#FFFF00", "#000000", "yellow"},
        {"#0000FF", "#FFFFFF", "pure blue is dark"},
        {"#FF0000", "#000000", "pure red reads better with black"},
        {"#009900", "#000000", "so does the letters' green"},
        {"#757575", "#FFFFFF", "a grey just dark enough for white"},
        {"#767676", "#000000", "and one just light enough for black"},
    };
    // The parsed fill is dereferenced unchecked, so each fill in the table has to be a valid
    // colour.
    for (const auto& c : cases)
        EXPECT_EQ(RgbColourText(ContrastingTextColour(*ParseRgbColour(c.fill))), c.text) << c.why;
}

TEST(AlertColour, ALettersOwnFillTakesTheContrastingTextUnlessOneIsGiven)
{
    const auto rgb = [](const char* text) { return ParseRgbColour(text); };
    // A letter's built-in pair is not calculated: red keeps its white text, though the contrast
    // rule alone would choose black for #FF0000. The row with #FF0000 written out shows that
    // giving the built-in fill explicitly keeps that pair too. Only another fill brings in the
    // contrasting text, and a given text colour wins over both.
    const struct
    {
        char letter;
        std::optional<RgbColour> fill, text;
        const char* expectedFill;
        const char* expectedText;
        const char* why;
    } cases[] = {
        {'R', {}, {}, "#FF0000", "#FFFFFF", "nothing set: the letter's own"},
        {'Y', {}, {}, "#FFFF00", "#000000", "yellow's own black text"},
        {'R', rgb("#102030"), {}, "#102030", "#FFFFFF", "a dark fill: white"},
        {'K', rgb("#F0F0F0"), {}, "#F0F0F0", "#000000", "a light fill: black"},
        {'R', rgb("#FF0000"), {}, "#FF0000", "#FFFFFF", "the built-in fill written out"},
        {'R', rgb("#FFFF00"), rgb("#0000FF"), "#FFFF00", "#0000FF", "both given"},
        {'G', {}, rgb("#FFFF00"), "#009900", "#FFFF00", "a text colour alone"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // The colours are looked up by index, so the letter is translated first; each part of the
        // pair is then checked on its own.
        const ColourPair pair = LetterColours(ColourIndexOfLetter(c.letter), c.fill, c.text);
        EXPECT_EQ(RgbColourText(pair.fill), c.expectedFill);
        EXPECT_EQ(RgbColourText(pair.text), c.expectedText);
    }
    EXPECT_EQ(ColourIndexOfLetter('P'), 0);
    EXPECT_EQ(ColourIndexOfLetter('K'), 8);
    // A letter outside the palette gives -1, which cannot be mistaken for P's index 0.
    EXPECT_EQ(ColourIndexOfLetter('X'), -1);
}

TEST(AlertOptionWords, SecondsBlinksAndDisplaysWithinTheirLimits)
{
    // No accepted word reads as a negative number, so -1 is free to mark a refusal.
    constexpr int Refused = -1;
    // Both ends of each range are tried with a value just beyond them: 0.1 and 3600 seconds pass,
    // 0.09 and 3600.001 do not. Rounding is to the nearest millisecond, so 1.0005 seconds, or
    // 1000.5 ms, becomes 1001.
    const struct
    {
        AlertOption option;
        const char* word;
        int read;  // milliseconds, blinks, or the display number (0 for all)
    } cases[] = {
        {AlertOption::Seconds, "2.5", 2500},
        {AlertOption::Seconds, "3", 3000},
        {AlertOption::Seconds, "0.1", 100},
        {AlertOption::Seconds, ".5", 500},
        {AlertOption::Seconds, "3600", 3600000},
        {AlertOption::Seconds, "1.0005", 1001},  // rounded to the millisecond
        {AlertOption::Seconds, "0.1234567890123", 123},
        {AlertOption::Seconds, "0.09", Refused},
        {AlertOption::Seconds, "3600.001", Refused},
        {AlertOption::Seconds, "99999999999999999999", Refused},  // no overflow
        {AlertOption::Seconds, "2,5", Refused},                   // a point, whatever the locale
        {AlertOption::Seconds, "-1", Refused},
        {AlertOption::Seconds, "1e3", Refused},
        {AlertOption::Seconds, ".", Refused},
        {AlertOption::Seconds, "", Refused},
        {AlertOption::Blink, "0", 0},
        {AlertOption::Blink, "20", 20},
        {AlertOption::Blink, "21", Refused},
        {AlertOption::Blink, "3x", Refused},
        {AlertOption::Blink, "-1", Refused},
        {AlertOption::Display, "1", 1},
        {AlertOption::Display, "99", 99},
        {AlertOption::Display, "all", 0},
        {AlertOption::Display, "ALL", 0},
        {AlertOption::Display, "0", Refused},
        {AlertOption::Display, "100", Refused},
        {AlertOption::Display, "alle", Refused},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        // Fresh options for each word, so that a value found afterwards can only come from this
        // reading.
        AlertOptions options;
        std::string error;
        const bool read = ReadAlertOption(c.option, c.word, options, &error);
        // This has to stop the test on a mismatch, because the checks below dereference the option
        // that was read.
        ASSERT_EQ(read, c.read != Refused) << error;
        // A refused word must leave its option unset, not set to some fallback.
        EXPECT_EQ(HasAlertOption(options, c.option), read);
        if (!read)
        {
            // The error has to quote the refused word, so that the sender can tell which one was
            // wrong.
            EXPECT_NE(error.find(c.word), std::string::npos) << error;
            continue;
        }
        // The table's single number is read in the option's own unit. For displays 0 stands for
        // all of them, which is unambiguous because the word "0" is itself refused.
        if (c.option == AlertOption::Seconds)
            EXPECT_EQ(*options.milliseconds, c.read);
        else if (c.option == AlertOption::Blink)
            EXPECT_EQ(*options.blinks, c.read);
        else
            EXPECT_TRUE(options.display == (c.read == 0
                                                ? DisplayChoice{DisplayChoice::Kind::All, 0}
                                                : DisplayChoice{DisplayChoice::Kind::One, c.read}));
    }
}

}  // namespace
