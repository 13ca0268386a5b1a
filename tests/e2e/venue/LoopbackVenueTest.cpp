// The venue's keys on one machine, on the PortMidi test double: what a
// settings file without them still does (no socket, no answer, a click
// that does nothing), a station on the loopback address that answers and
// sends its acknowledgement on a MIDI output followed through hot-plug, and
// the line that says who may send.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"
#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Launch;
using e2e::Palisar;
using Bytes = std::vector<unsigned char>;

// palisar-send's exit code and standard output.
int Send(const std::vector<std::string>& args, std::string* out = nullptr)
{
    // The environment must name the palisar-send program, since a std::string cannot be built from
    // a null pointer.
    std::vector<std::string> argv = {std::getenv("PALISAR_SEND_EXE")};
    argv.insert(argv.end(), args.begin(), args.end());
    int code = -1;
    const std::string printed = testsupport::RunCapture(argv, &code);
    if (out)
        *out = printed;
    return code;
}

// palisar-send's exit code and standard error.
int SendWithErr(const std::vector<std::string>& args, std::string* err)
{
    testsupport::TempDir dir;
    testsupport::Process::Options options;
    options.args = args;
    options.stderrPath = dir.file("err");
    options.stdoutPath = dir.file("out");
    testsupport::Process send(std::getenv("PALISAR_SEND_EXE"), options);
    const std::optional<int> code = send.wait(std::chrono::seconds(30));
    *err = testsupport::ReadFile(options.stderrPath);
    return code.value_or(-1);
}

// The inodes of the UDP sockets the system has (IPv4 and IPv6).
std::set<std::string> UdpInodes()
{
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"})
    {
        // A table that cannot be opened, as on a machine without IPv6, fails the reads below and
        // adds nothing.
        std::ifstream in(table);
        std::string line;
        // The first line holds column headings, not a socket.
        std::getline(in, line);
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            std::string field;
            // The inode is the tenth field separated by blanks. Each read overwrites the one
            // before, so the loop needs no body and leaves the inode in the string.
            for (int i = 0; i < 10 && fields >> field; ++i)
            {}
            inodes.insert(field);
        }
    }
    return inodes;
}

// How many UDP sockets process `pid` holds.
int UdpSocketsOf(long pid)
{
    // Counts by matching two views: the inodes in the system's UDP tables and the links under the
    // process's fd directory. It is a snapshot, and a directory that cannot be opened counts as 0.
    const std::set<std::string> udp = UdpInodes();
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    int count = 0;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* e = readdir(d))
        {
            char target[256];
            // readlink writes no terminating zero, so the string is built from the returned
            // length. The entries "." and ".." are not links, fail here and are skipped.
            const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const std::string link(target, size_t(n));
            // Sockets of every kind have this form, so the inode decides. In "socket:[12345]", 14
            // characters long, the prefix takes 8 and the bracket 1, which leaves 14 - 9 = 5
            // characters: "12345".
            if (link.rfind("socket:[", 0) == 0 && udp.count(link.substr(8, link.size() - 9)))
                ++count;
        }
        closedir(d);
    }
    return count;
}

// Clicks the left button at the middle of the window, from the position and size the caller read
// just before. A window that has moved since would be missed.
void ClickOn(const testsupport::XWin& window)
{
    e2e::Xdotool({"mousemove", std::to_string(window.x + window.width / 2),
                  std::to_string(window.y + window.height / 2), "click", "1"});
}

