// A simulated venue: three stations, each the real program in a network
// namespace of its own (all three on the test's X server, through its
// socket file), a sender in a fourth with palisar-send, and an outsider in
// a fifth that OscAllow leaves out, all joined by a bridge. What a user
// sees: windows, what palisar-send prints and returns, and what the
// stations tell OscFeedback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Netns.h"
#include "PalisarProcess.h"
#include "osc/OscServer.h"
#include "osc/VenueMessages.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Launch;
using e2e::Palisar;

constexpr int kPort = 9024;
constexpr int kFeedbackPort = 9025;
const std::string kGroup = "239.24.0.1";
const std::string kGroupTarget = kGroup + ":" + std::to_string(kPort);
const std::string kSenderAddress = "10.24.0.10";

// Each station's window has its own size, all centred on the one display:
// a point just inside a larger window's corner is outside every smaller
// one, so a click there reaches that station whatever the stacking.
struct StationSpec
{
    const char* name;
    const char* label;
    const char* address;
    int width, height;
    bool ackHides;
};
const StationSpec kStations[] = {
    {"FOH", "foh", "10.24.0.1", 400, 200, false},
    {"StageL", "stagel", "10.24.0.2", 800, 400, false},
    {"StageR", "stager", "10.24.0.3", 1200, 600, true},
};

// Seconds palisar-send is given where every station is expected to answer:
// a generous figure, stretched on slow machines like every wait here.
std::string Timeout(int seconds)
{
    return std::to_string(seconds * testsupport::TimeScale());
}

struct Sent
{
    int code = -1;
    std::string out, err;
};

// The UDP socket in the sender's namespace that the stations' OscFeedback
// names; what arrives is read as palisar-send reads answers.
class FeedbackListener
{
public:
    explicit FeedbackListener(const netns::Venue& venue)
    {
        venue.RunIn("sender", [&] {
            m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kFeedbackPort);
            inet_pton(AF_INET, kSenderAddress.c_str(), &a.sin_addr);
            if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                ADD_FAILURE() << "cannot bind the feedback listener";
        });
    }
    ~FeedbackListener() { close(m_fd); }

    // Everything received so far.
    const std::vector<VenueReply>& Received()
    {
        char buffer[4096];
        for (;;)
        {
            const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            if (auto reply = ReadVenueReply(buffer, size_t(got)))
                m_received.push_back(*reply);
        }
        return m_received;
    }

    // Whether `station` has said this.
    bool Has(VenueReply::Kind kind, const std::string& station, int identity = -2, int shown = -1)
    {
        for (const VenueReply& r : Received())
            if (r.kind == kind && r.station == station &&
                (identity == -2 || r.identity == identity) &&
                (shown < 0 || r.state.shown == (shown == 1)))
                return true;
        return false;
    }

private:
    int m_fd = -1;
    std::vector<VenueReply> m_received;
};

