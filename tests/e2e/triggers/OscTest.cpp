// OSC with the real program on loopback, driven by the OSC library's own
// command-line sender (a client that is not ours) and by palisar-send.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Launch;
using e2e::Palisar;

// A UDP socket on 127.0.0.1; port 0 takes a free one.
class UdpSocket
{
public:
    explicit UdpSocket(int port = 0) : m_fd(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ADD_FAILURE() << "cannot bind a UDP socket on loopback";
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~UdpSocket() { close(m_fd); }
    int port() const { return m_port; }
    void SendTo(int port, const std::string& bytes)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

private:
    int m_fd;
    int m_port = 0;
};

// A port that was free a moment ago.
int FreePort()
{
    return UdpSocket().port();
}

std::string Settings(int port, const std::string& extra = "")
{
    return "MidiInPort=Palisar Test In\nOscPort=" + std::to_string(port) + "\n" + extra;
}

int ExitCodeOf(const std::vector<std::string>& argv)
{
    int code = -1;
    testsupport::RunCapture(argv, &code);
    return code;
}

class OscRoad : public ::testing::Test
{
protected:
    OscRoad() : port(FreePort()), app(Launch(Settings(port))) {}

    void SetUp() override
    {
        if (access("/usr/bin/oscsend", X_OK) != 0)
            GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
        ASSERT_TRUE(app.WaitForLog("OSC listening on 127.0.0.1 port " + std::to_string(port)))
            << app.Log();
    }

    void OscSend(const std::vector<std::string>& pathTypesArgs)
    {
        std::vector<std::string> argv = {"/usr/bin/oscsend", "127.0.0.1", std::to_string(port)};
        argv.insert(argv.end(), pathTypesArgs.begin(), pathTypesArgs.end());
        ASSERT_EQ(ExitCodeOf(argv), 0);
    }

    testsupport::Rgb BackgroundNow()
    {
        auto w = app.AlertWindow();
        return w ? app.Background(*w) : testsupport::Rgb{};
    }

