// The program on a real ALSA sequencer through the system's PortMidi, sent
// to by real programs (amidi, aconnect, palisar-send). Runs inside the
// virtual machine that vm.sh starts, which has the sequencer's "Midi
// Through Port-0" and the virtual raw-MIDI ports "VirMIDI 0-0".."0-3"
// (raw devices hw:0,0..hw:0,3), under Xvfb with a tray host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

std::string Settings(const std::string& port)
{
    return "MidiInPort=" + port + "\nWindowWidth=640\nWindowHeight=200\nTextSize=24\n";
}

std::string Hex(const Bytes& bytes)
{
    std::string text;
    char byte[4];
    for (unsigned char b : bytes)
    {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    return text;
}

int Command(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    int code = -1;
    const std::string out = testsupport::RunCapture(argv, &code);
    if (output)
        *output = out;
    return code;
}

// Writes raw bytes to a virtual raw-MIDI device; the sequencer turns them
// into events on the matching "VirMIDI 0-N" port.
void Amidi(int device, const Bytes& bytes)
{
    ASSERT_EQ(Command({"amidi", "-p", "hw:0," + std::to_string(device), "-S", Hex(bytes)}), 0);
}

class RealMidi : public ::testing::Test
{
protected:
    // Starts the program listening on `port`; returns once the port is
    // open, since a message sent before that is lost.
    void Start(const std::string& port, bool expectListening = true,
               const std::string& moreSettings = "",
               const std::map<std::string, std::string>& env = {})
    {
        Launch launch(Settings(port) + moreSettings);
        launch.realMidi = true;
        launch.env = env;
        app = std::make_unique<Palisar>(launch);
        if (expectListening)
            ASSERT_TRUE(app->WaitForLog("Starting MIDI Listening")) << app->Log();
        else
            ASSERT_TRUE(app->WaitForLog("Could not find MIDI In Port")) << app->Log();
    }

    bool ShownIn(char colour)
    {
        if (!app->WaitForAlertShown())
            return false;
        return testsupport::WaitFor(std::string("background ") + colour, [&] {
            auto w = app->AlertWindow();
            return w && app->Background(*w) == e2e::ColourOf(colour);
        });
    }

    void TearDown() override
    {
        if (app && HasFailure())
            std::cerr << "program log:\n" << app->Log();
    }

    std::unique_ptr<Palisar> app;
};

TEST_F(RealMidi, VirtualRawPortShowsAndHidesAnAlert)
{
    Start("VirMIDI 0-0");
    Amidi(0, Alert(1, 'S', 'R', "Standby"));
    ASSERT_TRUE(ShownIn('R'));
    auto w = app->AlertWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->width, 640);
    EXPECT_EQ(w->x, (app->x().ScreenWidth() - 640) / 2);

    Amidi(0, Alert(1, 'H', 'R'));
    EXPECT_TRUE(app->WaitForAlertHidden());
    EXPECT_EQ(app->ExitFromTray(), 0);
}

// A note-on as a keyboard or a desk sends it, through the sequencer and the
// system's PortMidi, raises the alert its trigger names; another note
// clears it.
TEST_F(RealMidi, ANoteOnFromAmidiRaisesTheTriggeredAlert)
{
    Start("VirMIDI 0-0", true,
          "Trigger1=note 1 60 -> show 5 yellow Note\nTrigger2=note 1 62 -> hide 5 Y\n");
    Amidi(0, {0x90, 0x3C, 0x64});
    ASSERT_TRUE(ShownIn('Y'));
    ASSERT_TRUE(app->WaitForLog("Trigger1 matched")) << app->Log();
    Amidi(0, {0x80, 0x3C, 0x00, 0x90, 0x3E, 0x64});
    EXPECT_TRUE(app->WaitForAlertHidden());
}

// Midi Through echoes whatever is sent to it to its subscribers: here the
// program's input, fed from another port through an ALSA connection.
TEST_F(RealMidi, MidiThroughPortRoutedWithAconnect)
{
    Start("Midi Through Port-0");
    ASSERT_EQ(Command({"aconnect", "Virtual Raw MIDI 0-1:0", "Midi Through:0"}), 0);
    Amidi(1, Alert(2, 'S', 'G', "Through"));
    EXPECT_TRUE(ShownIn('G'));
    Amidi(1, Alert(2, 'T', 'G'));
    EXPECT_TRUE(app->WaitForAlertHidden());
    Command({"aconnect", "-d", "Virtual Raw MIDI 0-1:0", "Midi Through:0"});
}

