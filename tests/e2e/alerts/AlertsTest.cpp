// The whole road of an alert with the real program: bytes written to the
// MIDI input port, the alert window seen on the X server.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;
using testsupport::Rgb;
using Bytes = std::vector<unsigned char>;

const Rgb kRed = e2e::ColourOf('R');
const Rgb kGreen = e2e::ColourOf('G');
const Rgb kBlue = e2e::ColourOf('B');
const Rgb kGrey = e2e::ColourOf('E');

// A file value of N + 1 keeps a timed alert up N seconds: one second on an
// idle machine, longer where every wait is stretched, so that a slow test
// still sees the alert before its timer takes it down.
std::string Settings()
{
    return "MidiInPort=Palisar Test In\n"
           "WindowWidth=640\n"
           "WindowHeight=200\n"
           "TextSize=24\n"
           "SplashDuration=" +
           std::to_string(1 + testsupport::TimeScale()) + "\n";
}

// One running program per test, with helpers that say when a message has
// been handled: each alert the program recognises logs this line.
class AlertRoad : public ::testing::Test
{
protected:
    AlertRoad() : app(Launch(Settings())) {}

    // Listening, and woken the way this run means to test (see WakeLine).
    void SetUp() override { ASSERT_TRUE(app.WaitForLog(e2e::WakeLine())) << app.Log(); }

    // Sends an alert and waits until the program has recognised it.
    void SendAlert(const Bytes& bytes)
    {
        const size_t seen = app.CountLog("Signature recognized");
        app.Send(bytes);
        ASSERT_TRUE(app.WaitForLogCount("Signature recognized", seen + 1)) << app.Log();
    }

    Rgb BackgroundOf(const testsupport::XWin& w) { return app.Background(w); }

    Palisar app;
};

TEST_F(AlertRoad, ShowInRedIsCentredAtTheConfiguredSizeAndHideRemovesIt)
{
    SendAlert(Alert(1, 'S', 'R'));
    ASSERT_TRUE(app.WaitForAlertShown());
    auto w = app.AlertWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->width, 640);
    EXPECT_EQ(w->height, 200);
    EXPECT_EQ(w->x, (app.x().ScreenWidth() - 640) / 2);
    EXPECT_EQ(w->y, (app.x().ScreenHeight() - 200) / 2);
    EXPECT_TRUE(testsupport::WaitFor("centre painted red", [&] {
        return app.x().PixelAt(w->x + w->width / 2, w->y + w->height / 2) == kRed;
    }));

    SendAlert(Alert(1, 'H', 'R'));
    EXPECT_TRUE(app.WaitForAlertHidden());
}

TEST_F(AlertRoad, ToggleTwiceShowsThenHides)
{
    SendAlert(Alert(4, 'T', 'B', "Standby"));
    ASSERT_TRUE(app.WaitForAlertShown());
    SendAlert(Alert(4, 'T', 'B', "Standby"));
    EXPECT_TRUE(app.WaitForAlertHidden());
}

TEST_F(AlertRoad, TimedShowHidesItselfAndTheNextShowWorks)
{
    SendAlert(Alert(3, 'F', 'G', "Go"));
    ASSERT_TRUE(app.WaitForAlertShown());
    EXPECT_TRUE(app.WaitForAlertHidden()) << "the splash timer hides a timed alert";
    SendAlert(Alert(9, 'S', 'B'));
    EXPECT_TRUE(app.WaitForAlertShown());
}

TEST_F(AlertRoad, AStaleSplashTimerDoesNotHideALaterAlert)
{
    SendAlert(Alert(3, 'F', 'G'));
    ASSERT_TRUE(app.WaitForAlertShown());
    SendAlert(Alert(3, 'H', 'G'));
    ASSERT_TRUE(app.WaitForAlertHidden());
    SendAlert(Alert(7, 'S', 'B'));
    ASSERT_TRUE(app.WaitForAlertShown());
    // Well past the timer that "F" started (2.5 times as long, stretched
    // alike): alert 7 stays up.
    EXPECT_TRUE(testsupport::HoldsFor([&] { return app.AlertWindow().has_value(); }, 2500ms));
}

TEST_F(AlertRoad, ShowForAnotherIdentityWhileOneIsUpChangesNothing)
{
    SendAlert(Alert(1, 'S', 'R'));
    ASSERT_TRUE(app.WaitForAlertShown());
    auto w = app.AlertWindow();
    ASSERT_TRUE(testsupport::WaitFor("red", [&] { return BackgroundOf(*w) == kRed; }));

    SendAlert(Alert(2, 'S', 'B'));
    SendAlert(Alert(2, 'H', 'B'));
    SendAlert(Alert(2, 'T', 'B'));
    auto after = app.AlertWindow();
    ASSERT_TRUE(after);
    EXPECT_EQ(BackgroundOf(*after), kRed);

    SendAlert(Alert(1, 'H', 'R'));
    EXPECT_TRUE(app.WaitForAlertHidden());
}