    int port;
    Palisar app;
};

TEST_F(OscRoad, OscsendShowsAnAlertAndHidesIt)
{
    OscSend({"/palisar/show", "iss", "1", "R", "Stand by"});
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    EXPECT_TRUE(testsupport::WaitFor("red", [&] { return BackgroundNow() == e2e::ColourOf('R'); }));
    OscSend({"/palisar/hide", "i", "1"});
    EXPECT_TRUE(app.WaitForAlertHidden());
}

TEST_F(OscRoad, BadMessagesAreIgnoredAndToldOnStderrOnceAMinutePerKindAndAWholeFloatStillShows)
{
    const std::vector<std::vector<std::string>> bad = {
        {"/palisar/show", "ss", "1", "R"},                          // ID as a string
        {"/palisar/show", "fs", "1.5", "R"},                        // a float with a fraction
        {"/palisar/show", "is", "128", "R"},                        // ID out of range
        {"/palisar/show", "is", "1", "purple"},                     // unknown colour
        {"/palisar/show", "isi", "1", "R", "7"},                    // text as a number
        {"/palisar/blink", "is", "1", "R"},                         // unknown path
        {"/palisar/show", "iss", "1", "R", std::string(493, 'x')},  // text too long
    };
    for (const auto& message : bad)
        OscSend(message);
    ASSERT_TRUE(app.WaitForLogCount("OSC message ignored: ", bad.size())) << app.Log();
    UdpSocket raw;
    raw.SendTo(port, std::string("not OSC at all\0\0", 16));
    ASSERT_TRUE(app.WaitForLog("OSC packet ignored")) << app.Log();
    EXPECT_FALSE(app.AlertWindow());
    // On standard error the first of each kind is told at once; a second
    // of the same kind waits for the minute's count.
    const std::pair<std::string, size_t> told[] = {
        {"Palisar: OSC message ignored (wrong types): ID is 's', not a number", 1},
        {"Palisar: OSC message ignored (wrong types)", 1},
        {"Palisar: OSC message ignored (bad ID)", 1},
        {"Palisar: OSC message ignored (unknown colour)", 1},
        {"Palisar: OSC message ignored (unknown path): unknown path /palisar/blink", 1},
        {"Palisar: OSC message ignored (text over the limit)", 1},
        {"Palisar: OSC message ignored (not OSC): 16 bytes", 1},
    };
    for (const auto& [line, count] : told)
    {
        EXPECT_TRUE(app.WaitForLog(line)) << app.Log();
        EXPECT_EQ(app.CountLog(line), count) << line << "\n" << app.Log();
    }

    OscSend({"/palisar/flash", "fs", "2.0", "green"});
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    EXPECT_TRUE(
        testsupport::WaitFor("green", [&] { return BackgroundNow() == e2e::ColourOf('G'); }));
}

TEST_F(OscRoad, PalisarSendOscTogglesAndRefusesBadArgumentsLikeTheMidiRoad)
{
    const std::string send = std::getenv("PALISAR_SEND_EXE");
    const std::string target = "127.0.0.1:" + std::to_string(port);
    // OSC carries UTF-8: only the MIDI road keeps its text to 7 bits.
    ASSERT_EQ(ExitCodeOf({send, "--osc", target, "toggle", "3", "blue", "Caf\xc3\xa9 desk"}), 0);
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    EXPECT_TRUE(
        testsupport::WaitFor("blue", [&] { return BackgroundNow() == e2e::ColourOf('B'); }));
    EXPECT_TRUE(app.WaitForLog("Text: Caf\xc3\xa9 desk")) << app.Log();
    ASSERT_EQ(ExitCodeOf({send, "--osc", target, "toggle", "3", "B"}), 0);
    EXPECT_TRUE(app.WaitForAlertHidden());
    // A hide names no colour.
    ASSERT_EQ(ExitCodeOf({send, "--osc", target, "show", "4", "red"}), 0);
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    ASSERT_EQ(ExitCodeOf({send, "--osc", target, "hide", "4"}), 0);
    EXPECT_TRUE(app.WaitForAlertHidden());

    EXPECT_EQ(ExitCodeOf({send, "--osc", "127.0.0.1:0", "show", "1", "R"}), 2);
    EXPECT_EQ(ExitCodeOf({send, "--osc", target, "show", "128", "R"}), 2);
    EXPECT_EQ(ExitCodeOf({send, "--osc", target, "show", "1", "purple"}), 2);
    EXPECT_EQ(ExitCodeOf({send, "--osc", target, "show", "1"}), 2);
    EXPECT_EQ(ExitCodeOf({send, "--osc", "no.such.host.invalid:9000", "show", "1", "R"}), 1);
}

std::string OscAlert(bool show, unsigned char id, const std::string& colour = "R",
                     const std::string& text = "Burst");

// Run with standard error on standard output: what palisar-send says.
std::string SaysAndExits(const std::vector<std::string>& argv, int* code)
{
    std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    return testsupport::RunCapture(shell, code);
}

// --blink, --seconds and --display and a colour as #RRGGBB reach the window
// over OSC; a plain MIDI alert has no place for them, and palisar-send
// says so rather than dropping them.
TEST_F(OscRoad, PalisarSendOptionsReachTheWindowAndAreRefusedForMidi)
{
    const std::string send = std::getenv("PALISAR_SEND_EXE");
    const std::string target = "127.0.0.1:" + std::to_string(port);
    const std::string text = "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x9cnter";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(ExitCodeOf({send, "--osc", target, "--seconds", "1.5", "--blink", "1", "--display",
                          "1", "show", "3", "#102030", text}),
              0);
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    EXPECT_TRUE(testsupport::WaitFor("its own fill", [&] {
        return BackgroundNow() == testsupport::Rgb{16, 32, 48};
    }));
    EXPECT_TRUE(app.WaitForLog("Text: " + text)) << app.Log();
    // A show that ends by itself: its own time.
    ASSERT_TRUE(app.WaitForAlertHidden()) << app.Log();
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 1s) << "hidden before its time";

    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--blink", "2", "show", "1", "R"},
          std::vector<std::string>{"--seconds", "2", "show", "1", "R"},
          std::vector<std::string>{"--display", "all", "show", "1", "R"},
          std::vector<std::string>{"show", "1", "#102030"}})
    {
        std::vector<std::string> argv = {send, "--port", "Palisar Test In"};
        argv.insert(argv.end(), words.begin(), words.end());
        int code = -1;
        const std::string said = SaysAndExits(argv, &code);
        EXPECT_EQ(code, 2) << said;
        EXPECT_NE(said.find("goes with --osc only"), std::string::npos) << said;
    }
}

// Bytes that are not UTF-8 show as U+FFFD; the rest of the text stays.
TEST_F(OscRoad, TextThatIsNotUtf8ShowsTheReplacementCharacterAndTheRest)
{
    UdpSocket raw;
    raw.SendTo(port, OscAlert(true, 2, "R", "Caf\xe9 \xe2\x80 ok"));
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    EXPECT_TRUE(app.WaitForLog("Text: Caf\xef\xbf\xbd \xef\xbf\xbd ok\n")) << app.Log();
}

