// The real program as a user meets it: it sits in the tray with no window
// of its own, reads the settings file the rules pick, and quits from the
// tray menu with exit code 0.
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <map>
#include <gtest/gtest.h>

#include "FreePort.h"
#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::Launch;
using e2e::Palisar;

TEST(Shell, SitsInTheTrayWithoutAWindowAndExitsWithCodeZero)
{
    Palisar app(Launch{"MidiInPort=\n"});
    ASSERT_TRUE(app.WaitForTrayIcon());
    EXPECT_FALSE(app.AlertWindow()) << "the main frame must never be shown";
    ASSERT_TRUE(app.WaitForLog("MIDI IN port valid - (0)"));

    auto code = app.ExitFromTray();
    ASSERT_TRUE(code) << "still running after Exit";
    EXPECT_EQ(*code, 0) << app.Log();
}

TEST(Shell, ClickingTheDisabledTitleLeavesTheProgramRunning)
{
    Palisar app(Launch{"MidiInPort=\n"});
    ASSERT_TRUE(app.OpenTrayMenu());
    auto menu = app.x().PopupOf(app.pid());
    ASSERT_TRUE(menu);
    // The title is the first row of the menu.
    e2e::Xdotool({"mousemove", std::to_string(menu->x + menu->width / 2),
                  std::to_string(menu->y + 12), "click", "1"});
    e2e::Xdotool({"key", "Escape"});
    ASSERT_TRUE(testsupport::WaitFor("menu closed", [&] { return !app.x().PopupOf(app.pid()); }));
    EXPECT_TRUE(app.process().running());

    auto code = app.ExitFromTray();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// Which settings file is read: each case puts the only device's name into
// exactly one candidate file, so "port valid - (1)" proves that file won.
struct PathCase
{
    const char* why;
    std::vector<std::string> args;
    std::map<std::string, std::string> exeDirFiles;  // relative to the executable's directory
    std::map<std::string, std::string> cwdFiles;     // relative to the start directory
    std::map<std::string, std::string> userFiles;    // relative to XDG_CONFIG_HOME
};

TEST(Shell, PicksTheSettingsFileByTheArgumentRules)
{
    const PathCase cases[] = {
        {"no argument: <exe name>.ini beside the executable, not in the start directory",
         {},
         {{"palisar.ini", "MidiInPort=Good Port\n"}},
         {{"palisar.ini", "MidiInPort=Wrong Port\n"}},
         {{"palisar/palisar.ini", "MidiInPort=Wrong Port\n"}}},
        {"an empty first argument counts as none",
         {""},
         {{"palisar.ini", "MidiInPort=Good Port\n"}},
         {},
         {}},
        {"a relative path is looked up under the executable's directory",
         {"conf/show.ini"},
         {{"conf/show.ini", "MidiInPort=Good Port\n"}, {"palisar.ini", "MidiInPort=Wrong Port\n"}},
         {{"conf/show.ini", "MidiInPort=Wrong Port\n"}},
         {{"palisar/palisar.ini", "MidiInPort=Wrong Port\n"}}},
        {"arguments after the first are ignored",
         {"show.ini", "other.ini", "--help"},
         {{"show.ini", "MidiInPort=Good Port\n"}, {"other.ini", "MidiInPort=Wrong Port\n"}},
         {},
         {}},
        {"nothing beside the executable: the per-user settings file",
         {},
         {},
         {{"palisar.ini", "MidiInPort=Wrong Port\n"}},
         {{"palisar/palisar.ini", "MidiInPort=Good Port\n"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        testsupport::TempDir root;
        const fs::path exeDir = fs::path(root.path()) / "bin";
        const fs::path startDir = fs::path(root.path()) / "start";
        fs::create_directories(exeDir);
        fs::create_directories(startDir);
        fs::copy_file(std::getenv("PALISAR_EXE"), exeDir / "palisar");
        auto writeAll = [](const fs::path& base, const std::map<std::string, std::string>& files) {
            for (const auto& [name, text] : files)
            {
                fs::create_directories((base / name).parent_path());
                std::ofstream(base / name) << text;
            }
        };
        writeAll(exeDir, c.exeDirFiles);
        writeAll(startDir, c.cwdFiles);
        const fs::path configHome = fs::path(root.path()) / "config";
        writeAll(configHome, c.userFiles);

        Launch launch;
        launch.args = c.args;
        launch.exe = (exeDir / "palisar").string();
        launch.cwd = startDir.string();
        launch.devices = "in:Good Port";
        launch.env = {{"XDG_CONFIG_HOME", configHome.string()},
                      {"XDG_CONFIG_DIRS", (fs::path(root.path()) / "etc").string()}};
        Palisar app(launch);
        EXPECT_TRUE(app.WaitForLog("MIDI IN port valid - ("));
        EXPECT_NE(app.Log().find("MIDI IN port valid - (1)"), std::string::npos) << app.Log();
        app.process().kill(SIGTERM);
    }
}

// A first start, with no settings file anywhere (none named, none beside
// the executable, none in the XDG places): the per-user file is made from
// the example, the user is told where it is, and the program starts
// without an error box. The next start reads that file and makes nothing.
TEST(Shell, AFirstStartMakesThePerUserSettingsFromTheExampleWithoutAnErrorBox)
{
    const std::string packagedText = "; from the package\nMidiInPort=Good Port\n";
    for (const bool packaged : {true, false})
    {
        SCOPED_TRACE(packaged ? "the packaged example" : "no example installed: the built-in one");
        testsupport::TempDir root;
        const fs::path exeDir = fs::path(root.path()) / "bin";
        fs::create_directories(exeDir);
        fs::copy_file(std::getenv("PALISAR_EXE"), exeDir / "palisar");
        std::string expected;
        if (packaged)
        {
            const fs::path examples = fs::path(root.path()) / "share/doc/palisar/examples";
            fs::create_directories(examples);
            std::ofstream(examples / "palisar.ini") << packagedText;
            expected = packagedText;
        }
        else
        {
            // The machine's own installed example comes next, where there is one.
            const std::string system = "/usr/share/doc/palisar/examples/palisar.ini";
            expected = testsupport::ReadFile(
                fs::exists(system) ? system : testsupport::SourceDir() + "/resources/palisar.ini");
        }
        const std::string configHome = root.path() + "/config";
        const std::string created = configHome + "/palisar/palisar.ini";

        Launch launch;
        launch.args = std::vector<std::string>{};
        launch.exe = (exeDir / "palisar").string();
        launch.devices = "in:Good Port";
        launch.env = {{"XDG_CONFIG_HOME", configHome},
                      {"XDG_CONFIG_DIRS", root.path() + "/etc"},
                      {"XDG_RUNTIME_DIR", root.path()}};
        launch.debugLog = false;
        {
            Palisar app(launch);
            ASSERT_TRUE(app.WaitForLog("Palisar: no settings file was found, so " + created +
                                       " was made from "))
                << app.Log();
            EXPECT_EQ(testsupport::ReadFile(created), expected);
            ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
            EXPECT_TRUE(testsupport::HoldsFor([&] { return !app.AlertWindow(); }, 1s))
                << "a window (an error box?) was shown:\n"
                << app.Log();
            EXPECT_EQ(app.Log().find("can't open"), std::string::npos) << app.Log();
            EXPECT_EQ(app.ExitFromTray(), 0);
        }
        launch.debugLog = true;
        Palisar again(launch);
        ASSERT_TRUE(again.WaitForLog("MIDI IN port valid - (")) << again.Log();
        if (packaged)
        {
            EXPECT_NE(again.Log().find("MIDI IN port valid - (1)"), std::string::npos)
                << "the file made is the one read:\n"
                << again.Log();
        }
        EXPECT_EQ(again.Log().find("was made"), std::string::npos) << again.Log();
        EXPECT_EQ(testsupport::ReadFile(created), expected);
        again.process().kill(SIGTERM);
        EXPECT_EQ(again.process().wait(10s), 0);
    }
}

TEST(Shell, MissingSettingsFileIsReportedAndStartUpGoesOnWithDefaults)
{
    Launch launch;
    launch.args = std::vector<std::string>{"/nonexistent/palisar.ini"};
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
    const std::string log = app.Log();
    EXPECT_NE(log.find("/nonexistent/palisar.ini"), std::string::npos)
        << "the error names the file";
    // Logged after the tray icon is set, so it may come just after the icon.
    EXPECT_TRUE(app.WaitForLog("MIDI IN port valid - (0)")) << "default: no port";
    auto code = app.ExitFromTray();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// An option the program does not have, where the settings file goes, is a
// mistake said before anything starts (no error box, no run on defaults,
// no autostart entry): one line naming it, the usage, exit 2.
TEST(Shell, AnUnknownOptionWhereTheSettingsFileGoesIsAUsageError)
{
    const struct
    {
        const char* why;
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {"a misspelt option", {"--bogus"}, "--bogus"},
        {"a short option", {"-h"}, "-h"},
        {"where --quit takes its settings file", {"--quit", "--bogus"}, "--bogus"},
        {"where --autostart takes it", {"--autostart", "on", "--force"}, "--force"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        testsupport::TempDir dir;
        testsupport::Process::Options options;
        options.args = c.args;
        options.env = {{"XDG_RUNTIME_DIR", dir.path()},
                       {"XDG_CONFIG_HOME", dir.path() + "/config"},
                       {"PALISAR_LOG", ""}};
        options.stderrPath = dir.file("err");
        testsupport::Process process(std::getenv("PALISAR_EXE"), options);
        const auto code = process.wait(20s);
        ASSERT_TRUE(code) << "still running";
        EXPECT_EQ(*code, 2);
        const std::string err = testsupport::ReadFile(options.stderrPath);
        const std::string line = "Palisar: unknown option \"" + c.named +
                                 "\" (a settings file whose name starts with \"-\" is named as ./" +
                                 c.named + ")\n";
        EXPECT_EQ(err.substr(0, line.size()), line) << err;
        const std::string usage = err.substr(std::min(line.size(), err.size()));
        EXPECT_EQ(usage.rfind("usage: palisar [SETTINGS-FILE]\n", 0), 0u) << err;
        EXPECT_EQ(usage.find("Palisar: "), std::string::npos) << "one line, then the usage:\n"
                                                              << err;
        EXPECT_FALSE(fs::exists(dir.path() + "/config/autostart")) << "an entry was written";
    }
}

// A settings file whose name starts with "-" is still read, as ./-NAME
// (from the executable's directory, as every relative path).
TEST(Shell, ASettingsFileWhoseNameStartsWithADashIsReadAsDotSlashName)
{
    testsupport::TempDir root;
    const fs::path exeDir = fs::path(root.path()) / "bin";
    fs::create_directories(exeDir);
    fs::copy_file(std::getenv("PALISAR_EXE"), exeDir / "palisar");
    std::ofstream(exeDir / "-show.ini") << "MidiInPort=Good Port\n";
    Launch launch;
    launch.args = std::vector<std::string>{"./-show.ini"};
    launch.exe = (exeDir / "palisar").string();
    launch.devices = "in:Good Port";
    Palisar app(launch);
    EXPECT_TRUE(app.WaitForLog("MIDI IN port valid - (")) << app.Log();
    EXPECT_NE(app.Log().find("MIDI IN port valid - (1)"), std::string::npos) << app.Log();
    app.process().kill(SIGTERM);
    EXPECT_EQ(app.process().wait(10s), 0);
}

// Debug logging is what a user turns on to learn why no port is seen, and
// the machine without a sequencer is where that happens: the sequencer's
// own error line is logged from inside its open call.
TEST(Shell, WithDebugLoggingAndNoSequencerItStartsAndLogsTheSequencersError)
{
    Launch launch{"MidiInPort=Palisar Test In\n"};
    launch.env = {{"PALISAR_FAKE_MIDI_NO_SEQUENCER", "1"}};
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
    ASSERT_TRUE(app.WaitForLog("MIDI IN port valid - (1)")) << app.Log();
    EXPECT_NE(app.Log().find("open /dev/snd/seq failed: No such file or directory"),
              std::string::npos)
        << app.Log();
    auto code = app.ExitFromTray();
    ASSERT_TRUE(code) << app.Log();
    EXPECT_EQ(*code, 0);
}

// Out of the box on a machine without a sequencer: the sample settings
// take the README's first alert over OSC. The sample's port is moved to a
// free one, so that tests side by side never meet on it; every other byte
// is the sample's.
TEST(Shell, TheSampleSettingsTakeTheReadmesFirstAlertOverOscWithoutASequencer)
{
    std::string sample = testsupport::ReadFile(testsupport::SourceDir() + "/resources/palisar.ini");
    const std::string line = "\nOscPort=9000\n";
    const size_t at = sample.find(line);
    ASSERT_NE(at, std::string::npos) << "the sample does not listen for OSC";
    const std::string readme = testsupport::ReadFile(testsupport::SourceDir() + "/README.md");
    const std::string show = "build/palisar-send --osc 127.0.0.1:9000 show 1 red \"Hello\"";
    const std::string hide = "build/palisar-send --osc 127.0.0.1:9000 hide 1";
    ASSERT_NE(readme.find(show), std::string::npos) << "the README's first alert is not over OSC";
    ASSERT_NE(readme.find(hide), std::string::npos);

    const std::string port = std::to_string(testsupport::FreeLoopbackPort(SOCK_DGRAM));
    sample.replace(at, line.size(), "\nOscPort=" + port + "\n");
    Launch launch(sample);
    launch.devices = "";
    launch.env = {{"PALISAR_FAKE_MIDI_NO_SEQUENCER", "1"}};
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForLog("OSC listening on 127.0.0.1 port " + port)) << app.Log();
    const auto send = [&](const std::vector<std::string>& words) {
        std::vector<std::string> argv = {std::getenv("PALISAR_SEND_EXE"), "--osc",
                                         "127.0.0.1:" + port};
        argv.insert(argv.end(), words.begin(), words.end());
        int code = -1;
        testsupport::RunCapture(argv, &code);
        return code;
    };
    ASSERT_EQ(send({"show", "1", "red", "Hello"}), 0);
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    EXPECT_TRUE(testsupport::WaitFor("red", [&] {
        const auto alert = app.AlertWindow();
        return alert && app.Background(*alert) == e2e::ColourOf('R');
    }));
    ASSERT_EQ(send({"hide", "1"}), 0);
    EXPECT_TRUE(app.WaitForAlertHidden()) << app.Log();
}

// Answering --version or --help, asking another instance to quit, writing
// the autostart entry and sending over the network need no MIDI: such a
// run must not start the MIDI layer at all (on a machine without a
// sequencer that start alone printed errors before the answer). The
// double notes every start; the last two rows show the note is taken.
TEST(Shell, CommandsThatNeedNoMidiNeverStartTheMidiLayer)
{
    testsupport::TempDir dir;
    const std::string settings = dir.write("palisar.ini", "MidiInPort=\n");
    const struct
    {
        const char* exe;
        std::vector<std::string> args;
        bool startsMidi;
    } runs[] = {
        {"PALISAR_EXE", {"--version"}, false},
        {"PALISAR_EXE", {"--help"}, false},
        {"PALISAR_EXE", {"--quit", settings}, false},
        {"PALISAR_EXE", {"--autostart", "on", settings}, false},
        {"PALISAR_EXE", {"--autostart", "off", settings}, false},
        {"PALISAR_SEND_EXE", {"--osc", "127.0.0.1:9", "show", "1", "red", "x"}, false},
        {"PALISAR_SEND_EXE", {"--osc", "127.0.0.1:9", "hide", "1"}, false},
        {"PALISAR_SEND_EXE", {"--list"}, true},
        {"PALISAR_SEND_EXE", {"--port", "Palisar Test Out", "hide", "1"}, true},
    };
    for (const auto& run : runs)
    {
        std::string what = run.exe;
        for (const std::string& arg : run.args)
            what += " " + arg;
        SCOPED_TRACE(what);
        const std::string starts = dir.file("starts");
        fs::remove(starts);
        testsupport::Process::Options options;
        options.args = run.args;
        options.env = {{"LD_LIBRARY_PATH", std::getenv("PALISAR_FAKE_MIDI_DIR")},
                       {"PALISAR_FAKE_MIDI_DEVICES", "out:Palisar Test Out"},
                       {"PALISAR_FAKE_MIDI_STARTS", starts},
                       {"XDG_RUNTIME_DIR", dir.path()},
                       {"XDG_CONFIG_HOME", dir.path()},
                       {"DISPLAY", ""}};
        options.stderrPath = dir.file("err");
        testsupport::Process process(std::getenv(run.exe), options);
        const auto code = process.wait(20s);
        ASSERT_TRUE(code) << "still running";
        EXPECT_EQ(fs::exists(starts), run.startsMidi) << testsupport::ReadFile(options.stderrPath);
    }
}

}  // namespace
