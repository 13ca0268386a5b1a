// The alert state machine: which command shows, hides or times an alert.
#include "alert/AlertDispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Records every call and models the one-shot splash timer, so a test can
// make it fire.
class RecordingOutput : public AlertOutput
{
public:
    // Options are added only when set, in a fixed order, so a plain alert reads "show(txt,4)" and
    // one with everything "show(txt,4,#102030,blink 0,on 2)". The expected strings in the tests
    // depend on this exact form.
    void Show(const AlertLook& look) override
    {
        std::string call =
            "show(" + look.text.ToStdString() + "," + std::to_string(look.colourIndex);
        if (look.options.fill)
            call += "," + RgbColourText(*look.options.fill);
        if (look.options.blinks)
            call += ",blink " + std::to_string(*look.options.blinks);
        if (look.options.display.kind == DisplayChoice::Kind::All)
            call += ",on all";
        else if (look.options.display.kind == DisplayChoice::Kind::One)
            call += ",on " + std::to_string(look.options.display.number);
        calls.push_back(call + ")");
    }
    void Hide() override { calls.push_back("hide"); }
    void StartSplashTimer(int milliseconds) override
    {
        calls.push_back("start(" + std::to_string(milliseconds) + ")");
        timerRunning = true;
    }
    // Recorded even when no timer runs: the table rows that start with an alert already up expect
    // a "stop" without any "start" before it.
    void StopSplashTimer() override
    {
        calls.push_back("stop");
        timerRunning = false;
    }

    // What the frame's OnTimer does when the one-shot timer runs out.
    void FireTimer(int& activeAlertId)
    {
        // A failed assertion leaves only this function; the calling test goes on.
        ASSERT_TRUE(timerRunning) << "no timer is running";
        // A one-shot timer is finished by the time its handler runs, so it is cleared first and no
        // "stop" is recorded for it.
        timerRunning = false;
        ExpireSplash(activeAlertId, *this);
    }

    std::vector<std::string> calls;
    bool timerRunning = false;
};

using Calls = std::vector<std::string>;

// The colour letter plays no part in the expected calls: ApplyAlert gets the colour index as an
// argument of its own, and that is what Show records.
Alert MakeAlert(const char* command, unsigned identity, const char* text = "txt")
{
    Alert alert;
    alert.identity = identity;
    alert.command = command;
    alert.colour = "R";
    alert.text = text;
    return alert;
}

const int ColourIndex = 4;
// In seconds, while the timer takes milliseconds: 5 is expected as "start(5000)".
const int SplashSeconds = 5;

// One row of the state table: the alert shown before, one command, the exact calls in order, and
// the alert shown after. -1 stands for no alert.
struct DispatchCase
{
    const char* why;
    int activeBefore;
    const char* command;
    unsigned identity;
    Calls calls;
    int activeAfter;
};

// Identity 0 has rows of its own because it is a valid alert: code that took 0 for "none" would
// pass the rows with 7 and fail these. Where an alert is hidden, "hide" must come before "stop",
// since the whole list of calls is compared.
const DispatchCase dispatchCases[] = {
    {"none: S shows", -1, "S", 7, {"show(txt,4)"}, 7},
    {"none: T shows", -1, "T", 7, {"show(txt,4)"}, 7},
    {"none: F shows and starts the timer", -1, "F", 7, {"show(txt,4)", "start(5000)"}, 7},
    {"none: H does nothing", -1, "H", 7, {}, -1},
    {"none: an unknown letter does nothing", -1, "Q", 7, {}, -1},
    {"none: identity 0 is shown as 0, not as none", -1, "S", 0, {"show(txt,4)"}, 0},
    {"showing a: H for a hides and stops the timer", 7, "H", 7, {"hide", "stop"}, -1},
    {"showing a: T for a hides and stops the timer", 7, "T", 7, {"hide", "stop"}, -1},
    {"showing a: S for a is ignored", 7, "S", 7, {}, 7},
    {"showing a: F for a is ignored and the timer untouched", 7, "F", 7, {}, 7},
    {"showing a: Q for a is ignored", 7, "Q", 7, {}, 7},
    {"showing a: S for b is ignored", 7, "S", 8, {}, 7},
    {"showing a: H for b is ignored", 7, "H", 8, {}, 7},
    {"showing a: T for b is ignored", 7, "T", 8, {}, 7},
    {"showing a: F for b is ignored", 7, "F", 8, {}, 7},
    {"showing 0: H for 0 hides", 0, "H", 0, {"hide", "stop"}, -1},
    {"showing 0: T for 255 is ignored", 0, "T", 255, {}, 0},
    {"lower-case letters are upper-cased by the parser, not here", -1, "s", 7, {}, -1},
};