class SimulatedVenue : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::vector<netns::Venue::Host> hosts;
        for (const StationSpec& s : kStations)
            hosts.push_back({s.label, s.address});
        hosts.push_back({"sender", kSenderAddress});
        hosts.push_back({"outsider", "10.24.0.100"});
        s_venue = netns::Venue::Create(hosts, &s_whyNot);
    }
    static void TearDownTestSuite() { s_venue.reset(); }

    void SetUp() override
    {
        if (!s_venue)
            GTEST_SKIP() << "no simulated venue here: " << s_whyNot;
        feedback = std::make_unique<FeedbackListener>(*s_venue);
        for (const StationSpec& s : kStations)
            stations.push_back(std::make_unique<Palisar>(StationLaunch(s)));
        for (size_t i = 0; i < stations.size(); ++i)
        {
            ASSERT_TRUE(stations[i]->WaitForLog("OSC listening on group " + kGroup))
                << stations[i]->Log();
            ASSERT_TRUE(testsupport::WaitFor("hello from " + std::string(kStations[i].name), [&] {
                return feedback->Has(VenueReply::Hello, kStations[i].name);
            })) << stations[i]->Log();
        }
    }

    static Launch StationLaunch(const StationSpec& s)
    {
        Launch launch("MidiInPort=Palisar Test In\nOscPort=" + std::to_string(kPort) +
                      "\nOscBind=0.0.0.0\nOscGroup=" + kGroup +
                      "\nOscAllow=10.24.0.0/28\nOscFeedback=" + kSenderAddress + ":" +
                      std::to_string(kFeedbackPort) + "\nStation=" + s.name + "\nWindowWidth=" +
                      std::to_string(s.width) + "\nWindowHeight=" + std::to_string(s.height) +
                      (s.ackHides ? "\nAckHides=1\n" : "\n"));
        launch.wrapper = s_venue->Exec(s.label);
        return launch;
    }

    // palisar-send in the sender's namespace (or another), to its end.
    Sent Send(const std::vector<std::string>& args, const std::string& from = "sender")
    {
        testsupport::TempDir dir;
        testsupport::Process::Options options;
        std::vector<std::string> argv = s_venue->Exec(from);
        argv.push_back(std::getenv("PALISAR_SEND_EXE"));
        argv.insert(argv.end(), args.begin(), args.end());
        options.args.assign(argv.begin() + 1, argv.end());
        options.stdoutPath = dir.file("out");
        options.stderrPath = dir.file("err");
        testsupport::Process send(argv[0], options);
        Sent sent;
        sent.code = send.wait(std::chrono::minutes(5)).value_or(-1);
        sent.out = testsupport::ReadFile(dir.file("out"));
        sent.err = testsupport::ReadFile(dir.file("err"));
        return sent;
    }

    std::optional<testsupport::XWin> Window(size_t station)
    {
        return stations[station]->AlertWindow();
    }

    bool WaitShown(size_t station)
    {
        return testsupport::WaitFor(std::string(kStations[station].name) + "'s alert shown",
                                    [&] { return Window(station).has_value(); });
    }

    bool WaitHidden(size_t station)
    {
        return testsupport::WaitFor(std::string(kStations[station].name) + "'s alert hidden",
                                    [&] { return !Window(station).has_value(); });
    }

    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    // The station names at the start of each line.
    static std::set<std::string> Names(const std::string& out)
    {
        std::set<std::string> names;
        for (const std::string& line : Lines(out))
            names.insert(line.substr(0, line.find('\t')));
        return names;
    }

    static std::unique_ptr<netns::Venue> s_venue;
    static std::string s_whyNot;
    std::unique_ptr<FeedbackListener> feedback;
    std::vector<std::unique_ptr<Palisar>> stations;
};

std::unique_ptr<netns::Venue> SimulatedVenue::s_venue;
std::string SimulatedVenue::s_whyNot;

const std::set<std::string> kAllThree = {"FOH", "StageL", "StageR"};

TEST_F(SimulatedVenue, AGroupShowReachesEveryWindowAStationNameOneAndTheQueryListsThem)
{
    Sent sent = Send({"--osc", kGroupTarget, "show", "1", "red", "Go"});
    ASSERT_EQ(sent.code, 0) << sent.err;
    for (size_t i = 0; i < stations.size(); ++i)
    {
        EXPECT_TRUE(WaitShown(i)) << stations[i]->Log();
        EXPECT_TRUE(testsupport::WaitFor("state from " + std::string(kStations[i].name), [&] {
            return feedback->Has(VenueReply::State, kStations[i].name, 1, 1);
        }));
    }

    ASSERT_EQ(Send({"--osc", kGroupTarget, "hide", "1"}).code, 0);
    for (size_t i = 0; i < stations.size(); ++i)
    {
        EXPECT_TRUE(WaitHidden(i));
        EXPECT_TRUE(
            testsupport::WaitFor("hidden state from " + std::string(kStations[i].name), [&] {
                return feedback->Has(VenueReply::State, kStations[i].name, 1, 0);
            }));
    }

    sent = Send({"--osc", kGroupTarget, "--station", "StageL", "show", "2", "blue", "Only L"});
    ASSERT_EQ(sent.code, 0) << sent.err;
    ASSERT_TRUE(WaitShown(1));
    // Each station reads the query after the show that came before it.
    sent = Send({"--osc", kGroupTarget, "--timeout", Timeout(3), "--query"});
    ASSERT_EQ(sent.code, 0) << sent.err;
    std::set<std::string> lines;
    for (const std::string& line : Lines(sent.out))
        lines.insert(line);
    EXPECT_EQ(lines,
              (std::set<std::string>{"FOH\thidden\t-1\t-\t", "StageL\tshown\t2\tblue\tOnly L",
                                     "StageR\thidden\t-1\t-\t"}))
        << sent.out;
    EXPECT_FALSE(Window(0));
    EXPECT_FALSE(Window(2));

    // A pattern of names: the two others, and not StageL again.
    sent = Send({"--osc", kGroupTarget, "--station", "{FOH,StageR}", "--expect", "2", "--timeout",
                 Timeout(10), "show", "3", "green"});
    ASSERT_EQ(sent.code, 0) << sent.err;
    EXPECT_EQ(Names(sent.out), (std::set<std::string>{"FOH", "StageR"}));
    EXPECT_TRUE(WaitShown(0));
    EXPECT_TRUE(WaitShown(2));
}

