// The autostart entry: how an argument is written on its Exec line, what
// the entry holds and what it is named for each settings file, and that on
// and off write and remove exactly that file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

#include "desktop/Autostart.h"
#include "desktop/SingleInstance.h"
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

TEST(Autostart, EachSettingsFileHasAnEntryNamedForItAndNoneKeepsThePlainName)
{
    const struct
    {
        std::string settings;
        std::string name;
    } cases[] = {
        {"", "palisar.desktop"},  // no file named: the entry every earlier version wrote
        {"/shows/b.ini", "palisar-b-" + InstanceKey("/shows/b.ini") + ".desktop"},
        {"/shows/my show (1).ini",
         "palisar-my_show__1_-" + InstanceKey("/shows/my show (1).ini") + ".desktop"},
        {"/shows/caf\xc3\xa9.v2.ini",
         "palisar-caf___v2-" + InstanceKey("/shows/caf\xc3\xa9.v2.ini") + ".desktop"},
        {"/shows/" + std::string(60, 'x') + ".ini",
         "palisar-" + std::string(40, 'x') + "-" +
             InstanceKey("/shows/" + std::string(60, 'x') + ".ini") + ".desktop"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutostartEntryName(c.settings), c.name) << c.settings;
    // Equal file names in two folders are two shows.
    EXPECT_NE(AutostartEntryName("/a/show.ini"), AutostartEntryName("/b/show.ini"));
}

TEST_F(AutostartFiles, OnAndOffTouchTheEntryOfTheirSettingsFileOnly)
{
    const std::string show = "/home/ann/show 1.ini";
    const std::string showEntry = m_config.file("autostart/" + AutostartEntryName(show));
    EXPECT_EQ(AutostartEntryPath(""), Entry());
    EXPECT_EQ(AutostartEntryPath(show), showEntry);
    EXPECT_FALSE(AutostartEnabled(""));

    std::string error;
    ASSERT_TRUE(EnableAutostart("/opt/palisar/palisar", "", &error)) << error;
    EXPECT_TRUE(AutostartEnabled(""));
    EXPECT_FALSE(AutostartEnabled(show)) << "the plain entry counted for a settings file";
    const std::string plain = testsupport::ReadFile(Entry());
    EXPECT_EQ(plain, "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Palisar\n"
                     "Comment=Shows MIDI System-Exclusive alerts on screen\n"
                     "Exec=/opt/palisar/palisar\n"
                     "Icon=palisar\n"
                     "Terminal=false\n"
                     "X-GNOME-Autostart-enabled=true\n");

    ASSERT_TRUE(EnableAutostart("/opt/palisar/palisar", show, &error)) << error;
    EXPECT_TRUE(AutostartEnabled(show));
    const std::string entry = testsupport::ReadFile(showEntry);
    EXPECT_NE(entry.find("\nName=Palisar (show_1)\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=/opt/palisar/palisar \"/home/ann/show 1.ini\"\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(testsupport::ReadFile(Entry()), plain) << "the plain entry was touched";
    // No temporary file is left beside the two entries.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(m_config.file("autostart")), fs::directory_iterator()),
        2);

    ASSERT_TRUE(DisableAutostart(show, &error)) << error;
    EXPECT_FALSE(fs::exists(showEntry));
    EXPECT_TRUE(AutostartEnabled("")) << "turning one show off removed the plain entry";
    ASSERT_TRUE(DisableAutostart("", &error)) << error;
    EXPECT_FALSE(AutostartEnabled(""));
    // Off when already off is no failure.
    EXPECT_TRUE(DisableAutostart("", &error)) << error;
}

// An --autostart killed during its write leaves the entry's temporary
// file: the next on or off clears it, and a link in its place is not
// written through.
TEST_F(AutostartFiles, ATemporaryFileLeftByAKilledWriteIsClearedNextTime)
{
    const std::string show = "/home/ann/show.ini";
    const std::string entry = AutostartEntryPath(show);
    const std::string leftover = entry + ".new";
    const std::string elsewhere = m_home.write("elsewhere", "keep\n");
    const struct
    {
        const char* what;
        bool link;
        bool on;
    } cases[] = {
        {"a half-written file, then on", false, true},
        {"a half-written file, then off", false, false},
        {"a link to another file, then on", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::create_directories(m_config.file("autostart"));
        if (c.link)
            fs::create_symlink(elsewhere, leftover);
        else
            std::ofstream(leftover) << "[Desktop Entry]\nTy";
        std::string error;
        EXPECT_TRUE(c.on ? EnableAutostart("/usr/bin/palisar", show, &error)
                         : DisableAutostart(show, &error))
            << error;
        EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)))
            << "the temporary file is still there";
        EXPECT_EQ(AutostartEnabled(show), c.on);
        EXPECT_EQ(testsupport::ReadFile(elsewhere), "keep\n");
        DisableAutostart(show, &error);
    }
}

TEST_F(AutostartFiles, ARelativeConfigHomeFallsBackToTheHomeDirectory)
{
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(AutostartEntryPath(""), m_home.path() + "/.config/autostart/palisar.desktop");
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
    EXPECT_FALSE(AutostartEnabled(""));
    chmod(m_config.file("autostart").c_str(), 0700);
}

TEST_F(AutostartFiles, AnEntryInTheWayThatIsNotAFileIsNotTakenForOn)
{
    fs::create_directories(Entry());
    EXPECT_FALSE(AutostartEnabled(""));
}

}  // namespace
