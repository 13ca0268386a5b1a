// The settings file read again while running: a file that no longer reads
// is told apart from one that does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "WaitFor.h"
#include "settings/SettingsText.h"

namespace
{

using testsupport::TempDir;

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
