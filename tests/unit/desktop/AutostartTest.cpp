// The autostart entry: how an argument is written on its Exec line, what
// the entry holds, and that on and off write and remove exactly that file.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

#include "Autostart.h"
#include "Process.h"
#include "WaitFor.h"

namespace
{

namespace fs = std::filesystem;

TEST(Autostart, ExecArgumentsAreQuotedWhereTheEntryRulesReserveCharacters)
{
    struct Case
    {
        const char* argument;
        const char* exec;
    } cases[] = {
        {"/usr/bin/palisar", "/usr/bin/palisar"},                // nothing reserved: bare
        {"/home/ann/my show.ini", "\"/home/ann/my show.ini\""},  // a blank needs quotes
        {"/shows/100%.ini", "/shows/100%%.ini"},                 // % is a field code unless doubled
        {"/a/$HOME.ini",
         "\"/a/\\\\$HOME.ini\""},        // $ escaped in quotes, then the backslash as a value
        {"/a/b\"c", "\"/a/b\\\\\"c\""},  // a double quote likewise
        {"/a/back\\slash", "\"/a/back\\\\\\\\slash\""},  // a backslash: escaped twice over
        {"/a/it's", "\"/a/it's\""},                      // a single quote only needs the quotes
        {"/a/new\nline", "\"/a/new\\nline\""},           // a line break cannot stand in the file
        {"", "\"\""},                                    // an empty argument stays one argument
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExecArgument(c.argument), c.exec) << "argument: " << c.argument;
}

// Points XDG_CONFIG_HOME (and HOME) at a directory of the test's own.
class AutostartFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Save("XDG_CONFIG_HOME");
        Save("HOME");
        setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        setenv("HOME", m_home.path().c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    void Save(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string Entry() const { return m_config.file("autostart/palisar.desktop"); }

    testsupport::TempDir m_config;
    testsupport::TempDir m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(AutostartFiles, OnWritesTheEntryWithOrWithoutASettingsPathAndOffRemovesIt)
{
    EXPECT_EQ(AutostartEntryPath(), Entry());
    EXPECT_FALSE(AutostartEnabled());

    std::string error;
    ASSERT_TRUE(EnableAutostart("/opt/palisar/palisar", "", &error)) << error;
    EXPECT_TRUE(AutostartEnabled());
    const std::string plain = testsupport::ReadFile(Entry());
    EXPECT_EQ(plain, "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Palisar\n"
                     "Comment=Shows MIDI System-Exclusive alerts on screen\n"
                     "Exec=/opt/palisar/palisar\n"
                     "Icon=palisar\n"
                     "Terminal=false\n"
                     "X-GNOME-Autostart-enabled=true\n");

    // On again replaces the entry: the settings path is added, no temporary
    // file is left beside it.
    ASSERT_TRUE(EnableAutostart("/opt/palisar/palisar", "/home/ann/show 1.ini", &error)) << error;
    EXPECT_NE(testsupport::ReadFile(Entry()).find(
                  "\nExec=/opt/palisar/palisar \"/home/ann/show 1.ini\"\n"),
              std::string::npos);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(m_config.file("autostart")), fs::directory_iterator()),
        1);

    ASSERT_TRUE(DisableAutostart(&error)) << error;
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_FALSE(AutostartEnabled());
    // Off when already off is no failure.
    EXPECT_TRUE(DisableAutostart(&error)) << error;
}

TEST_F(AutostartFiles, ARelativeConfigHomeFallsBackToTheHomeDirectory)
{
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(AutostartEntryPath(), m_home.path() + "/.config/autostart/palisar.desktop");
    std::string error;
    ASSERT_TRUE(EnableAutostart("/usr/bin/palisar", "", &error)) << error;
    EXPECT_TRUE(fs::is_regular_file(m_home.path() + "/.config/autostart/palisar.desktop"));
}

TEST_F(AutostartFiles, AnUnwritableDirectoryIsReportedAndLeavesNothing)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes through directory permissions";
    fs::create_directories(m_config.file("autostart"));
    chmod(m_config.file("autostart").c_str(), 0500);
    std::string error;
    EXPECT_FALSE(EnableAutostart("/usr/bin/palisar", "", &error));
    EXPECT_NE(error.find("autostart"), std::string::npos) << error;
    EXPECT_FALSE(AutostartEnabled());
    chmod(m_config.file("autostart").c_str(), 0700);
}

TEST_F(AutostartFiles, AnEntryInTheWayThatIsNotAFileIsNotTakenForOn)
{
    fs::create_directories(Entry());
    EXPECT_FALSE(AutostartEnabled());
}

}  // namespace
