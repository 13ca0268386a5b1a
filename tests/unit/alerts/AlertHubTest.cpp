// The alert hub: every road's one entry, what the window and the observers
// see of it and in which order, what the recent list keeps, and the MIDI
// message decoding in front of it.
#include "alert/AlertHub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using Log = std::vector<std::string>;

// The window and every observer write into one log, so that a test sees
// the order of everything the hub caused.
class RecordingWindow : public AlertOutput
{
public:
    // The log is held by reference, so it must outlive the window; the fixture declares it first
    // for that reason.
    explicit RecordingWindow(Log& log) : m_log(log) {}
    void Show(const AlertLook& look) override
    {
        // The colour is written as its index, so the expected strings hold numbers: R appears as
        // 1, G as 2 and B as 3.
        m_log.push_back("window show " + look.text.ToStdString() + " " +
                        std::to_string(look.colourIndex));
    }
    void Hide() override { m_log.push_back("window hide"); }
    void StartSplashTimer(int milliseconds) override
    {
        m_log.push_back("timer " + std::to_string(milliseconds));
    }
    void StopSplashTimer() override { m_log.push_back("timer stop"); }

private:
    Log& m_log;
};

class RecordingObserver : public AlertObserver
{
public:
    explicit RecordingObserver(Log& log) : m_log(log) {}
    void Applied(const Alert& alert, int before, int after, const AlertOrigin& origin) override
    {
        // Command and identity are joined without a blank, so command S for identity 4 going up on
        // an empty screen reads "applied S4 -1->4". The suffix depends on the sender, not on the
        // label: the origins in these tests have a label at most and never get it.
        m_log.push_back("applied " + alert.command.ToStdString() + std::to_string(alert.identity) +
                        " " + std::to_string(before) + "->" + std::to_string(after) +
                        (origin.sender.Known() ? " from network" : ""));
    }
    void Expired(int before) override { m_log.push_back("expired " + std::to_string(before)); }
    void Settled() override { m_log.push_back("settled"); }
    void Acknowledged(const ShownAlert& shown) override
    {
        m_log.push_back("acknowledged " + std::to_string(shown.identity) + " " +
                        shown.origin.label.ToStdString());
    }

private:
    Log& m_log;
};

// The defaults serve tests that care only about command and identity; "txt" and R then show up in
// the log as "window show txt 1".
Alert MakeAlert(const char* command, unsigned identity, const char* colour = "R",
                const char* text = "txt")
{
    Alert alert;
    alert.identity = identity;
    alert.command = command;
    alert.colour = colour;
    alert.text = text;
    return alert;
}

class Hub : public ::testing::Test
{
protected:
    Hub()
    {
        // The body runs after all the members are built, so the observer and the counter that the
        // callback uses already exist. The clock is fixed to let a test compare a whole line of
        // the recent list, time included.
        hub.AddObserver(observer);
        hub.SetClock([] { return AlertHub::Clock{12, 34, 56}; });
        hub.OnRecentChanged([this] { ++recentChanges; });
    }

    // Keeps the list's own order, in which the newest entry is at the front.
    std::vector<std::string> RecentOrigins() const
    {
        std::vector<std::string> origins;
        for (const RecentAlert& entry : hub.Recent().Entries())
            origins.push_back(entry.origin.ToStdString());
        return origins;
    }

    // Declaration order matters here: the window and the observer keep a reference to the log, and
    // the hub is built on the window and on the active identity. The hub is therefore made after
    // them and destroyed before them.
    Log log;
    RecordingWindow window{log};
    RecordingObserver observer{log};
    // The hub keeps the shown identity in this variable, so a test can read the state table
    // without asking the hub.
    int active = NoActiveAlert;
    AlertHub hub{window, active};
    int recentChanges = 0;
};

TEST_F(Hub, AnAlertIsAppliedThenShownThenSettledAndKeptWithItsOrigin)
{
    hub.Dispatch(MakeAlert("S", 4, "G", "Go"), AlertOrigin{"Desk", {}});
    // Observers hear of the change before the window does, and "settled" closes the sequence. The
    // -1 is the identity before the alert, meaning that none was active.
    EXPECT_EQ(log, (Log{"applied S4 -1->4", "window show Go 2", "settled"}));
    EXPECT_EQ(active, 4);
    ASSERT_TRUE(hub.Shown());
    EXPECT_EQ(hub.Shown()->identity, 4);
    EXPECT_EQ(hub.Shown()->origin.label, "Desk");
    EXPECT_EQ(RecentOrigins(), (std::vector<std::string>{"Desk"}));
    EXPECT_EQ(recentChanges, 1);
    // Two blanks part the time, the origin, the group of command, identity and colour, and the
    // text. The time comes from the fixture's clock.
    EXPECT_EQ(RecentLine(hub.Recent().Entries().front()).ToStdString(),
              "12:34:56  Desk  S 4 G  Go");
}

