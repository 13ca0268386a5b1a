// The real program among other programs of the desktop: one instance per
// settings file, palisar --quit, the shutdown signals, starting at login,
// and the display backend on a Wayland session. Exit codes and files are
// looked at from outside.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "LocalUser.h"
#include "desktop/Autostart.h"
#include "PalisarProcess.h"
#include "desktop/SingleInstance.h"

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
    // The program's files in the runtime directory.
    std::vector<std::string> RuntimeFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_runtime.path()))
            if (entry.path().filename().string().rfind("palisar-", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }
    // The autostart entries there are.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        if (fs::exists(m_config.file("autostart")))
            for (const auto& entry : fs::directory_iterator(m_config.file("autostart")))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Chooses Start at login in the tray menu.
    static void ToggleStartAtLogin(Palisar& app)
    {
        ASSERT_TRUE(app.OpenTrayMenu());
        // Start at login is the row above Exit, the last one.
        e2e::Xdotool({"key", "Up", "key", "Up", "key", "Return"});
        ASSERT_TRUE(
            testsupport::WaitFor("menu closed", [&] { return !app.x().PopupOf(app.pid()); }));
    }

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
    EXPECT_NE(err.find("Palisar: already running with " + settings + "\n"), std::string::npos)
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
    EXPECT_NE(err.find("Palisar: not running with " + m_scratch.file("other.ini")),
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
    EXPECT_EQ(RuntimeFiles().size(), 2u) << "a killed instance leaves its lock and socket";
    Palisar next(launch);
    ASSERT_TRUE(next.WaitForTrayIcon()) << "a stale lock blocked the start:\n" << next.Log();
    EXPECT_TRUE(next.WaitForLog("MIDI IN port valid - (1)"));
    EXPECT_EQ(next.ExitFromTray(), 0);
    EXPECT_EQ(RuntimeFiles(), std::vector<std::string>{}) << "taken over, then removed";
}

// Every start with a new settings file has a lock and a socket of its own:
// an instance that ends in order must take them along, however it ends.
TEST_F(Desktop, AnInstanceThatEndsInOrderLeavesNoLockOrSocketBehind)
{
    const struct
    {
        const char* how;
        std::function<std::optional<int>(Palisar&)> end;
    } ways[] = {
        {"Exit from the tray", [](Palisar& app) { return app.ExitFromTray(); }},
        {"SIGTERM",
         [](Palisar& app) {
             app.process().kill(SIGTERM);
             return app.process().wait(10s);
         }},
        {"palisar --quit",
         [this](Palisar& app) {
             std::string err;
             EXPECT_EQ(Run({"--quit", app.dir().file("palisar.ini")}, &err), 0) << err;
             return app.process().wait(10s);
         }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.how);
        Palisar app(WithSettings(kPortSettings));
        ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
        ASSERT_EQ(RuntimeFiles().size(), 2u) << "no lock and socket while running";
        EXPECT_EQ(way.end(app), 0) << app.Log();
        EXPECT_EQ(RuntimeFiles(), std::vector<std::string>{});
    }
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

// A shutdown request while the tray menu is open. The menu runs a loop of
// its own that returns into the tray icon: the frame, and the icon with it,
// must not be destroyed under it. The menu is closed, then the program ends
// the orderly way.
TEST_F(Desktop, ASignalOrQuitWhileTheTrayMenuIsOpenClosesItAndEndsTheProgram)
{
    for (const std::string how : {"SIGTERM", "--quit"})
    {
        SCOPED_TRACE(how);
        Launch launch = WithSettings(kPortSettings);
        // The toolkit's own XEmbed icon, whose menu is one of this process.
        launch.env["DBUS_SESSION_BUS_ADDRESS"] = "";
        Palisar app(launch);
        ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
        ASSERT_TRUE(app.OpenTrayMenu()) << app.Log();
        if (how == "SIGTERM")
        {
            app.process().kill(SIGTERM);
        }
        else
        {
            std::string err;
            EXPECT_EQ(Run({"--quit", app.dir().file("palisar.ini")}, &err), 0) << err;
        }
        const auto code = app.process().wait(10s);
        ASSERT_TRUE(code) << "still running with the menu open:\n" << app.Log();
        EXPECT_EQ(*code, 0);
        const std::string log = app.Log();
        EXPECT_NE(log.find("Midi Function - Stop Listening"), std::string::npos) << log;
        EXPECT_NE(log.find("Closing Input"), std::string::npos) << log;
    }
}

// An instance that takes the request but does not end: --quit says so and
// fails, so that a script does not go on as if it had ended.
TEST_F(Desktop, QuitFailsWhenTheInstanceAskedDoesNotEnd)
{
    const std::string settings =
        fs::canonical(m_scratch.write("stuck.ini", kPortSettings)).string();
    SingleInstance stuck(m_runtime.path(), settings);
    std::string error;
    ASSERT_EQ(stuck.TryClaim(&error), SingleInstance::Claim::First) << error;

    testsupport::Process::Options options;
    options.args = {"--quit", settings};
    options.env = Env();
    options.stderrPath = m_scratch.file("quit.err");
    testsupport::Process quit(std::getenv("PALISAR_EXE"), options);
    // Answered as a running instance answers, and then nothing.
    ASSERT_TRUE(
        testsupport::WaitFor("the quit request", [&] { return stuck.AcceptQuitRequest(); }));
    const auto code = quit.wait(30s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 3);
    const std::string err = testsupport::ReadFile(options.stderrPath);
    EXPECT_NE(
        err.find("Palisar: the one with " + settings + " was asked to quit but is still running"),
        std::string::npos)
        << err;
}

// Quit requests are read apart from the screen's work: clients that send
// "quit" a byte every 190 ms, never the line's end, and start again, three
// at once so that one is always waiting, hold up no alert; and once they
// are gone a real request still ends the program.
TEST_F(Desktop, SlowQuitClientsHoldUpNoAlert)
{
    Palisar app(WithSettings(kPortSettings));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
    const std::string settings = app.dir().file("palisar.ini");
    std::string socketPath;
    for (const std::string& name : RuntimeFiles())
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0)
            socketPath = m_runtime.file(name);
    ASSERT_FALSE(socketPath.empty()) << "no quit socket";

    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([&] {
            while (!stop)
            {
                const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
                if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                {
                    ++connections;
                    for (const char byte : std::string("quit"))
                    {
                        if (stop)
                            break;
                        (void)!send(fd, &byte, 1, MSG_NOSIGNAL);
                        // The client's own pace, not a wait of the test.
                        std::this_thread::sleep_for(190ms);
                    }
                }
                close(fd);
            }
        });
    const auto stopClients = [&] {
        stop = true;
        for (std::thread& client : clients)
            client.join();
    };
    ASSERT_TRUE(
        testsupport::WaitFor("the slow clients under way", [&] { return connections > 3; }));
    for (unsigned char id = 1; id <= 3; ++id)
    {
        app.Send(e2e::Alert(id, 'S', 'G', "through"));
        const bool shown = app.WaitForAlertShown();
        app.Send(e2e::Alert(id, 'H', 'G'));
        const bool hidden = shown && app.WaitForAlertHidden();
        if (!shown || !hidden)
            stopClients();
        ASSERT_TRUE(shown) << "alert " << int(id) << " held up:\n" << app.Log();
        ASSERT_TRUE(hidden) << app.Log();
    }
    stopClients();
    EXPECT_TRUE(app.process().running()) << "\"quit\" without its line end is no request";
    std::string err;
    EXPECT_EQ(Run({"--quit", settings}, &err), 0) << err;
    EXPECT_EQ(app.process().wait(10s), 0);
}

// Another user of the machine made /tmp/palisar-<uid> first (XDG_RUNTIME_DIR
// unset): the lock and the quit socket go to a fresh private folder, the
// user is told, and the lock and --quit still work. Both users are made for
// the test, so that no other test's /tmp/palisar-<uid> is touched.
TEST_F(Desktop, AFallbackFolderMadeByAnotherUserIsPassedOverForAPrivateOne)
{
    std::string whyNot;
    const auto victim = testsupport::LocalUser::Create(&whyNot);
    const auto other = victim ? testsupport::LocalUser::Create(&whyNot) : nullptr;
    if (!victim || !other)
        GTEST_SKIP() << whyNot;
    const std::string planted = "/tmp/palisar-" + std::to_string(victim->uid());
    const std::string fresh = planted + "-1";
    const auto removeBoth = [&] {
        std::error_code ignored;
        fs::remove_all(fresh, ignored);
        fs::remove_all(planted, ignored);
    };
    removeBoth();
    const std::shared_ptr<void> removed(nullptr, [&](void*) { removeBoth(); });
    ASSERT_TRUE(fs::create_directory(planted));
    chmod(planted.c_str(), 0777);
    ASSERT_EQ(chown(planted.c_str(), other->uid(), other->gid()), 0);

    // The victim's settings, where it can read them.
    chmod(m_scratch.path().c_str(), 0755);
    const std::string settings = m_scratch.write("show.ini", "MidiInPort=\n");
    chmod(settings.c_str(), 0644);
    Launch launch;
    launch.args = std::vector<std::string>{settings};
    launch.wrapper = victim->Exec();
    launch.env = {{"XDG_RUNTIME_DIR", ""}, {"XDG_CONFIG_HOME", m_scratch.path()}};
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForLog("Palisar: " + planted +
                               " is not this user's private folder (it belongs to user " +
                               std::to_string(other->uid()) +
                               "); the lock and the quit socket are in " + fresh + " instead\n"))
        << app.Log();
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();

    const auto runAsVictim = [&](std::vector<std::string> args, std::string* err) {
        std::vector<std::string> argv = victim->Exec();
        argv.push_back(std::getenv("PALISAR_EXE"));
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::Process::Options options;
        options.args.assign(argv.begin() + 1, argv.end());
        options.env = {{"XDG_RUNTIME_DIR", ""},
                       {"LD_LIBRARY_PATH", std::getenv("PALISAR_FAKE_MIDI_DIR")}};
        options.stderrPath = m_runtime.file("victim.err");
        testsupport::Process process(argv[0], options);
        const auto code = process.wait(20s);
        *err = testsupport::ReadFile(options.stderrPath);
        return code;
    };
    std::string err;
    EXPECT_EQ(runAsVictim({settings}, &err), 0);
    EXPECT_NE(err.find("Palisar: already running with " + settings), std::string::npos) << err;
    EXPECT_EQ(runAsVictim({"--quit", settings}, &err), 0) << err;
    EXPECT_EQ(app.process().wait(10s), 0) << app.Log();
}

