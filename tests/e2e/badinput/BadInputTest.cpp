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
        {"a line of almost 1 MiB before the real ones",
         std::string(1024 * 1024 - 100, 'x') + "\nMidiInPort=Palisar Test In\nWindowWidth=520\n", 1,
         520},
        // A file that large is no settings file: not read at all, so that
        // a wrong file moved over the settings costs neither memory nor
        // the screen; it is said on standard error.
        {"a 10 MB file: not read, defaults",
         "MidiInPort=Palisar Test In\n" + std::string(10 * 1024 * 1024, 'x') + "\n", 0, 0},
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
        if (c.bytes.size() > 1024 * 1024)
        {
            EXPECT_TRUE(app.WaitForLog(" is larger than 1 MiB, too large for a settings file; it "
                                       "is not read"))
                << app.Log().substr(0, 4000);
        }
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

// A SysEx whose rest never comes: the handler does not wait for it, and
// the next message's F0 ends it. Shown as an alert it would put the wrong
// words on screen (PortMidi pads its last, partial word with zeros, which
// read as data), so it is dropped, and standard error says input was lost:
// once for the minute, however many follow.
TEST_F(BadMidi, ATruncatedSysExIsDroppedWhenTheNextMessageBeginsAndTheLossIsSaid)
{
    const size_t keeps[] = {5, 6};  // cut after the identity, after the command
    const std::string gaveUp = "Midi Message received: ffffffff";
    const std::string said = "Palisar: MIDI input was lost: 1 unfinished message dropped";
    for (const size_t keep : keeps)
    {
        SCOPED_TRACE("cut after " + std::to_string(keep) + " bytes");
        const size_t before = app.CountLog(gaveUp);
        const size_t signatures = app.CountLog("Signature recognized");
        const Bytes whole = Alert(7, 'S', 'R', "cut");
        app.Send(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
        ASSERT_TRUE(app.WaitInputDrained());
        ASSERT_TRUE(testsupport::WaitFor("the handler back without a message", [&] {
            return app.CountLog(gaveUp) > before;
        })) << Tail();
        EXPECT_EQ(app.CountLog("Signature recognized"), signatures);
        EXPECT_FALSE(app.AlertWindow());

        // Only the next alert's own signature is recognised, and it shows
        // in its own colour.
        ExpectAlertsStillWork();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(app.CountLog("Signature recognized"), signatures + 2);
        ASSERT_TRUE(app.WaitForLog(said)) << Tail();
    }
    EXPECT_EQ(app.CountLog(said), 1u) << "a second line within the minute";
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

// Whether a show whose text is "A", the byte, "B" arrives: a byte the
// driver hands on as an event of its own (a message that "B" completes, a
// real-time byte) ends the show with its text cut, and F7 ends it as it
// should; clock and active sensing are filtered out and the text goes on.
// A byte that opens a message still waiting for data when the next F0
// comes, or an F0 itself, leaves the show unfinished, and an unfinished
// message is dropped.
bool ShowArrives(int b)
{
    if (b == 0xF0)
        return false;
    if (b >= 0xF7)
        return true;
    int length = 1;  // of the message the byte opens, status included
    if (b < 0xF0)
        length = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 2 : 3;
    else if (b == 0xF1 || b == 0xF3)
        length = 2;
    else if (b == 0xF2)
        length = 3;
    return length <= 2;
}

// Text bytes of 0x80 or above end the alert's SysEx at the driver or the
// device layer. What ends it is sometimes only the next message, so each
// show goes out with its hide in one write: the hide must arrive, the show
// when it ended before the hide began, and the screen must end up empty
// every time.
TEST_F(BadMidi, TextBytesAbove7FCutTheTextAndNothingBreaks)
{
    for (int b = 0x80; b <= 0xFF; ++b)
    {
        SCOPED_TRACE(b);
        Bytes both = Alert(1, 'S', 'R', std::string("A") + static_cast<char>(b) + "B");
        const Bytes hide = Alert(1, 'H', 'R');
        both.insert(both.end(), hide.begin(), hide.end());
        SendCounted(both, ShowArrives(b) ? 2 : 1);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(app.WaitForAlertHidden());
    // One left on screen, to see the text as drawn: cut before the C9,
    // which with the "e" after it is a program change of its own.
    Bytes cafe = Alert(2, 'S', 'R',
                       "Caf\xc9"
                       "e");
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
    // Exit is the last row: Up reaches it from nothing selected.
    e2e::Xdotool({"key", "Up", "key", "Return", "click", "3", "key", "Up", "key", "Return"});
    const auto code = app.process().wait(15s);
    ASSERT_TRUE(code) << "still running after two Exits:\n" << Tail();
    EXPECT_EQ(*code, 0) << Tail();
}

}  // namespace
