// MIDI Show Control: reading the messages desks send, the msc trigger
// lines, and which trigger a message sets off with what text.
#include "alert/MscMessage.h"
#include "alert/Triggers.h"

#include "alert/AlertWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// F0 7F device 02 format command data F7.
Bytes Msc(unsigned char device, unsigned char command, const Bytes& data = {},
          unsigned char format = 0x01)
{
    // Neither the command nor the data is checked, so the same helper builds messages the parser
    // must refuse. Msc(0x05, 0x01) gives F0 7F 05 02 01 01 F7, seven bytes, the shortest form the
    // parser accepts.
    Bytes bytes = {0xF0, 0x7F, device, 0x02, format, command};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0xF7);
    return bytes;
}

// Cue numbers travel as ASCII characters, not as binary values: "12.5" becomes 31 32 2E 35, with
// no zero byte after it.
Bytes Ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Lets a row put separators and binary fields between texts: Join({Ascii("3"), {0x00},
// Ascii("2")}) is 33 00 32, cue 3 in list 2.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// None of these values is an ASCII digit or a point, so a parser that took part of the time for
// the cue could not yield the expected "4.1".
const Bytes Time = {0x01, 0x02, 0x03, 0x04, 0x05};  // hours, minutes, seconds, frames, fractions

TEST(MscParse, ReadsEachCommandWithItsDeviceAndCue)
{
    // `cue` is what stands before the first 00; a list or path after it is dropped. It is empty
    // when the message has no cue, when a 00 comes first, and for "set", whose data are binary.
    // "fire" carries one binary byte that is turned into decimal text, 7F into "127", so that
    // macros and cues can be compared as the same type.
    const struct
    {
        const char* what;
        Bytes bytes;
        MscCommand command;
        unsigned device;
        const char* cue;
    } cases[] = {
        {"go with a cue", Msc(0x00, 0x01, Ascii("12.5")), MscCommand::Go, 0, "12.5"},
        {"go without one", Msc(0x05, 0x01), MscCommand::Go, 5, ""},
        {"go with a cue list", Msc(0x7F, 0x01, Join({Ascii("3"), {0x00}, Ascii("2")})),
         MscCommand::Go, 0x7F, "3"},
        {"a list and a path",
         Msc(0x01, 0x01, Join({Ascii("3"), {0x00}, Ascii("2"), {0x00}, Ascii("1")})),
         MscCommand::Go, 1, "3"},
        {"a list without a cue", Msc(0x01, 0x01, Join({{0x00}, Ascii("2")})), MscCommand::Go, 1,
         ""},
        {"stop", Msc(0, 0x02, Ascii("7")), MscCommand::Stop, 0, "7"},
        {"resume", Msc(0, 0x03, Ascii("7")), MscCommand::Resume, 0, "7"},
        {"timed_go: the time comes first", Msc(0, 0x04, Join({Time, Ascii("4.1")})),
         MscCommand::TimedGo, 0, "4.1"},
        {"timed_go without a cue", Msc(0, 0x04, Time), MscCommand::TimedGo, 0, ""},
        {"load", Msc(0, 0x05, Ascii("100")), MscCommand::Load, 0, "100"},
        {"set", Msc(0, 0x06, {0x01, 0x00, 0x7F, 0x00}), MscCommand::Set, 0, ""},
        {"set with a time", Msc(0, 0x06, Join({{0x01, 0x00, 0x7F, 0x00}, Time})), MscCommand::Set,
         0, ""},
        {"fire: the macro in decimal", Msc(0, 0x07, {0x05}), MscCommand::Fire, 0, "5"},
        {"fire macro 127", Msc(0, 0x07, {0x7F}), MscCommand::Fire, 0, "127"},
        {"all_off", Msc(0, 0x08), MscCommand::AllOff, 0, ""},
        {"restore", Msc(0, 0x09), MscCommand::Restore, 0, ""},
        {"reset", Msc(0, 0x0A), MscCommand::Reset, 0, ""},
        {"go_off", Msc(0, 0x0B, Ascii("2")), MscCommand::GoOff, 0, "2"},
        {"any command format", Msc(0, 0x01, Ascii("1"), 0x7F), MscCommand::Go, 0, "1"},
        {"a sound desk's", Msc(0, 0x01, Ascii("1"), 0x10), MscCommand::Go, 0, "1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The length counts the whole message, F0 and F7 included.
        const auto message = ParseMscMessage(c.bytes.data(), unsigned(c.bytes.size()));
        // A refused message ends the whole test here, since the checks below dereference the
        // result.
        ASSERT_TRUE(message);
        EXPECT_EQ(message->command, c.command);
        EXPECT_EQ(message->device, c.device);
        EXPECT_EQ(message->cue, c.cue);
    }
}

TEST(MscParse, AMessageThatIsNotWholeShowControlGivesNothing)
{
    // Rows written out in full have a header, length or ending that Msc() cannot produce. The
    // others have a sound frame around bad contents: timed_go with four time bytes where five are
    // needed, or "set" with three bytes where control number and value take two each. 90 inside
    // the data is refused because data bytes in a SysEx stay below 80.
    const struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"too short for a command", {0xF0, 0x7F, 0x00, 0x02, 0x01, 0xF7}},
        {"non-real-time", {0xF0, 0x7E, 0x00, 0x02, 0x01, 0x01, 0xF7}},
        {"another sub-ID (MIDI machine control)", {0xF0, 0x7F, 0x00, 0x06, 0x01, 0x01, 0xF7}},
        {"an alert message", {0xF0, 0x7D, 0x50, 0x4C, 0x01, 'S', 'R', 0xF7}},
        {"a command not in the list", Msc(0, 0x10, Ascii("1"))},
        {"command 00", Msc(0, 0x00)},
        {"a cue with a letter", Msc(0, 0x01, Ascii("12a"))},
        {"a cue with a blank", Msc(0, 0x01, Ascii("1 2"))},
        {"timed_go short of its time", Msc(0, 0x04, {0x01, 0x02, 0x03, 0x04})},
        {"timed_go whose cue has a letter", Msc(0, 0x04, Join({Time, Ascii("x")}))},
        {"fire without its macro", Msc(0, 0x07)},
        {"fire with two bytes", Msc(0, 0x07, {0x01, 0x02})},
        {"set short of its value", Msc(0, 0x06, {0x01, 0x00, 0x7F})},
        {"no F7 at the end", {0xF0, 0x7F, 0x00, 0x02, 0x01, 0x01, '1', 0x00}},
        {"a status byte inside", Msc(0, 0x01, {'1', 0x90, '2'})},
        {"not a SysEx", {0x90, 0x7F, 0x00, 0x02, 0x01, 0x01, 0xF7}},
    };
    // EXPECT rather than ASSERT, so one wrongly accepted message does not hide the rows after it.
    for (const auto& c : cases)
        EXPECT_FALSE(ParseMscMessage(c.bytes.data(), unsigned(c.bytes.size()))) << c.what;
    // Seven is a length the parser accepts for real data, so it is the null pointer that must be
    // refused here, not the size.
    EXPECT_FALSE(ParseMscMessage(nullptr, 7));
}

TEST(MscParse, ObeysItsOwnDeviceAndTheAllCallOnly)
{
    MscMessage message;
    // 111 is 6F, the last ID before the group range that starts at 70, and the all-call must reach
    // it as well. A group ID is not matched to any receiver, so 70 sent to device 5 is ignored.
    const struct
    {
        unsigned sentTo, ours;
        bool obeyed;
    } cases[] = {
        {0, 0, true},      {5, 5, true}, {6, 5, false}, {0x7F, 5, true},  // the all-call
        {0x70, 5, false},  // a group: no receiver's own ID
        {0x7F, 111, true},
    };
    for (const auto& c : cases)
    {
        message.device = c.sentTo;
        EXPECT_EQ(MscAddressedTo(message, c.ours), c.obeyed) << c.sentTo << " to " << c.ours;
    }
}

TEST(MscTrigger, ReadsTheCommandInAnyCaseTheCueAndTheOptions)
{
    // A null `cue` means that the line names none and takes any. In "msc go for 2" the word after
    // the command starts the options and must not be read as a cue. "fire 05" becomes "5" because
    // a received macro is written in decimal without leading zeros and would never equal "05"; "go
    // 007" stays as it is because cues are compared as text.
    const struct
    {
        const char* line;
        MscCommand command;
        const char* cue;  // nullptr: any
        const char* text;
    } cases[] = {
        {"msc go 12.5 -> show 1 green Cue", MscCommand::Go, "12.5", "Cue"},
        {"MSC GO -> show 1 G", MscCommand::Go, nullptr, ""},
        {"msc Timed_Go 3 -> show 1 G", MscCommand::TimedGo, "3", ""},
        {"msc stop -> hide 1", MscCommand::Stop, nullptr, ""},
        {"msc resume 1 -> show 1 G", MscCommand::Resume, "1", ""},
        {"msc load 1 -> show 1 G", MscCommand::Load, "1", ""},
        {"msc set -> show 1 G", MscCommand::Set, nullptr, ""},
        {"msc fire 05 -> show 1 G", MscCommand::Fire, "5", ""},  // a macro is a number
        {"msc fire -> show 1 G", MscCommand::Fire, nullptr, ""},
        {"msc all_off -> hide 1", MscCommand::AllOff, nullptr, ""},
        {"msc restore -> show 1 G", MscCommand::Restore, nullptr, ""},
        {"msc reset -> hide 1", MscCommand::Reset, nullptr, ""},
        {"msc go_off 2 -> hide 2", MscCommand::GoOff, "2", ""},
        {"msc go 007 -> show 1 G", MscCommand::Go, "007", ""},  // a cue is text: kept as written
        {"msc go 1 for 2 blink 3 on all -> show 1 G {cue} up", MscCommand::Go, "1", "{cue} up"},
        {"msc go for 2 -> show 1 G", MscCommand::Go, nullptr, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::string error;
        const auto trigger = ParseTrigger(4, c.line, &error);
        ASSERT_TRUE(trigger) << error;
        EXPECT_EQ(trigger->event.kind, TriggerEvent::Kind::ShowControl);
        EXPECT_EQ(trigger->event.command, c.command);
        // Folds "no cue given" into a word that no real cue can equal, as cues hold digits and
        // points. A trigger for any cue is thus told apart from one with an empty cue.
        EXPECT_EQ(trigger->event.cue.value_or("(any)"), c.cue ? c.cue : "(any)");
        // "{cue} up" must come out of parsing unchanged; the placeholder is filled in only when a
        // message has arrived.
        EXPECT_EQ(trigger->alert.text, c.text);
    }
    std::string error;
    // The table does not look at the options, so one line is read again for them: "for 2" is in
    // seconds and is kept as 2000 milliseconds, while "blink 3" is a plain count.
    const auto timed = ParseTrigger(4, "msc go 1 for 2 blink 3 on all -> show 1 G x", &error);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->alert.options.milliseconds, 2000);
    EXPECT_EQ(timed->alert.options.blinks, 3);
}

TEST(MscTrigger, RefusesBadLinesSayingWhatIsWrong)
{
    // `reason` is a part of the expected message, not the whole of it. What a bad word is called
    // depends on its form: "12a" is reported as an unknown option, "-1" as a faulty cue number.
    const struct
    {
        const char* line;
        const char* reason;
    } cases[] = {
        {"msc -> show 1 G", "\"msc\" takes a command"},
        {"msc jump 1 -> show 1 G", "unknown show control command \"jump\""},
        {"msc go 12a -> show 1 G", "unknown option \"12a\""},
        {"msc go -1 -> show 1 G", "cue \"-1\" is not a cue number"},
        {"msc fire 128 -> show 1 G", "macro \"128\" is not a number from 0 to 127"},
        {"msc fire 1.5 -> show 1 G", "macro \"1.5\""},
        {"msc set 1 -> show 1 G", "\"set\" carries no cue number"},
        {"msc all_off 1 -> hide 1", "\"all_off\" carries no cue number"},
        {"msc go 1 2 -> show 1 G", "unknown option \"2\""},
        {"msc go 1 -> show 1", "needs a command, an ID and a colour"},
    };
    for (const auto& c : cases)
    {
        // Declared anew for each line, so that a message left from the line before cannot satisfy
        // the search.
        std::string error;
        EXPECT_FALSE(ParseTrigger(1, c.line, &error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << ": " << error;
    }
}

TEST(MscTrigger, MatchesItsCommandAndItsCueExactlyOrAnyCue)
{
    TriggerTable table;
    // Each line must load, or the trigger numbers expected below would not be there to match. Go
    // and fire each have one trigger with a cue and one without, to show that both answer the same
    // message.
    ASSERT_TRUE(table
                    .Load({{"Trigger1", "msc go 12.5 -> show 1 G"},
                           {"Trigger2", "msc go -> show 2 G"},
                           {"Trigger3", "msc fire 5 -> show 3 G"},
                           {"Trigger4", "msc fire -> show 4 G"},
                           {"Trigger5", "msc stop 12.5 -> hide 1"},
                           {"Trigger6", "note 1 1 -> show 6 G"}})
                    .empty());
    // `numbers` lists the triggers in table order, and the comparison checks that order. "go 12.5"
    // sets off 1 by its cue and 2, which takes any; "12.50" is equal as a number but not as text,
    // so only 2 answers.
    const struct
    {
        const char* what;
        Bytes bytes;
        std::vector<int> numbers;
    } cases[] = {
        {"go 12.5", Msc(0, 0x01, Ascii("12.5")), {1, 2}},
        {"go 12.50 is another cue", Msc(0, 0x01, Ascii("12.50")), {2}},
        {"go 12 is another cue", Msc(0, 0x01, Ascii("12")), {2}},
        {"go without a cue", Msc(0, 0x01), {2}},
        {"the cue list does not count",
         Msc(0, 0x01, Join({Ascii("12.5"), {0x00}, Ascii("9")})),
         {1, 2}},
        {"timed_go is not go", Msc(0, 0x04, Join({Time, Ascii("12.5")})), {}},
        {"fire 5", Msc(0, 0x07, {5}), {3, 4}},
        {"fire 6", Msc(0, 0x07, {6}), {4}},
        {"stop 12.5", Msc(0, 0x02, Ascii("12.5")), {5}},
        {"resume 12.5", Msc(0, 0x03, Ascii("12.5")), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto message = ParseMscMessage(c.bytes.data(), unsigned(c.bytes.size()));
        // An empty list is a valid result below, so a message that failed to parse must stop the
        // test here instead of passing for one that matches nothing.
        ASSERT_TRUE(message);
        std::vector<int> numbers;
        for (const Trigger* trigger : table.Match(*message))
            numbers.push_back(trigger->number);
        EXPECT_EQ(numbers, c.numbers);
    }
    // A note trigger is never a show control trigger, nor the other way round.
    EXPECT_EQ(table.Match(int32_t(0x900101)).size(), 1u);
    // Same status byte, but both data bytes are 00: "note 1 1" does not match, and no msc trigger
    // steps in.
    EXPECT_EQ(table.Match(int32_t(0x900000)).size(), 0u);
}

TEST(MscTrigger, TheTextTakesTheCueReceivedAndStillFitsAnAlert)
{
    std::string error;
    const auto trigger = ParseTrigger(1, "msc go -> show 1 G Cue {cue} ({cue})", &error);
    ASSERT_TRUE(trigger) << error;
    // Only the cue is set: filling in the text does not check whether the message would have
    // matched the trigger.
    MscMessage message;
    message.cue = "12.5";
    EXPECT_EQ(ShowControlAlert(*trigger, message).text, "Cue 12.5 (12.5)");
    message.cue.clear();
    // An empty cue removes just the placeholder. The blanks and parentheses around it stay, hence
    // the two blanks in a row.
    EXPECT_EQ(ShowControlAlert(*trigger, message).text, "Cue  ()");

    // "{cue}" is five characters itself, so this text is exactly AlertTextLimit long and the line
    // is still accepted. Filled in with 100 digits it would be 95 over the limit; the cut comes
    // after the replacement and leaves the filler and five of the digits.
    const std::string filler(AlertTextLimit - 5, 'x');
    const auto full = ParseTrigger(1, "msc go -> show 1 G " + filler + "{cue}", &error);
    ASSERT_TRUE(full) << error;
    message.cue = std::string(100, '1');
    const wxString text = ShowControlAlert(*full, message).text;
    EXPECT_EQ(text.length(), AlertTextLimit);
    EXPECT_EQ(text, filler + "11111");
}

}  // namespace