// A settings file that cannot be read opens the toolkit's error box. It
// stays, but a logout's signal or palisar --quit must not wait for someone
// to click it away; and its text, with the absolute path that was tried,
// is on standard error too.
TEST_F(Desktop, WithTheSettingsErrorBoxOpenSignalsAndQuitStillEndTheProgram)
{
    // Relative: taken from the executable's directory, where it is missing.
    const std::string name = "no-such-settings-" + std::to_string(getpid()) + ".ini";
    const std::string tried =
        fs::canonical(std::getenv("PALISAR_EXE")).parent_path().string() + "/" + name;
    ASSERT_FALSE(fs::exists(tried));
    for (const std::string how : {"SIGTERM", "SIGHUP", "--quit"})
    {
        SCOPED_TRACE(how);
        Launch launch = WithSettings("");
        launch.args = std::vector<std::string>{name};
        launch.debugLog = false;
        Palisar app(launch);
        ASSERT_TRUE(app.WaitForLog("Palisar: can't open file '" + tried + "'")) << app.Log();
        ASSERT_TRUE(testsupport::WaitFor("the error box", [&] {
            return app.AlertWindow().has_value();
        })) << app.Log();
        if (how == "--quit")
        {
            std::string err;
            EXPECT_EQ(Run({"--quit", name}, &err), 0) << err;
        }
        else
        {
            app.process().kill(how == "SIGTERM" ? SIGTERM : SIGHUP);
        }
        const auto code = app.process().wait(10s);
        ASSERT_TRUE(code) << "still running with the box open:\n" << app.Log();
        EXPECT_EQ(*code, 0);
        EXPECT_EQ(app.CountLog(tried), 1u) << "one line:\n" << app.Log();
    }
}