TEST(VenueKeysAbsent, NoSocketNoAnswerAndAClickOnTheAlertDoesNothing)
{
    {
        Palisar app(Launch("MidiInPort=Palisar Test In\n"));
        ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
        app.Send(e2e::Alert(1, 'S', 'R', "Click me"));
        ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
        EXPECT_EQ(UdpSocketsOf(app.pid()), 0);
        ClickOn(*app.AlertWindow());
        // A message after the click, taken after it: the click has been
        // handled once this one has.
        app.Send(e2e::Alert(9, 'H', 'R'));
        ASSERT_TRUE(app.WaitForLogCount("Signature recognized", 2)) << app.Log();
        EXPECT_TRUE(app.AlertWindow());
        EXPECT_EQ(app.CountLog("Acknowledged"), 0u);
    }

    const int port = testsupport::FreeLoopbackPort(SOCK_DGRAM);
    Palisar app(Launch("MidiInPort=Palisar Test In\nOscPort=" + std::to_string(port) + "\n"));
    ASSERT_TRUE(app.WaitForLog("OSC listening on 127.0.0.1 port " + std::to_string(port)));
    EXPECT_EQ(UdpSocketsOf(app.pid()), 1) << "the OSC port and nothing else";
    const std::string target = "127.0.0.1:" + std::to_string(port);
    std::string out;
    EXPECT_EQ(Send({"--osc", target, "--expect", "1", "--timeout", "1", "show", "2", "G"}, &out),
              1);
    EXPECT_EQ(out, "") << "nobody answers without the venue's keys";
    // The sender learns why it heard nothing: which settings make a
    // Palisar answer.
    const std::string why = "palisar-send: nothing answered: no Palisar listens there, or its "
                            "settings have none of Station, OscGroup and OscFeedback, without "
                            "which it shows alerts but never answers\n";
    std::string err;
    EXPECT_EQ(SendWithErr({"--osc", target, "--expect", "1", "--timeout", "1", "hide", "3"}, &err),
              1);
    EXPECT_NE(err.find("0 of 1 stations answered for ID 3 within 1 s\n" + why), std::string::npos)
        << err;
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    EXPECT_EQ(Send({"--osc", target, "--query"}, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(SendWithErr({"--osc", target, "--query"}, &err), 0);
    EXPECT_NE(err.find(why), std::string::npos) << err;
    EXPECT_TRUE(app.WaitForLog("unknown path /palisar/query")) << "as before";
    EXPECT_EQ(app.CountLog("open to the network"), 0u);
}

TEST(LoopbackStation, AnswersAndAcknowledgesOnItsMidiOutputFollowedThroughHotPlug)
{
    const int port = testsupport::FreeLoopbackPort(SOCK_DGRAM);
    testsupport::TempDir out;
    Launch launch("MidiInPort=Palisar Test In\nMidiOutPort=Palisar Ack Out\nOscPort=" +
                  std::to_string(port) + "\nStation=Desk_1\n");
    launch.devices = "in:Palisar Test In;out:Palisar Ack Out";
    launch.env["PALISAR_FAKE_MIDI_OUTPUT"] = out.file("midi-out");
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForLog("acknowledgements go out on \"Palisar Ack Out\"")) << app.Log();
    ASSERT_TRUE(app.WaitForLog("OSC listening on 127.0.0.1 port " + std::to_string(port)));

    app.Send(e2e::Alert(5, 'S', 'G', "Cue"));
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    const std::string target = "127.0.0.1:" + std::to_string(port);
    std::string printed;
    // A query waits its whole time for answers: long enough for a busy
    // machine's station to give one.
    const std::string queryTime = std::to_string(2 * testsupport::TimeScale());
    ASSERT_EQ(Send({"--osc", target, "--timeout", queryTime, "--query"}, &printed), 0);
    EXPECT_EQ(printed, "Desk_1\tshown\t5\tgreen\tCue\n");
    ASSERT_EQ(Send({"--osc", target, "--station", "Desk_?", "--expect", "1", "--timeout", "3",
                    "show", "6", "red"},
                   &printed),
              1)
        << "answered, but with the alert it shows";

    // Without --expect, a wait for acknowledgements says which stations
    // answered (here with the alert it shows instead), and none when the
    // pattern reaches none.
    const std::string ackTime = std::to_string(testsupport::TimeScale());
    std::string err;
    ASSERT_EQ(SendWithErr({"--osc", target, "--station", "Desk_?", "--wait-ack", "1", "--timeout",
                           ackTime, "show", "6", "red"},
                          &err),
              1);
    EXPECT_NE(err.find("palisar-send: 1 station answered ID 6: Desk_1 (showing alert 5)\n"),
              std::string::npos)
        << err;
    ASSERT_EQ(SendWithErr({"--osc", target, "--station", "Stage*", "--wait-ack", "1", "--timeout",
                           ackTime, "show", "6", "red"},
                          &err),
              1);
    EXPECT_EQ(err.find("answered"), std::string::npos) << err;

    const Bytes ack = {0xF0, 0x7D, 0x50, 0x4C, 5, 'A', 'G', 'D', 'e', 's', 'k', '_', '1', 0xF7};
    const auto written = [&] {
        const std::string bytes = testsupport::ReadFile(out.file("midi-out"));
        return Bytes(bytes.begin(), bytes.end());
    };
    ClickOn(*app.AlertWindow());
    ASSERT_TRUE(testsupport::WaitFor("the acknowledgement on MIDI", [&] {
        return written() == ack;
    })) << app.Log();
    EXPECT_TRUE(app.AlertWindow()) << "no AckHides";

    // The output goes and comes back: the next acknowledgement goes out
    // on it again, and the input listens on.
    app.Control("unplug Palisar Ack Out");
    ASSERT_TRUE(app.WaitForLog("MIDI output \"Palisar Ack Out\" is gone")) << app.Log();
    app.Control("plug out:Palisar Ack Out");
    ASSERT_TRUE(app.WaitForLogCount("acknowledgements go out on \"Palisar Ack Out\"", 2))
        << app.Log();
    ClickOn(*app.AlertWindow());
    Bytes twice = ack;
    twice.insert(twice.end(), ack.begin(), ack.end());
    EXPECT_TRUE(testsupport::WaitFor("a second acknowledgement", [&] {
        return written() == twice;
    })) << app.Log();
    app.Send(e2e::Alert(5, 'H', 'G'));
    EXPECT_TRUE(app.WaitForAlertHidden()) << "the input was opened again with the output";

    // An alert with a fill of its own is told as that fill, and nothing on
    // screen as the colour of nothing.
    ASSERT_EQ(
        Send({"--osc", target, "--expect", "1", "--timeout", "3", "show", "6", "#FF8800", "Hex"},
             &printed),
        0)
        << printed;
    EXPECT_EQ(printed, "Desk_1\tshown\t6\t#FF8800\tHex\n");
    ASSERT_EQ(Send({"--osc", target, "--expect", "1", "--timeout", "3", "hide", "6"}, &printed), 0)
        << printed;
    EXPECT_EQ(printed, "Desk_1\thidden\t6\t-\t\n");
}

// A query flood from one address (here 127.0.0.2, another sender on this
// machine) as fast as one socket goes: the controller's own show is still
// answered every time, and what the flood gets back is a few times what it
// sent, not twenty.
TEST(AnswerBudget, AQueryFloodFromOneSenderLeavesTheControllersAnswers)
{
    const int port = testsupport::FreeLoopbackPort(SOCK_DGRAM);
    Launch launch("OscPort=" + std::to_string(port) + "\nStation=FOH\n");
    // A trace line for every query would be the slowest part of the road.
    launch.debugLog = false;
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();

    const int flood = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(bind(flood, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // /palisar/query, no arguments: 20 bytes.
    const char query[] = "/palisar/query\0\0,\0\0\0";
    std::atomic<bool> stop{false};
    std::atomic<size_t> sent{0}, received{0};
    std::thread flooder([&] {
        char answer[2048];
        while (!stop)
        {
            for (int i = 0; i < 1000; ++i)
                if (sendto(flood, query, sizeof query - 1, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                    sent += sizeof query - 1;
            for (ssize_t n; (n = recv(flood, answer, sizeof answer, MSG_DONTWAIT)) > 0;)
                received += size_t(n);
        }
    });
    const std::string target = "127.0.0.1:" + std::to_string(port);
    for (int i = 1; i <= 5; ++i)
    {
        std::string printed;
        EXPECT_EQ(Send({"--osc", target, "--expect", "1", "--timeout", "5", "show",
                        std::to_string(i), "red", std::string(400, 'x')},
                       &printed),
                  0)
            << "show " << i << ": " << printed;
        EXPECT_EQ(
            Send({"--osc", target, "--expect", "1", "--timeout", "5", "hide", std::to_string(i)},
                 &printed),
            0)
            << "hide " << i << ": " << printed;
    }
    stop = true;
    flooder.join();
    close(flood);
    ASSERT_GT(sent.load(), 0u);
    // A query of 20 bytes gets a hidden state of about 60 back.
    EXPECT_LE(received.load(), 4 * sent.load())
        << received.load() << " bytes back for " << sent.load() << " sent";
    // The flood did run into its budget.
    EXPECT_TRUE(app.WaitForLog(" to OSC senders dropped: more than 200 a second to one sender"))
        << app.Log().substr(0, 2000);
}

// A group that cannot be had costs the group only: one line, and alerts
// still come to the unicast address.
TEST(BadGroup, IsOneLineAndAlertsStillComeToTheUnicastAddress)
{
    const struct
    {
        const char* settings;
        const char* line;
    } cases[] = {
        {"OscGroup=10.0.0.1\n", "Palisar: OscGroup=10.0.0.1 is not an IPv4 multicast address"},
        {"OscGroup=239.24.0.999\n", "Palisar: OscGroup=239.24.0.999 is not an IPv4 multicast"},
        {"OscGroup=239.24.0.1\nOscInterface=no-such-i24\n", "; running without the group"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.settings);
        const int port = testsupport::FreeLoopbackPort(SOCK_DGRAM);
        Palisar app(Launch("OscPort=" + std::to_string(port) + "\n" + c.settings));
        ASSERT_TRUE(app.WaitForLog(c.line)) << app.Log();
        ASSERT_TRUE(app.WaitForLog("OSC listening on 127.0.0.1")) << app.Log();
        EXPECT_EQ(app.CountLog("running without the group"), 1u) << app.Log();
        ASSERT_EQ(Send({"--osc", "127.0.0.1:" + std::to_string(port), "show", "2", "G", "Uni"}), 0);
        EXPECT_TRUE(testsupport::WaitFor("the unicast alert shown", [&] {
            return app.AlertWindow().has_value();
        })) << app.Log();
    }
}

TEST(WhoMaySend, AnAddressOpenToTheNetworkIsSaidOnceAndOscAllowNamesWhoMay)
{
    const struct
    {
        std::string extra;
        size_t openLines;
        const char* also;
    } cases[] = {
        {"OscBind=0.0.0.0\n", 1, "OSC listening on 0.0.0.0"},
        {"OscBind=0.0.0.0\nOscAllow=127.0.0.0/8, 10.0.0.0/33\n", 0,
         "Palisar: OscAllow entry \"10.0.0.0/33\" is not an address or network"},
        {"OscAllow=10.1.0.0/16\n", 0, "OSC listening on 127.0.0.1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extra);
        const int port = testsupport::FreeLoopbackPort(SOCK_DGRAM);
        Palisar app(Launch("OscPort=" + std::to_string(port) + "\n" + c.extra));
        ASSERT_TRUE(app.WaitForLog(c.also)) << app.Log();
        ASSERT_TRUE(app.WaitForLog("no MIDI input port set")) << app.Log();
        EXPECT_EQ(app.CountLog("Palisar: OSC alerts are open to the network"), c.openLines)
            << app.Log();
        if (c.extra.find("10.1.0.0/16") != std::string::npos)
        {
            // This machine is not in the list: refused before it is read.
            ASSERT_EQ(Send({"--osc", "127.0.0.1:" + std::to_string(port), "show", "1", "R"}), 0);
            EXPECT_TRUE(app.WaitForLog("Palisar: OSC from 127.0.0.1 refused: not in OscAllow"))
                << app.Log();
            EXPECT_FALSE(app.AlertWindow());
        }
    }
}

}  // namespace