TEST_F(AlertRoad, ForeignAndOversizeMessagesChangeNothing)
{
    Bytes oversize = Alert(5, 'S', 'R', std::string(493, 'x'));  // 501 bytes
    ASSERT_EQ(oversize.size(), 501u);
    Bytes fits = Alert(5, 'S', 'R', std::string(492, 'x'));  // 500 bytes
    const Bytes noteOn{0x90, 0x3C, 0x64};
    const Bytes foreign{0xF0, 0x7E, 0x50, 0x4C, 0x01, 'S', 'R', 0xF7};
    const Bytes otherSignature{0xF0, 0x7D, 0x50, 0x4B, 0x01, 'S', 'R', 0xF7};

    app.Send(noteOn);
    app.Send(foreign);
    app.Send(otherSignature);
    app.Send(oversize);
    ASSERT_TRUE(app.WaitForLog("SysexMessage Length: 501 - Buffer is 500")) << app.Log();
    EXPECT_EQ(app.CountLog("Signature recognized"), 0u);
    EXPECT_FALSE(app.AlertWindow());

    // The port still works: a 500-byte alert is the largest that is taken.
    SendAlert(fits);
    EXPECT_TRUE(app.WaitForAlertShown());
}

TEST_F(AlertRoad, AnAlertArrivingInPiecesWithAClockBetweenStillShows)
{
    const Bytes whole = Alert(6, 'S', 'G', "Pieces");
    const Bytes first(whole.begin(), whole.begin() + 6);
    const Bytes rest(whole.begin() + 6, whole.end());

    app.Send(first);
    ASSERT_TRUE(app.WaitInputDrained());
    app.Send({0xF8});
    ASSERT_TRUE(app.WaitInputDrained());
    SendAlert(rest);
    ASSERT_TRUE(app.WaitForAlertShown());
    auto w = app.AlertWindow();
    EXPECT_TRUE(testsupport::WaitFor("green", [&] { return BackgroundOf(*w) == kGreen; }));
}

// Ordinary traffic on the same port, far more than one message per 20 ms
// poll: every pending message is worked off at once, so the alert behind
// it does not wait (one message per poll would take a minute for these).
Bytes Notes(int count)
{
    Bytes bytes;
    for (int i = 0; i < count; ++i)
    {
        const unsigned char key = static_cast<unsigned char>(0x30 + i % 24);
        bytes.insert(bytes.end(), {0x90, key, 0x64});
    }
    return bytes;
}

TEST_F(AlertRoad, AnAlertBehindThousandsOfNotesIsShownWithoutWaitingForThem)
{
    app.Send(Notes(3000));
    SendAlert(Alert(1, 'S', 'R', "After the notes"));
    ASSERT_TRUE(app.WaitForAlertShown());
    // Every note was read, none lost on the way.
    size_t notes = 0;
    for (int key = 0x30; key < 0x30 + 24; ++key)
    {
        char line[64];
        std::snprintf(line, sizeof line, "Midi Message received: 90%02x64", key);
        notes += app.CountLog(line);
    }
    EXPECT_EQ(notes, 3000u);
}

TEST_F(AlertRoad, ExitWithThousandsOfNotesPendingEndsWithCodeZero)
{
    app.Send(Notes(3000));
    auto code = app.ExitFromTray();
    ASSERT_TRUE(code) << app.Log();
    EXPECT_EQ(*code, 0);
}

// Alerts for another identity streamed as a cable brings them: one byte
// after another, 16 every 5 ms, so a piece often holds the end of one alert
// and the start of the next; and once, just after a timed alert, the sender
// stalls for two seconds half-way through one. The handler must not wait
// for the rest of an alert, nor may events pile up ahead of the timer: the
// timed alert ends on time.
TEST_F(AlertRoad, ATimedShowEndsOnTimeWhileAlertsStreamIn)
{
    constexpr int kAlerts = 3000;
    constexpr int kTimedAt = 40;
    constexpr int kStalledAt = kTimedAt + 2;
    // A cable's pace for a program at its normal speed: where everything
    // runs slower (a sanitizer, a loaded machine) the cable slows as much,
    // or the input buffer, not the handler, is what the test would try.
    const auto pace = 5ms * testsupport::TimeScale();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread cable([&] {
        Bytes line;
        size_t queued = 0;  // bytes put on the line so far
        size_t stallAt = 0;
        int next = 0;
        while (!stop && (next < kAlerts || !line.empty()))
        {
            while (line.size() < 16 && next < kAlerts)
            {
                const Bytes alert =
                    next == kTimedAt
                        ? Alert(1, 'F', 'R', "Timed")
                        : Alert(99, 'H', 'G', std::string(size_t(60 + next % 140), 'x'));
                if (next == kStalledAt)
                    stallAt = queued + line.size() + alert.size() / 2;
                line.insert(line.end(), alert.begin(), alert.end());
                sent = ++next;
            }
            size_t piece = std::min<size_t>(16, line.size());
            if (queued < stallAt && queued + piece > stallAt)
                piece = stallAt - queued;
            app.Send(Bytes(line.begin(), line.begin() + long(piece)));
            line.erase(line.begin(), line.begin() + long(piece));
            queued += piece;
            if (queued == stallAt)
            {
                for (int i = 0; i < 400 && !stop; ++i)
                    std::this_thread::sleep_for(5ms);
            }
            std::this_thread::sleep_for(pace);
        }
    });
    struct JoinOnExit
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~JoinOnExit()
        {
            stop = true;
            thread.join();
        }
    } join{stop, cable};

    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(testsupport::WaitFor(
        "the timed alert gone within 1.5 s", [&] { return !app.AlertWindow(); }, 1500ms));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    std::printf("timed show of 1 s while alerts streamed: gone %.2f s after it was seen, "
                "%d alerts sent by then\n",
                seconds, sent.load());
    // The stalled alert's rest joins it, and the stream goes on whole.
    EXPECT_TRUE(app.WaitForLogCount("Signature recognized", kStalledAt + 20)) << app.Log();
    EXPECT_EQ(app.CountLog("Palisar: MIDI input was lost"), 0u) << app.Log();
}

