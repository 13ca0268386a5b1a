#pragma once

#include <wx/string.h>

#include <optional>
#include <string>

// What one alert asks of the screen beyond its text and colour letter, and
// the words that ask for it. Plain values with no GUI: the roads that parse
// alerts (triggers, OSC, palisar-send) and the splash manager that shows
// them all build on these.

// A colour as #RRGGBB gives it.
struct RgbColour
{
    unsigned char red = 0, green = 0, blue = 0;

    bool operator==(const RgbColour& other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
    bool operator!=(const RgbColour& other) const { return !(*this == other); }
};

// "#RRGGBB", the digits in either case; nothing for anything else.
std::optional<RgbColour> ParseRgbColour(const std::string& text);
// "#RRGGBB" with upper-case digits.
std::string RgbColourText(RgbColour colour);

// The text colour for a fill: black or white, whichever contrasts more by
// the relative luminance that accessibility guidelines use.
RgbColour ContrastingTextColour(RgbColour fill);

// The nine colour letters by colour index: P 0, R 1, ... K 8.
constexpr char ColourLettersByIndex[] = "PRGBYOEWK";
constexpr int ColourCount = 9;
// The index of an upper-case colour letter, or -1.
int ColourIndexOfLetter(char letter);

struct ColourPair
{
    RgbColour fill;
    RgbColour text;
};
// The colours each letter has out of the box; `index` must be 0..8.
ColourPair BuiltInColours(int index);
// A letter's colours with the settings' overrides: a fill of its own takes
// the contrasting text colour, unless a text colour is given too. A fill
// that is the built-in one keeps the built-in text colour, so writing out
// a default changes nothing.
ColourPair LetterColours(int index, const std::optional<RgbColour>& fill,
                         const std::optional<RgbColour>& text);

// Which display an alert goes to.
struct DisplayChoice
{
    enum class Kind
    {
        Default,  // as the settings say (DisplayNumber, AllDisplays)
        One,      // display `number`, counted from 1
        All,      // every display at once
    };
    Kind kind = Kind::Default;
    int number = 0;

    bool operator==(const DisplayChoice& other) const
    {
        return kind == other.kind && number == other.number;
    }
};

// What the roads other than the alert message can say about one alert.
// Nothing set: the alert is shown as an alert message would show it.
struct AlertOptions
{
    std::optional<RgbColour> fill;    // in place of the colour letter's fill
    std::optional<int> blinks;        // in place of the Blink setting
    std::optional<int> milliseconds;  // a timed show of this long
    DisplayChoice display;

    bool operator==(const AlertOptions& other) const
    {
        return fill == other.fill && blinks == other.blinks && milliseconds == other.milliseconds &&
               display == other.display;
    }
    bool operator!=(const AlertOptions& other) const { return !(*this == other); }
};

// One alert as the dispatch hands it to the window: the text, the colour
// index of its letter, and its options.
struct AlertLook
{
    wxString text;
    int colourIndex = 0;
    AlertOptions options;

    bool operator==(const AlertLook& other) const
    {
        return colourIndex == other.colourIndex && options == other.options && text == other.text;
    }
    bool operator!=(const AlertLook& other) const { return !(*this == other); }
};

// Limits of the options, the same on every road.
constexpr int MostBlinks = 20;
constexpr int FewestAlertMilliseconds = 100;        // 0.1 s
constexpr int MostAlertMilliseconds = 3600 * 1000;  // an hour
constexpr int MostDisplayNumber = 99;

// The words of the options. Each gives nothing on bad input, with a
// one-line reason in *error.
// A whole number of blinks, 0..20.
std::optional<int> ParseBlinkCount(const std::string& word, std::string* error);
// Seconds, 0.1..3600, decimals allowed ("2.5"), read without the locale:
// in milliseconds, rounded.
std::optional<int> ParseAlertSeconds(const std::string& word, std::string* error);
// Milliseconds from seconds as a number that came as one (an OSC float).
std::optional<int> AlertMillisecondsFromSeconds(double seconds, std::string* error);
// A display number 1..99, or "all" in any case.
std::optional<DisplayChoice> ParseDisplayChoice(const std::string& word, std::string* error);

// The three options a word can set, whatever each road calls them.
enum class AlertOption
{
    Blink,
    Seconds,
    Display
};
// Whether `option` is already set in `options`: each may be given once.
bool HasAlertOption(const AlertOptions& options, AlertOption option);
// Reads `word` as the value of `option` into `options`; false, with the
// reason in *error, when it is no such value.
bool ReadAlertOption(AlertOption option, const std::string& word, AlertOptions& options,
                     std::string* error);