// "cd ~/show && palisar FOH.ini" reads FOH.ini beside the program, which
// is easily mistaken: the box says so, says whose it is, and stands in the
// middle of the screen, not in the corner over the tray icon.
TEST_F(Desktop, ARelativeSettingsPathThatCannotBeReadIsToldInACentredBoxNamedPalisar)
{
    const std::string folder = fs::canonical(std::getenv("PALISAR_EXE")).parent_path().string();
    const std::string name = "no-such-settings-" + std::to_string(getpid()) + ".ini";
    ASSERT_FALSE(fs::exists(folder + "/" + name));
    Launch launch = WithSettings("");
    launch.args = std::vector<std::string>{name};
    launch.debugLog = false;
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForLog("Palisar: can't open file '" + folder + "/" + name +
                               "': it is not there (a relative path is read from the program's "
                               "folder, " +
                               folder + ")\n"))
        << app.Log();
    std::optional<testsupport::XWin> box;
    ASSERT_TRUE(testsupport::WaitFor("the error box", [&] {
        box = app.AlertWindow();
        return box.has_value();
    })) << app.Log();
    EXPECT_EQ(box->name, "Palisar");
    EXPECT_NEAR(box->x + box->width / 2, app.x().ScreenWidth() / 2, 2)
        << box->x << "," << box->y << " " << box->width << "x" << box->height;
    EXPECT_NEAR(box->y + box->height / 2, app.x().ScreenHeight() / 2, 2)
        << box->x << "," << box->y << " " << box->width << "x" << box->height;
    app.process().kill(SIGTERM);
    EXPECT_EQ(app.process().wait(10s), 0) << "the box held up the exit";
}

