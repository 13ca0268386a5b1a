// The settings file read again while running: which keys a save changed,
// and a file that no longer reads is told apart from one that does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "WaitFor.h"
#include "settings/SettingsText.h"

namespace
{

using testsupport::TempDir;

TEST(SettingsText, NamesTheKeysWhoseValuesASaveChanged)
{
    const struct
    {
        const char* what;
        std::string before;
        std::string after;
        std::vector<wxString> changed;
    } cases[] = {
        {"nothing but a comment and line ends", "TextSize=20\n", "; new\r\nTextSize=20\r\n", {}},
        {"one value",
         "TextSize=20\nWindowWidth=600\n",
         "TextSize=20\nWindowWidth=800\n",
         {"WindowWidth"}},
        // The reader keeps the last line of a key; so does the comparison.
        {"an earlier repeat does not count", "TextSize=20\n", "TextSize=99\nTextSize=20\n", {}},
        {"added and removed", "TextSize=20\n", "MidiInPort=X\n", {"MidiInPort", "TextSize"}},
        {"a blank after = is part of the value",
         "MidiInPort=X\n",
         "MidiInPort= X\n",
         {"MidiInPort"}},
        {"triggers by number", "Trigger1=a\n", "Trigger1=a\nTrigger12=b\n", {"Trigger12"}},
        // Keys the program does not read change nothing it does.
        {"unknown keys, comments, keys with blanks",
         "Foo=1\n",
         "Foo=2\n;TextSize=1\n TextSize=3\n",
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChangedSettings(SettingsValues(c.before), SettingsValues(c.after)), c.changed);
    }
}

TEST(SettingsText, AFileThatNoLongerReadsSaysWhy)
{
    TempDir dir;
    std::string bytes, error;
    EXPECT_FALSE(ReadSettingsBytes(dir.file("gone.ini"), &bytes, &error));
    EXPECT_EQ(error, "it is gone");
    EXPECT_FALSE(ReadSettingsBytes(dir.path(), &bytes, &error));
    EXPECT_EQ(error, "it is not a regular file");
    EXPECT_FALSE(ReadSettingsBytes(dir.write("binary.ini", std::string("TextSize=1\n\0\x01", 13)),
                                   &bytes, &error));
    EXPECT_EQ(error, "it is not text");
    // UTF-16 is full of NUL bytes and is text all the same.
    const std::string utf16("\xFF\xFE"
                            "A\0=\0"
                            "1\0",
                            8);
    EXPECT_TRUE(ReadSettingsBytes(dir.write("wide.ini", utf16), &bytes, &error)) << error;
    EXPECT_EQ(bytes, utf16);
    if (geteuid() != 0)
    {
        const std::string locked = dir.write("locked.ini", "TextSize=1\n");
        chmod(locked.c_str(), 0);
        EXPECT_FALSE(ReadSettingsBytes(locked, &bytes, &error));
    }
}

}  // namespace
