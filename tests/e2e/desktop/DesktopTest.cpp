// The real program among other programs of the desktop: one instance per
// settings file, palisar --quit, the shutdown signals, starting at login,
// and the display backend on a Wayland session. Exit codes and files are
// looked at from outside.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::Launch;
using e2e::Palisar;

const char kPortSettings[] = "MidiInPort=Palisar Test In\n";

// Each test has a runtime directory and a configuration home of its own,
// so neither a stray instance nor the user's autostart entry can count.
class Desktop : public ::testing::Test
{
protected:
    std::map<std::string, std::string> Env() const
    {
        return {{"XDG_RUNTIME_DIR", m_runtime.path()}, {"XDG_CONFIG_HOME", m_config.path()}};
    }
    Launch WithSettings(const std::string& settings) const
    {
        Launch launch(settings);
        launch.env = Env();
        return launch;
    }
    // Runs `palisar ARGS` to its end and returns its exit code; its
    // standard error lands in `stderrText`.
    std::optional<int> Run(const std::vector<std::string>& args, std::string* stderrText = nullptr,
                           std::map<std::string, std::string> extraEnv = {})
    {
        testsupport::Process::Options options;
        options.args = args;
        options.env = Env();
        for (const auto& [name, value] : extraEnv)
            options.env[name] = value;
        options.env["LD_LIBRARY_PATH"] = std::getenv("PALISAR_FAKE_MIDI_DIR");
        // Trace lines too, so that a run that went on to start shows it.
        options.env["PALISAR_LOG"] = "debug";
        options.stderrPath = m_scratch.file("run.err");
        testsupport::Process process(std::getenv("PALISAR_EXE"), options);
        const auto code = process.wait(20s);
        if (stderrText)
            *stderrText = testsupport::ReadFile(options.stderrPath);
        return code;
    }
    std::string Entry() const { return m_config.file("autostart/palisar.desktop"); }

    testsupport::TempDir m_runtime;
    testsupport::TempDir m_config;
    testsupport::TempDir m_scratch;
};

TEST_F(Desktop, ASecondStartWithTheSameSettingsSaysSoAndTouchesNothing)
{
    Palisar first(WithSettings(kPortSettings));
    ASSERT_TRUE(first.WaitForTrayIcon()) << first.Log();
    ASSERT_TRUE(first.WaitForLog("Starting MIDI Listening"));
    const std::string settings = first.dir().file("palisar.ini");

    std::string err;
    EXPECT_EQ(Run({settings}, &err), 0);
    EXPECT_NE(err.find("Palisar is already running with " + settings + "\n"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("Opening MIDI port"), std::string::npos)
        << "the second one opened something";
    EXPECT_TRUE(first.process().running());

    // Another settings file (another port) is another instance.
    Launch otherLaunch = WithSettings("MidiInPort=Palisar Test In 2\n");
    otherLaunch.devices = "in:Palisar Test In;in:Palisar Test In 2";
    Palisar other(otherLaunch);
    ASSERT_TRUE(other.WaitForTrayIcon()) << other.Log();
    EXPECT_TRUE(other.WaitForLog("MIDI IN port valid - (1)")) << other.Log();

    first.Send(e2e::Alert(1, 'S', 'R', "only once"));
    ASSERT_TRUE(first.WaitForAlertShown());
    EXPECT_FALSE(other.AlertWindow()) << "an alert for the first port shown by the second instance";
    EXPECT_EQ(other.ExitFromTray(), 0);
    EXPECT_EQ(first.ExitFromTray(), 0);
}

TEST_F(Desktop, QuitEndsTheInstanceOfThatSettingsFileOnly)
{
    Palisar app(WithSettings(kPortSettings));
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
    const std::string settings = app.dir().file("palisar.ini");

    std::string err;
    EXPECT_EQ(Run({"--quit", m_scratch.write("other.ini", "")}, &err), 1);
    EXPECT_NE(err.find("Palisar is not running with " + m_scratch.file("other.ini")),
              std::string::npos)
        << err;
    EXPECT_TRUE(app.process().running());

    EXPECT_EQ(Run({"--quit", settings}, &err), 0) << err;
    const auto code = app.process().wait(10s);
    ASSERT_TRUE(code) << "still running after --quit";
    EXPECT_EQ(*code, 0);
    EXPECT_NE(app.Log().find("Closing Input"), std::string::npos) << "the port was not closed";

    EXPECT_EQ(Run({"--quit", settings}, &err), 1) << "nothing is running any more";
}

TEST_F(Desktop, AKilledInstanceDoesNotBlockTheNextStart)
{
    Launch launch = WithSettings("");
    launch.args = std::vector<std::string>{m_scratch.write("palisar.ini", kPortSettings)};
    {
        Palisar killed(launch);
        ASSERT_TRUE(killed.WaitForTrayIcon()) << killed.Log();
        killed.process().kill(SIGKILL);
        ASSERT_EQ(killed.process().wait(10s), 128 + SIGKILL);
    }
    Palisar next(launch);
    ASSERT_TRUE(next.WaitForTrayIcon()) << "a stale lock blocked the start:\n" << next.Log();
    EXPECT_TRUE(next.WaitForLog("MIDI IN port valid - (1)"));
    EXPECT_EQ(next.ExitFromTray(), 0);
}

TEST_F(Desktop, EachShutdownSignalEndsTheProgramLikeExit)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signal));
        Palisar app(WithSettings(kPortSettings));
        ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
        ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
        app.Send(e2e::Alert(1, 'S', 'G', "signal"));
        ASSERT_TRUE(app.WaitForAlertShown());
        // Nothing else happens meanwhile: the signal alone must wake the loop.
        app.process().kill(signal);
        const auto code = app.process().wait(10s);
        ASSERT_TRUE(code) << "still running after the signal:\n" << app.Log();
        EXPECT_EQ(*code, 0);
        const std::string log = app.Log();
        EXPECT_NE(log.find("Midi Function - Stop Listening"), std::string::npos) << log;
        EXPECT_NE(log.find("Closing Input"), std::string::npos) << log;
        EXPECT_FALSE(app.AlertWindow());
    }
}