// The sequencer carries a long System-Exclusive message as several events;
// the largest alert the program takes (500 bytes) must arrive whole.
TEST_F(RealMidi, LongMessageSplitBySequencerArrivesWhole)
{
    const Bytes longest = Alert(3, 'S', 'B', std::string(492, 'x'));
    ASSERT_EQ(longest.size(), 500u);

    // First show that the sequencer does split it: aseqdump prints one
    // line per event.
    {
        testsupport::TempDir dir;
        const std::string dump = dir.file("aseqdump.txt");
        testsupport::Process::Options shell;
        shell.args = {"-c", "exec aseqdump -p 'Virtual Raw MIDI 0-2:0' >" + dump};
        testsupport::Process aseqdump("/bin/sh", shell);
        ASSERT_TRUE(testsupport::WaitFor("aseqdump subscribed", [&] {
            std::string out;
            Command({"aconnect", "-l"}, &out);
            return out.find("aseqdump") != std::string::npos &&
                   out.find("Connecting To") != std::string::npos;
        }));
        Amidi(2, longest);
        size_t events = 0;
        testsupport::WaitFor("SysEx events dumped", [&] {
            const std::string text = testsupport::ReadFile(dump);
            events = 0;
            for (size_t at = text.find("System exclusive"); at != std::string::npos;
                 at = text.find("System exclusive", at + 1))
                ++events;
            return text.find(" F7") != std::string::npos;
        });
        EXPECT_GT(events, 1u) << testsupport::ReadFile(dump);
    }

    Start("VirMIDI 0-0");
    Amidi(0, longest);
    EXPECT_TRUE(ShownIn('B'));
    EXPECT_NE(app->Log().find("SysexMessage Length: 500"), std::string::npos) << app->Log();
}

// A port name that names no port: nothing listens, yet the program runs,
// sits in the tray and exits from its menu.
TEST_F(RealMidi, UnknownPortNameListensToNothingButTheProgramRuns)
{
    Start("VirMIDI 9-9", /*expectListening=*/false);
    EXPECT_TRUE(app->WaitForTrayIcon());
    Amidi(0, Alert(1, 'S', 'R'));
    EXPECT_TRUE(testsupport::HoldsFor([&] { return !app->AlertWindow(); }, 1s));
    EXPECT_EQ(app->Log().find("Starting MIDI Listening"), std::string::npos);
    EXPECT_EQ(app->ExitFromTray(), 0);
}

// The port watcher's own sequencer client, subscribed to the open port,
// rings the listening thread. With the thread's fallback poll an hour long
// only that ring can bring an alert in time; and Exit must not wait for
// the hour either.
TEST_F(RealMidi, TheDoorbellAloneCarriesAnAlertOnMidiThrough)
{
    Start("Midi Through Port-0", true, "", {{"PALISAR_TEST_DOORBELL_FALLBACK_MS", "3600000"}});
    ASSERT_TRUE(
        app->WaitForLog("MIDI input rings the listening thread; fallback poll every 3600000 ms"))
        << app->Log();
    const std::string send = std::getenv("PALISAR_SEND_EXE");
    for (const char* command : {"show", "hide"})
    {
        SCOPED_TRACE(command);
        // The first alert may come before the thread's first poll, which
        // needs no ring; the second cannot.
        EXPECT_EQ(Command({send, "--port", "Midi Through Port-0", command, "1", "red", "Bell"}), 0);
        if (std::string(command) == "show")
            EXPECT_TRUE(ShownIn('R'));
        else
            EXPECT_TRUE(app->WaitForAlertHidden());
    }
    EXPECT_EQ(app->ExitFromTray(), 0);
}

