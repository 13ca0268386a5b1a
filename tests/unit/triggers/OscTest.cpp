// OSC: the argument mapping, whole packets read by the OSC library
// (messages and bundles built byte by byte here, as a sender would), and
// the sender of palisar-send --osc, to a socket on the loopback address.
#include "alert/AlertWords.h"
#include "WaitFor.h"
#include "osc/OscMapping.h"
#include "osc/OscServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{

using Args = std::vector<OscArgument>;

// An integer argument, 'i' for 32 bits or 'h' for 64. Both keep their value in the same field, so
// a test can give an 'i' a value and change only the letter.
OscArgument I(int64_t v, char type = 'i')
{
    OscArgument a;
    a.type = type;
    a.integer = v;
    return a;
}
// A float or, with 'd', a double; both are held as a double, so F(1.36e39) can stand for a number
// no float could carry.
OscArgument F(double v, char type = 'f')
{
    OscArgument a;
    a.type = type;
    a.real = v;
    return a;
}
OscArgument S(const std::string& v, char type = 's')
{
    OscArgument a;
    a.type = type;
    a.text = v;
    return a;
}
// An argument with a type and no value, for types the mapping must refuse by their letter alone,
// such as the blob 'b'.
OscArgument Other(char type)
{
    OscArgument a;
    a.type = type;
    return a;
}

// The fields after taken are compared only for a message that is taken; refused rows fill them
// with 0 and empty strings.
struct MapCase
{
    const char* why;
    const char* path;
    Args args;
    bool taken;
    unsigned identity;
    const char* command;
    const char* colour;
    const char* text;
};

