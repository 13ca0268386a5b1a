// Triggers: reading TriggerN lines, matching short MIDI messages, and the
// order in which several triggers act.
#include "alert/Triggers.h"

#include "alert/AlertWords.h"
#include "settings/AlertSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Kind = TriggerEvent::Kind;
// A line that gives no exact controller value parses to this marker. What it accepts depends on
// the event: the match table below takes a controller from 64 up, but a note from velocity 1 up.
constexpr int High = TriggerEvent::AnyHighValue;

// Expected fields of one accepted line. Command and colour are the one-letter codes the parser
// stores, so "show ... red" is expected as "S" and "R", and grey as "E". Channels are written from
// 1 but stored from 0, so "cc 16 64" expects channel 15.
struct GoodCase
{
    const char* line;
    Kind kind;
    unsigned channel;  // zero-based, as matched
    unsigned number;
    int value;
    unsigned identity;
    const char* command;
    const char* colour;
    const char* text;
};

TEST(TriggerParse, ReadsEveryEventFormAndTheWordsPalisarSendTakes)
{
    // Several rows pin defaults and tolerances. A hide without a colour still yields "R", leading
    // zeros in an ID are dropped so that 007 is 7, and only the first arrow splits the line, which
    // keeps "a -> b" whole as text.
    const GoodCase cases[] = {
        {"note 1 60 -> show 1 red Stand by", Kind::Note, 0, 60, High, 1, "S", "R", "Stand by"},
        {"cc 16 64 -> toggle 2 G", Kind::Control, 15, 64, High, 2, "T", "G", ""},
        {"cc 1 20 0 -> hide 3 b", Kind::Control, 0, 20, 0, 3, "H", "B", ""},  // exact value 0
        {"note 1 62 -> hide 3", Kind::Note, 0, 62, High, 3, "H", "R",
         ""},  // a hide needs no colour
        {"program 2 127 -> flash 127 Yellow Go", Kind::Program, 1, 127, High, 127, "F", "Y", "Go"},
        {"NOTE 3 0 -> SHOW 0 GREY x", Kind::Note, 2, 0, High, 0, "S", "E", "x"},  // any case
        {"Cc 1 1 127 -> Flash 5 k", Kind::Control, 0, 1, 127, 5, "F", "K", ""},
        {"note 1 60->show 1 R", Kind::Note, 0, 60, High, 1, "S", "R",
         ""},  // no blanks at the arrow
        {"\tnote\t1  60 ->  show  1  R   two  blanks kept  ", Kind::Note, 0, 60, High, 1, "S", "R",
         "two  blanks kept"},  // inner blanks kept, trailing dropped
        {"note 1 60 -> show 007 R a -> b", Kind::Note, 0, 60, High, 7, "S", "R",
         "a -> b"},  // arrow in text
        {"note 1 60 -> show 1 R Caf\u00e9", Kind::Note, 0, 60, High, 1, "S", "R",
         "Caf\u00e9"},  // Latin-1
    };
    for (const GoodCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::string error;
        // The 9 is handed in beside the line, because the line does not carry its own trigger
        // number; it has to come back unchanged in trigger->number. The text is converted from
        // UTF-8 explicitly for the sake of the row with an accented letter.
        const auto trigger = ParseTrigger(9, wxString::FromUTF8(c.line), &error);
        // ASSERT and not EXPECT, since every check below dereferences the result. A refused row
        // therefore ends the whole test, and the rows after it are not tried.
        ASSERT_TRUE(trigger) << error;
        EXPECT_EQ(trigger->number, 9);
        EXPECT_EQ(trigger->event.kind, c.kind);
        EXPECT_EQ(trigger->event.channel, c.channel);
        EXPECT_EQ(trigger->event.number, c.number);
        EXPECT_EQ(trigger->event.value, c.value);
        EXPECT_EQ(trigger->alert.identity, c.identity);
        EXPECT_EQ(trigger->alert.command, c.command);
        EXPECT_EQ(trigger->alert.colour, c.colour);
        EXPECT_EQ(trigger->alert.text, wxString::FromUTF8(c.text));
    }
}

