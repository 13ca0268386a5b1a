// Which settings file the program reads when none is named on the command
// line: beside the executable, then the per-user, then the system-wide
// configuration directories. Every case builds its own directory tree and
// environment, so the machine's own ~/.config and /etc/xdg never count.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "settings/SettingsLookup.h"
#include "WaitFor.h"

namespace
{

namespace fs = std::filesystem;

// Sets (or unsets) the variables for one case and puts the old values back.
class ScopedEnvironment
{
public:
    // May be called several times for one name; what the destructor puts back is the value from
    // before the first call.
    void Set(const char* name, const std::optional<std::string>& value)
    {
        // Without this check a second Set would save the value of the first one, and the real
        // value would be lost.
        if (!m_saved.count(name))
        {
            const char* old = std::getenv(name);
            // An unset variable is saved as nullopt and an empty one as "", because the two must
            // be restored differently.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so a
    // failing case does not pass its variables on to the next test.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// "$T" in a path or a variable stands for the case's temporary directory.
std::string Expand(std::string text, const std::string& root)
{
    // Replaces every occurrence: "$T/a:$T/b" with root "/tmp/x" becomes "/tmp/x/a:/tmp/x/b". The
    // search resumes at the start of the inserted text, so root must not contain "$T" itself.
    for (size_t at = text.find("$T"); at != std::string::npos; at = text.find("$T", at))
        text.replace(at, 2, root);
    return text;
}

using Env = std::optional<std::string>;
// Means that the variable is removed from the environment, as opposed to "", which sets it to an
// empty string. The cases below test both.
const Env unset = std::nullopt;

// One search: the files that exist, the three variables, and the path that must come out. The
// expected path need not be among the files, since a search that finds nothing still reports a
// path.
struct LookupCase
{
    const char* why;
    std::vector<std::string> files;  // created under $T; a trailing "/" makes a directory
    Env configHome, configDirs, home;
    std::string expected;
};

TEST(SettingsLookup, TakesTheFirstFileThatExistsInTheSearchOrder)
{
    // The places most cases refer to. Only XDG_CONFIG_HOME or HOME decides whether the user or the
    // homeFile path is the per-user one.
    const std::string beside = "$T/bin/palisar.ini";
    const std::string user = "$T/cfg/palisar/palisar.ini";
    const std::string homeFile = "$T/home/.config/palisar/palisar.ini";
    const LookupCase cases[] = {
        {"the file beside the executable wins over every other place",
         {beside, user, "$T/sys/palisar/palisar.ini"},
         "$T/cfg",
         "$T/sys",
         "$T/home",
         beside},
        {"without it, the per-user file under XDG_CONFIG_HOME",
         {user, "$T/sys/palisar/palisar.ini"},
         "$T/cfg",
         "$T/sys",
         "$T/home",
         user},
        {"XDG_CONFIG_HOME unset: ~/.config", {homeFile}, unset, "$T/sys", "$T/home", homeFile},
        {"XDG_CONFIG_HOME empty counts as unset", {homeFile}, "", "$T/sys", "$T/home", homeFile},
        {"a relative XDG_CONFIG_HOME is ignored, as the XDG rules require",
         {homeFile, user},
         "cfg",
         "$T/sys",
         "$T/home",
         homeFile},
        {"no per-user file: the first system directory that has one",
         {"$T/b/palisar/palisar.ini", "$T/c/palisar/palisar.ini"},
         "$T/cfg",
         "$T/a:$T/b:$T/c",
         "$T/home",
         "$T/b/palisar/palisar.ini"},
        {"system directories in their listed order",
         {"$T/a/palisar/palisar.ini", "$T/b/palisar/palisar.ini"},
         "$T/cfg",
         "$T/b:$T/a",
         "$T/home",
         "$T/b/palisar/palisar.ini"},
        {"empty and relative XDG_CONFIG_DIRS entries are skipped",
         {"$T/a/palisar/palisar.ini", "$T/b/palisar/palisar.ini"},
         "$T/cfg",
         "a::$T/b",
         "$T/home",
         "$T/b/palisar/palisar.ini"},
        {"a directory in the per-user place is taken, so that reading it is reported",
         {"$T/cfg/palisar/palisar.ini/", "$T/sys/palisar/palisar.ini"},
         "$T/cfg",
         "$T/sys",
         "$T/home",
         user},
        {"a file named otherwise in the per-user directory does not count",
         {"$T/cfg/palisar/Palisar.ini", "$T/cfg/palisar.ini"},
         "$T/cfg",
         "$T/sys",
         "$T/home",
         user},
        {"none exists: the per-user path, where the user should create one",
         {},
         "$T/cfg",
         "$T/sys",
         "$T/home",
         user},
        {"none exists and no XDG_CONFIG_HOME: the path under ~/.config",
         {},
         unset,
         "$T/sys",
         "$T/home",
         homeFile},
        {"trailing slashes leave no double slash in the reported path",
         {},
         "$T/cfg//",
         "$T/sys",
         "$T/home",
         user},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Made anew for each case, so no file from an earlier row can be found by a later one.
        testsupport::TempDir dir;
        const std::string root = dir.path();
        for (const auto& file : c.files)
        {
            const fs::path path = Expand(file, root);
            // Looks at the spelling in the table, where the slash marks a directory. Such a row
            // puts a directory exactly where the settings file would be.
            if (file.back() == '/')
            {
                fs::create_directories(path);
            }
            else
            {
                // Only the parent directories are made here; the stream then creates the file
                // itself.
                fs::create_directories(path.parent_path());
                std::ofstream(path) << "TextSize=48\n";
            }
        }
        // The program looks from the executable's directory; here a
        // relative entry would find the case's own files if it were used.
        const fs::path oldCwd = fs::current_path();
        // Gives relative entries something to hit. In the row with "a::$T/b" the file
        // a/palisar/palisar.ini does exist from here, so using the relative "a" would give the
        // wrong path instead of going unnoticed.
        fs::current_path(root);
        ScopedEnvironment env;
        // Keeps the three states apart: nullopt stays unset, "" stays empty, and any other value
        // gets the case's directory put in.
        auto expand = [&](const Env& v) { return v ? Env(Expand(*v, root)) : unset; };
        env.Set("XDG_CONFIG_HOME", expand(c.configHome));
        env.Set("XDG_CONFIG_DIRS", expand(c.configDirs));
        env.Set("HOME", expand(c.home));

        // Must come after the Set calls, as the search is built from the environment as it stands
        // at this moment.
        const SettingsSearch search = SettingsSearchFromEnvironment(Expand(beside, root));
        EXPECT_EQ(FindSettingsFile(search).ToStdString(), Expand(c.expected, root));
        // Goes back before dir goes out of scope, so the process is not left standing in a case's
        // temporary directory. The check above is an EXPECT, so a mismatch still reaches this
        // line.
        fs::current_path(oldCwd);
    }
}

TEST(SettingsLookup, WithoutXdgVariablesSearchesHomeConfigThenEtcXdg)
{
    ScopedEnvironment env;
    env.Set("XDG_CONFIG_HOME", unset);
    env.Set("XDG_CONFIG_DIRS", unset);
    env.Set("HOME", "/home/crew");
    // The full list in search order; none of these files is created by the test. The path beside
    // the executable is kept as given, here a relative one.
    const std::vector<wxString> expected = {"palisar.ini", "/home/crew/.config/palisar/palisar.ini",
                                            "/etc/xdg/palisar/palisar.ini"};
    EXPECT_EQ(SettingsCandidates(SettingsSearchFromEnvironment("palisar.ini")), expected);
}

TEST(SettingsLookup, WithoutAnyHomeTheMissingFileReportedIsTheOneBesideTheExecutable)
{
    // No $HOME and no account home directory: there is no per-user place,
    // and the report names the only file the program can point to.
    SettingsSearch search;
    // The search is filled in by hand instead of from the environment, so the variables of the
    // machine cannot supply a per-user place.
    search.besideExecutable = "/nonexistent/bin/palisar.ini";
    search.configDirs = "/nonexistent/etc";
    // Neither file exists. In the table above such a search falls back to the per-user path;
    // without one it falls back to the path beside the executable.
    EXPECT_EQ(FindSettingsFile(search), "/nonexistent/bin/palisar.ini");
    const std::vector<wxString> expected = {"/nonexistent/bin/palisar.ini",
                                            "/nonexistent/etc/palisar/palisar.ini"};
    EXPECT_EQ(SettingsCandidates(search), expected);
}

}  // namespace

namespace
{

// The path that names a running instance: the file a run with this first
// argument reads, absolute, with links resolved.
TEST(SettingsLookup, ResolvedPathIsTheFileTheRunReadsAbsoluteAndWithoutLinks)
{
    testsupport::TempDir root;
    fs::create_directories(root.file("bin"));
    fs::create_directories(root.file("config/palisar"));
    fs::create_directories(root.file("shows"));
    // Empty files are enough, since only the path is checked and not what the file holds.
    std::ofstream(root.file("shows/a.ini")) << "";
    std::ofstream(root.file("config/palisar/palisar.ini")) << "";
    fs::create_symlink(root.file("shows/a.ini"), root.file("bin/link.ini"));
    ScopedEnvironment env;
    env.Set("XDG_CONFIG_HOME", root.file("config"));
    // Names a directory that is never made, so no system-wide file can be found in place of the
    // user's.
    env.Set("XDG_CONFIG_DIRS", root.file("none"));

    // No such program is created: the path only serves to tell which directory relative arguments
    // start from.
    const std::string exe = root.file("bin/palisar");
    struct Case
    {
        const char* argument;
        std::string expected;
    } cases[] = {
        {"", root.file(
                 "config/palisar/palisar.ini")},  // nothing beside the executable: the user's file
        {"../shows/a.ini", root.file("shows/a.ini")},  // relative: from the executable's directory
        {"link.ini", root.file("shows/a.ini")},        // a link names the file it points to
        {"/nowhere/b.ini", "/nowhere/b.ini"},          // a missing file keeps its spelling
    };
    // An empty argument stands for none given and goes through the normal search. The others name
    // a file directly: "../shows/a.ini" starts from bin, so it comes out as shows/a.ini under the
    // root.
    for (const Case& c : cases)
        EXPECT_EQ(ResolveSettingsPath(c.argument, exe).ToStdString(), c.expected)
            << "argument: '" << c.argument << "'";

    // Has to wait until after the loop, whose first row relies on there being nothing beside the
    // executable. The same call with an empty argument now gives a different answer.
    std::ofstream(root.file("bin/palisar.ini")) << "";
    EXPECT_EQ(ResolveSettingsPath("", exe).ToStdString(), root.file("bin/palisar.ini"))
        << "the file beside the executable comes first";
}

}  // namespace

namespace
{

// Returns the bytes unchanged, and an empty string when the file cannot be opened.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FirstSettings, TheExampleIsLookedForBesideTheExecutablesShareDirectoryThenTheSystems)
{
    const struct
    {
        const char* exe;
        const char* first;
    } cases[] = {
        {"/usr/bin/palisar", "/usr/share/doc/palisar/examples/palisar.ini"},
        {"/opt/palisar/bin/palisar", "/opt/palisar/share/doc/palisar/examples/palisar.ini"},
    };
    for (const auto& c : cases)
    {
        const std::vector<wxString> files = ExampleSettingsFiles(c.exe);
        // The list has two entries even for /usr/bin/palisar, where both are the same path. A
        // shorter list must stop the test before it is indexed.
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0], c.first);
        EXPECT_EQ(files[1], "/usr/share/doc/palisar/examples/palisar.ini");
    }
}

TEST(FirstSettings, TheFileIsMadeFromTheFirstReadableExampleOrTheBuiltInOne)
{
    const testsupport::TempDir dir;
    const std::string packaged = dir.write("packaged.ini", "MidiInPort=From the package\n");
    const std::string empty = dir.write("empty.ini", "");
    // The example built into the program is expected to match this source file byte for byte.
    const std::string builtIn = Slurp(testsupport::SourceDir() + "/resources/palisar.ini");
    // Slurp gives an empty string for a file it cannot open; stopping here keeps that from being
    // taken for the expected text.
    ASSERT_FALSE(builtIn.empty());
    const struct
    {
        const char* why;
        std::vector<wxString> examples;
        std::string text;
        std::string source;
    } cases[] = {
        {"a missing example is passed over",
         {dir.file("missing.ini"), packaged},
         "MidiInPort=From the package\n",
         packaged},
        {"an empty one too", {empty}, builtIn, "the built-in example"},
        {"none: the example built into the program", {}, builtIn, "the built-in example"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // The counter gives each case its own directory, because CreateSettingsFile refuses a path
        // where a file already exists.
        SCOPED_TRACE(c.why);
        // Directories that do not exist yet are made.
        const std::string path = dir.file("config" + std::to_string(n++) + "/palisar/palisar.ini");
        wxString source, error;
        ASSERT_TRUE(CreateSettingsFile(path, c.examples, &source, &error)) << error;
        EXPECT_EQ(Slurp(path), c.text);
        // The source names where the text came from: the path of the example used, or a fixed
        // phrase for the built-in one.
        EXPECT_EQ(source, c.source);
    }
}

TEST(FirstSettings, AnExistingFileIsNeverReplacedAndAFailureSaysWhy)
{
    const testsupport::TempDir dir;
    const std::string existing = dir.write("palisar.ini", "MidiInPort=Mine\n");
    // An ordinary file used below as if it were a directory, so the directories for the second
    // path cannot be made.
    const std::string notADirectory = dir.write("file", "x");
    for (const std::string& path : {existing, notADirectory + "/palisar/palisar.ini"})
    {
        SCOPED_TRACE(path);
        wxString source, error;
        // With no examples listed the built-in text would be used, so what makes these calls fail
        // is the target path and not a lack of text.
        EXPECT_FALSE(CreateSettingsFile(path, {}, &source, &error));
        EXPECT_FALSE(error.empty());
    }
    // The refusal alone is not enough: the user's file must also still hold its old text after the
    // failed call.
    EXPECT_EQ(Slurp(existing), "MidiInPort=Mine\n");
}

}  // namespace