TEST_F(OscRoad, TheDefaultBindIsTheLoopbackAddressOnly)
{
    // Local address of each UDP socket, in hex: 0100007F is 127.0.0.1.
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream udp("/proc/net/udp");
    const std::string table((std::istreambuf_iterator<char>(udp)),
                            std::istreambuf_iterator<char>());
    EXPECT_NE(table.find(wanted), std::string::npos) << table;
    char any[32];
    std::snprintf(any, sizeof any, "00000000:%04X", port);
    EXPECT_EQ(table.find(any), std::string::npos) << table;
}

void Pad(std::string& out)
{
    do
        out += '\0';
    while (out.size() % 4 != 0);
}

// /palisar/show ,iss ID COLOUR TEXT, or /palisar/hide ,i ID.
std::string OscAlert(bool show, unsigned char id, const std::string& colour,
                     const std::string& text)
{
    std::string m = show ? "/palisar/show" : "/palisar/hide";
    Pad(m);
    m += show ? ",iss" : ",i";
    Pad(m);
    m += std::string("\0\0\0", 3) + char(id);
    if (show)
    {
        m += colour;
        Pad(m);
        m += text;
        Pad(m);
    }
    return m;
}

// A sender that shows and hides an alert 10,000 times a second for five
// seconds. Every message still goes through the state table, but the
// window only follows the state each batch leaves: it is not shown and
// hidden for every one, which took the program minutes to work off while
// every later alert waited. Nor does the backlog grow the program for good.
TEST_F(OscRoad, ABurstOfShowsAndHidesNeitherHoldsUpTheNextAlertNorGrowsMemory)
{
    const long before = testsupport::ResidentKiB(app.pid());
    ASSERT_GT(before, 0);
    UdpSocket sender;
    const std::string show = OscAlert(true, 7);
    const std::string hide = OscAlert(false, 7);
    constexpr int kPairsPerSlice = 100;  // a slice each 10 ms: 10,000 pairs a second
    const auto start = std::chrono::steady_clock::now();
    for (int slice = 0; slice < 500; ++slice)
    {
        for (int i = 0; i < kPairsPerSlice; ++i)
        {
            sender.SendTo(port, show);
            sender.SendTo(port, hide);
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (slice + 1)));
    }

    // The next alert, in another colour, must come up now, not after the
    // burst has been drawn. Sent again, each time after a hide of the
    // burst's alert, until it shows: the kernel may have dropped the last
    // hide, or this alert, from a full socket buffer.
    const std::string next = OscAlert(true, 9, "B", "Next");
    auto lastSent = std::chrono::steady_clock::now() - 1s;
    auto nextShown = [&] {
        if (std::chrono::steady_clock::now() - lastSent > 500ms)
        {
            sender.SendTo(port, hide);
            sender.SendTo(port, next);
            lastSent = std::chrono::steady_clock::now();
        }
        return BackgroundNow() == e2e::ColourOf('B');
    };
    EXPECT_TRUE(testsupport::WaitFor("the next alert, blue", nextShown))
        << "resident memory " << before << " -> " << testsupport::ResidentKiB(app.pid()) << " KiB";

    // Whatever the burst left waiting is bounded by the queue, not by how
    // much was sent. (Under a sanitizer, which keeps freed memory resident
    // on purpose, the figure means nothing.)
    const long after = testsupport::ResidentKiB(app.pid());
    if (!std::getenv("PALISAR_SOAK_SKIP_RSS"))
    {
        EXPECT_LT(after - before, 48 * 1024) << before << " -> " << after << " KiB";
    }
    app.process().kill(SIGTERM);
    EXPECT_EQ(app.process().wait(10s), 0);
}

TEST(OscPortInUse, OneStderrLineAndTheProgramRunsOnWithoutOsc)
{
    UdpSocket taken;
    Palisar app(Launch(Settings(taken.port())));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
    ASSERT_TRUE(app.WaitForLog("running without OSC")) << app.Log();
    EXPECT_EQ(app.CountLog("running without OSC"), 1u);
    EXPECT_NE(app.Log().find("Address already in use"), std::string::npos) << app.Log();

    app.Send(e2e::Alert(1, 'S', 'R'));
    EXPECT_TRUE(app.WaitForAlertShown()) << app.Log();
}

}  // namespace
