// MIDI Show Control with the real program: show control messages written
// to the input port of the test double, as a lighting desk sends them,
// raise the alerts of the msc trigger lines, with the cue in their text;
// messages for other devices and broken ones do nothing, and the alert
// message behind them works as ever.
#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using e2e::Launch;
using e2e::Palisar;
using Bytes = std::vector<unsigned char>;

// Must equal MscDevice in Settings. If the two differ, the program takes these messages as meant
// for another device and the cases below that expect an alert time out.
constexpr unsigned char Ours = 5;

// Each trigger shows its own alert, its text naming what set it off.
const char* const Settings = "MidiInPort=Palisar Test In\n"
                             "MscDevice=5\n"
                             "Trigger1=msc go 12.5 -> show 1 G exact [{cue}]\n"
                             "Trigger2=msc GO -> show 2 G go [{cue}]\n"
                             "Trigger3=msc stop -> show 3 G stop [{cue}]\n"
                             "Trigger4=msc resume -> show 4 G resume [{cue}]\n"
                             "Trigger5=msc timed_go -> show 5 G timed [{cue}]\n"
                             "Trigger6=msc load -> show 6 G load [{cue}]\n"
                             "Trigger7=msc set -> show 7 G set\n"
                             "Trigger8=msc fire 5 -> show 8 G fire [{cue}]\n"
                             "Trigger9=msc fire -> show 9 G macro [{cue}]\n"
                             "Trigger10=msc all_off -> show 10 G all off\n"
                             "Trigger11=msc restore -> show 11 G restore\n"
                             "Trigger12=msc reset -> show 12 G reset\n"
                             "Trigger13=msc go_off -> show 13 G go off [{cue}]\n"
                             "Trigger14=msc go 1 bogus -> show 14 G never\n"
                             "Trigger15=msc jump -> show 15 G never\n";

// F0 7F device 02 format command data F7.
Bytes Msc(unsigned char device, unsigned char command, const std::string& data = "",
          unsigned char format = 0x01)
{
    // The length of data decides how much is copied, not a zero byte, so a caller whose data holds
    // zeros must build the string with an explicit length.
    Bytes bytes = {0xF0, 0x7F, device, 0x02, format, command};
    for (char c : data)
        bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(0xF7);
    return bytes;
}

// Five bytes that stand before the cue in a timed_go. Time + "4" gives six data bytes, and the cue
// read from them is "4".
const std::string Time("\x01\x02\x03\x04\x05", 5);

// GoogleTest builds a new fixture for each test, so each one starts its own program. Within a test
// the cases of a loop share that program and its log.
class ShowControlRoad : public ::testing::Test
{
protected:
    ShowControlRoad() : app(Launch(Settings)) {}

    // Nothing may be sent before the program has logged this line. A fatal failure here makes
    // GoogleTest skip the test body.
    void SetUp() override { ASSERT_TRUE(app.WaitForLog(e2e::WakeLine())) << app.Log(); }

    Palisar app;
};