TEST_F(SimulatedVenue, ExpectNamesEveryStationThatAnsweredAndFailsWhenOneIsGone)
{
    Sent sent = Send({"--osc", kGroupTarget, "--expect", "3", "--timeout", Timeout(10), "show", "3",
                      "green", "Expect"});
    ASSERT_EQ(sent.code, 0) << sent.err;
    EXPECT_EQ(Names(sent.out), kAllThree) << sent.out;
    EXPECT_NE(sent.out.find("StageL\tshown\t3\tgreen\tExpect\n"), std::string::npos) << sent.out;

    stations[2]->process().kill(SIGTERM);
    ASSERT_EQ(stations[2]->process().wait(10s), 0);
    sent = Send({"--osc", kGroupTarget, "--expect", "3", "--timeout", Timeout(4), "hide", "3"});
    EXPECT_EQ(sent.code, 1) << sent.out << sent.err;
    EXPECT_EQ(Names(sent.out), (std::set<std::string>{"FOH", "StageL"})) << sent.out;
    EXPECT_NE(sent.err.find("2 of 3 stations answered for ID 3"), std::string::npos) << sent.err;
    EXPECT_TRUE(WaitHidden(0));
    EXPECT_TRUE(WaitHidden(1));
}

TEST_F(SimulatedVenue, AClickAcknowledgesToTheSenderAndOscFeedbackAndAckHidesHidesIt)
{
    // The sender waits for the answers, then for one acknowledgement.
    testsupport::TempDir dir;
    const std::vector<std::string> exec = s_venue->Exec("sender");
    testsupport::Process::Options options;
    options.args.assign(exec.begin() + 1, exec.end());
    options.args.push_back(std::getenv("PALISAR_SEND_EXE"));
    for (const std::string& arg :
         {std::string("--osc"), kGroupTarget, std::string("--expect"), std::string("3"),
          std::string("--wait-ack"), std::string("1"), std::string("--timeout"), Timeout(60),
          std::string("show"), std::string("4"), std::string("yellow"), std::string("Ack me")})
        options.args.push_back(arg);
    options.stdoutPath = dir.file("out");
    options.stderrPath = dir.file("err");
    testsupport::Process waiting(exec[0], options);
    ASSERT_TRUE(testsupport::WaitFor("three answers", [&] {
        return Names(testsupport::ReadFile(dir.file("out"))) == kAllThree;
    })) << testsupport::ReadFile(dir.file("err"));
    // The copies --expect sent while a slow station had not yet answered
    // may still wait in a station's queue; one applied after the click
    // would show the alert again. A query goes the same way behind them:
    // once all three have answered it, every copy has been applied.
    const Sent settled = Send({"--osc", kGroupTarget, "--timeout", Timeout(3), "--query"});
    ASSERT_EQ(Names(settled.out), kAllThree) << settled.out << settled.err;

    // Just inside StageR's corner: outside the two smaller windows.
    ASSERT_TRUE(WaitShown(2));
    const testsupport::XWin stageR = *Window(2);
    e2e::Xdotool(
        {"mousemove", std::to_string(stageR.x + 12), std::to_string(stageR.y + 12), "click", "1"});
    EXPECT_EQ(waiting.wait(std::chrono::seconds(60)), 0) << testsupport::ReadFile(dir.file("err"));
    EXPECT_NE(testsupport::ReadFile(dir.file("out")).find("StageR\tack\t4\n"), std::string::npos)
        << testsupport::ReadFile(dir.file("out"));
    EXPECT_TRUE(testsupport::WaitFor("StageR's ack on the feedback",
                                     [&] { return feedback->Has(VenueReply::Ack, "StageR", 4); }));
    EXPECT_TRUE(WaitHidden(2)) << "AckHides=1";
    EXPECT_TRUE(testsupport::WaitFor("StageR hidden on the feedback", [&] {
        return feedback->Has(VenueReply::State, "StageR", 4, 0);
    }));

    // Without AckHides the alert stays; the acknowledgement still goes out.
    ASSERT_TRUE(Window(1));
    const testsupport::XWin stageL = *Window(1);
    e2e::Xdotool(
        {"mousemove", std::to_string(stageL.x + 12), std::to_string(stageL.y + 12), "click", "1"});
    EXPECT_TRUE(testsupport::WaitFor("StageL's ack on the feedback",
                                     [&] { return feedback->Has(VenueReply::Ack, "StageL", 4); }));
    EXPECT_TRUE(Window(1));
    EXPECT_FALSE(feedback->Has(VenueReply::Ack, "FOH"));

    // Enter on the alert that has the focus.
    ASSERT_TRUE(Window(0));
    e2e::Xdotool({"windowfocus", "--sync", std::to_string(Window(0)->id), "key", "Return"});
    EXPECT_TRUE(testsupport::WaitFor("FOH's ack on the feedback",
                                     [&] { return feedback->Has(VenueReply::Ack, "FOH", 4); }));
    EXPECT_TRUE(Window(0));
}

