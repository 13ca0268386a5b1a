// palisar-send's own logic: its arguments, the alert message it builds,
// the port it picks by name, --raw hex, the --list line, and sending on the
// PortMidi test double.
#include "send/AlertSender.h"

#include "alert/AlertMessage.h"
#include "FakePortMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

// Beside RawMessage, where the comparisons in gtest find them.
bool operator==(const RawMessage& a, const RawMessage& b)
{
    // The kind counts as well as the bytes: a SysEx wrongly marked as a short message is a
    // difference even when its bytes are right.
    return a.sysEx == b.sysEx && a.bytes == b.bytes;
}

// Shows a message in a failed comparison as its kind and its bytes in hex, without leading zeros:
// the short message C0 05 prints as "short c0 5".
std::ostream& operator<<(std::ostream& out, const RawMessage& m)
{
    out << (m.sysEx ? "sysex" : "short");
    // The cast to int makes the stream print a number; an unsigned char would go out as a
    // character.
    for (unsigned char b : m.bytes)
        out << ' ' << std::hex << int(b);
    // The hex setting stays on a stream until it is changed, so it is put back for whatever is
    // printed next.
    return out << std::dec;
}

namespace
{

using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// The alert message, from the words a user types

struct AlertCase
{
    // The three words are kept as typed, before any parsing, so that a row covers the parsers as
    // well as the builder.
    const char* command;
    const char* id;
    const char* colour;
    std::string text;
    // The whole message expected, with the opening F0 and the closing F7.
    Bytes bytes;
};

// Each message is F0 7D 50 4C, the identity, the command letter, the colour letter, the text and
// F7. That is 8 bytes around the text, so "Hello" makes 8 + 5 = 13 bytes.
const AlertCase alertCases[] = {
    // the example alert: show 1 in red with Hello
    {"show",
     "1",
     "red",
     "Hello",
     {0xF0, 0x7D, 0x50, 0x4C, 0x01, 'S', 'R', 'H', 'e', 'l', 'l', 'o', 0xF7}},
    // an empty text still makes a whole message
    {"hide", "1", "R", "", {0xF0, 0x7D, 0x50, 0x4C, 0x01, 'H', 'R', 0xF7}},
    // words in any case; the highest identity
    {"TOGGLE", "127", "Blue", "x", {0xF0, 0x7D, 0x50, 0x4C, 0x7F, 'T', 'B', 'x', 0xF7}},
    // leading zeros are still decimal; the lowest identity
    {"Flash", "0000", "gray", "Go", {0xF0, 0x7D, 0x50, 0x4C, 0x00, 'F', 'E', 'G', 'o', 0xF7}},
    // control characters and DEL are 7-bit and go as they are
    {"show",
     "9",
     "k",
     "a\tb\x7f",
     {0xF0, 0x7D, 0x50, 0x4C, 0x09, 'S', 'K', 'a', '\t', 'b', 0x7F, 0xF7}},
    // a line break goes as 0x0A and comes back as one
    {"show",
     "3",
     "B",
     "ACT 2\nGO",
     {0xF0, 0x7D, 0x50, 0x4C, 0x03, 'S', 'B', 'A', 'C', 'T', ' ', '2', 0x0A, 'G', 'O', 0xF7}},
};

// Goes the whole way round for each row: words to values, values to bytes, and the bytes through
// ParseAlert back to the same values. The fixed bytes in the table are needed too, since a builder
// and a reader that were wrong in the same way would still agree with each other.
TEST(AlertSender, BuildsTheAlertBytesThatTheProgramReadsBack)
{
    for (const AlertCase& c : alertCases)
    {
        SCOPED_TRACE(std::string(c.command) + " " + c.id + " " + c.colour + " \"" + c.text + "\"");
        std::string error;
        const auto command = ParseAlertCommand(c.command, &error);
        const auto id = ParseAlertIdentity(c.id, &error);
        const auto colour = ParseAlertColour(c.colour, &error);
        // The values are dereferenced below, so a word that is refused has to end the test here,
        // with the parser's reason.
        ASSERT_TRUE(command && id && colour) << error;
        ASSERT_TRUE(CheckAlertText(c.text, &error)) << error;

        const Bytes bytes = BuildAlertMessage(*id, *command, *colour, c.text);
        EXPECT_EQ(bytes, c.bytes);

        const auto alert = ParseAlert(bytes.data(), unsigned(bytes.size()));
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->identity, *id);
        // The parsed alert holds its command and colour as strings, so each letter is made a
        // string of one character to compare.
        EXPECT_EQ(alert->command, wxString(*command));
        EXPECT_EQ(alert->colour, wxString(*colour));
        EXPECT_EQ(alert->text, wxString(c.text));
    }
}