// The project's own sender, on the port the default settings name.
TEST_F(RealMidi, SenderCommandOnMidiThrough)
{
    std::string list;
    ASSERT_EQ(Command({std::getenv("PALISAR_SEND_EXE"), "--list"}, &list), 0);
    EXPECT_NE(list.find("Midi Through Port-0"), std::string::npos) << list;
    EXPECT_NE(list.find("VirMIDI 0-3"), std::string::npos) << list;

    Start("Midi Through Port-0");
    // The running program's port watcher adds no device to the list.
    std::string listWhileRunning;
    ASSERT_EQ(Command({std::getenv("PALISAR_SEND_EXE"), "--list"}, &listWhileRunning), 0);
    EXPECT_EQ(listWhileRunning, list);
    const std::string send = std::getenv("PALISAR_SEND_EXE");
    EXPECT_EQ(Command({send, "--port", "Midi Through Port-0", "show", "1", "red", "Hello"}), 0);
    EXPECT_TRUE(ShownIn('R'));
    EXPECT_EQ(Command({send, "--port", "midi through", "hide", "1", "red"}), 0)
        << "a unique substring, in any case, chooses the port";
    EXPECT_TRUE(app->WaitForAlertHidden());
}

// A click on the alert acknowledges it on the MIDI output: through the
// system's PortMidi and the sequencer to a virtual raw-MIDI device, where
// amidi reads it byte for byte.
TEST_F(RealMidi, AClickSendsTheAcknowledgementOnTheOutputPort)
{
    testsupport::TempDir dir;
    const std::string received = dir.file("received.syx");
    testsupport::Process::Options options;
    options.args = {"-p", "hw:0,3", "-r", received};
    testsupport::Process amidi("/usr/bin/amidi", options);
    ASSERT_TRUE(
        testsupport::WaitFor("amidi reading", [&] { return access(received.c_str(), F_OK) == 0; }));

    Start("VirMIDI 0-0", true, "MidiOutPort=VirMIDI 0-3\nStation=FOH\n");
    ASSERT_TRUE(app->WaitForLog("Palisar: acknowledgements go out on \"VirMIDI 0-3\""))
        << app->Log();
    Amidi(0, Alert(7, 'S', 'O', "Ack me"));
    ASSERT_TRUE(ShownIn('O'));
    const testsupport::XWin alert = *app->AlertWindow();
    e2e::Xdotool({"mousemove", std::to_string(alert.x + alert.width / 2),
                  std::to_string(alert.y + alert.height / 2), "click", "1"});
    const Bytes ack = {0xF0, 0x7D, 0x50, 0x4C, 0x07, 0x41, 'O', 'F', 'O', 'H', 0xF7};
    EXPECT_TRUE(testsupport::WaitFor("the acknowledgement on hw:0,3",
                                     [&] {
                                         const std::string bytes = testsupport::ReadFile(received);
                                         return Bytes(bytes.begin(), bytes.end()) == ack;
                                     }))
        << Hex([&] {
               const std::string bytes = testsupport::ReadFile(received);
               return Bytes(bytes.begin(), bytes.end());
           }())
        << "\n"
        << app->Log();
    EXPECT_TRUE(app->AlertWindow()) << "the alert stays without AckHides";
}

// A sequencer client that makes its port appear after the program started,
// then ends and comes back: the program must follow it each time.
TEST_F(RealMidi, APortThatAppearsAfterStartAndComesBackIsFollowed)
{
    const std::string name = "Road Port";
    Start(name, /*expectListening=*/false);
    ASSERT_TRUE(app->WaitForLog("Palisar: \"Road Port\" is not there; waiting for it"));

    testsupport::TempDir dir;
    const std::string fifo = dir.file("port-in");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto startPort = [&] {
        testsupport::Process::Options options;
        options.args = {"port", name, fifo};
        return std::make_unique<testsupport::Process>(std::getenv("PALISAR_ROAD_EXE"), options);
    };
    auto send = [&](const Bytes& bytes) {
        const int fd = open(fifo.c_str(), O_WRONLY);
        const std::string line = Hex(bytes) + "\n";
        ASSERT_EQ(write(fd, line.data(), line.size()), ssize_t(line.size()));
        close(fd);
    };

    auto port = startPort();
    ASSERT_TRUE(app->WaitForLog("Palisar: listening on \"Road Port\"")) << app->Log();
    send(Alert(1, 'S', 'R', "Appeared"));
    ASSERT_TRUE(ShownIn('R'));

    port.reset();  // the client ends, and its port with it
    ASSERT_TRUE(app->WaitForLog("Palisar: \"Road Port\" is gone; waiting for it")) << app->Log();
    EXPECT_TRUE(app->AlertWindow().has_value()) << "the alert on screen stays";

    port = startPort();
    ASSERT_TRUE(app->WaitForLogCount("Palisar: listening on \"Road Port\"", 2)) << app->Log();
    send(Alert(1, 'H', 'R'));
    EXPECT_TRUE(app->WaitForAlertHidden());
    send(Alert(2, 'S', 'B', "Back"));
    EXPECT_TRUE(ShownIn('B'));
}