TEST_F(AlertRoad, UnknownColourShowsGreyAndLowerCaseLettersWork)
{
    SendAlert(Alert(8, 's', 'x'));
    ASSERT_TRUE(app.WaitForAlertShown());
    auto w = app.AlertWindow();
    EXPECT_TRUE(testsupport::WaitFor("grey", [&] { return BackgroundOf(*w) == kGrey; }));
    SendAlert(Alert(8, 'h', 'x'));
    EXPECT_TRUE(app.WaitForAlertHidden());
}

TEST_F(AlertRoad, TrayExitWhileAnAlertIsShownEndsWithCodeZero)
{
    SendAlert(Alert(1, 'S', 'R', "Exit with me"));
    ASSERT_TRUE(app.WaitForAlertShown());
    auto code = app.ExitFromTray();
    ASSERT_TRUE(code) << app.Log();
    EXPECT_EQ(*code, 0);
    EXPECT_FALSE(app.AlertWindow());
}

// palisar-send on one side of the double, the program on the other: the
// sender's output port writes into the program's input FIFO, a loop-back
// port as a script would use it.
TEST_F(AlertRoad, TheSenderCommandShowsAndHidesAnAlert)
{
    auto send = [&](std::vector<std::string> args) {
        testsupport::Process::Options options;
        options.args = std::move(args);
        options.env["LD_LIBRARY_PATH"] = std::getenv("PALISAR_FAKE_MIDI_DIR");
        options.env["PALISAR_FAKE_MIDI_DEVICES"] = "out:Desk Out";
        options.env["PALISAR_FAKE_MIDI_OUTPUT"] = app.InputPath();
        testsupport::Process sender(std::getenv("PALISAR_SEND_EXE"), options);
        return sender.wait(10s);
    };
    EXPECT_EQ(send({"--port", "Desk Out", "show", "12", "blue", "Hello from the desk"}), 0);
    ASSERT_TRUE(app.WaitForAlertShown());
    auto w = app.AlertWindow();
    EXPECT_TRUE(testsupport::WaitFor("blue", [&] { return BackgroundOf(*w) == kBlue; }));

    // a part of the name, in another case, picks the one port that holds it
    EXPECT_EQ(send({"--port", "desk", "hide", "12", "B"}), 0);
    EXPECT_TRUE(app.WaitForAlertHidden());
}

}  // namespace

namespace
{

// However small the configured window, the alert has that size and is
// centred for it: no minimum of the toolkit's layout enlarges it (which
// also left it off centre, placed for the size asked for).
TEST(AlertWindowSize, EverySizeFromOneByOneUpIsShownAsConfiguredAndCentred)
{
    const struct
    {
        int width, height;
    } sizes[] = {{200, 60}, {150, 40}, {100, 100}, {50, 20}, {1, 1}};
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Palisar app(Launch("MidiInPort=Palisar Test In\nWindowWidth=" + std::to_string(size.width) +
                           "\nWindowHeight=" + std::to_string(size.height) + "\n"));
        ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
        app.Send(Alert(1, 'S', 'B'));
        ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
        const auto w = app.AlertWindow();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->width, size.width) << app.Log();
        EXPECT_EQ(w->height, size.height);
        EXPECT_EQ(w->x, (app.x().ScreenWidth() - size.width) / 2);
        EXPECT_EQ(w->y, (app.x().ScreenHeight() - size.height) / 2);
        EXPECT_TRUE(testsupport::WaitFor("blue to the middle", [&] {
            return app.x().PixelAt(w->x + w->width / 2, w->y + w->height / 2) == kBlue;
        }));
    }
}

}  // namespace