// A second Palisar on FOH's machine joins the same group on the same
// port: the system must hand every group datagram to both.
TEST_F(SimulatedVenue, TwoStationsOnOneMachineShareTheGroupAndBothShowEveryAlert)
{
    Palisar second(StationLaunch({"FOH2", "foh", "10.24.0.1", 1600, 800, false}));
    ASSERT_TRUE(second.WaitForLog("OSC listening on group " + kGroup)) << second.Log();
    ASSERT_TRUE(testsupport::WaitFor("hello from FOH2", [&] {
        return feedback->Has(VenueReply::Hello, "FOH2");
    })) << second.Log();

    const Sent sent = Send({"--osc", kGroupTarget, "--expect", "4", "--timeout", Timeout(10),
                            "show", "8", "orange", "Both"});
    EXPECT_EQ(sent.code, 0) << sent.err;
    EXPECT_EQ(Names(sent.out), (std::set<std::string>{"FOH", "FOH2", "StageL", "StageR"}))
        << sent.out;
    EXPECT_TRUE(WaitShown(0)) << stations[0]->Log();
    EXPECT_TRUE(testsupport::WaitFor("FOH2's alert shown", [&] {
        return second.AlertWindow().has_value();
    })) << second.Log();
}

TEST_F(SimulatedVenue, AnAddressOutsideOscAllowCanNeitherShowNorAsk)
{
    for (const std::string& target : {kGroupTarget, std::string("10.24.0.1:9024")})
        ASSERT_EQ(Send({"--osc", target, "show", "5", "red", "Intruder"}, "outsider").code, 0);
    const Sent asked = Send({"--osc", kGroupTarget, "--query"}, "outsider");
    EXPECT_EQ(asked.code, 0);
    EXPECT_EQ(asked.out, "");
    EXPECT_NE(asked.err.find("no station answered"), std::string::npos) << asked.err;
    for (size_t i = 0; i < stations.size(); ++i)
    {
        EXPECT_TRUE(
            stations[i]->WaitForLog("Palisar: OSC from 10.24.0.100 refused: not in OscAllow"))
            << stations[i]->Log();
        EXPECT_EQ(stations[i]->CountLog("OSC from 10.24.0.100 refused"), 1u)
            << "once a minute at most";
        EXPECT_EQ(stations[i]->CountLog("Intruder"), 0u) << "never read";
        EXPECT_FALSE(Window(i));
    }
}