TEST(AlertSender, EveryColourLetterAndWordGivesItsLetterInAnyCase)
{
    // The letter is not simply the first of the word: magenta is P, grey is E because G is green,
    // and black is K because B is blue. Both spellings of grey are taken.
    const struct
    {
        const char* word;
        char letter;
    } cases[] = {
        {"P", 'P'},     {"magenta", 'P'}, {"r", 'R'},    {"RED", 'R'},   {"g", 'G'},
        {"Green", 'G'}, {"B", 'B'},       {"blue", 'B'}, {"y", 'Y'},     {"yellow", 'Y'},
        {"O", 'O'},     {"orange", 'O'},  {"e", 'E'},    {"grey", 'E'},  {"GRAY", 'E'},
        {"W", 'W'},     {"white", 'W'},   {"k", 'K'},    {"Black", 'K'},
    };
    for (const auto& c : cases)
    {
        std::string error;
        const auto letter = ParseAlertColour(c.word, &error);
        ASSERT_TRUE(letter) << c.word << ": " << error;
        EXPECT_EQ(*letter, c.letter) << c.word;
        // every letter given is one the program accepts
        EXPECT_NE(AlertColourLetters.Find(*letter), wxNOT_FOUND) << c.word;
    }
}

// A word that has to be refused and a piece of the message it has to cause. The same struct serves
// commands, colours and identities.
struct RefusedWord
{
    const char* why;
    const char* word;
    const char* errorHas;
};

TEST(AlertSender, RefusesUnknownCommandsColoursAndIdentities)
{
    // Commands differ from colours here: a colour may be given by its letter, a command only by
    // its whole word.
    const RefusedWord commands[] = {
        {"a misspelt word", "shw", "unknown command \"shw\""},
        {"the command letter alone is not a command word", "S", "unknown command"},
        {"an empty word", "", "unknown command \"\""},
    };
    for (const auto& c : commands)
    {
        // A new string for each word, so that a message left by the word before cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(ParseAlertCommand(c.word, &error)) << c.why;
        EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.why << ": " << error;
    }

    const RefusedWord colours[] = {
        {"not a colour of the nine", "pink", "unknown colour \"pink\""},
        {"a letter outside the nine: the program would show grey", "X", "unknown colour \"X\""},
        {"two letters", "rr", "unknown colour"},
        {"an empty word", "", "unknown colour \"\""},
    };
    for (const auto& c : colours)
    {
        std::string error;
        EXPECT_FALSE(ParseAlertColour(c.word, &error)) << c.why;
        EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.why << ": " << error;
    }

    // Only decimal digits with a value from 0 to 127 pass, so signs, blanks and hex prefixes are
    // refused even where a lenient number parser would take them. The twenty nines are more than
    // 64 bits can hold and must be refused, not wrapped round into the range.
    const RefusedWord identities[] = {
        {"one above the data-byte range", "128", "ID \"128\" is not a number from 0 to 127"},
        {"negative", "-1", "ID \"-1\""},
        {"trailing letters", "1x", "ID \"1x\""},
        {"a sign", "+5", "ID \"+5\""},
        {"a leading blank", " 5", "ID \" 5\""},
        {"hex", "0x10", "ID \"0x10\""},
        {"far too large for any integer", "99999999999999999999", "ID \"9999"},
        {"empty", "", "ID \"\""},
    };
    for (const auto& c : identities)
    {
        std::string error;
        EXPECT_FALSE(ParseAlertIdentity(c.word, &error)) << c.why;
        // The message quotes the word as typed, blanks included, which is why the rows look for it
        // between quotation marks.
        EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.why << ": " << error;
    }
}

