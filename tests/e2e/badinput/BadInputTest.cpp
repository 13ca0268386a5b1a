// The real program answering bad input from outside: settings files that
// are not what a settings file should be, MIDI that breaks the rules of
// MIDI, a close request to the alert window and a second Exit during
// shutdown. Whatever comes in, the program must go on (or end cleanly when
// asked to) and the next good alert must work.
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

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

const char* kSettings = "MidiInPort=Palisar Test In\n"
                        "WindowWidth=500\n"
                        "WindowHeight=160\n"
                        "TextSize=14\n";

Rgb BackgroundOf(Palisar& app, const testsupport::XWin& w)
{
    return app.Background(w);
}

// ---------------------------------------------------------------------------
// Settings files

struct SettingsCase
{
    const char* why;
    std::string bytes;
    int portOpen;  // "MIDI IN port valid - (N)"
    int width;     // alert window width the rules give (when the port is open)
};

std::string Utf16Le(const std::string& ascii)
{
    std::string out = "\xff\xfe";
    for (char c : ascii)
    {
        out += c;
        out += '\0';
    }
    return out;
}

// Every byte value, NULs included, in a fixed pseudo-random order, and
// never "=".
std::string Garbage(size_t size)
{
    std::string bytes;
    uint32_t x = 88172645u;
    while (bytes.size() < size)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (static_cast<char>(x) != '=')
            bytes += static_cast<char>(x);
    }
    return bytes;
}

// Start-up goes on with what the rules give; the program then works and
// quits from the tray with code 0.
TEST(BadSettingsFile, StartUpGoesOnWithTheValuesTheRulesGive)
{
    const SettingsCase cases[] = {
        {"binary garbage: nothing to read, defaults", Garbage(32 * 1024), 0, 0},
        {"a 10 MB line before the real ones",
         std::string(10 * 1024 * 1024, 'x') + "\nMidiInPort=Palisar Test In\nWindowWidth=520\n", 1,
         520},
        {"invalid UTF-8: read as 8-bit text, the lines still count",
         "; caf\xe9 \xc3\x28 \xff\nMidiInPort=Palisar Test In\nWindowWidth=540\n", 1, 540},
        {"UTF-16 with a byte-order mark",
         Utf16Le("MidiInPort=Palisar Test In\r\nWindowWidth=560\r\n"), 1, 560},
    };
    for (const SettingsCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        Palisar app{Launch(c.bytes)};
        ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log().substr(0, 4000);
        ASSERT_TRUE(app.WaitForLog("MIDI IN port valid - ("));
        EXPECT_EQ(app.CountLog("MIDI IN port valid - (" + std::to_string(c.portOpen) + ")"), 1u);
        if (c.portOpen)
        {
            app.Send(Alert(1, 'S', 'R', "settings"));
            ASSERT_TRUE(app.WaitForAlertShown());
            EXPECT_EQ(app.AlertWindow()->width, c.width);
        }
        const auto code = app.ExitFromTray();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0);
    }
}