TEST(AlertDispatch, FollowsTheStateTableRowByRow)
{
    for (const DispatchCase& c : dispatchCases)
    {
        SCOPED_TRACE(c.why);
        // A new recorder and a new active value for each row, so that no row depends on the ones
        // before it.
        RecordingOutput out;
        int active = c.activeBefore;

        // The active identity is passed by reference and updated in place; both it and the calls
        // are checked below.
        ApplyAlert(MakeAlert(c.command, c.identity), ColourIndex, SplashSeconds, active, out);

        EXPECT_EQ(c.calls, out.calls);
        EXPECT_EQ(c.activeAfter, active);
    }
}

TEST(AlertDispatch, TimerExpiryHidesTheShownAlertAndOnlyThen)
{
    RecordingOutput out;
    int active = -1;
    // Expiry with nothing shown must stay silent: no hide reaches the window and the state remains
    // -1.
    ExpireSplash(active, out);
    EXPECT_EQ(Calls{}, out.calls);
    EXPECT_EQ(-1, active);

    // Identity 0 again, to show that expiry tells it from -1. Only "hide" is expected, as there is
    // no timer left to stop.
    active = 0;
    ExpireSplash(active, out);
    EXPECT_EQ(Calls{"hide"}, out.calls);
    EXPECT_EQ(-1, active);
}

TEST(AlertDispatch, SecondShowIsIgnoredAndHideForAnotherIdentityLeavesAlertShown)
{
    RecordingOutput out;
    int active = -1;
    ApplyAlert(MakeAlert("S", 1, "one"), 1, SplashSeconds, active, out);
    // The second show is dropped, not queued: "two" does not appear in the calls even after alert
    // 1 has been hidden.
    ApplyAlert(MakeAlert("S", 2, "two"), 2, SplashSeconds, active, out);
    // Identity 2 was never shown, so this hide leaves alert 1 up.
    ApplyAlert(MakeAlert("H", 2), ColourIndex, SplashSeconds, active, out);
    EXPECT_EQ(1, active);
    ApplyAlert(MakeAlert("H", 1), ColourIndex, SplashSeconds, active, out);

    EXPECT_EQ((Calls{"show(one,1)", "hide", "stop"}), out.calls);
    EXPECT_EQ(-1, active);
}

TEST(AlertDispatch, ToggleTwiceShowsThenHides)
{
    RecordingOutput out;
    int active = -1;
    ApplyAlert(MakeAlert("T", 4), ColourIndex, SplashSeconds, active, out);
    EXPECT_EQ(4, active);
    // The same command takes the other branch, because the first call left 4 as the active
    // identity.
    ApplyAlert(MakeAlert("T", 4), ColourIndex, SplashSeconds, active, out);

    EXPECT_EQ((Calls{"show(txt,4)", "hide", "stop"}), out.calls);
    EXPECT_EQ(-1, active);
}

TEST(AlertDispatch, TimedShowIsHiddenByTheTimerAndAnyAlertCanShowAfter)
{
    RecordingOutput out;
    int active = -1;
    // 15 and not SplashSeconds, so that "start(15000)" can only come from the argument passed in.
    ApplyAlert(MakeAlert("F", 3), ColourIndex, 15, active, out);
    out.FireTimer(active);
    EXPECT_EQ(-1, active);
    // Another identity than before: with the state back at -1, the expired alert does not block
    // the next one.
    ApplyAlert(MakeAlert("S", 9), ColourIndex, 15, active, out);

    EXPECT_EQ((Calls{"show(txt,4)", "start(15000)", "hide", "show(txt,4)"}), out.calls);
    EXPECT_EQ(9, active);
}