TEST(AlertSender, TextUpTo492SevenBitBytesFillsA500ByteMessage)
{
    std::string error;
    // The longest text allowed: 492 bytes and the 8 around them make 500. A change to the
    // message's layout or to the limit has to keep this sum.
    const std::string longest(AlertTextLimit, 'x');
    ASSERT_TRUE(CheckAlertText(longest, &error)) << error;
    EXPECT_EQ(BuildAlertMessage(1, 'S', 'R', longest).size(), 500u);

    // One byte more is refused by the check on the text, before any message is built.
    EXPECT_FALSE(CheckAlertText(longest + "x", &error));
    EXPECT_EQ(error, "TEXT is 493 bytes long; at most 492 fit in an alert");
}

TEST(AlertSender, TextWithAByteAboveSevenBitsNamesItsPosition)
{
    // Positions count bytes from 1. In "caf\xc3\xa9" the three plain letters are bytes 1 to 3, so
    // the first byte of the accented letter is byte 4. The check names the first offending byte
    // and says nothing of the second, 0xA9.
    const struct
    {
        const char* why;
        std::string text;
        const char* error;
    } cases[] = {
        {"UTF-8 e-acute, first byte at 4", "caf\xc3\xa9",
         "TEXT byte 4 is 0xC3, outside 7-bit ASCII"},
        {"F7 would end the message there", "a\xf7z", "TEXT byte 2 is 0xF7, outside 7-bit ASCII"},
        {"the first byte", "\x80", "TEXT byte 1 is 0x80, outside 7-bit ASCII"},
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_FALSE(CheckAlertText(c.text, &error)) << c.why;
        // The whole message is compared here, not a piece of it, so the position and the two-digit
        // hex value are both fixed by the test.
        EXPECT_EQ(error, c.error) << c.why;
    }
}

// ---------------------------------------------------------------------------
// The words after --port NAME or --osc HOST:PORT, by road

TEST(AlertSender, ReadsTheAlertWordsForEachRoad)
{
    using Words = std::vector<std::string>;
    // Four characters but five bytes in UTF-8, the fourth being 0xC3. The same text is taken over
    // OSC and refused over MIDI in the rows below.
    const std::string cafe = "Caf\xc3\xa9";
    const struct
    {
        const char* why;
        Words args;
        AlertRoad road;
        const char* error;  // empty: taken
        // These have defaults so that a row for a refusal can end at its error text; they are
        // compared only when the words are taken.
        char command = 0;
        char colour = 0;
        std::string text = {};
    } cases[] = {
        {"a hide needs no colour", {"hide", "1"}, AlertRoad::Midi, "", 'H', HideColour, ""},
        {"nor over OSC", {"hide", "1"}, AlertRoad::Osc, "", 'H', HideColour, ""},
        {"a hide may still name one", {"HIDE", "1", "blue"}, AlertRoad::Midi, "", 'H', 'B', ""},
        {"UTF-8 text over OSC", {"show", "3", "blue", cafe}, AlertRoad::Osc, "", 'S', 'B', cafe},
        {"the longest text over OSC, in bytes",
         {"show", "3", "blue", std::string(AlertTextLimit, 'x')},
         AlertRoad::Osc,
         "",
         'S',
         'B',
         std::string(AlertTextLimit, 'x')},
        {"MIDI keeps to 7 bits",
         {"show", "3", "blue", cafe},
         AlertRoad::Midi,
         "TEXT byte 4 is 0xC3, outside 7-bit ASCII"},
        {"OSC keeps the length",
         {"show", "3", "blue", std::string(AlertTextLimit + 1, 'x')},
         AlertRoad::Osc,
         "TEXT is 493 bytes long"},
        {"a show needs its colour",
         {"show", "1"},
         AlertRoad::Osc,
         "a show needs a colour after its ID"},
        {"so does a flash", {"Flash", "1"}, AlertRoad::Midi, "a flash needs a colour after its ID"},
        // A hide needs no colour, and its message does not say it does.
        {"a hide alone", {"hide"}, AlertRoad::Midi, "a hide needs an ID (see"},
        {"a show alone", {"show"}, AlertRoad::Osc, "a show needs an ID and a colour"},
        {"a misspelt command alone", {"shw"}, AlertRoad::Osc, "unknown command \"shw\""},
        {"nothing at all",
         {},
         AlertRoad::Osc,
         "an alert needs a command, an ID and, but for a hide"},
        {"text in two words",
         {"show", "1", "red", "a", "b"},
         AlertRoad::Midi,
         "too many arguments"},
        {"a hide's ID is still checked", {"hide", "x"}, AlertRoad::Midi, "ID \"x\""},
        {"a hide's colour, if given, too",
         {"hide", "1", "pink"},
         AlertRoad::Osc,
         "unknown colour \"pink\""},
        // Each road's list of colours is what that road carries.
        {"over OSC the colours listed include one's own",
         {"show", "1", "pink"},
         AlertRoad::Osc,
         "(use P R G B Y O E W K, magenta red green blue yellow orange grey white black, or "
         "#RRGGBB)"},
        {"over MIDI the nine alone",
         {"show", "1", "pink"},
         AlertRoad::Midi,
         "(use P R G B Y O E W K, or magenta red green blue yellow orange grey white black)"},
    };
    // The two kinds of row share one loop: a row with an error text expects a refusal, one with an
    // empty text expects values.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::string error;
        const auto words = ReadAlertWords(c.args, c.road, &error);
        if (*c.error)
        {
            EXPECT_FALSE(words);
            // A piece of the message is enough, since some of them go on with a hint after the
            // part given here.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(words) << error;
        EXPECT_EQ(words->command, c.command);
        // The identity has no column in the table. The rows that are taken use "1" or "3" as their
        // second word, so the value expected is worked out from that; a row with another identity
        // would need this line changed.
        EXPECT_EQ(words->identity, c.args[1] == "3" ? 3 : 1);
        EXPECT_EQ(words->colour, c.colour);
        EXPECT_EQ(words->text, c.text);
    }
    // A hide without a colour is a whole message the program takes.
    const Bytes hide = BuildAlertMessage(1, 'H', HideColour, "");
    // This also fixes HideColour as the letter R: the colour place in the message is filled even
    // when the user gave no colour, so the layout stays the same.
    EXPECT_EQ(hide, (Bytes{0xF0, 0x7D, 0x50, 0x4C, 0x01, 'H', 'R', 0xF7}));
    EXPECT_TRUE(ParseAlert(hide.data(), unsigned(hide.size())));
}