// Each case sends one message, waits for the text of the expected trigger, then hides that alert
// by its ID. Cue 12.5 fits both Trigger1 and Trigger2, and the text of Trigger1 is expected; cue 7
// fits only Trigger2.
TEST_F(ShowControlRoad, EachCommandSetsOffItsTriggerWithTheCueReceived)
{
    const struct
    {
        const char* what;
        Bytes message;
        // The alert ID in the trigger's show action, which Settings keeps equal to the trigger's
        // number. The hide at the end of the case needs it.
        unsigned identity;
        const char* text;
    } cases[] = {
        {"go, the exact cue first", Msc(Ours, 0x01, "12.5"), 1, "exact [12.5]"},
        {"go, another cue", Msc(Ours, 0x01, "7"), 2, "go [7]"},
        {"go without a cue", Msc(Ours, 0x01), 2, "go []"},
        {"go 12.50 is not cue 12.5", Msc(Ours, 0x01, "12.50"), 2, "go [12.50]"},
        {"a cue list and path do not count",
         Msc(Ours, 0x01,
             std::string("12.5\0"
                         "3\0"
                         "1",
                         8)),
         1, "exact [12.5]"},
        {"stop", Msc(Ours, 0x02, "3"), 3, "stop [3]"},
        {"resume", Msc(Ours, 0x03), 4, "resume []"},
        {"timed_go: the cue after the time", Msc(Ours, 0x04, Time + "4"), 5, "timed [4]"},
        {"load", Msc(Ours, 0x05, "9"), 6, "load [9]"},
        {"set", Msc(Ours, 0x06, std::string("\x01\x00\x7F\x00", 4)), 7, "set"},
        {"fire, the macro asked for", Msc(Ours, 0x07, "\x05"), 8, "fire [5]"},
        {"fire, any macro", Msc(Ours, 0x07, "\x06"), 9, "macro [6]"},
        {"all_off, to all kinds of gear", Msc(Ours, 0x08, "", 0x7F), 10, "all off"},
        {"restore", Msc(Ours, 0x09), 11, "restore"},
        {"reset", Msc(Ours, 0x0A), 12, "reset"},
        {"go_off", Msc(Ours, 0x0B, "2"), 13, "go off [2]"},
        {"the all-call", Msc(0x7F, 0x01, "8"), 2, "go [8]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string textLine = std::string("Text: ") + c.text + "\n";
        // The log keeps the lines of earlier cases, so a plain search could find an old one.
        // "exact [12.5]" is expected twice: the second time drawn is 1 and the wait is for 2.
        const size_t drawn = app.CountLog(textLine);
        app.Send(c.message);
        ASSERT_TRUE(app.WaitForLogCount(textLine, drawn + 1)) << app.Log();
        EXPECT_TRUE(app.WaitForAlertShown());
        // The window must be gone before the next case, or its wait for a shown alert would be met
        // by this one.
        app.Send(e2e::Alert(static_cast<unsigned char>(c.identity), 'H', 'G'));
        ASSERT_TRUE(app.WaitForAlertHidden()) << app.Log();
    }
}

TEST_F(ShowControlRoad, MessagesForOthersAndBrokenOnesDoNothingAndTheAlertBehindThemWorks)
{
    const struct
    {
        const char* what;
        // Msc() always writes 7F and 02, so the cases that change one of these bytes, or leave out
        // the command, spell out their bytes.
        Bytes message;
    } cases[] = {
        {"another device", Msc(6, 0x01, "1")},
        {"a group", Msc(0x70, 0x01, "1")},
        {"non-real-time", {0xF0, 0x7E, Ours, 0x02, 0x01, 0x01, '1', 0xF7}},
        {"another sub-ID", {0xF0, 0x7F, Ours, 0x06, 0x01, 0x01, '1', 0xF7}},
        {"too short", {0xF0, 0x7F, Ours, 0x02, 0x01, 0xF7}},
        {"a cue with other bytes", Msc(Ours, 0x01, "1a")},
        {"timed_go short of its time", Msc(Ours, 0x04, "\x01\x02")},
        {"a command not in the list", Msc(Ours, 0x11, "1")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Trigger2 takes a go with whatever cue, so in the first cases only the device number
        // keeps a match from being logged.
        const size_t matched = app.CountLog("matched");
        const size_t shown = app.CountLog("Text: behind\n");
        // In one write: the alert message right behind the broken one.
        Bytes both = c.message;
        // ID 99 belongs to no trigger in Settings, so this alert cannot be mistaken for one that a
        // show control message raised.
        const Bytes alert = e2e::Alert(99, 'S', 'W', "behind");
        both.insert(both.end(), alert.begin(), alert.end());
        app.Send(both);
        // Wait first, compare after: the alert follows the broken message in the same bytes, so
        // once its text is logged the message before it has been read. Comparing at once could
        // pass too early.
        ASSERT_TRUE(app.WaitForLogCount("Text: behind\n", shown + 1)) << app.Log();
        EXPECT_EQ(app.CountLog("matched"), matched);
        app.Send(e2e::Alert(99, 'H', 'W'));
        ASSERT_TRUE(app.WaitForAlertHidden()) << app.Log();
    }
}

TEST_F(ShowControlRoad, ABadMscLineIsOneLineOnStderrNamingItsKey)
{
    EXPECT_TRUE(app.WaitForLog("Palisar: Trigger14 skipped: unknown option \"bogus\""))
        << app.Log();
    EXPECT_TRUE(app.WaitForLog("Palisar: Trigger15 skipped: unknown show control command \"jump\""))
        << app.Log();
    // CountLog looks at the log as it is now, so this comes after the waits above.
    EXPECT_EQ(app.CountLog("Trigger14 skipped"), 1u);
    // The good lines around them work.
    app.Send(Msc(Ours, 0x0B, "1"));
    EXPECT_TRUE(app.WaitForLog("Text: go off [1]\n")) << app.Log();
}

}  // namespace