TEST_F(Hub, AnAlertWithoutALabelIsNotListedButStillShown)
{
    // The tray's test alert and an alert shown again from the list.
    hub.Dispatch(MakeAlert("F", 127, "G", "Palisar test"), AlertOrigin());
    EXPECT_EQ(active, 127);
    // The empty label of a default origin is what keeps the alert out of the list; the change
    // callback stays silent as well.
    EXPECT_TRUE(hub.Recent().Entries().empty());
    EXPECT_EQ(recentChanges, 0);
}

TEST_F(Hub, ABatchBringsTheWindowToTheLastStateOnceAndSettlesOnce)
{
    {
        // The inner braces matter: the batch ends with its scope, and only then may the window be
        // brought up to date.
        AlertHub::Batch batch(hub);
        for (int i = 0; i < 1000; ++i)
        {
            hub.Dispatch(MakeAlert("T", 1, "R", "A"), AlertOrigin());
            hub.Dispatch(MakeAlert("T", 1, "R", "A"), AlertOrigin());
        }
        hub.Dispatch(MakeAlert("S", 2, "B", "B"), AlertOrigin());
        // Every message's effect is on the state table at once...
        EXPECT_EQ(active, 2);
        // Observers still hear each change inside the batch, but "settled" has to wait for its
        // end.
        EXPECT_TRUE(std::find(log.begin(), log.end(), "settled") == log.end());
    }
    // ...and the window follows with one show when the batch ends.
    const Log tail(log.end() - 2, log.end());
    // The last two entries show that nothing follows the final show but "settled". The counts over
    // the whole log then prove that this show came once and that none of the 2000 T alerts before
    // it caused a hide.
    EXPECT_EQ(tail, (Log{"window show B 3", "settled"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("window show B 3")), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("window hide")), 0);
}

TEST_F(Hub, TheTimersExpiryHidesTheAlertAndTellsTheObservers)
{
    hub.Dispatch(MakeAlert("F", 3), AlertOrigin());
    log.clear();
    hub.Expire();
    // The expiry reports the identity that was up, here 3, before the window is hidden.
    EXPECT_EQ(log, (Log{"expired 3", "window hide", "settled"}));
    EXPECT_EQ(active, NoActiveAlert);
    EXPECT_FALSE(hub.Shown());

    // A timer that fires with nothing shown changes nothing on screen.
    log.clear();
    hub.Expire();
    EXPECT_EQ(log, (Log{"expired -1", "settled"}));
}

TEST_F(Hub, AnAcknowledgementIsToldAndHidesOnlyWhenAcknowledgedAlertsHide)
{
    hub.Dispatch(MakeAlert("S", 9), AlertOrigin{"10.0.0.5:9000", {}});
    log.clear();
    hub.Acknowledge();
    // By default an acknowledgement only tells the observers: no hide, no "settled", and the alert
    // stays active.
    EXPECT_EQ(log, (Log{"acknowledged 9 10.0.0.5:9000"}));
    EXPECT_EQ(active, 9);

    hub.SetAckHides(true);
    log.clear();
    hub.Acknowledge();
    // With the option on, the hide goes through the hub as command H for the acknowledged
    // identity, so observers see a normal change from 9 to -1. The acknowledgement is told first,
    // while the alert is still up, and the splash timer is stopped before the hide is applied.
    EXPECT_EQ(log, (Log{"acknowledged 9 10.0.0.5:9000", "timer stop", "applied H9 9->-1",
                        "window hide", "settled"}));
    EXPECT_EQ(active, NoActiveAlert);
    EXPECT_EQ(RecentOrigins(), (std::vector<std::string>{"10.0.0.5:9000"}))
        << "the hide after an acknowledgement is not listed";

    log.clear();
    // Unlike an expiry with nothing shown, this does not even report "settled".
    hub.Acknowledge();
    EXPECT_TRUE(log.empty()) << "nothing shown: nothing to acknowledge";
}

TEST_F(Hub, ARemovedObserverHearsNothingMore)
{
    hub.RemoveObserver(observer);
    hub.Dispatch(MakeAlert("S", 1), AlertOrigin());
    // The window is not one of the observers, so it still gets its show.
    EXPECT_EQ(log, (Log{"window show txt 1"}));
}

// Message codes as the port helper hands them over.
constexpr int32_t SysExCode(unsigned length)
{
    // The length sits in the low 16 bits below the status F0: 10 bytes give 0x00F0000A.
    return static_cast<int32_t>(0x00F00000u | length);
}
constexpr int32_t ShortCode(unsigned status, unsigned data1, unsigned data2)
{
    // One byte each for status and data: 0x90, 60, 100 gives 0x00903C64.
    return static_cast<int32_t>((status << 16) | (data1 << 8) | data2);
}