// Ten thousand datagrams from the outsider, as fast as one thread sends
// them, while the sender shows an alert: every station answers and shows
// it without waiting for the flood to be worked off.
TEST_F(SimulatedVenue, AFloodFromAnOutsiderLeavesTheSendersAlertsOnTime)
{
    std::atomic<bool> flooding{true};
    std::atomic<int> floodSent{0};
    std::thread flood([&] {
        s_venue->RunIn("outsider", [&] {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in group{};
            group.sin_family = AF_INET;
            group.sin_port = htons(kPort);
            inet_pton(AF_INET, kGroup.c_str(), &group.sin_addr);
            const std::vector<char> show = OscAlertDatagram('S', 7, 'R', "Flood");
            for (int i = 0; i < 10000; ++i)
                if (sendto(fd, show.data(), show.size(), 0, reinterpret_cast<sockaddr*>(&group),
                           sizeof group) > 0)
                    ++floodSent;
            close(fd);
        });
        flooding = false;
    });
    ASSERT_TRUE(testsupport::WaitFor("the flood under way", [&] { return floodSent > 100; }));
    const Sent sent = Send({"--osc", kGroupTarget, "--expect", "3", "--timeout", Timeout(10),
                            "show", "6", "blue", "Through"});
    flood.join();
    EXPECT_EQ(sent.code, 0) << sent.err;
    EXPECT_EQ(Names(sent.out), kAllThree) << sent.out;
    EXPECT_GT(floodSent, 9000);
    for (size_t i = 0; i < stations.size(); ++i)
    {
        ASSERT_TRUE(WaitShown(i));
        EXPECT_TRUE(testsupport::WaitFor("blue", [&] {
            const auto w = Window(i);
            return w && stations[i]->Background(*w) == e2e::ColourOf('B');
        }));
        EXPECT_TRUE(stations[i]->WaitForLog("OSC from 10.24.0.100 refused"));
        EXPECT_EQ(stations[i]->CountLog("Flood"), 0u);
    }
}

// The README's recipe for a group on one machine: the group's route goes
// through loopback, with a source address. Without one a datagram to the
// group leaves from 0.0.0.0, which no OscAllow admits.
TEST(OneMachineGroup, TwoStationsShareItOverLoopbackWhenTheRouteHasASourceAddress)
{
    for (const bool source : {true, false})
    {
        SCOPED_TRACE(source ? "the route with src 127.0.0.1" : "the route without a source");
        std::string whyNot;
        const auto venue = netns::Venue::Create({{"one", "10.24.0.60"}}, &whyNot);
        if (!venue)
            GTEST_SKIP() << "no network namespace here: " << whyNot;
        std::vector<std::string> route = {netns::IpCommand(),
                                          "-n",
                                          venue->Namespace("one"),
                                          "route",
                                          "add",
                                          kGroup + "/32",
                                          "dev",
                                          "lo"};
        if (source)
            route.insert(route.end(), {"src", "127.0.0.1"});
        int code = -1;
        testsupport::RunCapture(route, &code);
        ASSERT_EQ(code, 0) << "ip route add failed";

        std::vector<std::unique_ptr<Palisar>> stations;
        for (const char* name : {"FOH", "Stage1"})
        {
            Launch launch("OscPort=" + std::to_string(kPort) + "\nOscGroup=" + kGroup +
                          "\nOscInterface=127.0.0.1\nOscAllow=127.0.0.1/32\nStation=" + name +
                          "\n");
            launch.wrapper = venue->Exec("one");
            stations.push_back(std::make_unique<Palisar>(launch));
            ASSERT_TRUE(stations.back()->WaitForLog("OSC listening on group " + kGroup))
                << stations.back()->Log();
        }
        testsupport::TempDir dir;
        testsupport::Process::Options options;
        std::vector<std::string> argv = venue->Exec("one");
        argv.insert(argv.end(),
                    {std::getenv("PALISAR_SEND_EXE"), "--osc", kGroupTarget, "--expect", "2",
                     "--timeout", Timeout(source ? 10 : 2), "show", "1", "red", "Hi"});
        options.args.assign(argv.begin() + 1, argv.end());
        options.stdoutPath = dir.file("out");
        testsupport::Process send(argv[0], options);
        const int sent = send.wait(std::chrono::minutes(5)).value_or(-1);
        const std::string out = testsupport::ReadFile(dir.file("out"));
        if (source)
        {
            EXPECT_EQ(sent, 0) << out;
            EXPECT_NE(out.find("FOH\tshown\t1\tred\tHi\n"), std::string::npos) << out;
            EXPECT_NE(out.find("Stage1\tshown\t1\tred\tHi\n"), std::string::npos) << out;
        }
        else
        {
            EXPECT_EQ(sent, 1) << out;
            for (const auto& station : stations)
                EXPECT_TRUE(
                    station->WaitForLog("Palisar: OSC from 10.24.0.60 refused: not in OscAllow"))
                    << station->Log();
        }
    }
}

}  // namespace
