// OSC with the real program on loopback, driven by the OSC library's own
// command-line sender (a client that is not ours) and by palisar-send.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PalisarProcess.h"

namespace
{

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

TEST_F(OscRoad, BadMessagesAreIgnoredWithADebugLineAndAWholeFloatStillShows)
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
    ASSERT_TRUE(app.WaitForLogCount("OSC message ignored", bad.size())) << app.Log();
    UdpSocket raw;
    raw.SendTo(port, std::string("not OSC at all\0\0", 16));
    ASSERT_TRUE(app.WaitForLog("OSC packet ignored")) << app.Log();
    EXPECT_FALSE(app.AlertWindow());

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
