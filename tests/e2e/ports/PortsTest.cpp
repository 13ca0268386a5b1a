// The real program following its input port on the PortMidi test double,
// whose ports the test makes start and end while the program runs (the
// double announces them through the fake libasound beside it). Each change
// is followed by an alert that must be shown; the status lines on stderr
// say what the program made of it.
#include <gtest/gtest.h>

#include <string>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;

const char kListening[] = "Palisar: listening on \"Desk In\"";
const char kGone[] = "Palisar: \"Desk In\" is gone; waiting for it";
const char kMissing[] = "Palisar: \"Desk In\" is not there; waiting for it";

Launch WithDevices(const std::string& devices)
{
    Launch launch("MidiInPort=Desk In\nWindowWidth=400\nWindowHeight=150\nSplashDuration=16\n");
    launch.devices = devices;
    return launch;
}

class Ports : public ::testing::Test
{
protected:
    // Shows an alert and hides it again: the port is really being read.
    void AlertRoundTrip(Palisar& app, unsigned char id)
    {
        app.Send(Alert(id, 'S', 'G', "Port check"));
        ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
        app.Send(Alert(id, 'H', 'G'));
        ASSERT_TRUE(app.WaitForAlertHidden()) << app.Log();
    }
};

TEST_F(Ports, APortThatAppearsAfterStartIsListenedTo)
{
    Palisar app(WithDevices(""));
    ASSERT_TRUE(app.WaitForLog(kMissing)) << app.Log();
    app.Control("plug in:Desk In");
    ASSERT_TRUE(app.WaitForLog(kListening)) << app.Log();
    AlertRoundTrip(app, 1);
}

// A port name that is off by a letter is plain to see beside the names
// that are there: inputs only, in device order, at most ten of them.
TEST_F(Ports, TheLineSayingAPortIsNotThereNamesTheInputPortsThatAre)
{
    std::string twelve;
    for (int n = 1; n <= 12; ++n)
        twelve += "in:In " + std::to_string(n) + ";";
    const struct
    {
        std::string devices;
        std::string line;
    } cases[] = {
        {"in:Desk in;out:Desk In;in:Lights In",
         std::string(kMissing) + " (input ports: \"Desk in\", \"Lights In\")\n"},
        {twelve, std::string(kMissing) +
                     " (input ports: \"In 1\", \"In 2\", \"In 3\", \"In 4\", \"In 5\", \"In "
                     "6\", \"In 7\", \"In 8\", \"In 9\", \"In 10\" and 2 more)\n"},
        {"out:Desk In", std::string(kMissing) + " (there are no MIDI input ports)\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.devices);
        Palisar app(WithDevices(c.devices));
        EXPECT_TRUE(app.WaitForLog(c.line)) << app.Log();
        EXPECT_EQ(app.ExitFromTray(), 0);
    }
}

TEST_F(Ports, AnAlertOnScreenStaysWhileThePortGoesAndComesBack)
{
    Palisar app(WithDevices("in:Desk In"));
    ASSERT_TRUE(app.WaitForLog(kListening)) << app.Log();
    app.Send(Alert(2, 'S', 'R', "Stays up"));
    ASSERT_TRUE(app.WaitForAlertShown());

    app.Control("unplug Desk In");
    ASSERT_TRUE(app.WaitForLog(kGone)) << app.Log();
    EXPECT_TRUE(app.AlertWindow().has_value()) << "a port change hid the alert:\n" << app.Log();

    app.Control("plug in:Desk In");
    ASSERT_TRUE(app.WaitForLogCount(kListening, 2)) << app.Log();
    EXPECT_TRUE(app.AlertWindow().has_value());
    app.Send(Alert(2, 'H', 'R'));
    EXPECT_TRUE(app.WaitForAlertHidden()) << "the port that came back is read";
}

TEST_F(Ports, AnotherPortComingAndGoingLeavesTheOpenOneAlone)
{
    Palisar app(WithDevices("in:Desk In"));
    ASSERT_TRUE(app.WaitForLog(kListening)) << app.Log();
    app.Control("plug in:Lights In");
    app.Control("unplug Lights In");
    app.Control("plug out:Desk In");
    // The alert after the changes is read on the port opened at start.
    AlertRoundTrip(app, 3);
    EXPECT_EQ(app.CountLog("Opening MIDI Input Port"), 1u) << app.Log();
    EXPECT_EQ(app.CountLog("is gone"), 0u);
}

// Two ports of one name: the lowest is opened. When it goes, the program
// must notice although a port of that name is still there, and open that.
TEST_F(Ports, WhenTheLowestOfTwoPortsOfTheNameGoesTheOtherIsOpened)
{
    Palisar app(WithDevices("in:Desk In;in:Desk In"));
    ASSERT_TRUE(app.WaitForLog(kListening)) << app.Log();
    app.Control("unplug Desk In");
    ASSERT_TRUE(app.WaitForLog(kGone)) << app.Log();
    ASSERT_TRUE(app.WaitForLogCount(kListening, 2)) << app.Log();
    AlertRoundTrip(app, 4);
}

TEST_F(Ports, NoPortNameSaysSoAndExitsCleanly)
{
    Launch launch("WindowWidth=400\n");
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForLog("Palisar: no MIDI input port set")) << app.Log();
    app.Control("plug in:Desk In");
    EXPECT_EQ(app.ExitFromTray(), 0);
}

}  // namespace