// --blink, --seconds, --display and a COLOUR as #RRGGBB ride on OSC only; on
// MIDI they are refused by name, since an alert message has no place for
// them.
TEST(AlertSender, OptionsAndAnyColourGoOverOscAndAreRefusedOnMidi)
{
    using Words = std::vector<std::string>;
    // Options stand before the command. "--seconds 2.5" comes out as 2500 milliseconds, and the
    // row with "--blink" after the colour is taken because the word is then plain text. Blinks of
    // 21, and seconds or a display of 0, are refused, though "--blink 0" is taken.
    const struct
    {
        Words args;
        AlertRoad road;
        const char* error;                                 // empty: taken
        // A value of -1 means that the option was not given. It cannot be 0, because "--blink 0"
        // is a real choice and has to be told apart from no choice.
        int blinks = -1, milliseconds = -1, display = -1;  // display: 0 is all
        const char* fill = "";
    } cases[] = {
        {{"--blink", "3", "show", "1", "R", "Go"}, AlertRoad::Osc, "", 3},
        {{"--seconds", "2.5", "--display", "all", "--blink", "0", "flash", "1", "R"},
         AlertRoad::Osc,
         "",
         0,
         2500,
         0},
        {{"--display", "2", "toggle", "1", "#102030"}, AlertRoad::Osc, "", -1, -1, 2, "#102030"},
        {{"--blink", "3", "show", "1", "R"},
         AlertRoad::Midi,
         "--blink goes with --osc only: an alert message over MIDI has no place for it"},
        {{"--seconds", "2", "show", "1", "R"}, AlertRoad::Midi, "--seconds goes with --osc only"},
        {{"--display", "all", "show", "1", "R"}, AlertRoad::Midi, "--display goes with --osc only"},
        {{"show", "1", "#102030"},
         AlertRoad::Midi,
         "COLOUR #102030 goes with --osc only: an alert message over MIDI carries a colour letter"},
        {{"--blink", "21", "show", "1", "R"}, AlertRoad::Osc, "blink \"21\""},
        {{"--seconds", "0", "show", "1", "R"}, AlertRoad::Osc, "seconds \"0\""},
        {{"--display", "0", "show", "1", "R"}, AlertRoad::Osc, "display \"0\""},
        {{"--blink", "1", "--blink", "2", "show", "1", "R"},
         AlertRoad::Osc,
         "--blink is given twice"},
        {{"show", "1", "R", "--blink"}, AlertRoad::Osc, "", -1, -1, -1},  // after COLOUR: text
        {{"--blink"}, AlertRoad::Osc, "--blink needs a value"},
        {{"--loud", "3", "show", "1", "R"}, AlertRoad::Osc, "unknown option \"--loud\""},
        {{"show", "1", "#1020"}, AlertRoad::Osc, "colour \"#1020\" is not #RRGGBB"},
    };
    for (const auto& c : cases)
    {
        // The rows have no description of their own, so the arguments and the road are joined to
        // name the row in a failure.
        std::string why;
        for (const std::string& a : c.args)
            why += a + " ";
        SCOPED_TRACE(why + (c.road == AlertRoad::Osc ? "(OSC)" : "(MIDI)"));
        std::string error;
        const auto words = ReadAlertWords(c.args, c.road, &error);
        if (*c.error)
        {
            EXPECT_FALSE(words);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(words) << error;
        // An option that was not given is empty, and value_or turns that into the table's -1.
        EXPECT_EQ(words->options.blinks.value_or(-1), c.blinks);
        EXPECT_EQ(words->options.milliseconds.value_or(-1), c.milliseconds);
        const DisplayChoice& d = words->options.display;
        // Folds the kind of display and its number into the one integer of the table: -1 for the
        // default, 0 for all, and otherwise the number. The 0 is free for this because "--display
        // 0" is refused.
        EXPECT_EQ(d.kind == DisplayChoice::Kind::Default ? -1
                  : d.kind == DisplayChoice::Kind::All   ? 0
                                                         : d.number,
                  c.display);
        // The colour is turned back into its #RRGGBB text to compare; a row without a colour of
        // its own expects an empty text.
        EXPECT_EQ(words->options.fill ? RgbColourText(*words->options.fill) : "", c.fill);
    }
}

// ---------------------------------------------------------------------------
// Choosing the output port

struct PortCase
{
    const char* why;
    const char* wanted;
    PortChoice::Outcome outcome;
    // The port chosen; empty for the two outcomes that choose none.
    const char* name;                // Exact, Substring
    // The names offered to the user instead, in the order of the port list.
    std::vector<const char*> names;  // NoMatch, Ambiguous
};

TEST(AlertSender, ChoosesTheExactNameFirstThenOneNameHoldingItInAnyCase)
{
    // Two devices have the name "Desk Out", and "desk out 2" holds the same words in another case.
    // This lets one list show the exact match, the match by part and the dropping of duplicates.
    const std::vector<wxString> outputs = {"Midi Through Port-0", "Desk Out", "desk out 2",
                                           "USB MIDI Interface", "Desk Out"};
    // "Desk Out" is an exact name and is chosen at once. "desk out" equals no name exactly, so it
    // is looked for as a part in any case; it is then in "Desk Out" and "desk out 2", and the
    // choice is ambiguous. Without any match the names close to it are offered, or all of them if
    // none is close.
    const PortCase cases[] = {
        {"the exact name wins although it is also part of another",
         "Desk Out",
         PortChoice::Exact,
         "Desk Out",
         {}},
        {"a part of one name, in another case",
         "THROUGH",
         PortChoice::Substring,
         "Midi Through Port-0",
         {}},
        {"the whole name in another case is a part of it too",
         "usb midi interface",
         PortChoice::Substring,
         "USB MIDI Interface",
         {}},
        {"a part of two names; the duplicate device is named once",
         "desk out",
         PortChoice::Ambiguous,
         "",
         {"Desk Out", "desk out 2"}},
        {"a part of two other names",
         "MIDI",
         PortChoice::Ambiguous,
         "",
         {"Midi Through Port-0", "USB MIDI Interface"}},
        {"no match: names that start alike, or hold one of its words",
         "Midi Thru",
         PortChoice::NoMatch,
         "",
         {"Midi Through Port-0", "USB MIDI Interface"}},
        {"no match, but the name starts alike",
         "desk-out",
         PortChoice::NoMatch,
         "",
         {"Desk Out", "desk out 2"}},
        {"no match, but a word of it is in a name",
         "Thru Interface",
         PortChoice::NoMatch,
         "",
         {"USB MIDI Interface"}},
        {"nothing close: every output port, each once",
         "zzz",
         PortChoice::NoMatch,
         "",
         {"Midi Through Port-0", "Desk Out", "desk out 2", "USB MIDI Interface"}},
        {"an empty name matches nothing",
         "",
         PortChoice::NoMatch,
         "",
         {"Midi Through Port-0", "Desk Out", "desk out 2", "USB MIDI Interface"}},
    };
    for (const PortCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        const PortChoice choice = ChooseOutputPort(outputs, wxString::FromUTF8(c.wanted));
        EXPECT_EQ(choice.outcome, c.outcome);
        EXPECT_EQ(choice.name.utf8_string(), c.name);
        std::vector<std::string> names;
        for (const wxString& name : choice.names)
            names.push_back(name.utf8_string());
        EXPECT_EQ(names, std::vector<std::string>(c.names.begin(), c.names.end()));
        // Only these two outcomes are refusals. An error text has to be there for them and has to
        // be empty for the others, so a caller can tell success by either.
        const bool refused = c.outcome == PortChoice::NoMatch || c.outcome == PortChoice::Ambiguous;
        EXPECT_EQ(choice.error.empty(), !refused) << choice.error;
        // Each name offered also has to stand in the message, in quotation marks, as the message
        // is what the user gets to see.
        for (const std::string& name : names)
            EXPECT_NE(choice.error.find("\"" + name + "\""), std::string::npos) << choice.error;
    }
}

TEST(AlertSender, SaysSoWhenThereIsNoOutputPortAtAll)
{
    // With no ports there are no names to offer, so the message ends in a statement of its own
    // instead of a list.
    const PortChoice choice = ChooseOutputPort({}, "Desk Out");
    EXPECT_EQ(choice.outcome, PortChoice::NoMatch);
    EXPECT_EQ(choice.error,
              "no MIDI output port matches \"Desk Out\"; there are no MIDI output ports");
}

// ---------------------------------------------------------------------------
// --raw

// The arguments a shell makes of each string: "F2 01 02" is three.
std::vector<std::string> Words(const std::vector<std::string>& lines)
{
    // Splits each line at single blanks and puts the words of all lines in one list. "F2 01 02" is
    // cut at 2, 5 and 8, which gives three words.
    std::vector<std::string> words;
    for (const std::string& line : lines)
    {
        size_t start = 0;
        // The test is <= and not <, so that an empty line still gives one empty word. The row for
        // an empty argument below depends on it; with < it would turn into no arguments at all.
        while (start <= line.size())
        {
            // Without a further blank find returns npos, and min brings that down to the line's
            // length, so the last word ends there.
            const size_t end = std::min(line.find(' ', start), line.size());
            words.push_back(line.substr(start, end - start));
            start = end + 1;
        }
    }
    return words;
}

// Arguments in, messages out. The arguments go through Words first, so one string may stand for
// several of them.
struct RawCase
{
    const char* why;
    std::vector<std::string> args;
    std::vector<RawMessage> messages;
};

TEST(AlertSender, RawHexSplitsIntoSysExAndShortMessages)
{
    // The letters S and R of an alert, written here as their hex values 53 and 52, as a user of
    // --raw would type them.
    const Bytes alert = {0xF0, 0x7D, 0x50, 0x4C, 0x01, 0x53, 0x52, 0xF7};
    // The status byte decides how many data bytes follow: one for C0 and F3, two for 90, B0 and
    // F2, none for F6 and F8. The bytes are taken as one run across the arguments, so in the third
    // row "52F7903C" ends the SysEx and starts a note whose last byte is in the next argument.
    const RawCase cases[] = {
        {"one byte an argument", {"F0", "7D", "50", "4C", "01", "53", "52", "F7"}, {{true, alert}}},
        {"all in one argument, lower case", {"f07d504c015352f7"}, {{true, alert}}},
        {"arguments need not follow message bounds",
         {"F07D", "504C0153", "52F7903C", "40"},
         {{true, alert}, {false, {0x90, 0x3C, 0x40}}}},
        {"one and two data bytes, and none",
         {"C005", "B07800", "F8", "F6"},
         {{false, {0xC0, 0x05}}, {false, {0xB0, 0x78, 0x00}}, {false, {0xF8}}, {false, {0xF6}}}},
        {"system common messages",
         {"F2 01 02", "F3 05"},
         {{false, {0xF2, 0x01, 0x02}}, {false, {0xF3, 0x05}}}},
        {"an empty SysEx", {"F0F7"}, {{true, {0xF0, 0xF7}}}},
    };
    for (const RawCase& c : cases)
    {
        const std::vector<std::string> args = Words(c.args);
        std::string error;
        const auto messages = ParseRawHex(args, &error);
        ASSERT_TRUE(messages) << c.why << ": " << error;
        // Compares with the operator== at the top of the file, so the split, the bytes and the
        // kind of each message all have to be right.
        EXPECT_EQ(*messages, c.messages) << c.why;
    }
}

TEST(AlertSender, MalformedRawHexIsRefusedWholeWithWhereItWentWrong)
{
    // Arguments and bytes both count from 1, and bytes count across all arguments: in "90 3C 40 F0
    // 7D 90 F7" the SysEx starts at byte 4. "0x90" has an even number of characters, so it gets
    // past the check for whole bytes and fails on its x. The third byte of C0 05 06 is refused,
    // although running status on a MIDI line would read it as another program change.
    const struct
    {
        const char* why;
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {"nothing", {}, "--raw needs at least one byte"},
        {"an odd digit count", {"90", "3C4"}, "HEX argument 2 \"3C4\" is not whole bytes"},
        {"an empty argument", {""}, "HEX argument 1 \"\" is not whole bytes"},
        {"a non-hex digit", {"F0", "7G"}, "HEX argument 2 \"7G\" is not hex digits"},
        {"a 0x prefix", {"0x90"}, "HEX argument 1 \"0x90\" is not hex digits"},
        {"a data byte first", {"3C 40"}, "byte 1 (3C) is a data byte without a status byte"},
        {"one data byte too many, no running status",
         {"C0", "05", "06"},
         "byte 3 (06) is a data byte without a status byte"},
        {"a data byte short", {"90", "3C"}, "byte 1 (90) needs 2 data bytes"},
        {"a status byte where a data byte belongs",
         {"90", "3C", "80"},
         "byte 1 (90) needs 2 data bytes"},
        {"a SysEx without F7",
         {"F0", "7D", "01"},
         "the SysEx that starts at byte 1 (F0) does not end with F7"},
        {"a status byte inside a SysEx",
         {"90 3C 40 F0 7D 90 F7"},
         "the SysEx that starts at byte 4 (F0) does not end with F7"},
        {"F7 without F0", {"F7"}, "byte 1 (F7) ends a SysEx that was not started"},
        {"an undefined status byte", {"F4"}, "byte 1 (F4) is not a MIDI status byte in use"},
    };
    for (const auto& c : cases)
    {
        const std::vector<std::string> args = Words(c.args);
        std::string error;
        EXPECT_FALSE(ParseRawHex(args, &error)) << c.why;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with the text given. What follows it is left open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.why << ": " << error;
    }
}

// ---------------------------------------------------------------------------
// --list

TEST(AlertSender, ListLineEndsWithTheNameExactlyAfterThreeTabs)
{
    // The name comes last because it may hold tabs itself. The third row has four tabs in its
    // line; a script that cuts at the first three still gets the name whole.
    const struct
    {
        int number;
        // A device that is both prints as "in/out" in the one field, so the number of fields stays
        // the same.
        bool in, out;
        const char* interf;
        const char* name;
        const char* line;
    } cases[] = {
        {0, true, false, "ALSA", "Midi Through Port-0", "0\tin\tALSA\tMidi Through Port-0"},
        {12, false, true, "ALSA", "Midi Through Port-0", "12\tout\tALSA\tMidi Through Port-0"},
        // blanks, a tab and UTF-8 in the name all stay: it is last on the line
        {3, false, true, "ALSA", "Caf\xc3\xa9  Desk\tA", "3\tout\tALSA\tCaf\xc3\xa9  Desk\tA"},
        {4, true, true, "x", "Both", "4\tin/out\tx\tBoth"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortListLine(c.number, c.in, c.out, wxString::FromUTF8(c.interf),
                               wxString::FromUTF8(c.name)),
                  c.line);
}

// ---------------------------------------------------------------------------
// Sending on the PortMidi test double

class SendToPortTest : public testing::Test
{
protected:
    // The double's devices and records are shared by all tests in the program, so they are cleared
    // before each test and again after it, and nothing is handed on to the next.
    SendToPortTest() { fakepm::Reset(); }
    ~SendToPortTest() override { fakepm::Reset(); }
};

TEST_F(SendToPortTest, WritesASysExWholeAndShortMessagesAsEventsThenCloses)
{
    // An input comes first, so that the output's device number is not also its place among the
    // outputs.
    fakepm::AddDevice("In", true, false);
    const int out = fakepm::AddDevice("Desk Out", false, true);
    const Bytes alert = BuildAlertMessage(4, 'S', 'G', "Go");
    std::string error;

    // A SysEx, a message of two bytes and one of three, handed over in one call, so that both ways
    // of writing are used on the same open port.
    EXPECT_EQ(SendToPort(out, {{true, alert}, {false, {0xC0, 0x05}}, {false, {0x90, 0x3C, 0x40}}},
                         &error),
              wxMIDI_OK)
        << error;

    const fakepm::Output written = fakepm::Written(out);
    // The size is asserted, not just expected, because the next line reads the first element.
    ASSERT_EQ(written.sysex.size(), 1u);
    EXPECT_EQ(written.sysex[0].bytes, std::vector<uint8_t>(alert.begin(), alert.end()));
    ASSERT_EQ(written.events.size(), 2u);
    // A short message is packed into one integer with room for two data bytes. C0 has only one, so
    // the second place has to be 0 and not something left over.
    EXPECT_EQ(written.events[0].message, Pm_Message(0xC0, 0x05, 0x00));
    EXPECT_EQ(written.events[1].message, Pm_Message(0x90, 0x3C, 0x40));
    EXPECT_FALSE(fakepm::StateOf(out).open);
    // With a latency of 0 PortMidi sends each message at once and ignores its timestamp; any other
    // value would make it schedule the output by time.
    EXPECT_EQ(fakepm::StateOf(out).latency, 0);
}

TEST_F(SendToPortTest, AFailureStopsTheSendAndNamesTheStepWithTheMidiText)
{
    // An alert without text is enough here, since none of its bytes should arrive.
    const Bytes alert = BuildAlertMessage(1, 'S', 'R', "");
    // The first two rows fail at the opening and the third at the first write. The start of each
    // message tells the two steps apart: "cannot open the port" or "cannot send".
    const struct
    {
        const char* why;
        fakepm::Operation op;
        PmError pmError;
        // The driver's own words, empty where there are none; they are expected at the end of the
        // message for a host error.
        const char* hostText;
        const char* error;
    } cases[] = {
        {"the port does not open", fakepm::Operation::Open, pmInvalidDeviceId, "",
         "cannot open the port: PortMidi: `Invalid device ID'"},
        {"the driver's own words come with a host error", fakepm::Operation::Open, pmHostError,
         "port is busy", "cannot open the port: PortMidi: `Host error': port is busy"},
        {"the first write fails: the second message is not sent", fakepm::Operation::Write,
         pmBadData, "", "cannot send: PortMidi: 'Invalid MIDI message Data'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Each case starts with no devices and nothing written, so the checks at the end of the
        // loop see only its own send.
        fakepm::Reset();
        const int out = fakepm::AddDevice("Desk Out", false, true);
        fakepm::FailNext(c.op, c.pmError);
        if (*c.hostText)
            fakepm::SetHostError(c.hostText);
        std::string error;
        // The PortMidi error is handed back unchanged as the result, next to the readable text in
        // the error string.
        EXPECT_EQ(SendToPort(out, {{true, alert}, {false, {0xC0, 0x05}}}, &error), c.pmError);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(fakepm::Written(out).sysex.empty());
        // In the third row this shows that the send stopped: the short message after the failed
        // SysEx could have been written, as only the one write was made to fail.
        EXPECT_TRUE(fakepm::Written(out).events.empty());
        // The port must not stay open after a failed write either, or the device would remain
        // taken after the error is reported.
        EXPECT_FALSE(fakepm::StateOf(out).open);
    }
}

}  // namespace