// A timer started by "F" belongs to that alert. Once "H" has hidden it, the
// timer must not hide the next alert, which nothing asked to hide.
TEST(AlertDispatch, TimerOfAHiddenTimedAlertDoesNotHideTheNextAlert)
{
    // Both commands that can hide a shown alert have to stop its timer.
    for (const char* hide : {"H", "T"})
    {
        SCOPED_TRACE(hide);
        RecordingOutput out;
        int active = -1;
        ApplyAlert(MakeAlert("F", 3), ColourIndex, SplashSeconds, active, out);
        ApplyAlert(MakeAlert(hide, 3), ColourIndex, SplashSeconds, active, out);
        ApplyAlert(MakeAlert("S", 7), ColourIndex, SplashSeconds, active, out);

        // The "stop" cleared the flag, and the plain show that followed did not set it again, so
        // nothing is left that could hide alert 7.
        EXPECT_FALSE(out.timerRunning);
        EXPECT_EQ(7, active);
        EXPECT_EQ((Calls{"show(txt,4)", "start(5000)", "hide", "stop", "show(txt,4)"}), out.calls);
    }
}

// "F" while a timed alert is shown must not restart its timer: the first
// alert still goes when its own time is up.
TEST(AlertDispatch, TimedShowWhileShownLeavesTheRunningTimerAlone)
{
    RecordingOutput out;
    int active = -1;
    ApplyAlert(MakeAlert("F", 3), ColourIndex, SplashSeconds, active, out);
    ApplyAlert(MakeAlert("F", 5), ColourIndex, SplashSeconds, active, out);
    EXPECT_TRUE(out.timerRunning);
    // This is still the timer of alert 3. The single "start(5000)" below shows that the second "F"
    // neither started another nor changed this one.
    out.FireTimer(active);

    EXPECT_EQ((Calls{"show(txt,4)", "start(5000)", "hide"}), out.calls);
    EXPECT_EQ(-1, active);
}

// Options come with triggers and OSC. A time of its own makes any show a
// timed one, for that time and not SplashDuration's; the rest of the
// options reach the window with the show and change nothing in the table.
TEST(AlertDispatch, AnAlertsOwnTimeAndLookGoWithItsShow)
{
    // Every case uses identity 7, so an activeBefore of 7 means that the command is for the alert
    // already up, and -1 that none is.
    struct Case
    {
        const char* why;
        int activeBefore;
        const char* command;
        AlertOptions options;
        Calls calls;
    };
    AlertOptions timed;
    // Already in milliseconds, so it is expected unchanged as "start(1500)"; the default of 5
    // seconds would give 5000 and cannot be confused with it.
    timed.milliseconds = 1500;
    AlertOptions looks;
    // Three different bytes, so that swapped channels would show: the expected text is "#102030".
    looks.fill = RgbColour{0x10, 0x20, 0x30};
    looks.blinks = 0;  // zero, not unset: it overrides a Blink setting
    looks.display = DisplayChoice{DisplayChoice::Kind::One, 2};
    // Has no time of its own, so "F" with these options falls back to the 5000 ms of
    // SplashSeconds.
    AlertOptions everywhere;
    everywhere.display.kind = DisplayChoice::Kind::All;
    const Case cases[] = {
        {"S with a time is a timed show", -1, "S", timed, {"show(txt,4)", "start(1500)"}},
        {"T with a time too", -1, "T", timed, {"show(txt,4)", "start(1500)"}},
        {"F takes its own time, not SplashDuration's",
         -1,
         "F",
         timed,
         {"show(txt,4)", "start(1500)"}},
        {"a toggle that hides stops the timer as ever", 7, "T", timed, {"hide", "stop"}},
        {"a hide with a time is a hide", 7, "H", timed, {"hide", "stop"}},
        {"a show while shown is ignored, time and all", 7, "S", timed, {}},
        {"fill, blinks and display go to the window",
         -1,
         "S",
         looks,
         {"show(txt,4,#102030,blink 0,on 2)"}},
        {"every display", -1, "F", everywhere, {"show(txt,4,on all)", "start(5000)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        RecordingOutput out;
        int active = c.activeBefore;
        Alert alert = MakeAlert(c.command, 7);
        // The options are set after MakeAlert, which leaves them at their defaults.
        alert.options = c.options;
        ApplyAlert(alert, ColourIndex, SplashSeconds, active, out);
        // Only the calls are compared here; the identity left active is the business of the state
        // table test above.
        EXPECT_EQ(c.calls, out.calls);
    }
}

}  // namespace