TEST(BadSettingsFile, ADirectoryIsReportedAndTheDefaultsStand)
{
    testsupport::TempDir dir;
    const std::string settingsDir = dir.file("palisar.ini");
    ASSERT_EQ(mkdir(settingsDir.c_str(), 0755), 0);
    Launch launch;
    launch.args = std::vector<std::string>{settingsDir};
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
    EXPECT_TRUE(app.WaitForLog("not a regular file")) << app.Log();
    EXPECT_TRUE(app.WaitForLog("MIDI IN port valid - (0)")) << app.Log();
    const auto code = app.ExitFromTray();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST(BadSettingsFile, AFileWithoutReadPermissionIsReportedAndTheDefaultsStand)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not stop root from reading";
    testsupport::TempDir dir;
    const std::string path = dir.write("palisar.ini", kSettings);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    Launch launch;
    launch.args = std::vector<std::string>{path};
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
    EXPECT_TRUE(app.WaitForLog("MIDI IN port valid - (0)")) << app.Log();
    const auto code = app.ExitFromTray();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// ---------------------------------------------------------------------------
// MIDI

// One running program per test, listening on the double's input port.
class BadMidi : public ::testing::Test
{
protected:
    BadMidi() : app(Launch(kSettings)) {}

    void SetUp() override { ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log(); }

    // Sends bytes that hold `signatures` alert signatures and waits until
    // the program has recognised them all.
    void SendCounted(const Bytes& bytes, size_t signatures = 1)
    {
        const size_t seen = app.CountLog("Signature recognized");
        app.Send(bytes);
        ASSERT_TRUE(app.WaitForLogCount("Signature recognized", seen + signatures)) << Tail();
    }

    // Writes more than the FIFO holds, blocking until the program has
    // taken it: Palisar::Send would fail on a full pipe.
    void SendLarge(const Bytes& bytes)
    {
        const int fd = open(app.InputPath().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
        close(fd);
    }

    std::string Tail()
    {
        const std::string log = app.Log();
        return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
    }

    // The program still answers: an alert shows in green and hides again.
    void ExpectAlertsStillWork()
    {
        SendCounted(Alert(42, 'S', 'G', "still here"));
        ASSERT_TRUE(app.WaitForAlertShown()) << Tail();
        auto w = app.AlertWindow();
        ASSERT_TRUE(w);
        EXPECT_TRUE(testsupport::WaitFor("green", [&] { return BackgroundOf(app, *w) == kGreen; }));
        SendCounted(Alert(42, 'H', 'G'));
        EXPECT_TRUE(app.WaitForAlertHidden());
        EXPECT_TRUE(app.process().running());
    }

    Palisar app;
};

// The device layer waits up to its timeout for the rest of a SysEx, then
// the handler gives up; the bytes stay and the next status byte ends the
// message. PortMidi hands SysEx over in 4-byte words and the last, partial
// word is padded with zeros, which the device layer keeps as data bytes.
struct TruncatedCase
{
    const char* why;
    size_t keep;          // bytes of F0 7D 50 4C 07 'S' 'R' ... sent
    bool truncatedShows;  // the padded message is an alert that shows
};

TEST_F(BadMidi, ATruncatedSysExTimesOutAndTheNextMessageEndsIt)
{
    const TruncatedCase cases[] = {
        {"cut after the identity: padded to command 00, which does nothing", 5, false},
        {"cut after the command: padded to colour 00, an alert for 7 in grey", 6, true},
    };
    const std::string gaveUp = "Midi Message received: ffffffff";
    for (const TruncatedCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        const size_t before = app.CountLog(gaveUp);
        const size_t signatures = app.CountLog("Signature recognized");
        const Bytes whole = Alert(7, 'S', 'R', "cut");
        app.Send(Bytes(whole.begin(), whole.begin() + static_cast<long>(c.keep)));
        ASSERT_TRUE(app.WaitInputDrained());
        // The handler returns empty-handed once the timeout (5 to 6
        // seconds) has run out.
        ASSERT_TRUE(testsupport::WaitFor(
            "the truncated SysEx given up", [&] { return app.CountLog(gaveUp) > before; }, 15s))
            << Tail();
        EXPECT_EQ(app.CountLog("Signature recognized"), signatures);
        EXPECT_FALSE(app.AlertWindow());

        if (c.truncatedShows)
        {
            // The next alert's F0 ends the truncated one, which takes the
            // screen; the next alert, for another identity, is then ignored.
            SendCounted(Alert(42, 'S', 'G'), 2);
            ASSERT_TRUE(app.WaitForAlertShown());
            auto w = app.AlertWindow();
            ASSERT_TRUE(w);
            EXPECT_TRUE(testsupport::WaitFor("grey", [&] {
                return BackgroundOf(app, *w) == e2e::ColourOf('E');
            })) << Tail();
            SendCounted(Alert(7, 'H', 'R'));
            ASSERT_TRUE(app.WaitForAlertHidden()) << Tail();
        }
        else
        {
            SendCounted(Alert(41, 'Q', 'G'), 2);
            EXPECT_FALSE(app.AlertWindow());
        }
        ExpectAlertsStillWork();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(BadMidi, A64KiBSysExIsDroppedWhole)
{
    Bytes huge = Alert(3, 'S', 'R', std::string(64 * 1024, 'h'));
    SendLarge(huge);
    ASSERT_TRUE(
        app.WaitForLog("SysexMessage Length: " + std::to_string(huge.size()) + " - Buffer is 500"))
        << Tail();
    EXPECT_EQ(app.CountLog("Signature recognized"), 0u);
    EXPECT_FALSE(app.AlertWindow());
    ExpectAlertsStillWork();
}

// Active sensing and clocks are filtered out below the program, also in
// the middle of an alert, however many there are.
TEST_F(BadMidi, AFloodOfActiveSensingAndClocksLeavesAlertsIntact)
{
    const size_t shortBefore = app.CountLog("Midi Message is short message");
    Bytes flood;
    for (int i = 0; i < 20000; ++i)
        flood.insert(flood.end(), {0xFE, 0xF8});
    SendLarge(flood);

    Bytes alert;
    for (unsigned char b : Alert(5, 'S', 'R', "Flooded"))
    {
        alert.push_back(b);
        alert.insert(alert.end(), {0xF8, 0xFE, 0xF8});
    }
    SendCounted(alert);
    ASSERT_TRUE(app.WaitForAlertShown());
    EXPECT_TRUE(app.WaitForLog("Text: Flooded")) << Tail();
    EXPECT_EQ(app.CountLog("Midi Message is short message"), shortBefore);
}

// A status byte inside a SysEx ends it there: an alert cut after its text
// still shows, with the text it got so far (the partial last word's zero
// padding ends the text). The status byte's own message waits in the
// device's look-ahead slot, which the poll does not see, so it comes out
// with the next input, ahead of it: delayed, never lost.
TEST_F(BadMidi, AStatusByteInsideAnAlertEndsItAndTheRestIsItsOwnMessage)
{
    SendCounted({0xF0, 0x7D, 0x50, 0x4C, 0x03, 'S', 'R', 'A', 'B', 0x90, 0x3C, 0x64, 'C', 0xF7});
    ASSERT_TRUE(app.WaitForAlertShown());
    EXPECT_TRUE(app.WaitForLog("Text: AB\n")) << Tail();
    auto w = app.AlertWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(testsupport::WaitFor("red", [&] { return BackgroundOf(app, *w) == kRed; }));

    SendCounted(Alert(3, 'H', 'R'));
    EXPECT_TRUE(app.WaitForAlertHidden());
    const std::string log = app.Log();
    const size_t note = log.find("Midi Message received: 903c64");
    ASSERT_NE(note, std::string::npos) << Tail();
    EXPECT_LT(note, log.rfind("Signature recognized")) << "the note-on comes before the hide";
}

// An identity byte of 0x80 or above is no data byte. The driver cuts the
// SysEx there (a status byte) or takes it out as a real-time message of its
// own (F8..FF), so no show gets through: where the byte is filtered away
// (clock F8, active sensing FE) the bytes close up into a 7-byte alert for
// identity 'S' with the unknown command 'R', which changes nothing.
TEST_F(BadMidi, IdentityBytesAbove7FNeverShowAnAlert)
{
    Bytes all;
    for (int id = 0x80; id <= 0xFF; ++id)
    {
        const Bytes one = Alert(static_cast<unsigned char>(id), 'S', 'R');
        all.insert(all.end(), one.begin(), one.end());
    }
    SendCounted(all, 2);
    // Worked off completely: an alert sent after all of them is the next
    // thing recognised.
    ExpectAlertsStillWork();
    EXPECT_EQ(app.CountLog("Signature recognized"), 4u);
}

// Text bytes of 0x80 or above end the alert's SysEx at the driver or the
// device layer, except clock and active sensing, which are filtered out.
// What ends it is sometimes only the next message, so each show goes out
// with its hide in one write: both must arrive, and the screen must end up
// empty every time.
TEST_F(BadMidi, TextBytesAbove7FCutTheTextAndNothingBreaks)
{
    for (int b = 0x80; b <= 0xFF; ++b)
    {
        SCOPED_TRACE(b);
        Bytes both = Alert(1, 'S', 'R', std::string("A") + static_cast<char>(b) + "B");
        const Bytes hide = Alert(1, 'H', 'R');
        both.insert(both.end(), hide.begin(), hide.end());
        SendCounted(both, 2);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(app.WaitForAlertHidden());
    // One left on screen, to see the text as drawn: cut before the E9 and
    // ended by the next message, a hide for another identity.
    Bytes cafe = Alert(2, 'S', 'R', "Caf\xe9");
    const Bytes other = Alert(99, 'H', 'R');
    cafe.insert(cafe.end(), other.begin(), other.end());
    SendCounted(cafe, 2);
    ASSERT_TRUE(app.WaitForAlertShown());
    EXPECT_TRUE(app.WaitForLog("Text: Caf\n")) << Tail();
    SendCounted(Alert(2, 'H', 'R'));
    ExpectAlertsStillWork();
}

TEST_F(BadMidi, FormatDirectivesInTheTextAreDrawnLiterally)
{
    SendCounted(Alert(9, 'S', 'R', "%s%n%x"));
    ASSERT_TRUE(app.WaitForAlertShown());
    EXPECT_TRUE(app.WaitForLog("Text: %s%n%x\n")) << Tail();
    EXPECT_TRUE(app.process().running());
    SendCounted(Alert(9, 'H', 'R'));
    EXPECT_TRUE(app.WaitForAlertHidden());
}

// ---------------------------------------------------------------------------
// OSC datagrams and trigger lines

// OSC pieces built byte by byte, so that the packets can lie.
void OscString(std::string& out, const std::string& s)
{
    out += s;
    do
        out += '\0';
    while (out.size() % 4 != 0);
}

void OscInt(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(v >> shift);
}

std::string OscShow(const std::string& colour, const std::string& text)
{
    std::string m;
    OscString(m, "/palisar/show");
    OscString(m, ",iss");
    OscInt(m, 9);
    OscString(m, colour);
    OscString(m, text);
    return m;
}

std::string OscBundle(const std::vector<std::string>& elements, uint32_t sizeDelta = 0)
{
    std::string b;
    OscString(b, "#bundle");
    OscInt(b, 0);
    OscInt(b, 1);
    for (const std::string& e : elements)
    {
        OscInt(b, static_cast<uint32_t>(e.size()) + sizeDelta);
        b += e;
    }
    return b;
}

// A UDP port on loopback that was free a moment ago; `sender` sends to it.
class OscPeer
{
public:
    OscPeer() : m_fd(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int probe = socket(AF_INET, SOCK_DGRAM, 0);
        bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
        close(probe);
        port = ntohs(a.sin_port);
    }
    ~OscPeer() { close(m_fd); }
    void Send(const std::string& bytes)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int port = 0;

private:
    int m_fd;
};

TEST(BadOsc, PacketsThatLieOrOverflowAreDroppedAndTheNextAlertShows)
{
    OscPeer peer;
    Palisar app(Launch(std::string(kSettings) + "OscPort=" + std::to_string(peer.port) + "\n"));
    ASSERT_TRUE(app.WaitForLog("OSC listening on")) << app.Log();

    std::string truncated = OscShow("R", "x");
    truncated.resize(truncated.size() - 4);
    std::string moreTagsThanArguments;
    OscString(moreTagsThanArguments, "/palisar/show");
    OscString(moreTagsThanArguments, ",issssss");
    OscInt(moreTagsThanArguments, 1);
    std::string unterminated = "/palisar/hide";  // no NUL, no type tags
    std::string nested = OscShow("R", "deep");
    for (int i = 0; i < 200; ++i)
        nested = OscBundle({nested});
    std::string hugeTypeTags;
    OscString(hugeTypeTags, "/palisar/show");
    OscString(hugeTypeTags, "," + std::string(60000, 'i'));
    const std::vector<std::string> packets = {
        truncated,
        moreTagsThanArguments,
        unterminated,
        OscBundle({OscShow("R", "x")}, 1000),         // element longer than the packet
        OscBundle({OscShow("R", "x")}, 0xFFFFFFF0u),  // size that wraps around
        hugeTypeTags,
        std::string(65000, '\xff'),
        std::string("#bundle\0", 8),  // a bundle cut after its name
    };
    for (const std::string& p : packets)
        peer.Send(p);
    peer.Send(nested);  // a deep bundle may or may not be taken; it must not crash
    peer.Send(OscShow("W", "settle"));
    ASSERT_TRUE(app.WaitForLog("OSC alert: S 9")) << app.Log();
    EXPECT_TRUE(app.process().running());
    EXPECT_TRUE(app.WaitForAlertShown());

    // Outside text is drawn, never read as a format.
    std::string hide;
    OscString(hide, "/palisar/hide");
    OscString(hide, ",i");
    OscInt(hide, 9);
    peer.Send(hide);
    ASSERT_TRUE(app.WaitForAlertHidden());
    peer.Send(OscShow("%s%n", "%s%n%x"));  // an unknown colour: ignored
    ASSERT_TRUE(app.WaitForLog("OSC message ignored: unknown colour \"%s%n\"")) << app.Log();
    peer.Send(OscShow("G", "%s%n%x"));
    ASSERT_TRUE(app.WaitForLog("Text: %s%n%x\n")) << app.Log();
    EXPECT_TRUE(app.process().running());
}

TEST(BadTriggerLines, EachIsNamedOnStderrAndTheGoodOnesAndAlertsStillWork)
{
    const std::string settings = std::string(kSettings) + "Trigger1=" + Garbage(300) + "\n" +
                                 "Trigger2=note 1 60 -> show 1 R " + std::string(10000, 'x') +
                                 "\n" + "Trigger3=note 99999999999999999999999 60 -> show 1 R\n" +
                                 "Trigger4=note 1 60 -> show 1 %s%n\n" +
                                 "Trigger5=cc 1 64 -> show 5 green\n" +
                                 "Trigger999999999999=note 1 60 -> show 1 R\n";
    Palisar app{Launch(settings)};
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
    for (const char* key : {"Trigger1 skipped", "Trigger2 skipped", "Trigger3 skipped",
                            "Trigger4 skipped", "Trigger999999999999 skipped"})
        EXPECT_TRUE(app.WaitForLog(key)) << app.Log();  // written after listening starts
    EXPECT_EQ(app.Log().find("Trigger5 skipped"), std::string::npos);

    app.Send({0xB0, 64, 127});
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    auto w = app.AlertWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(testsupport::WaitFor("green", [&] { return BackgroundOf(app, *w) == kGreen; }));
}

// ---------------------------------------------------------------------------
// Window and shutdown

// The alert window is the one window the program reuses for its whole
// life: a close request must leave it in place, and the same window must
// show the next alert.
TEST_F(BadMidi, ACloseRequestLeavesTheAlertWindowInPlace)
{
    SendCounted(Alert(4, 'S', 'R', "stay"));
    ASSERT_TRUE(app.WaitForAlertShown());
    const auto before = app.AlertWindow();
    ASSERT_TRUE(before);

    for (int i = 0; i < 3; ++i)
        app.x().SendDeleteWindow(before->id);
    EXPECT_TRUE(testsupport::HoldsFor([&] { return app.AlertWindow().has_value(); }, 1500ms))
        << "a close request took the alert window away";

    SendCounted(Alert(4, 'H', 'R'));
    ASSERT_TRUE(app.WaitForAlertHidden());
    SendCounted(Alert(6, 'S', 'G', "again"));
    ASSERT_TRUE(app.WaitForAlertShown());
    const auto after = app.AlertWindow();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, before->id) << "the alert window was replaced";
    EXPECT_TRUE(testsupport::WaitFor("green", [&] { return BackgroundOf(app, *after) == kGreen; }));
    EXPECT_TRUE(app.process().running());
}

// Exit chosen, and at once the tray menu opened again and Exit chosen
// again, while the first one is still taking the program down. Whichever
// way the race goes (the icon is gone already, the right click comes after
// Exit and opens nothing, or a second Exit arrives), the program ends with
// code 0 and no sanitizer report.
TEST_F(BadMidi, ASecondExitWhileShuttingDownEndsCleanly)
{
    SendCounted(Alert(1, 'S', 'R', "bye"));
    ASSERT_TRUE(app.WaitForAlertShown());
    ASSERT_TRUE(app.OpenTrayMenu());
    e2e::Xdotool({"key", "Down", "key", "Down", "key", "Return", "click", "3", "key", "Down", "key",
                  "Down", "key", "Return"});
    const auto code = app.process().wait(15s);
    ASSERT_TRUE(code) << "still running after two Exits:\n" << Tail();
    EXPECT_EQ(*code, 0) << Tail();
}

}  // namespace
