// Writing MidiInPort= back into a settings file: the one line changes (or
// one is added), every other byte stays, in every encoding and line-end
// style the reader takes; and the file on disk is replaced whole or not at
// all.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/AlertSettings.h"
#include "Process.h"
#include "WaitFor.h"
#include "settings/SettingsRewrite.h"

namespace
{

using testsupport::ReadFile;
using testsupport::TempDir;

// `utf8` as UTF-16 or UTF-32 code units (with the byte-order mark when
// asked), so a row reads as text whatever its encoding.
std::string Wide(const std::string& utf8, size_t unit, bool bigEndian, bool bom)
{
    std::u32string text;
    for (wxUniChar c : wxString::FromUTF8(utf8))
        text += static_cast<char32_t>(c.GetValue());
    std::string out;
    auto put = [&](uint32_t value) {
        for (size_t i = 0; i < unit; ++i)
        {
            const size_t shift = bigEndian ? 8 * (unit - 1 - i) : 8 * i;
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    if (bom)
        put(0xFEFF);
    for (char32_t c : text)
    {
        if (unit == 2 && c >= 0x10000)
        {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
        {
            put(c);
        }
    }
    return out;
}
std::string U16Le(const std::string& s)
{
    return Wide(s, 2, false, true);
}
std::string U16Be(const std::string& s)
{
    return Wide(s, 2, true, true);
}
std::string U32Le(const std::string& s)
{
    return Wide(s, 4, false, true);
}
const std::string Bom8 = "\xEF\xBB\xBF";

struct RewriteCase
{
    const char* what;
    std::string before;
    const char* value;  // UTF-8
    std::string after;  // empty: refused
};

// Each row: the whole file before and after. Whatever is not the value of
// the last MidiInPort line must come out byte for byte.
const RewriteCase kCases[] = {
    {"LF, key once", "; show\nTextSize=48\nMidiInPort=Old\nWindowWidth=800\n", "New",
     "; show\nTextSize=48\nMidiInPort=New\nWindowWidth=800\n"},
    {"CR LF, key once, no line end at the end", "MidiInPort=Old\r\nTextSize=48", "New Port",
     "MidiInPort=New Port\r\nTextSize=48"},
    {"CR alone", "TextSize=48\rMidiInPort=Old\rWindowWidth=800\r", "New",
     "TextSize=48\rMidiInPort=New\rWindowWidth=800\r"},
    {"mixed line ends stay as they are", "A=1\r\nMidiInPort=Old\nB=2\r", "New",
     "A=1\r\nMidiInPort=New\nB=2\r"},
    // The reader keeps the last line, so that is the one that changes.
    {"key twice", "MidiInPort=First\nMidiInPort=Second\nTextSize=9\n", "New",
     "MidiInPort=First\nMidiInPort=New\nTextSize=9\n"},
    {"absent: added with the file's line end", "TextSize=48\r\nWindowWidth=800\r\n", "New",
     "TextSize=48\r\nWindowWidth=800\r\nMidiInPort=New\r\n"},
    {"absent, last line without an end", "TextSize=48\r\nWindowWidth=800", "New",
     "TextSize=48\r\nWindowWidth=800\r\nMidiInPort=New\r\n"},
    {"empty file", "", "New", "MidiInPort=New\n"},
    // Lines the reader does not take as the key are not the key here either.
    {"comment, blank before the key, other keys", ";MidiInPort=C\n MidiInPort=B\nMidiInPortX=Y\n",
     "New", ";MidiInPort=C\n MidiInPort=B\nMidiInPortX=Y\nMidiInPort=New\n"},
    {"value with = and blanks replaced whole", "MidiInPort= a=b \nX=1\n", "New",
     "MidiInPort=New\nX=1\n"},
    {"(none) writes an empty value", "MidiInPort=Old\n", "", "MidiInPort=\n"},
    {"UTF-8 name, byte-order mark kept", Bom8 + "; Bühne\nMidiInPort=Old\n", "Bühne Ø 1",
     Bom8 + "; Bühne\nMidiInPort=Bühne Ø 1\n"},
    // Not UTF-8 (a Latin-1 é in the comment): the file stays Latin-1.
    {"Latin-1 name", "; caf\xE9\nMidiInPort=Old\n", "Café", "; caf\xE9\nMidiInPort=Caf\xE9\n"},
    {"Latin-1 cannot hold the name", "; caf\xE9\nMidiInPort=Old\n", "Ω", ""},
    {"UTF-16 LE, CR LF", U16Le("; x\r\nMidiInPort=Old\r\nTextSize=9\r\n"), "Bühne 𝄞",
     U16Le("; x\r\nMidiInPort=Bühne 𝄞\r\nTextSize=9\r\n")},
    {"UTF-16 BE, absent", U16Be("TextSize=9\n"), "New", U16Be("TextSize=9\nMidiInPort=New\n")},
    {"UTF-32 LE", U32Le("MidiInPort=Old\nB=1"), "Ω", U32Le("MidiInPort=Ω\nB=1")},
    {"a line end in the name", "MidiInPort=Old\n", "A\nTextSize=1", ""},
};

TEST(SettingsRewrite, ChangesOnlyTheLastKeyLineOrAddsOneInTheFilesEncoding)
{
    for (const RewriteCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        std::string out, error;
        const bool done =
            SetSettingInText(c.before, "MidiInPort", wxString::FromUTF8(c.value), &out, &error);
        if (c.after.empty())
        {
            EXPECT_FALSE(done);
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_TRUE(done) << error;
        EXPECT_EQ(out, c.after);
    }
}

// The reader, given the written file, finds the new port: the bytes are
// what the program itself reads back.
TEST(SettingsRewrite, TheReaderFindsTheWrittenPortInEveryEncoding)
{
    TempDir dir;
    for (const RewriteCase& c : kCases)
    {
        if (c.after.empty())
            continue;
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("palisar.ini", c.before);
        std::string error;
        ASSERT_TRUE(WriteSettingToFile(path, "MidiInPort", wxString::FromUTF8(c.value), &error))
            << error;
        EXPECT_EQ(ReadFile(path), c.after);
        AlertSettings read;
        read.Load(path);
        EXPECT_EQ(read.MidiInPort, wxString::FromUTF8(c.value));
    }
}

class SettingsFileWrite : public ::testing::Test
{
protected:
    TempDir m_dir;
    std::string m_error;
};

TEST_F(SettingsFileWrite, AReadOnlyFileIsLeftAsItIsAndSaysWhy)
{
    const std::string path = m_dir.write("palisar.ini", "MidiInPort=Old\n");
    chmod(path.c_str(), 0444);
    EXPECT_FALSE(WriteSettingToFile(path, "MidiInPort", "New", &m_error));
    EXPECT_NE(m_error.find("read-only"), std::string::npos) << m_error;
    EXPECT_EQ(ReadFile(path), "MidiInPort=Old\n");
    EXPECT_EQ(std::filesystem::directory_iterator(m_dir.path())->path().filename(),
              "palisar.ini");  // no temporary file left behind
}

TEST_F(SettingsFileWrite, AFolderThatCannotBeWrittenLeavesTheFileAsItIs)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder anyway";
    const std::string path = m_dir.write("palisar.ini", "MidiInPort=Old\n");
    chmod(m_dir.path().c_str(), 0555);
    EXPECT_FALSE(WriteSettingToFile(path, "MidiInPort", "New", &m_error));
    chmod(m_dir.path().c_str(), 0755);
    EXPECT_EQ(ReadFile(path), "MidiInPort=Old\n");
}

// An editor saving between the read and the rename: its text is kept and
// the port line is set in it, not in the text read before.
TEST_F(SettingsFileWrite, AFileReplacedDuringTheWriteIsReadAgain)
{
    const std::string path = m_dir.write("palisar.ini", "MidiInPort=Old\nTextSize=10\n");
    int replaced = 0;
    SettingsWriteHooks hooks;
    hooks.beforeRename = [&] {
        if (replaced++ > 0)
            return;
        const std::string other = m_dir.write("edited.tmp", "TextSize=77\nMidiInPort=Old\n");
        std::filesystem::rename(other, path);
    };
    ASSERT_TRUE(WriteSettingToFile(path, "MidiInPort", "New", &m_error, hooks)) << m_error;
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(ReadFile(path), "TextSize=77\nMidiInPort=New\n");
}

TEST_F(SettingsFileWrite, AFileThatNeverSettlesIsNotWritten)
{
    const std::string path = m_dir.write("palisar.ini", "MidiInPort=Old\n");
    int edits = 0;
    SettingsWriteHooks hooks;
    hooks.beforeRename = [&] {
        m_dir.write("palisar.ini", "TextSize=" + std::to_string(++edits) + "\n");
    };
    EXPECT_FALSE(WriteSettingToFile(path, "MidiInPort", "New", &m_error, hooks));
    EXPECT_EQ(ReadFile(path), "TextSize=" + std::to_string(edits) + "\n");
}

TEST_F(SettingsFileWrite, KeepsTheFilesPermissionsAndALinkStaysALink)
{
    const std::string real = m_dir.write("real.ini", "MidiInPort=Old\n");
    chmod(real.c_str(), 0640);
    const std::string link = m_dir.file("palisar.ini");
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(WriteSettingToFile(link, "MidiInPort", "New", &m_error)) << m_error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "MidiInPort=New\n");
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// An installed program never set up: the per-user file, and its folders,
// are made with just the port line.
TEST_F(SettingsFileWrite, AMissingFileIsMadeWithJustThatLine)
{
    const std::string path = m_dir.file("config/palisar/palisar.ini");
    ASSERT_TRUE(WriteSettingToFile(path, "MidiInPort", "Palisar Test In", &m_error)) << m_error;
    EXPECT_EQ(ReadFile(path), "MidiInPort=Palisar Test In\n");
}

}  // namespace
