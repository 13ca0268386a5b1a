// Settings files that are not what a settings file should be: binary
// garbage, a huge single line, broken encodings, a directory, a file that
// cannot be read. Load must return with the values the rules give: the
// defaults, plus whatever assignments can still be decoded.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsFixture.h"

namespace
{

class BadSettings : public settingstest::SettingsFileTest
{
protected:
    // Loads into a record whose every field differs from its default, so
    // a field Load forgot to reset shows.
    AlertSettings Load(const std::string& path)
    {
        AlertSettings s;
        s.TextSize = 1;
        s.DisplayNumber = 1;
        s.MidiInPort = "stale";
        s.WindowWidth = 1;
        s.WindowHeight = 1;
        s.SplashDuration = 1;
        s.Load(wxString::FromUTF8(path));
        return s;
    }
};

void ExpectSame(const AlertSettings& s, const AlertSettings& d)
{
    EXPECT_EQ(s.TextSize, d.TextSize);
    EXPECT_EQ(s.DisplayNumber, d.DisplayNumber);
    EXPECT_EQ(s.MidiInPort, d.MidiInPort);
    EXPECT_EQ(s.WindowWidth, d.WindowWidth);
    EXPECT_EQ(s.WindowHeight, d.WindowHeight);
    EXPECT_EQ(s.SplashDuration, d.SplashDuration);
}

void ExpectDefaults(const AlertSettings& s)
{
    ExpectSame(s, AlertSettings());
}

// Bytes no text encoder would produce: every byte value, NULs included,
// in a fixed pseudo-random order, and no "=".
std::string Garbage(size_t size)
{
    std::string bytes;
    uint32_t x = 2463534242u;
    while (bytes.size() < size)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const char c = static_cast<char>(x & 0xFF);
        if (c != '=')
            bytes += c;
    }
    return bytes;
}

struct Case
{
    const char* why;
    std::string bytes;
    int textSize;  // what the rules give; every other field keeps its default
};

TEST_F(BadSettings, DecodableAssignmentsCountAndEverythingElseIsDefault)
{
    // Within the 1 MiB a settings file may hold; larger ones are not read
    // at all (below).
    const std::string big(SettingsFileLimit - 100, 'x');
    const Case cases[] = {
        {"binary garbage without a single \"=\"", Garbage(64 * 1024), 20},
        {"a line of almost 1 MiB without \"=\"", big, 20},
        {"a number of almost 1 MiB reads as 0",
         "TextSize=" + std::string(SettingsFileLimit - 100, '7') + "\n", 0},
        {"over 1 MiB: not read, whatever it holds",
         "TextSize=48\n" + std::string(SettingsFileLimit, ';') + "\n", 20},
        {"UTF-16 BOM and an odd number of bytes", std::string("\xff\xfeT\0=\0", 6) + "9", 20},
        {"UTF-16 big-endian BOM",
         std::string("\xfe\xff\0T\0e\0x\0t\0S\0i\0z\0e\0=\0004\0001\0\n", 26), 41},
        {"a byte-order mark and nothing else", "\xef\xbb\xbf", 20},
        {"line ends only", "\r\r\n\n\r", 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        const AlertSettings s = Load(m_dir.write("bad.ini", c.bytes));
        AlertSettings expected;
        expected.TextSize = c.textSize;
        ExpectSame(s, expected);
    }
}

TEST_F(BadSettings, ALongPortNameIsKeptWholeUpToTheFilesLimit)
{
    const std::string big(SettingsFileLimit / 2, 'p');
    const AlertSettings s = Load(m_dir.write("big.ini", "MidiInPort=" + big + "\nTextSize=33\n"));
    EXPECT_EQ(s.MidiInPort.length(), big.size());
    EXPECT_EQ(s.TextSize, 33);

    // One byte over the limit, and nothing of it is read.
    const std::string over = "MidiInPort=Desk\nTextSize=33\n" + std::string(SettingsFileLimit, ';');
    ExpectDefaults(Load(m_dir.write("over.ini", over)));
}

TEST_F(BadSettings, InvalidUtf8StillReadsTheAssignmentsAroundIt)
{
    const AlertSettings s = Load(m_dir.write("latin.ini", "MidiInPort=Caf\xe9\nWindowWidth=640\n"));
    EXPECT_EQ(s.WindowWidth, 640);
    ASSERT_EQ(s.MidiInPort.length(), 4u) << "one character per byte in the 8-bit reading";
    EXPECT_TRUE(s.MidiInPort.StartsWith("Caf"));
}

// Paths that cannot be read as a file: reported once, defaults stand.
TEST_F(BadSettings, UnreadablePathsReportAnErrorAndLeaveDefaults)
{
    const std::string directory = m_dir.file("settings-dir");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    const std::string fifo = m_dir.file("settings-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string paths[] = {
        directory,                          // a directory instead of a file
        fifo,                               // would block start-up, waiting for a writer
        m_dir.file("missing/palisar.ini"),  // a path that does not exist
        "",                                 // no path at all
    };
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        m_log.errors = 0;
        ExpectDefaults(Load(path));
        EXPECT_GE(m_log.errors, 1);
    }
}

TEST_F(BadSettings, AFileWithoutReadPermissionLeavesDefaults)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not stop root from reading";
    const std::string path = m_dir.write("locked.ini", "TextSize=48\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ExpectDefaults(Load(path));
    EXPECT_GE(m_log.errors, 1);
}

}  // namespace