TEST(TriggerParse, TheLongestTextThatFitsAnAlertIsTaken)
{
    std::string error;
    // Exactly AlertTextLimit characters, the accepting side of the boundary. The refusal table
    // below adds one more character to test the other side.
    const std::string line = "note 1 1 -> show 1 R " + std::string(AlertTextLimit, 'x');
    EXPECT_TRUE(ParseTrigger(1, line, &error)) << error;
}

struct BadCase
{
    const char* line;
    const char* reason;  // part of the message
};

TEST(TriggerParse, RefusesBadLinesSayingWhatIsWrong)
{
    // One character past the limit; the message expected for it counts 493, so the limit is 492.
    // The string is a named local because the table keeps only its c_str() pointer, which has to
    // stay valid until the loop ends.
    const std::string tooLong = "note 1 1 -> show 1 R " + std::string(AlertTextLimit + 1, 'x');
    const BadCase cases[] = {
        {"", "no \"->\""},
        {"note 1 60 show 1 R", "no \"->\""},
        {"-> show 1 R", "no event"},
        {"pitch 1 60 -> show 1 R", "unknown event \"pitch\""},
        {"note 0 60 -> show 1 R", "channel \"0\" is not a number from 1 to 16"},
        {"note 17 60 -> show 1 R", "channel \"17\""},
        {"note 1 128 -> show 1 R", "key \"128\" is not a number from 0 to 127"},
        {"note 1 -1 -> show 1 R", "key \"-1\""},
        {"note 1 6o -> show 1 R", "key \"6o\""},
        {"note 1 99999999999999999999 -> show 1 R", "key \"9999"},  // no overflow to a small number
        {"cc 1 7 128 -> show 1 R", "value \"128\""},
        {"note 1 60 100 -> show 1 R", "takes a channel and a key"},  // notes have no value
        {"cc 1 -> show 1 R", "takes a channel, a controller"},
        {"program 1 2 3 -> show 1 R", "takes a channel and a program number"},
        {"note 1 60 ->", "needs a command, an ID and a colour"},
        {"note 1 60 -> show 1", "needs a command, an ID and a colour"},
        {"note 1 60 -> hide", "needs a command, an ID and a colour"},
        {"note 1 60 -> blink 1 R", "unknown command \"blink\""},
        {"note 1 60 -> show 128 R", "ID \"128\" is not a number from 0 to 127"},
        {"note 1 60 -> show 1 purple", "unknown colour \"purple\""},
        {"note 1 60 -> show 1 R \u263a", "outside Latin-1"},
        {tooLong.c_str(), "493 characters long"},
    };
    for (const BadCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        // A fresh string for each row, so that a message left by an earlier row cannot satisfy the
        // search below.
        std::string error;
        EXPECT_FALSE(ParseTrigger(1, wxString::FromUTF8(c.line), &error));
        // Searching for a part of the message lets a row name only what matters to it, such as the
        // offending word in quotes, and leaves the rest of the wording free to change.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Options go between the event and the arrow, in any order, so that what
// follows the colour is always the text.
TEST(TriggerParse, OptionsBeforeTheArrowGiveTheAlertItsTimeBlinksAndDisplay)
{
    using DK = DisplayChoice::Kind;
    // Each row checks both what an option sets and what stays unset. In "cc 1 64 127 for 0.1" the
    // 127 directly after the controller is its exact value and 0.1 seconds becomes 100
    // milliseconds, while in "cc 1 64 blink 2" the word after the controller starts an option, so
    // the value stays High.
    const struct
    {
        const char* line;
        int milliseconds;  // -1: none
        int blinks;        // -1: none
        DisplayChoice display;
        int value;  // the controller value the event waits for
        const char* text;
    } cases[] = {
        {"note 1 60 for 2.5 blink 3 on all -> show 5 red Standby",
         2500,
         3,
         {DK::All, 0},
         High,
         "Standby"},
        {"note 1 60 ON 2 Blink 0 FOR 1 -> show 5 R", 1000, 0, {DK::One, 2}, High, ""},
        {"cc 1 64 127 for 0.1 -> show 5 R", 100, -1, {}, 127, ""},  // the value, then an option
        {"cc 1 64 blink 2 -> show 5 R", -1, 2, {}, High, ""},       // no value, an option
        {"program 1 2 on 99 -> flash 5 R", -1, -1, {DK::One, 99}, High, ""},
        {"note 1 60 -> show 5 R for 3 blink 2", -1, -1, {}, High, "for 3 blink 2"},  // text
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::string error;
        const auto trigger = ParseTrigger(1, c.line, &error);
        ASSERT_TRUE(trigger) << error;
        const AlertOptions& options = trigger->alert.options;
        EXPECT_EQ(options.milliseconds.value_or(-1), c.milliseconds);
        EXPECT_EQ(options.blinks.value_or(-1), c.blinks);
        EXPECT_TRUE(options.display == c.display);
        EXPECT_EQ(trigger->event.value, c.value);
        EXPECT_EQ(trigger->alert.text, c.text);
        // None of these rows has a #RRGGBB colour, and only such a colour may set a fill; a named
        // colour has to leave it empty.
        EXPECT_FALSE(options.fill);
    }

    std::string error;
    // The hex digits are given in lower case and expected back in upper case, which shows that the
    // colour is stored as a number and written out anew.
    const auto fill = ParseTrigger(1, "note 1 60 -> show 5 #10a030 Go", &error);
    ASSERT_TRUE(fill) << error;
    // Has to hold before the next line dereferences the optional fill.
    ASSERT_TRUE(fill->alert.options.fill);
    EXPECT_EQ(RgbColourText(*fill->alert.options.fill), "#10A030");
    EXPECT_EQ(fill->alert.colour, "E");  // the letter map still needs a letter
    EXPECT_EQ(fill->alert.text, "Go");

    // The order of reading shows in these messages. In "for 2 100" the 2 is used up as the
    // seconds, so 100 stands where an option's name is due and is reported as an unknown option,
    // not as a bad number.
    const BadCase bad[] = {
        {"note 1 60 for -> show 1 R", "\"for\" needs a number of seconds"},
        {"note 1 60 for 0.05 -> show 1 R", "seconds \"0.05\" is not a number from 0.1 to 3600"},
        {"note 1 60 for 2,5 -> show 1 R", "seconds \"2,5\""},
        {"note 1 60 blink 21 -> show 1 R", "blink \"21\" is not a number from 0 to 20"},
        {"note 1 60 on 0 -> show 1 R", "display \"0\" is not all or a number from 1 to 99"},
        {"note 1 60 blink 1 blink 2 -> show 1 R", "\"blink\" is given twice"},
        {"note 1 60 loud 3 -> show 1 R", "unknown option \"loud\""},
        {"note 1 60 for 2 100 -> show 1 R", "unknown option \"100\""},
        {"note 1 60 -> show 1 #12345 Go", "colour \"#12345\" is not #RRGGBB"},
    };
    for (const BadCase& c : bad)
    {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(ParseTrigger(1, c.line, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(TriggerTable, SkipsBadKeysAndLinesWithOneLineEachAndKeepsTheRest)
{
    TriggerTable table;
    // Seven entries go in and two are kept, Trigger1 and Trigger128, the first and last valid
    // keys. Of the other five, Trigger2 has a valid key but a bad line, and four are refused for
    // the key alone although their lines would parse.
    const std::vector<std::string> problems = table.Load({
        {"Trigger1", "note 1 60 -> show 1 R"},
        {"Trigger2", "note 1 60 -> show 999 R"},
        {"Trigger128", "note 1 61 -> show 2 R"},
        {"Trigger129", "note 1 62 -> show 3 R"},  // past the last key
        {"Trigger0", "note 1 63 -> show 4 R"},
        {"Trigger01", "note 1 64 -> show 5 R"},  // would be a second key for Trigger1
        {"Trigger5x", "note 1 65 -> show 6 R"},
    });
    EXPECT_EQ(table.size(), 2u);
    // Whole messages are compared here, not parts: the key comes first, then the reason. A bad
    // line gives the parser's own reason, a bad key the range of keys that are valid.
    const std::vector<std::string> expected = {
        "Trigger2 skipped: ID \"999\" is not a number from 0 to 127",
        "Trigger129 skipped: not a trigger key (Trigger1 to Trigger128)",
        "Trigger0 skipped: not a trigger key (Trigger1 to Trigger128)",
        "Trigger01 skipped: not a trigger key (Trigger1 to Trigger128)",
        "Trigger5x skipped: not a trigger key (Trigger1 to Trigger128)",
    };
    EXPECT_EQ(problems, expected);
}

// Codes as the port helper hands them over: status, data 1, data 2.
constexpr int32_t Code(unsigned status, unsigned data1, unsigned data2)
{
    // Each part takes one byte, so Code(0x90, 60, 100) is 0x903C64. Data above 255 would spill
    // into the part beside it. With three bytes the result is never negative, which leaves -1 free
    // to mean no message.
    return static_cast<int32_t>(status << 16 | data1 << 8 | data2);
}

struct MatchCase
{
    const char* trigger;
    int32_t code;
    bool matches;
    const char* why;
};

TEST(TriggerMatch, MatchesOnlyTheMessageTheTriggerWaitsFor)
{
    // The upper half of the status byte is the kind of message and the lower half the zero-based
    // channel, so 0x9F is a note-on for channel 16. The last two rows use key 0 on purpose:
    // 0x00F00007 has a zero where a key would be and 7 where a velocity would be, so only its
    // status tells it from a note.
    const MatchCase cases[] = {
        {"note 1 60 -> show 1 R", Code(0x90, 60, 100), true, "note-on"},
        {"note 1 60 -> show 1 R", Code(0x90, 60, 1), true, "the softest note-on"},
        {"note 1 60 -> show 1 R", Code(0x90, 60, 0), false, "velocity 0 is a note-off"},
        {"note 1 60 -> show 1 R", Code(0x80, 60, 64), false, "note-off"},
        {"note 1 60 -> show 1 R", Code(0x91, 60, 100), false, "another channel"},
        {"note 1 60 -> show 1 R", Code(0x90, 61, 100), false, "another key"},
        {"note 1 60 -> show 1 R", Code(0xA0, 60, 100), false, "aftertouch on that key"},
        {"note 16 0 -> show 1 R", Code(0x9F, 0, 127), true, "channel 16, key 0"},
        {"cc 1 64 -> show 1 R", Code(0xB0, 64, 64), true, "64 is on"},
        {"cc 1 64 -> show 1 R", Code(0xB0, 64, 127), true, "127 is on"},
        {"cc 1 64 -> show 1 R", Code(0xB0, 64, 63), false, "63 is off"},
        {"cc 1 64 -> show 1 R", Code(0x90, 64, 127), false, "a note with that number"},
        {"cc 1 7 0 -> show 1 R", Code(0xB0, 7, 0), true, "exact value 0"},
        {"cc 1 7 0 -> show 1 R", Code(0xB0, 7, 127), false, "not the exact value"},
        {"program 3 5 -> show 1 R", Code(0xC2, 5, 0), true, "program change"},
        {"program 3 5 -> show 1 R", Code(0xC2, 6, 0), false, "another program"},
        {"program 3 5 -> show 1 R", Code(0xB2, 5, 0), false, "a controller with that number"},
        {"note 1 0 -> show 1 R", -1, false, "no message"},
        {"note 1 0 -> show 1 R", 0x00F00007, false, "a SysEx code: length, not data"},
    };
    for (const MatchCase& c : cases)
    {
        // The reason is part of the trace because many rows share the same trigger line and could
        // not be told apart by it.
        SCOPED_TRACE(std::string(c.trigger) + ": " + c.why);
        std::string error;
        const auto trigger = ParseTrigger(1, c.trigger, &error);
        ASSERT_TRUE(trigger) << error;
        EXPECT_EQ(TriggerMatches(trigger->event, c.code), c.matches);
    }
}

TEST(TriggerTable, SeveralTriggersOnOneMessageActInTheOrderOfTheirNumbers)
{
    TriggerTable table;
    // Entries are given out of order, and numbers of one, two and three digits are mixed, so
    // neither the order of loading nor the order of the keys as text, 10, 100, 2, would give the
    // expected result. Trigger3 waits for key 61 and must not appear.
    ASSERT_TRUE(table
                    .Load({
                        {"Trigger10", "note 1 60 -> show 10 R"},
                        {"Trigger2", "note 1 60 -> hide 2 R"},
                        {"Trigger3", "note 1 61 -> show 3 R"},
                        {"Trigger100", "note 1 60 -> flash 100 R"},
                    })
                    .empty());
    std::vector<int> order;
    for (const Trigger* t : table.Match(Code(0x90, 60, 1)))
        order.push_back(t->number);
    EXPECT_EQ(order, (std::vector<int>{2, 10, 100}));
    EXPECT_TRUE(table.Match(Code(0x90, 62, 1)).empty());
}

TEST(TriggerSettings, ARepeatedKeyKeepsItsLastValueAndOtherKeysAreNotTriggers)
{
    AlertSettings settings;
    // Five lines go in, but only Trigger1 and Trigger2 should reach the table. The second Trigger2
    // replaces the first, "Triggers" has no number, and the leading blank makes the last line a
    // key of another name.
    for (const char* line :
         {"Trigger2=note 1 1 -> show 1 R", "Trigger1=note 1 2 -> show 2 R",
          "Trigger2=note 1 3 -> show 3 R", "Triggers=ignored, not a numbered key",
          " Trigger3=note 1 4 -> show 4 R"})  // another key, as for every setting
        ApplySettingsLine(settings, line);
    TriggerTable table;
    // An empty list also shows that the two lines that are no triggers are not reported as
    // problems.
    EXPECT_TRUE(table.Load(settings.Triggers).empty());
    ASSERT_EQ(table.size(), 2u);
    // Key 1 belonged to the first Trigger2 line. Silence here proves that the line was replaced
    // and not kept beside the later one, which answers to key 3.
    EXPECT_TRUE(table.Match(Code(0x90, 1, 100)).empty());
    ASSERT_EQ(table.Match(Code(0x90, 3, 100)).size(), 1u);
    EXPECT_EQ(table.Match(Code(0x90, 3, 100))[0]->number, 2);
    EXPECT_TRUE(table.Match(Code(0x90, 4, 100)).empty());
}

TEST(TriggerTable, ProblemsComeInFileOrderOnceForARepeatedKey)
{
    TriggerTable table;
    const std::vector<std::string> problems = table.Load({
        {"Trigger3", "bad"},
        {"Trigger1", "worse"},
        {"Trigger3", "still bad"},
    });
    // Trigger3 is both first and last in the input, and both of its lines are bad. It is still
    // reported once, and after Trigger1.
    const std::vector<std::string> expected = {
        "Trigger1 skipped: no \"->\" between the event and the alert",
        "Trigger3 skipped: no \"->\" between the event and the alert",
    };
    EXPECT_EQ(problems, expected);
}

}  // namespace