// Not a check: prints how long the program takes from a port's appearance
// (the client's own "ready" line) to listening on it, and to an alert sent
// then being mapped, for the notes.
TEST_F(RealMidi, ReportsTimeFromPortAppearingToAlertShown)
{
    const std::string name = "Road Port";
    Start(name, /*expectListening=*/false);
    testsupport::TempDir dir;
    const std::string fifo = dir.file("port-in");
    const std::string ready = dir.file("ready");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<double> listening, shown;
    for (int i = 1; i <= 10; ++i)
    {
        testsupport::Process::Options options;
        options.args = {"-c",
                        "exec \"$0\" port \"$1\" \"$2\" >\"$3\"",
                        std::getenv("PALISAR_ROAD_EXE"),
                        name,
                        fifo,
                        ready};
        unlink(ready.c_str());
        auto port = std::make_unique<testsupport::Process>("/bin/sh", options);
        ASSERT_TRUE(testsupport::WaitFor("port ready", [&] {
            return testsupport::ReadFile(ready).find("road: port ready") != std::string::npos;
        }));
        const auto appeared = Clock::now();
        ASSERT_TRUE(app->WaitForLogCount("Palisar: listening on", size_t(i))) << app->Log();
        listening.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - appeared).count());
        auto send = [&](const Bytes& bytes) {
            const int fd = open(fifo.c_str(), O_WRONLY);
            const std::string line = Hex(bytes) + "\n";
            ASSERT_EQ(write(fd, line.data(), line.size()), ssize_t(line.size()));
            close(fd);
        };
        send(Alert(1, 'S', 'Y'));
        ASSERT_TRUE(app->WaitForAlertShown());
        shown.push_back(std::chrono::duration<double, std::milli>(Clock::now() - appeared).count());
        send(Alert(1, 'H', 'Y'));
        ASSERT_TRUE(app->WaitForAlertHidden());
        port.reset();
        ASSERT_TRUE(app->WaitForLogCount("is gone; waiting for it", size_t(i)));
    }
    auto report = [](const char* what, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("port %s: median %.1f ms, p95 %.1f ms, max %.1f ms (n=%zu)\n", what,
                    ms[ms.size() / 2], ms[(ms.size() * 95 + 99) / 100 - 1], ms.back(), ms.size());
    };
    report("ready -> listening", listening);
    report("ready -> alert mapped", shown);
}

// The input road under load: thousands of numbered alerts of 13 to 500
// bytes from a real sender, read by the program's own port helper and
// listening thread while every core is kept busy (and, in the second
// case, while notes flow on the same port at 100 a second). No alert may
// ever arrive merged with another or out of order: that would be shown
// with the wrong text. One the system lost on the way (a process that is
// not scheduled for long enough cannot take its input) must at least be
// said on standard error. The receiver prints the tally.
class RoadStress : public RealMidi
{
protected:
    void SetUp() override
    {
        for (int core = 0; core < 2; ++core)
        {
            testsupport::Process::Options busy;
            busy.args = {"-c", "while :; do :; done"};
            m_hogs.push_back(std::make_unique<testsupport::Process>("/bin/sh", busy));
        }
    }

    // A number from the tally line, after its name.
    static long Field(const std::string& tally, const std::string& name)
    {
        const size_t at = tally.find(" " + name + " ");
        return at == std::string::npos ? -1 : std::atol(tally.c_str() + at + name.size() + 2);
    }

