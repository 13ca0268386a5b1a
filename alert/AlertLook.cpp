/*
 * Turns the words and numbers that ask for an alert's look into checked values, and decides which
 * text colour goes with a fill. The parsers that take `error` write a reason there only when they
 * fail, so it must point to a string. ReadAlertOption picks the parser for an option and stores
 * the result only on success, so a refused word leaves the options as they were. LetterColours
 * starts from the built-in table and uses the contrast rule only for a changed fill without a text
 * colour. No state is kept between calls.
 */
#include "alert/AlertLook.h"

#include <cmath>
#include <cstdio>

namespace
{

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One sRGB channel as linear light.
double Linear(unsigned char channel)
{
    const double c = channel / 255.0;
    // The curve is straight near black: channels 0 to 10 take the first branch (10 / 255 is about
    // 0.0392), 11 and up the power.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(RgbColour colour)
{
    // The weights add up to 1, so white gives 1 and black 0, the two luminances
    // ContrastingTextColour builds into its constants.
    return 0.2126 * Linear(colour.red) + 0.7152 * Linear(colour.green) +
           0.0722 * Linear(colour.blue);
}

const RgbColour kWhite{255, 255, 255};
const RgbColour kBlack{0, 0, 0};

// Colour index -> fill and text colour; the index is what the frame derives
// from the colour letter. Text colours are the ones alerts always had, not
// the contrast rule's (which would put black on red, green, magenta, grey).
const ColourPair kBuiltIn[ColourCount] = {
    {{255, 0, 255}, kWhite},    // P magenta
    {{255, 0, 0}, kWhite},      // R red
    {{0, 153, 0}, kWhite},      // G green, a darker one
    {{0, 0, 255}, kWhite},      // B blue
    {{255, 255, 0}, kBlack},    // Y yellow
    {{255, 165, 0}, kBlack},    // O orange
    {{127, 127, 127}, kWhite},  // E grey
    {{255, 255, 255}, kBlack},  // W white
    {{0, 0, 0}, kWhite},        // K black
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits only, at most `high`; read digit by digit so that no length of
// digits can overflow.
std::optional<int> WholeNumber(const std::string& word, int high)
{
    if (word.empty())
        return std::nullopt;
    // The limit is tested after each digit, so the value never grows past ten times `high` plus 9.
    // Leading zeros pass ("007" is 7); a sign or a blank does not.
    long value = 0;
    for (char c : word)
    {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > high)
            return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string SecondsRangeText()
{
    return "from 0.1 to 3600";
}

}  // namespace

std::optional<RgbColour> ParseRgbColour(const std::string& text)
{
    // The length is tested first, so that the reads of text[0] to text[6] stay inside the string.
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    int digits[6];
    for (int i = 0; i < 6; ++i)
    {
        digits[i] = HexDigit(text[static_cast<size_t>(i) + 1]);
        if (digits[i] < 0)
            return std::nullopt;
    }
    return RgbColour{static_cast<unsigned char>(digits[0] * 16 + digits[1]),
                     static_cast<unsigned char>(digits[2] * 16 + digits[3]),
                     static_cast<unsigned char>(digits[4] * 16 + digits[5])};
}

std::string RgbColourText(RgbColour colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
    return text;
}

RgbColour ContrastingTextColour(RgbColour fill)
{
    // Contrast ratio (lighter + 0.05) / (darker + 0.05) against white
    // (luminance 1) and against black (0); a tie goes to black.
    const double luminance = RelativeLuminance(fill);
    const double withWhite = 1.05 / (luminance + 0.05);
    const double withBlack = (luminance + 0.05) / 0.05;
    // Pure red has luminance 0.2126: white gives 1.05 / 0.2626, about 4.0, and black 0.2626 /
    // 0.05, about 5.25, so the text is black.
    return withWhite > withBlack ? kWhite : kBlack;
}

int ColourIndexOfLetter(char letter)
{
    // Counting to ColourCount leaves out the zero byte that ends the string, so a letter of 0
    // gives -1 and not 9.
    for (int i = 0; i < ColourCount; ++i)
        if (ColourLettersByIndex[i] == letter)
            return i;
    return -1;
}

ColourPair BuiltInColours(int index)
{
    return kBuiltIn[index];
}

ColourPair LetterColours(int index, const std::optional<RgbColour>& fill,
                         const std::optional<RgbColour>& text)
{
    const ColourPair builtIn = BuiltInColours(index);
    ColourPair pair;
    pair.fill = fill.value_or(builtIn.fill);
    // An explicit text colour wins over both rules. For R, a fill written out as #FF0000 keeps the
    // built-in white text, while #FF0001 goes to the contrast rule and gets black.
    if (text)
        pair.text = *text;
    else if (pair.fill == builtIn.fill)
        pair.text = builtIn.text;
    else
        pair.text = ContrastingTextColour(pair.fill);
    return pair;
}

std::optional<int> ParseBlinkCount(const std::string& word, std::string* error)
{
    const auto count = WholeNumber(word, MostBlinks);
    if (!count)
        *error = "blink \"" + word + "\" is not a number from 0 to " + std::to_string(MostBlinks);
    return count;
}

std::optional<int> ParseAlertSeconds(const std::string& word, std::string* error)
{
    // Digits, then optionally a point and more digits. Read by hand: the C
    // library would take the decimal separator from the locale.
    const std::string bad =
        "seconds \"" + word + "\" is not a number " + SecondsRangeText() + " (such as 2.5)";
    size_t i = 0;
    long whole = 0;
    bool anyDigit = false;
    for (; i < word.size() && IsDigit(word[i]); ++i)
    {
        anyDigit = true;
        whole = whole * 10 + (word[i] - '0');
        // Stops a long run of digits before it can overflow. 3600.5 still passes here, as only the
        // whole part is known; the range test at the end refuses it.
        if (whole > MostAlertMilliseconds / 1000)
        {
            *error = bad;
            return std::nullopt;
        }
    }
    // Millionths of a second: enough places to round to the millisecond.
    long micro = 0;
    if (i < word.size() && word[i] == '.')
    {
        ++i;
        // The worth of the next decimal in millionths. It reaches 0 after six places, so further
        // digits are still checked for form but add nothing.
        long scale = 100000;
        for (; i < word.size() && IsDigit(word[i]); ++i)
        {
            anyDigit = true;
            micro += (word[i] - '0') * scale;
            scale /= 10;
        }
    }
    // Refuses an empty word, a lone point and anything left over, as in "2.5s" or "1.2.3". "5."
    // and ".5" pass, as 5000 and 500 ms.
    if (!anyDigit || i != word.size())
    {
        *error = bad;
        return std::nullopt;
    }
    // Adding 500 rounds half up: "2.5" gives 2000 + 500500 / 1000 = 2500, and "0.0995" gives
    // 100000 / 1000 = 100, just enough for the lower limit.
    const long milliseconds = whole * 1000 + (micro + 500) / 1000;
    if (milliseconds < FewestAlertMilliseconds || milliseconds > MostAlertMilliseconds)
    {
        *error = bad;
        return std::nullopt;
    }
    return static_cast<int>(milliseconds);
}

std::optional<int> AlertMillisecondsFromSeconds(double seconds, std::string* error)
{
    const double milliseconds = std::round(seconds * 1000);
    // NaN compares false with both limits, so without the isfinite test it would reach the cast to
    // int, which is undefined for it.
    if (!std::isfinite(milliseconds) || milliseconds < FewestAlertMilliseconds ||
        milliseconds > MostAlertMilliseconds)
    {
        char number[32];
        std::snprintf(number, sizeof number, "%g", seconds);
        *error = std::string("seconds ") + number + " is not " + SecondsRangeText();
        return std::nullopt;
    }
    return static_cast<int>(milliseconds);
}

std::optional<DisplayChoice> ParseDisplayChoice(const std::string& word, std::string* error)
{
    DisplayChoice choice;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "ALL" and "All" match
    // without asking the locale.
    if (word.size() == 3 && (word[0] | 0x20) == 'a' && (word[1] | 0x20) == 'l' &&
        (word[2] | 0x20) == 'l')
    {
        choice.kind = DisplayChoice::Kind::All;
        return choice;
    }
    const auto number = WholeNumber(word, MostDisplayNumber);
    // WholeNumber accepts 0, but displays count from 1.
    if (!number || *number < 1)
    {
        *error = "display \"" + word + "\" is not all or a number from 1 to " +
                 std::to_string(MostDisplayNumber);
        return std::nullopt;
    }
    choice.kind = DisplayChoice::Kind::One;
    choice.number = *number;
    return choice;
}

bool HasAlertOption(const AlertOptions& options, AlertOption option)
{
    switch (option)
    {
        case AlertOption::Blink: return options.blinks.has_value();
        case AlertOption::Seconds: return options.milliseconds.has_value();
        // The display has no optional around it; the kind Default stands for "not given".
        case AlertOption::Display: return options.display.kind != DisplayChoice::Kind::Default;
    }
    return false;
}

bool ReadAlertOption(AlertOption option, const std::string& word, AlertOptions& options,
                     std::string* error)
{
    switch (option)
    {
        case AlertOption::Blink:
            if (const auto blinks = ParseBlinkCount(word, error))
            {
                options.blinks = blinks;
                return true;
            }
            return false;
        case AlertOption::Seconds:
            if (const auto milliseconds = ParseAlertSeconds(word, error))
            {
                options.milliseconds = milliseconds;
                return true;
            }
            return false;
        case AlertOption::Display:
            if (const auto display = ParseDisplayChoice(word, error))
            {
                options.display = *display;
                return true;
            }
            return false;
    }
    return false;
}
