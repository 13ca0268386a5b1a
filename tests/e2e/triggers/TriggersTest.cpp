// Triggers with the real program: notes, controller moves and program
// changes written to the input port of the test double raise and clear
// the alerts the settings file names.
#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using e2e::Launch;
using e2e::Palisar;
using Bytes = std::vector<unsigned char>;

// A timed alert stays up one second on an idle machine, longer where every
// wait is stretched, so that a slow test still sees it before it goes.
std::string Settings()
{
    return "MidiInPort=Palisar Test In\n"
           "SplashDuration=" +
           std::to_string(1 + testsupport::TimeScale()) +
           "\n"
           "Trigger10=note 1 62 -> hide 1\n"  // a hide needs no colour
           "Trigger1=note 1 60 -> show 1 red Stand by\n"
           "Trigger3=cc 1 64 -> toggle 2 G\n"
           "Trigger4=program 16 5 -> flash 3 blue Go\n"
           "Trigger5=note 1 60 -> show 1 purple\n"
           "Trigger 6=note 1 61 -> show 6 red\n"  // line 8: a key it is not
           // Two shows on one controller: the lower number acts first and wins,
           // wherever it stands in the file.
           "Trigger21=cc 2 1 -> show 5 B\n"
           "Trigger20=cc 2 1 -> show 4 Y\n"
           "Trigger22=cc 2 2 -> hide 4 Y\n";
}

class TriggerRoad : public ::testing::Test
{
protected:
    TriggerRoad() : app(Launch(Settings())) {}

    void SetUp() override { ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log(); }

    // Sends one short message and waits until the program has read it.
    void SendShort(const Bytes& bytes, const std::string& codeHex)
    {
        const std::string line = "Midi Message received: " + codeHex;
        const size_t seen = app.CountLog(line);
        app.Send(bytes);
        ASSERT_TRUE(app.WaitForLogCount(line, seen + 1)) << app.Log();
    }

    testsupport::Rgb BackgroundNow()
    {
        auto w = app.AlertWindow();
        return w ? app.Background(*w) : testsupport::Rgb{};
    }

    Palisar app;
};

TEST_F(TriggerRoad, ABadTriggerLineIsNamedOnStderrAndTheOthersStillWork)
{
    EXPECT_TRUE(app.WaitForLog("Palisar: Trigger5 skipped: unknown colour \"purple\""))
        << app.Log();
    EXPECT_TRUE(
        app.WaitForLog("Palisar: settings line 8, \"Trigger 6=note 1 61 -> show 6 red\", "
                       "sets nothing; did you mean \"Trigger6=note 1 61 -> show 6 red\"?\n"))
        << app.Log();
    SendShort({0x90, 60, 100}, "903c64");
    EXPECT_TRUE(app.WaitForAlertShown());
}

TEST_F(TriggerRoad, ANoteOnShowsTheAlertAndAnotherNoteHidesItThroughRunningStatus)
{
    SendShort({0x90, 60, 100}, "903c64");
    ASSERT_TRUE(app.WaitForAlertShown());
    EXPECT_TRUE(testsupport::WaitFor("red", [&] { return BackgroundNow() == e2e::ColourOf('R'); }));

    // Running status: the driver hands these over as 90 3C 00 and 90 3E 64.
    // The first is a note-off and leaves the alert up.
    SendShort({60, 0}, "903c00");
    EXPECT_TRUE(app.AlertWindow().has_value());
    SendShort({62, 100}, "903e64");
    EXPECT_TRUE(app.WaitForAlertHidden());
}

TEST_F(TriggerRoad, AControllerAtFullValueTogglesAndItsReleaseDoesNothing)
{
    SendShort({0xB0, 64, 127}, "b0407f");
    ASSERT_TRUE(app.WaitForAlertShown());
    EXPECT_TRUE(
        testsupport::WaitFor("green", [&] { return BackgroundNow() == e2e::ColourOf('G'); }));
    SendShort({0xB0, 64, 0}, "b04000");
    EXPECT_TRUE(app.AlertWindow().has_value());
    SendShort({0xB0, 64, 127}, "b0407f");
    EXPECT_TRUE(app.WaitForAlertHidden());
}

TEST_F(TriggerRoad, AProgramChangeFlashesTheAlertUntilTheSplashTimerHidesIt)
{
    SendShort({0xCF, 5}, "cf0500");
    ASSERT_TRUE(app.WaitForAlertShown());
    EXPECT_TRUE(
        testsupport::WaitFor("blue", [&] { return BackgroundNow() == e2e::ColourOf('B'); }));
    EXPECT_TRUE(app.WaitForAlertHidden());
}

TEST_F(TriggerRoad, TwoTriggersOnOneMessageActInNumberOrder)
{
    SendShort({0xB1, 1, 127}, "b1017f");
    ASSERT_TRUE(app.WaitForAlertShown());
    EXPECT_TRUE(
        testsupport::WaitFor("yellow", [&] { return BackgroundNow() == e2e::ColourOf('Y'); }));
    const std::string log = app.Log();
    EXPECT_LT(log.find("Trigger20 matched"), log.find("Trigger21 matched"));
    // Alert 4 is the one on screen: its hide takes it down.
    SendShort({0xB1, 2, 127}, "b1027f");
    EXPECT_TRUE(app.WaitForAlertHidden());
}

// A show and a hide handled back to back, before the X server has answered
// the show, must leave the alert window able to show again.
TEST(TriggerShowHide, AShowAndAHideOnOneMessageLeaveTheWindowUsable)
{
    Palisar app(Launch("MidiInPort=Palisar Test In\n"
                       "Trigger1=cc 1 1 -> show 4 Y\n"
                       "Trigger2=cc 1 1 -> hide 4 Y\n"
                       "Trigger3=note 1 60 -> show 1 R\n"));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
    app.Send({0xB0, 1, 127});
    ASSERT_TRUE(app.WaitForLog("Trigger2 matched")) << app.Log();
    EXPECT_TRUE(app.WaitForAlertHidden());
    app.Send({0x90, 60, 100});
    ASSERT_TRUE(app.WaitForLog("Trigger3 matched")) << app.Log();
    EXPECT_TRUE(app.WaitForAlertShown()) << app.Log();
}

}  // namespace