    void Run(bool withNotes)
    {
        const char* road = std::getenv("PALISAR_ROAD_EXE");
        ASSERT_NE(road, nullptr);
        const char* count = std::getenv("PALISAR_ROAD_ALERTS");
        const std::string alerts = count ? count : "2000";
        // "cable": 16-byte events at a cable's pace (slower: minutes).
        const char* sender = std::getenv("PALISAR_ROAD_SENDER");
        const std::string port = "Midi Through Port-0";
        testsupport::TempDir dir;
        const std::string out = dir.file("receiver.txt");
        const std::string err = dir.file("receiver-stderr.txt");

        testsupport::Process::Options receive;
        receive.args = {
            "-c", "exec \"$0\" receive \"$1\" \"$2\" >\"$3\" 2>\"$4\"", road, port, alerts, out,
            err};
        testsupport::Process receiver("/bin/sh", receive);
        ASSERT_TRUE(testsupport::WaitFor("receiver listening", [&] {
            return testsupport::ReadFile(out).find("road: listening") != std::string::npos;
        }));

        std::unique_ptr<testsupport::Process> notes;
        if (withNotes)
        {
            testsupport::Process::Options options;
            options.args = {"notes", port};
            notes = std::make_unique<testsupport::Process>(road, options);
        }
        testsupport::Process::Options send;
        send.args = {"send", port, alerts};
        if (sender)
            send.args.push_back(sender);
        testsupport::Process senderProcess(road, send);
        EXPECT_EQ(senderProcess.wait(std::chrono::minutes(20)), 0);
        const auto code = receiver.wait(std::chrono::minutes(20));
        const std::string tally = testsupport::ReadFile(out);
        const std::string said = testsupport::ReadFile(err);
        std::printf("%s%s%s", withNotes ? "with notes: " : "", tally.c_str(), said.c_str());
        ASSERT_TRUE(code == 0 || code == 3) << tally << said;
        EXPECT_EQ(Field(tally, "merged"), 0) << tally;
        EXPECT_EQ(Field(tally, "reordered"), 0) << tally;
        if (Field(tally, "lost") != 0)
        {
            EXPECT_NE(said.find("Palisar: MIDI input was lost"), std::string::npos)
                << "alerts were lost without a word\n"
                << tally << said;
        }
    }

    std::vector<std::unique_ptr<testsupport::Process>> m_hogs;
};

TEST_F(RoadStress, NoAlertIsMergedOrReorderedAndLossIsSaidWhileEveryCoreIsBusy)
{
    Run(/*withNotes=*/false);
}

TEST_F(RoadStress, NoAlertIsMergedOrReorderedAndLossIsSaidBetweenNotesAtAHundredASecond)
{
    Run(/*withNotes=*/true);
}