TEST(OscMapping, TakesTheFourMethodsWithTheirArgumentsAndRefusesTheRest)
{
    // Must outlive the table, whose row keeps only the pointer from longest.c_str().
    const std::string longest(492, 'x');
    const std::string tooLong(493, 'x');
    // The ID rows go past each edge of 0 to 127. 2^32 + 1 cut to 32 bits would pass as 1, and
    // turning NaN, infinity or a huge double into an integer is undefined in C++, so the mapping
    // has to check the range before it converts. Colours come out as one capital letter however
    // they were sent, and a hide, which is sent without one, comes out with "E".
    const MapCase cases[] = {
        {"show: ID, letter, text",
         "/palisar/show",
         {I(1), S("R"), S("Stand by")},
         true,
         1,
         "S",
         "R",
         "Stand by"},
        {"flash: colour word", "/palisar/flash", {I(2), S("green")}, true, 2, "F", "G", ""},
        {"toggle: lower-case letter", "/palisar/toggle", {I(0), S("b")}, true, 0, "T", "B", ""},
        {"hide: ID only", "/palisar/hide", {I(127)}, true, 127, "H", "E", ""},
        {"a whole float is an ID", "/palisar/show", {F(3.0), S("Y")}, true, 3, "S", "Y", ""},
        {"a whole double is an ID", "/palisar/hide", {F(5.0, 'd')}, true, 5, "H", "E", ""},
        {"a 64-bit integer is an ID", "/palisar/hide", {I(6, 'h')}, true, 6, "H", "E", ""},
        {"a symbol is a string",
         "/palisar/show",
         {I(1), S("K", 'S'), S("x", 'S')},
         true,
         1,
         "S",
         "K",
         "x"},
        {"UTF-8 text",
         "/palisar/show",
         {I(1), S("R"), S("Caf\xc3\xa9")},
         true,
         1,
         "S",
         "R",
         "Caf\u00e9"},
        {"text that is not UTF-8 shows U+FFFD where it breaks",
         "/palisar/show",
         {I(1), S("R"), S("Caf\xe9")},
         true,
         1,
         "S",
         "R",
         "Caf\ufffd"},
        {"492 text bytes fit",
         "/palisar/show",
         {I(1), S("R"), S(longest)},
         true,
         1,
         "S",
         "R",
         longest.c_str()},

        {"493 text bytes do not",
         "/palisar/show",
         {I(1), S("R"), S(tooLong)},
         false,
         0,
         "",
         "",
         ""},
        {"unknown path", "/palisar/blink", {I(1), S("R")}, false, 0, "", "", ""},
        {"path in another case", "/Palisar/Show", {I(1), S("R")}, false, 0, "", "", ""},
        {"ID as a string", "/palisar/show", {S("1"), S("R")}, false, 0, "", "", ""},
        {"ID 128", "/palisar/show", {I(128), S("R")}, false, 0, "", "", ""},
        {"ID -1", "/palisar/hide", {I(-1)}, false, 0, "", "", ""},
        {"ID 2^32 + 1 is not 1", "/palisar/hide", {I(4294967297LL, 'h')}, false, 0, "", "", ""},
        {"a float ID far beyond any integer", "/palisar/hide", {F(1.36e39)}, false, 0, "", "", ""},
        {"the largest double as ID",
         "/palisar/hide",
         {F(1.7976931348623157e308, 'd')},
         false,
         0,
         "",
         "",
         ""},
        {"a float with a fraction", "/palisar/show", {F(1.5), S("R")}, false, 0, "", "", ""},
        {"NaN", "/palisar/hide", {F(std::nan(""))}, false, 0, "", "", ""},
        {"infinity", "/palisar/hide", {F(INFINITY, 'd')}, false, 0, "", "", ""},
        {"a blob as ID", "/palisar/hide", {Other('b')}, false, 0, "", "", ""},
        {"colour as a number", "/palisar/show", {I(1), I(1)}, false, 0, "", "", ""},
        {"unknown colour", "/palisar/show", {I(1), S("X")}, false, 0, "", "", ""},
        {"text as a number", "/palisar/show", {I(1), S("R"), I(5)}, false, 0, "", "", ""},
        {"show without colour", "/palisar/show", {I(1)}, false, 0, "", "", ""},
        {"show with four arguments: a pair that is no option",
         "/palisar/show",
         {I(1), S("R"), S("a"), S("b")},
         false,
         0,
         "",
         "",
         ""},
        {"hide with a colour", "/palisar/hide", {I(1), S("R")}, false, 0, "", "", ""},
        {"no arguments", "/palisar/hide", {}, false, 0, "", "", ""},
    };
    for (const MapCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::string why;
        const auto alert = MapOscMessage(c.path, c.args, &why);
        // Stops the test here on a mismatch, since the alert is read below only if there is one.
        ASSERT_EQ(alert.has_value(), c.taken) << why;
        if (!alert)
        {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(alert->identity, c.identity);
        EXPECT_EQ(alert->command, c.command);
        EXPECT_EQ(alert->colour, c.colour);
        EXPECT_EQ(alert->text, wxString::FromUTF8(c.text));
    }
}

// Text over OSC is UTF-8. What is not (a Latin-1 byte, a sequence cut
// short, an overlong form, a surrogate, past U+10FFFF) shows as U+FFFD, one
// for each piece that could have begun a character, and the rest of the
// text stays.
TEST(OscMapping, TextIsUtf8AndWhatIsNotShowsAsTheReplacementCharacter)
{
    // How the pieces are counted: "\xe2\xc3\xa9" starts a three-byte character that C3 cannot
    // continue, so E2 gives one U+FFFD and C3 A9 is read afresh as an accented e. F0 9F 8E is a
    // good beginning cut short and gives one for all three bytes. After ED no A0 may follow, so in
    // the surrogate each byte stands alone and gives its own.
    const struct
    {
        const char* why;
        // Some rows split the literal, as in "a\x80" "b", because a hex escape takes every hex
        // digit after it and would swallow the 'b'.
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"accents and a dash", "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x9cnter",
         L"Caf\u00e9 \u2013 \u00dcnter"},
        {"outside the basic plane", "\xf0\x9f\x8e\xad!", L"\U0001F3AD!"},
        {"the last code point", "\xf4\x8f\xbf\xbf", L"\U0010FFFF"},
        {"a replacement character sent as one", "\xef\xbf\xbd", L"\ufffd"},
        {"a Latin-1 byte", "Caf\xe9 ok", L"Caf\ufffd ok"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         L"a\ufffdb"},
        {"bytes that never occur", "\xfe\xff", L"\ufffd\ufffd"},
        {"a sequence cut short at the end", "ab\xe2\x80", L"ab\ufffd"},
        {"a sequence cut short before ASCII", "\xe2\x80x", L"\ufffdx"},
        {"a four-byte sequence cut short",
         "a\xf0\x9f\x8e"
         "b",
         L"a\ufffdb"},
        {"a sequence cut short by another", "\xe2\xc3\xa9", L"\ufffd\u00e9"},
        {"an overlong two-byte slash", "\xc0\xaf", L"\ufffd\ufffd"},
        {"an overlong three-byte form", "\xe0\x80\xaf", L"\ufffd\ufffd\ufffd"},
        {"a surrogate", "\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd"},
        {"a lead byte past the last plane", "\xf5\x80", L"\ufffd\ufffd"},
        {"nothing but bad bytes, as long as allowed", std::string(492, '\xff'),
         std::wstring(492, L'\ufffd')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::string why;
        // The limit of 492 holds for the bytes as sent: the last row is taken although its 492
        // replacement characters would need 1476 bytes in UTF-8.
        const auto alert = MapOscMessage("/palisar/show", {I(1), S("R"), S(c.bytes)}, &why);
        ASSERT_TRUE(alert) << why;
        EXPECT_EQ(alert->text, wxString(c.text));
    }
}

// Named options after the text: each a string key and its value, in any
// order, each once; the text may be left out before them.
TEST(OscMapping, NamedOptionsAfterTheTextAreTakenOrTheMessageIsRefused)
{
    // The fields after refusal have defaults, so a refused row ends there, and a taken row names
    // just what differs. What it does not name is still checked, as an option that must not be
    // set.
    struct Case
    {
        const char* why;
        Args args;
        std::optional<OscRefusal> refusal;  // nothing: taken
        const char* text = "";
        // -1 can stand for "not given" because a negative count is refused. 0 could not: it is a
        // real value that overrides the setting.
        int blinks = -1;        // -1: not given
        int milliseconds = -1;  // -1: not given
        DisplayChoice display = {};
        // A colour sent as #RRGGBB comes out as the letter "E" with the RGB value in fill; with a
        // letter or word, fill stays empty.
        const char* colour = "R";
        std::optional<RgbColour> fill = std::nullopt;
    };
    using Kind = DisplayChoice::Kind;
    // The edges are 0 to 20 blinks and 0.1 to 3600 seconds, with 21, 0.05 and 3601 just outside. A
    // value of a type the option does not take is WrongType, even the whole float 2.0 for blink;
    // the right type with a value out of range is BadOption. With a key that lacks its value, two
    // arguments follow the colour, which reads as a pair without a text, so "Hi" is taken for the
    // key.
    const Case cases[] = {
        {"blink", {I(1), S("R"), S("Hi"), S("blink"), I(3)}, std::nullopt, "Hi", 3},
        {"no blinks overrides the setting", {I(1), S("R"), S("Hi"), S("blink"), I(0)}, {}, "Hi", 0},
        {"seconds as a float", {I(1), S("R"), S("Hi"), S("seconds"), F(2.5)}, {}, "Hi", -1, 2500},
        {"seconds as an integer", {I(1), S("R"), S("Hi"), S("seconds"), I(2)}, {}, "Hi", -1, 2000},
        {"the shortest time, as a double",
         {I(1), S("R"), S("x"), S("seconds"), F(0.1, 'd')},
         {},
         "x",
         -1,
         100},
        {"an hour", {I(1), S("R"), S("x"), S("seconds"), I(3600)}, {}, "x", -1, 3600000},
        {"a display by number",
         {I(1), S("R"), S("Hi"), S("display"), I(2)},
         {},
         "Hi",
         -1,
         -1,
         {Kind::One, 2}},
        {"every display",
         {I(1), S("R"), S("Hi"), S("display"), S("all")},
         {},
         "Hi",
         -1,
         -1,
         {Kind::All, 0}},
        {"all three, in another order, without a text",
         {I(1), S("R"), S("display"), S("ALL"), S("seconds"), F(1.5), S("blink"), I(20)},
         {},
         "",
         20,
         1500,
         {Kind::All, 0}},
        {"a colour as #RRGGBB",
         {I(1), S("#102030"), S("Hi")},
         {},
         "Hi",
         -1,
         -1,
         {},
         "E",
         RgbColour{0x10, 0x20, 0x30}},

        {"an unknown key", {I(1), S("R"), S("Hi"), S("blinks"), I(3)}, OscRefusal::UnknownOption},
        {"a key in another case",
         {I(1), S("R"), S("Hi"), S("Blink"), I(3)},
         OscRefusal::UnknownOption},
        {"a key that is not a string", {I(1), S("R"), S("Hi"), I(3), I(3)}, OscRefusal::WrongType},
        {"a key without its value reads the text as a key",
         {I(1), S("R"), S("Hi"), S("blink")},
         OscRefusal::UnknownOption},
        {"blinks as a float", {I(1), S("R"), S("Hi"), S("blink"), F(2.0)}, OscRefusal::WrongType},
        {"too many blinks", {I(1), S("R"), S("Hi"), S("blink"), I(21)}, OscRefusal::BadOption},
        {"negative blinks", {I(1), S("R"), S("Hi"), S("blink"), I(-1)}, OscRefusal::BadOption},
        {"seconds as a string",
         {I(1), S("R"), S("Hi"), S("seconds"), S("2")},
         OscRefusal::WrongType},
        {"too short a time", {I(1), S("R"), S("Hi"), S("seconds"), F(0.05)}, OscRefusal::BadOption},
        {"longer than an hour",
         {I(1), S("R"), S("Hi"), S("seconds"), I(3601)},
         OscRefusal::BadOption},
        {"no time at all",
         {I(1), S("R"), S("Hi"), S("seconds"), F(std::nan(""))},
         OscRefusal::BadOption},
        {"display 0", {I(1), S("R"), S("Hi"), S("display"), I(0)}, OscRefusal::BadOption},
        {"a display word that is not all",
         {I(1), S("R"), S("Hi"), S("display"), S("both")},
         OscRefusal::BadOption},
        {"a display as a float",
         {I(1), S("R"), S("Hi"), S("display"), F(2.0)},
         OscRefusal::WrongType},
        {"a key given twice",
         {I(1), S("R"), S("Hi"), S("blink"), I(1), S("blink"), I(2)},
         OscRefusal::BadOption},
        {"a colour that is not #RRGGBB", {I(1), S("#12345"), S("Hi")}, OscRefusal::UnknownColour},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::string why;
        // Starts at a kind that no row expects, so that a refusal which leaves it unset fails the
        // comparison below.
        OscRefusal refusal = OscRefusal::UnknownPath;
        const auto alert = MapOscMessage("/palisar/show", c.args, &why, &refusal);
        if (c.refusal)
        {
            EXPECT_FALSE(alert);
            EXPECT_EQ(refusal, *c.refusal) << why;
            EXPECT_FALSE(why.empty());
            continue;
        }
        ASSERT_TRUE(alert) << why;
        EXPECT_EQ(alert->text, c.text);
        EXPECT_EQ(alert->colour, c.colour);
        EXPECT_EQ(alert->options.fill, c.fill);
        EXPECT_EQ(alert->options.blinks.value_or(-1), c.blinks);
        EXPECT_EQ(alert->options.milliseconds.value_or(-1), c.milliseconds);
        EXPECT_TRUE(alert->options.display == c.display);
    }
}

// --- whole packets through the OSC library ---------------------------------

using Bytes = std::vector<unsigned char>;

// Ends the string with one to four zeros, so that the packet is whole words again. This counts
// from the start of out, which must hold whole words before: "orange" takes 8 bytes, "Go" takes 4.
void PutString(Bytes& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    do
        out.push_back(0);
    while (out.size() % 4 != 0);
}

void PutInt(Bytes& out, uint32_t v)
{
    // From the top byte down, so the result is big-endian on any machine.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

void PutFloat(Bytes& out, float f)
{
    uint32_t v;
    // Copies the bits of the float unchanged, where a cast would convert the number: 9.0f is sent
    // as 0x41100000, not as 9.
    std::memcpy(&v, &f, 4);
    PutInt(out, v);
}

// A message of 28 bytes when the colour is one letter: 16 for the path, then 4 each for the tags,
// the ID and the colour. The broken packets below are made from it by position.
Bytes ShowMessage(int id, const char* colour)
{
    Bytes m;
    PutString(m, "/palisar/show");
    PutString(m, ",is");
    PutInt(m, static_cast<uint32_t>(id));
    PutString(m, colour);
    return m;
}

// A bundle with a time tag far in the future: the alert is still wanted now.
Bytes Bundle(const std::vector<Bytes>& elements)
{
    Bytes b;
    PutString(b, "#bundle");
    PutInt(b, 0xFFFFFFFF);
    PutInt(b, 0);
    for (const Bytes& e : elements)
    {
        // The size covers the element alone, not its own four bytes. Elements made by the
        // functions here are whole words, so none needs padding after it.
        PutInt(b, static_cast<uint32_t>(e.size()));
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

class PacketReaderTest : public testing::Test
{
protected:
    // Members are built in the order they are declared and destroyed in reverse, so seen, to which
    // the callback adds, must stay declared before reader. Each test gets a fixture of its own and
    // starts with nothing seen.
    PacketReaderTest() : reader([this](const Alert& a) { seen.push_back(a); }) {}

    std::vector<Alert> seen;
    OscPacketReader reader;
};

TEST_F(PacketReaderTest, AMessageWithAFloatIdentityBecomesOneAlert)
{
    Bytes m;
    PutString(m, "/palisar/flash");
    PutString(m, ",fss");
    PutFloat(m, 9.0f);
    PutString(m, "orange");
    PutString(m, "Go");
    reader.Read(m.data(), m.size());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].identity, 9u);
    EXPECT_EQ(seen[0].command, "F");
    EXPECT_EQ(seen[0].colour, "O");
    EXPECT_EQ(seen[0].text, "Go");
}

TEST_F(PacketReaderTest, ABundleIsTakenMessageByMessageSkippingTheBadOnes)
{
    // Well formed as OSC, but with the ID as a string, so the mapping refuses it and the reader
    // goes on. A packet whose structure is broken ends differently, as the codec tests show:
    // nothing after the break is read.
    Bytes bad;
    PutString(bad, "/palisar/show");
    PutString(bad, ",ss");
    PutString(bad, "1");
    PutString(bad, "R");
    const Bytes packet = Bundle({ShowMessage(1, "R"), bad, Bundle({ShowMessage(2, "G")})});
    reader.Read(packet.data(), packet.size());
    // The nested message comes after the outer one, in the order of the packet.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].identity, 1u);
    EXPECT_EQ(seen[1].identity, 2u);
    EXPECT_EQ(seen[1].colour, "G");
}

TEST_F(PacketReaderTest, BrokenPacketsGiveNothing)
{
    Bytes truncated = ShowMessage(1, "R");
    // Takes away the colour that the tags still promise. 24 bytes are left, still whole words, so
    // the missing string is what the reader must notice.
    truncated.resize(truncated.size() - 4);
    Bytes lyingBundle = Bundle({ShowMessage(1, "R")});
    // The size follows 8 bytes of name and 8 of time tag, and 16 + 3 is its low byte. It goes from
    // 28 to 255 in a packet of 48 bytes.
    lyingBundle[16 + 3] = 0xFF;  // element size past the end of the packet
    // Besides those two: nothing at all, for which data() may be a null pointer, lengths of 1 and
    // 3 that are not whole words, and a padded word with no type tags after it.
    const std::vector<Bytes> packets = {
        {}, {'/'}, Bytes(3, 0), truncated, lyingBundle, Bytes{'h', 'e', 'l', 'l', 'o', 0, 0, 0},
    };
    for (const Bytes& p : packets)
        reader.Read(p.data(), p.size());
    EXPECT_TRUE(seen.empty());
}

TEST(OscHostPort, SplitsHostAndPortAndRefusesTheRest)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
    };
    // Ports run from 1 to 65535 and come back without leading zeros. Brackets are taken off the
    // host, and an IPv6 address must have them, since its own colons would leave the port in
    // doubt.
    const Case cases[] = {
        {"127.0.0.1:9000", true, "127.0.0.1", "9000"},
        {"stage-pc:1", true, "stage-pc", "1"},
        {"[::1]:65535", true, "::1", "65535"},
        {"host:09000", true, "host", "9000"},
        {"host:0", false, "", ""},
        {"host:65536", false, "", ""},
        {"host:99999999999", false, "", ""},
        {"host:", false, "", ""},
        {":9000", false, "", ""},
        {"host", false, "", ""},
        {"host:90a", false, "", ""},
        {"[fe80::1]:9000", true, "fe80::1", "9000"},
        {"::1:9000", false, "", ""},  // which colon is the port's? Brackets say.
        {"[::1]", false, "", ""},
        {"[::1:9000", false, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string host, port, error;
        ASSERT_EQ(SplitHostPort(c.text, &host, &port, &error), c.ok) << error;
        // After a refusal host and port are not looked at; nothing here says what they then hold.
        if (c.ok)
        {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

// A UDP socket on the loopback address of one family, on a port the
// system picks, as the program's OSC server would be.
class LoopbackReceiver
{
public:
    // Binds at once, so that a datagram sent later waits in the socket until Next reads it. If any
    // step fails, the port stays 0, which the test takes as a sign that this machine lacks the
    // family.
    explicit LoopbackReceiver(int family)
    {
        // Large enough for either family. The zeros matter: port 0 asks the system to pick a free
        // one.
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET)
        {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *v4;
        }
        else
        {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof *v6;
        }
        // Non-blocking, so that recv in Next returns at once when nothing has come and the wait
        // can run out instead of hanging.
        m_fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The steps run in this order and stop at the first that fails. getsockname overwrites
        // address with the one really bound, which is where the chosen port is found; length goes
        // in as the room available and comes out as the size used.
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    ~LoopbackReceiver()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int port() const { return m_port; }

    // The alerts of the next datagram, read as the program reads them.
    std::vector<Alert> Next()
    {
        std::vector<Alert> alerts;
        OscPacketReader reader([&](const Alert& a) { alerts.push_back(a); });
        // As large as a UDP datagram can be; recv would cut off what does not fit and drop the
        // rest.
        std::vector<char> datagram(65536);
        ssize_t got = -1;
        testsupport::WaitFor("the datagram", [&] {
            got = recv(m_fd, datagram.data(), datagram.size(), 0);
            // An empty datagram gives 0 and counts as arrived; only -1 means that nothing has come
            // yet. That is why the reader is called under a condition of its own.
            return got >= 0;
        });
        if (got > 0)
            reader.Read(datagram.data(), static_cast<size_t>(got));
        return alerts;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

AlertWords Words(char command, char colour, const std::string& text,
                 const AlertOptions& options = {})
{
    AlertWords words;
    words.command = command;
    // The same identity for each alert; the test expects 5 back from every server.
    words.identity = 5;
    words.colour = colour;
    words.text = text;
    words.options = options;
    return words;
}

// palisar-send --osc: an IPv4 or IPv6 address or a name, UTF-8 text (the
// 7-bit rule is MIDI's), a hide that carries no colour, and the options,
// which reach the program as it reads them.
TEST(OscSend, ReachesAServerOfEitherFamilyWithTheAlertAsTheProgramReadsIt)
{
    // Each option is set in at least one of the two: this one has them all, with every display
    // chosen, and the other leaves out blinks and fill and picks a display by number. Options that
    // are lost or invented on the way both show.
    AlertOptions all;
    all.fill = RgbColour{0x10, 0x20, 0x30};
    all.blinks = 3;
    all.milliseconds = 2500;
    all.display.kind = DisplayChoice::Kind::All;
    AlertOptions second;
    second.display = {DisplayChoice::Kind::One, 2};
    second.milliseconds = 100;
    const struct
    {
        const char* why;
        int family;
        std::string host;
        AlertWords words;
        // Stated apart from the words because a hide is sent without a colour and the program then
        // fills in "E".
        const char* expectedColour;  // what the program takes
    } cases[] = {
        {"an IPv4 address", AF_INET, "127.0.0.1", Words('S', 'B', "Caf\xc3\xa9 \xe2\x98\xba"), "B"},
        {"an IPv6 address in brackets", AF_INET6, "[::1]", Words('F', 'G', "Caf\xc3\xa9"), "G"},
        {"a name goes to its IPv4 address, where the program listens by default", AF_INET,
         "localhost", Words('H', HideColour, ""), "E"},
        {"every option, and a fill of its own", AF_INET, "127.0.0.1", Words('T', 'E', "Go", all),
         "E"},
        {"options without a text", AF_INET, "127.0.0.1", Words('S', 'W', "", second), "W"},
    };
    bool noIpv6 = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        LoopbackReceiver server(c.family);
        if (server.port() == 0)
        {
            // Only IPv6 may be missing. A failure to bind on IPv4 ends the test here as an error.
            ASSERT_EQ(c.family, AF_INET6) << "no IPv4 loopback to receive on";
            noIpv6 = true;
            continue;
        }
        std::string error;
        // Sending first and receiving after works in one thread, because the server's socket is
        // already bound and keeps the datagram.
        ASSERT_TRUE(SendOscAlert(c.host + ":" + std::to_string(server.port()), c.words, &error))
            << error;
        const std::vector<Alert> alerts = server.Next();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].command, wxString(c.words.command));
        EXPECT_EQ(alerts[0].identity, 5u);
        EXPECT_EQ(alerts[0].colour, c.expectedColour);
        EXPECT_EQ(alerts[0].text, wxString::FromUTF8(c.words.text));
        // A hide takes its ID and nothing else, as the mapping tests show, so it has no options to
        // bring back.
        if (c.words.command != 'H')
        {
            EXPECT_TRUE(alerts[0].options == c.words.options);
        }
    }
    // Told only after the loop: GTEST_SKIP returns from the test, and in the loop it would leave
    // the later IPv4 rows unrun.
    if (noIpv6)
        GTEST_SKIP() << "the IPv6 case needs an IPv6 loopback address, which this machine lacks";
}

TEST(OscSend, AHostThatCannotBeResolvedIsAFailureWithTheReason)
{
    std::string error;
    // The ending .invalid is reserved and never resolves, so the test does not depend on what the
    // network knows.
    EXPECT_FALSE(SendOscAlert("no-such-host.invalid:9000", Words('S', 'R', "x"), &error));
    // Checks only how the message begins, since rfind from position 0 finds the text at the very
    // start or not at all. The reason after it comes from the system and its wording varies.
    EXPECT_EQ(error.rfind("cannot send to no-such-host.invalid:9000: ", 0), 0u) << error;
}

}  // namespace