TEST_F(Desktop, AutostartOnAndOffWriteAndRemoveTheEntryOfTheirSettingsFileWithoutADisplay)
{
    const std::string exe = fs::canonical(std::getenv("PALISAR_EXE")).string();
    const std::map<std::string, std::string> noDisplay{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    std::string err;

    ASSERT_EQ(Run({"--autostart", "on"}, &err, noDisplay), 0) << err;
    const std::string plain = testsupport::ReadFile(Entry());
    EXPECT_NE(plain.find("\nExec=" + exe + "\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << plain;

    const std::string settings = m_scratch.write("my show.ini", "");
    const std::string showEntry = m_config.file("autostart/" + AutostartEntryName(settings));
    ASSERT_EQ(Run({"--autostart", "on", settings}, &err, noDisplay), 0) << err;
    EXPECT_EQ(err.find("does not exist"), std::string::npos) << err;
    const std::string entry = testsupport::ReadFile(showEntry);
    EXPECT_NE(entry.find("\nExec=" + exe + " " + ExecArgument(settings) + "\n"), std::string::npos)
        << entry;
    EXPECT_EQ(testsupport::ReadFile(Entry()), plain) << "another show's entry was touched";

    // A relative path is the file the program will read: beside the
    // executable, not here. Said when there is no such file.
    const std::string beside = fs::path(exe).parent_path().string() + "/no-such-show.ini";
    ASSERT_EQ(Run({"--autostart", "on", "no-such-show.ini"}, &err, noDisplay), 0) << err;
    EXPECT_NE(err.find("Palisar: " + beside + " does not exist"), std::string::npos) << err;
    const std::string relativeEntry = m_config.file("autostart/" + AutostartEntryName(beside));
    EXPECT_NE(testsupport::ReadFile(relativeEntry).find(" " + ExecArgument(beside) + "\n"),
              std::string::npos);
    ASSERT_EQ(Run({"--autostart", "off", "no-such-show.ini"}, &err, noDisplay), 0) << err;
    EXPECT_FALSE(fs::exists(relativeEntry));

    ASSERT_EQ(Run({"--autostart", "off", settings}, &err, noDisplay), 0) << err;
    EXPECT_FALSE(fs::exists(showEntry));
    EXPECT_TRUE(fs::exists(Entry())) << "turning one show off removed the plain entry";
    ASSERT_EQ(Run({"--autostart", "off"}, &err, noDisplay), 0) << err;
    EXPECT_EQ(Entries(), std::vector<std::string>{});
    EXPECT_EQ(Run({"--autostart", "off"}, &err, noDisplay), 0) << "off when off: " << err;

    EXPECT_EQ(Run({"--autostart", "yes"}, &err, noDisplay), 2);
    EXPECT_NE(err.find("--autostart takes on or off"), std::string::npos) << err;
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// One instance's menu shows and changes its own entry, whatever other shows
// start at login.
TEST_F(Desktop, StartAtLoginInTheTrayMenuIsThisInstancesEntryOnly)
{
    std::string err;
    const std::string other = m_scratch.write("b.ini", "MidiInPort=\n");
    const std::string otherEntry = AutostartEntryName(other);
    ASSERT_EQ(Run({"--autostart", "on", other}, &err), 0) << err;

    Palisar app(WithSettings("MidiInPort=\n"));
    const std::string settings = app.dir().file("palisar.ini");
    const std::string ownEntry = AutostartEntryName(settings);
    const std::string ownPath = m_config.file("autostart/" + ownEntry);

    // The other show's entry does not tick this menu: choosing the item
    // turns this instance's start at login on.
    ToggleStartAtLogin(app);
    ASSERT_TRUE(testsupport::WaitFor("this instance's entry written", [&] {
        return fs::exists(ownPath);
    })) << app.Log();
    EXPECT_NE(testsupport::ReadFile(ownPath).find(" " + settings + "\n"), std::string::npos)
        << "the login start must read this run's settings";
    std::vector<std::string> both{ownEntry, otherEntry};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(Entries(), both);

    ToggleStartAtLogin(app);
    ASSERT_TRUE(testsupport::WaitFor("this instance's entry removed", [&] {
        return !fs::exists(ownPath);
    })) << app.Log();
    EXPECT_EQ(Entries(), std::vector<std::string>{otherEntry}) << "the other show's entry went too";
    EXPECT_EQ(app.ExitFromTray(), 0);
}

// Whether XWayland runs cannot be told from here: what is known is that
// DISPLAY is not set, and that is what the user reads, in the program's
// words before the toolkit's own could come, with exit status 1.
TEST_F(Desktop, WithoutDisplayItIsToldThatDisplayIsNotSetAndExitsWithOne)
{
    const struct
    {
        const char* why;
        const char* wayland;
    } cases[] = {
        {"a Wayland session", "wayland-palisar-test"},
        {"no desktop session at all", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::string err;
        const auto code = Run({m_scratch.write("palisar.ini", "MidiInPort=\n")}, &err,
                              {{"WAYLAND_DISPLAY", c.wayland}, {"DISPLAY", ""}});
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 1);
        EXPECT_EQ(err.rfind("Palisar: DISPLAY is not set; ", 0), 0u) << err;
        EXPECT_EQ(err.find("Palisar: ", 1), std::string::npos) << "one line:\n" << err;
        EXPECT_EQ(err.find("GTK"), std::string::npos) << err;
    }
}

// Under a real Wayland compositor (weston, headless, with XWayland) the
// alert must come up as an X window, which can be placed and kept above:
// on GTK's Wayland backend it would be a Wayland surface that no X client
// sees. Where it lands is weston's choice: its own window manager places
// every X window itself.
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
        std::optional<testsupport::XWin> alert;
        EXPECT_TRUE(testsupport::WaitFor("the alert as an X window", [&] {
            for (const testsupport::XWin& w : app.x().AllWindows())
                if (w.pid == app.pid() && w.viewable && w.width == 600 && w.height == 300)
                    alert = w;
            return alert.has_value();
        })) << "no 600x300 window of the program on XWayland";
        // What the README says of weston: its window manager puts the alert
        // where it puts every new X window, not where the program centres it.
        // That place is weston's choice (at (32,32) while its seat is there
        // to place by, anywhere on the output before), so what is waited for
        // is the alert placed and wholly on the output.
        if (alert)
        {
            const int width = app.x().ScreenWidth();
            const int height = app.x().ScreenHeight();
            EXPECT_TRUE(testsupport::WaitFor(
                "the alert placed on the output",
                [&] {
                    for (const testsupport::XWin& w : app.x().AllWindows())
                        if (w.pid == app.pid() && w.viewable && w.width == 600 && w.height == 300)
                            alert = w;
                    return (alert->x != 0 || alert->y != 0) && alert->x >= 0 && alert->y >= 0 &&
                           alert->x + 600 <= width && alert->y + 300 <= height;
                }))
                << "weston placed the alert at " << alert->x << "," << alert->y << " on a " << width
                << "x" << height << " output";
        }
        // Every show after the first takes the window on and off the
        // screen as it stands, without the toolkit's show: weston's window
        // manager must see it withdrawn, and then a new window to map.
        const auto viewable = [&] {
            for (const testsupport::XWin& w : app.x().AllWindows())
                if (w.pid == app.pid() && w.viewable && w.width == 600 && w.height == 300)
                    return true;
            return false;
        };
        for (int again = 0; again < 2; ++again)
        {
            SCOPED_TRACE(again == 0 ? "hidden again" : "shown again");
            app.Send(e2e::Alert(1, 'H', 'B', ""));
            EXPECT_TRUE(testsupport::WaitFor("the alert withdrawn", [&] { return !viewable(); }));
            app.Send(e2e::Alert(1, 'S', 'B', "Wayland"));
            EXPECT_TRUE(testsupport::WaitFor("the alert back on XWayland", viewable));
        }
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