// Not a check: prints, for the notes, when a 1-second timed show sent among
// alerts that stream in at a cable's pace (16 bytes to an event) appears
// and when it is gone, counted from the moment its last byte went out.
TEST_F(RealMidi, ReportsHowLongATimedShowLastsWhileAlertsStream)
{
    Start("Midi Through Port-0", true, "SplashDuration=2\n");
    testsupport::TempDir dir;
    std::vector<double> mapped, gone;
    int unseen = 0;
    for (int i = 0; i < 5; ++i)
    {
        const std::string out = dir.file("stream" + std::to_string(i) + ".txt");
        testsupport::Process::Options stream;
        stream.args = {"-c", "exec \"$0\" stream \"$1\" 60 10 >\"$2\"",
                       std::getenv("PALISAR_ROAD_EXE"), "Midi Through Port-0", out};
        testsupport::Process sender("/bin/sh", stream);
        std::optional<Clock::time_point> seen;
        testsupport::WaitFor(
            "the timed show seen and gone",
            [&] {
                const bool shown = app->AlertWindow().has_value();
                if (shown && !seen)
                    seen = Clock::now();
                return seen && !shown;
            },
            std::chrono::seconds(20));
        const auto end = Clock::now();
        EXPECT_EQ(sender.wait(std::chrono::minutes(2)), 0);
        const std::string said = testsupport::ReadFile(out);
        const size_t at = said.find("sent at ");
        ASSERT_NE(at, std::string::npos) << said;
        const Clock::time_point sent{std::chrono::milliseconds(std::atoll(said.c_str() + at + 8))};
        if (!seen)
        {
            ++unseen;
            continue;
        }
        mapped.push_back(std::chrono::duration<double, std::milli>(*seen - sent).count());
        gone.push_back(std::chrono::duration<double, std::milli>(end - sent).count());
        // The next round starts with the screen empty.
        ASSERT_TRUE(app->WaitForAlertHidden());
    }
    auto report = [](const char* what, std::vector<double> ms) {
        if (ms.empty())
            return;
        std::sort(ms.begin(), ms.end());
        std::printf("timed show of 1 s while alerts stream, sent -> %s: min %.0f ms, median %.0f "
                    "ms, max %.0f ms (n=%zu)\n",
                    what, ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
    };
    report("mapped", mapped);
    report("gone", gone);
    std::printf("timed show never seen: %d of 5\n", unseen);
}

// Voluntary context switches (sleeps that ended) and CPU time of every
// thread of `pid` still alive, by thread name.
struct ThreadTimes
{
    double wakeUps = 0;
    double cpuNs = 0;
};
std::map<std::string, ThreadTimes> TimesByThread(long pid)
{
    std::map<std::string, ThreadTimes> byName;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::string list;
    Command({"ls", dir}, &list);
    std::istringstream tasks(list);
    std::string task;
    while (tasks >> task)
    {
        const std::string status = testsupport::ReadFile(dir + "/" + task + "/status");
        const size_t name = status.find("Name:");
        const size_t woken = status.find("\nvoluntary_ctxt_switches:");
        if (name == std::string::npos || woken == std::string::npos)
            continue;
        std::string thread = status.substr(name + 5, status.find('\n', name) - name - 5);
        thread.erase(0, thread.find_first_not_of(" \t"));
        ThreadTimes& times = byName[thread];
        times.wakeUps += std::atof(status.c_str() + woken + 25);
        times.cpuNs += std::atof(testsupport::ReadFile(dir + "/" + task + "/schedstat").c_str());
    }
    return byName;
}

// Not a check: prints, for the notes, how often the idle program wakes, by
// thread, and the CPU time it takes, over 30 s after an alert was shown
// and hidden. PALISAR_EXE may name another build to compare.
TEST_F(RealMidi, ReportsIdleWakeUpsAndCpu)
{
    Start("Midi Through Port-0");
    const std::string send = std::getenv("PALISAR_SEND_EXE");
    ASSERT_EQ(Command({send, "--port", "Midi Through Port-0", "show", "1", "red"}), 0);
    ASSERT_TRUE(ShownIn('R'));
    ASSERT_EQ(Command({send, "--port", "Midi Through Port-0", "hide", "1", "red"}), 0);
    ASSERT_TRUE(app->WaitForAlertHidden());
    // Start-up work (caches, the tray's handshake) settles first. These
    // are measuring periods, not waits for something to happen.
    std::this_thread::sleep_for(2s);
    const auto before = TimesByThread(app->pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(30s);
    ASSERT_TRUE(app->process().running());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto after = TimesByThread(app->pid());
    double wakeUps = 0;
    double cpuNs = 0;
    for (const auto& [thread, times] : after)
    {
        const auto was = before.find(thread);
        if (was == before.end())
            continue;
        const double woken = (times.wakeUps - was->second.wakeUps) / seconds;
        wakeUps += woken;
        cpuNs += times.cpuNs - was->second.cpuNs;
        std::printf("idle wake-ups, thread \"%s\": %.2f per s\n", thread.c_str(), woken);
    }
    std::printf("idle wake-ups, whole process: %.2f per s over %.0f s\n", wakeUps, seconds);
    std::printf("idle CPU, whole process: %.1f ms per minute\n", cpuNs / 1e6 / (seconds / 60));
}

// Not a check: prints how long an alert takes from amidi's write to the
// mapped window, for the notes. Emulation makes the figures slow and
// noisy, so nothing is asserted on them.
TEST_F(RealMidi, ReportsLatencyFromAmidiToWindow)
{
    Start("VirMIDI 0-0");
    std::vector<double> shown, hidden;
    for (int i = 0; i < 10; ++i)
    {
        Amidi(0, Alert(5, 'S', 'Y'));
        auto sent = Clock::now();
        ASSERT_TRUE(app->WaitForAlertShown());
        shown.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        Amidi(0, Alert(5, 'H', 'Y'));
        sent = Clock::now();
        ASSERT_TRUE(app->WaitForAlertHidden());
        hidden.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    auto report = [](const char* what, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("latency %s: min %.1f ms, median %.1f ms, max %.1f ms (n=%zu)\n", what,
                    ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
    };
    report("amidi -> mapped", shown);
    report("amidi -> unmapped", hidden);
}

}  // namespace