TEST_F(Hub, AMidiMessageBecomesAnAlertATriggerOrNothing)
{
    TriggerTable triggers;
    ASSERT_TRUE(triggers.Load({{"Trigger3", "note 1 60 -> show 5 Y Standby"}}).empty());
    hub.SetTriggers(std::move(triggers));

    // The four signature bytes, identity 1, command S, colour r, the text "Hi" and the end byte:
    // ten bytes, as the case's code says.
    const std::vector<unsigned char> alert = {0xF0, 0x7D, 0x50, 0x4C, 0x01,
                                              'S',  'r',  'H',  'i',  0xF7};
    const std::vector<unsigned char> foreign = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x00, 0x00, 0xF7};
    // The cases share one hub and build on each other. Those without effect come first, while
    // nothing is active and the list is empty. In the last one alert 5 keeps the screen, yet the
    // newcomer's origin heads the list: being listed does not depend on being shown.
    struct Case
    {
        const char* what;
        int32_t code;
        const unsigned char* bytes;
        int activeAfter;
        const char* listed;  // the recent list's newest origin, or nullptr
    } cases[] = {
        {"another SysEx", SysExCode(8), foreign.data(), NoActiveAlert, nullptr},
        {"a SysEx without its buffer", SysExCode(10), nullptr, NoActiveAlert, nullptr},
        {"a note with no trigger", ShortCode(0x90, 61, 100), nullptr, NoActiveAlert, nullptr},
        {"the trigger's note", ShortCode(0x90, 60, 100), nullptr, 5, "Desk In (Trigger3)"},
        {"an alert behind it is ignored", SysExCode(10), alert.data(), 5, "Desk In"},
    };
    for (const Case& c : cases)
    {
        hub.DispatchMidiMessage(c.code, c.bytes, "Desk In");
        EXPECT_EQ(active, c.activeAfter) << c.what;
        // An alert set off by a trigger carries the trigger's name in brackets after the port's;
        // one sent as a message carries the port's name alone.
        if (c.listed)
            EXPECT_EQ(RecentOrigins().front(), c.listed) << c.what;
        else
            EXPECT_TRUE(hub.Recent().Entries().empty()) << c.what;
    }
}

TEST_F(Hub, AShowControlMessageToThisDeviceOrAllSetsOffItsTriggersWithItsCue)
{
    TriggerTable triggers;
    ASSERT_TRUE(triggers
                    .Load({{"Trigger2", "msc go -> show 2 G Cue {cue}"},
                           {"Trigger3", "msc all_off -> hide 2"}})
                    .empty());
    hub.SetTriggers(std::move(triggers));
    hub.SetMscDevice(5);

    using Bytes = std::vector<unsigned char>;
    // In a show control message the third byte is the device: 6 here, while the hub listens as 5.
    // The command format and the command follow the 02, then the cue in ASCII.
    const Bytes toOther = {0xF0, 0x7F, 0x06, 0x02, 0x01, 0x01, '1', 0xF7};
    const Bytes toUs = {0xF0, 0x7F, 0x05, 0x02, 0x01, 0x01, '1', '.', '5', 0xF7};
    // Device 7F addresses every device, so the hub must act on it although its own number is 5.
    // The 08 is the command for all off.
    const Bytes allOff = {0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x08, 0xF7};
    const Bytes badCue = {0xF0, 0x7F, 0x7F, 0x02, 0x01, 0x01, 'x', 0xF7};
    const Bytes alert = {0xF0, 0x7D, 0x50, 0x4C, 0x04, 'S', 'R', 'H', 'i', 0xF7};
    // The length in the code is taken from the vector, so code and buffer cannot disagree.
    const auto send = [&](const Bytes& bytes) {
        hub.DispatchMidiMessage(SysExCode(unsigned(bytes.size())), bytes.data(), "Desk In");
    };

    send(toOther);
    EXPECT_EQ(active, NoActiveAlert) << "another device's";
    send(toUs);
    EXPECT_EQ(active, 2);
    ASSERT_TRUE(hub.Shown());
    // The bytes '1', '.', '5' of the message have replaced {cue} in the trigger's text.
    EXPECT_EQ(hub.Shown()->alert.text, "Cue 1.5");
    EXPECT_EQ(RecentOrigins().front(), "Desk In (Trigger2)");
    send(allOff);
    EXPECT_EQ(active, NoActiveAlert) << "the all-call";
    // A malformed one costs nothing; the alert message behind it works.
    send(badCue);
    EXPECT_EQ(active, NoActiveAlert);
    send(alert);
    EXPECT_EQ(active, 4);
}

}  // namespace