TEST_F(Desktop, AutostartOnAndOffWriteAndRemoveTheEntryWithoutADisplay)
{
    const std::string exe = fs::canonical(std::getenv("PALISAR_EXE")).string();
    const std::map<std::string, std::string> noDisplay{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    std::string err;

    ASSERT_EQ(Run({"--autostart", "on"}, &err, noDisplay), 0) << err;
    std::string entry = testsupport::ReadFile(Entry());
    EXPECT_NE(entry.find("\nExec=" + exe + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << entry;

    const std::string settings = m_scratch.write("my show.ini", "");
    ASSERT_EQ(Run({"--autostart", "on", settings}, &err, noDisplay), 0) << err;
    entry = testsupport::ReadFile(Entry());
    EXPECT_NE(entry.find("\nExec=" + exe + " \"" + settings + "\"\n"), std::string::npos) << entry;

    ASSERT_EQ(Run({"--autostart", "off"}, &err, noDisplay), 0) << err;
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_EQ(Run({"--autostart", "off"}, &err, noDisplay), 0) << "off when off: " << err;

    EXPECT_EQ(Run({"--autostart", "yes"}, &err, noDisplay), 2);
    EXPECT_NE(err.find("--autostart takes on or off"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Entry()));
}

TEST_F(Desktop, StartAtLoginInTheTrayMenuWritesAndRemovesTheEntry)
{
    Palisar app(WithSettings("MidiInPort=\n"));
    const std::string settings = app.dir().file("palisar.ini");
    for (bool expectEntry : {true, false})
    {
        ASSERT_TRUE(app.OpenTrayMenu());
        // Past the disabled title, Start at login is the first row.
        e2e::Xdotool({"key", "Down", "key", "Return"});
        ASSERT_TRUE(
            testsupport::WaitFor("entry " + std::string(expectEntry ? "written" : "removed"),
                                 [&] { return fs::exists(Entry()) == expectEntry; }))
            << app.Log();
        if (expectEntry)
        {
            const std::string entry = testsupport::ReadFile(Entry());
            EXPECT_NE(entry.find(" " + settings + "\n"), std::string::npos)
                << "the login start must read this run's settings:\n"
                << entry;
        }
        ASSERT_TRUE(
            testsupport::WaitFor("menu closed", [&] { return !app.x().PopupOf(app.pid()); }));
    }
    EXPECT_EQ(app.ExitFromTray(), 0);
}

TEST_F(Desktop, AWaylandSessionWithoutXWaylandIsToldSoAndExitsNonZero)
{
    std::string err;
    const auto code = Run({m_scratch.write("palisar.ini", "MidiInPort=\n")}, &err,
                          {{"WAYLAND_DISPLAY", "wayland-palisar-test"}, {"DISPLAY", ""}});
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    EXPECT_NE(err.find("Palisar: this Wayland session has no X server (XWayland)"),
              std::string::npos)
        << err;
}

// Under a real Wayland compositor (weston, headless, with XWayland) the
// alert must come up as an X window, which can be placed and kept above:
// on GTK's Wayland backend it would be a Wayland surface that no X client
// sees. Where it lands is left alone here: weston's own window manager
// places every X window itself, which desktop compositors do not.
TEST_F(Desktop, OnAWaylandSessionTheAlertIsAnXWaylandWindow)
{
    const char* weston = "/usr/bin/weston";
    if (!fs::exists(weston) || !fs::exists("/usr/bin/Xwayland"))
        GTEST_SKIP()
            << "weston or Xwayland is not installed (scripts/install-deps.sh installs them)";

    testsupport::Process::Options options;
    options.args = {"--backend=headless-backend.so", "--xwayland", "--socket=wayland-palisar-test",
                    "--idle-time=0"};
    options.env = Env();
    options.stderrPath = m_scratch.file("weston.log");
    testsupport::Process compositor(weston, options);
    std::string display;
    const std::string ready = "xserver listening on display ";
    if (!testsupport::WaitFor("XWayland's display", [&] {
            const std::string log = testsupport::ReadFile(options.stderrPath);
            const size_t at = log.find(ready);
            if (at == std::string::npos)
                return false;
            display = log.substr(at + ready.size(), log.find('\n', at) - at - ready.size());
            return true;
        }))
        GTEST_SKIP() << "weston did not start here:\n" << testsupport::ReadFile(options.stderrPath);

    // The probe looks at XWayland's display, not at the test's X server.
    const std::string testDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", display.c_str(), 1);
    {
        Launch launch =
            WithSettings(std::string(kPortSettings) + "WindowWidth=600\nWindowHeight=300\n");
        launch.env["WAYLAND_DISPLAY"] = "wayland-palisar-test";
        launch.env["DISPLAY"] = display;
        Palisar app(launch);
        ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
        app.Send(e2e::Alert(1, 'S', 'B', "Wayland"));
        ASSERT_TRUE(app.WaitForLog("Text: Wayland")) << app.Log();
        EXPECT_TRUE(testsupport::WaitFor("the alert as an X window", [&] {
            for (const testsupport::XWin& w : app.x().AllWindows())
                if (w.pid == app.pid() && w.viewable && w.width == 600 && w.height == 300)
                    return true;
            return false;
        })) << "no 600x300 window of the program on XWayland";
        app.process().kill(SIGTERM);
        EXPECT_EQ(app.process().wait(10s), 0);
    }
    setenv("DISPLAY", testDisplay.c_str(), 1);
    compositor.kill(SIGTERM);
    compositor.wait(10s);
}

// With no tray at all the program says how to end it, and that way works.
TEST_F(Desktop, WithoutAnyTrayTheUserIsToldToQuitWithQuitAndThatEndsIt)
{
    // An X server of its own, without the tray host the other tests have.
    // It picks a free display number itself and writes it once it takes
    // connections, so tests side by side never race for one.
    const std::string number = m_scratch.file("xvfb.display");
    testsupport::Process::Options xOptions;
    xOptions.args = {"-c",
                     "exec /usr/bin/Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>\"$0\"",
                     number};
    xOptions.stderrPath = m_scratch.file("xvfb.log");
    testsupport::Process xvfb("/bin/sh", xOptions);
    std::string display;
    ASSERT_TRUE(testsupport::WaitFor("Xvfb's display number", [&] {
        const std::string text = testsupport::ReadFile(number);
        if (text.empty() || text.back() != '\n')
            return false;
        display = ":" + text.substr(0, text.size() - 1);
        return true;
    })) << testsupport::ReadFile(xOptions.stderrPath);

    Launch launch = WithSettings(kPortSettings);
    launch.env["DISPLAY"] = display;
    launch.env["DBUS_SESSION_BUS_ADDRESS"] = "";
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
    EXPECT_EQ(app.CountLog("Palisar: no system tray found; quit with palisar --quit or kill\n"), 1u)
        << app.Log();

    std::string err;
    EXPECT_EQ(Run({"--quit", app.dir().file("palisar.ini")}, &err), 0) << err;
    EXPECT_EQ(app.process().wait(10s), 0);
    xvfb.kill(SIGTERM);
    xvfb.wait(10s);
}

TEST_F(Desktop, AnXEmbedTrayIsChosenAndNamedWhenNoStatusNotifierWatcherRuns)
{
    Launch launch = WithSettings("MidiInPort=\n");
    // No session bus at all: the watcher cannot be there.
    launch.env["DBUS_SESSION_BUS_ADDRESS"] = "";
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
    EXPECT_NE(app.Log().find("Palisar: tray icon in the XEmbed system tray\n"), std::string::npos)
        << app.Log();
    EXPECT_EQ(app.ExitFromTray(), 0);
}

}  // namespace
