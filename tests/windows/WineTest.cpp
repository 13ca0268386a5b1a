// Palisar for Windows under Wine, seen from outside as a user sees it: the
// installer and the uninstaller, the installed program in the tray, alerts
// by OSC from Linux and from palisar-send.exe, SysEx through the PortMidi
// test double, and every way to end it. One Wine prefix for the whole
// suite, made afresh, on the private display of scripts/with-x.sh with a
// window manager of its own (without one, every hide of a window stalls
// Wine for about two seconds). The tests run in the order written: the
// first installs, the last uninstalls.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Process.h"
#include "FreePort.h"
#include "WaitFor.h"
#include "X11Probe.h"

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::Process;
using testsupport::Rgb;
using testsupport::WaitFor;
using testsupport::XWin;

const char kProgramDir[] = "C:\\Program Files\\Palisar\\";
const char kUninstallKey[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Palisar";
const char kRunKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kWhite{255, 255, 255};

std::string Env(const char* name, const std::string& otherwise = std::string())
{
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

std::string WindowsDir()
{
    return Env("PALISAR_WINDOWS_DIR", testsupport::SourceDir() + "/build-windows");
}

// The one file in the Windows build's folder whose name ends so.
std::string Built(const std::string& ending)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(WindowsDir(), error))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return entry.path().string();
    }
    return std::string();
}

// A path on the Linux side as Wine's programs name it: Z: is the root.
std::string ZPath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

std::string Which(const std::string& program)
{
    std::string path = testsupport::RunCapture({"sh", "-c", "command -v " + program});
    while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
        path.pop_back();
    return path;
}

// Sends `request` to 127.0.0.1:`port` and reads what comes back until it
// holds `until`, the peer closes, or `timeout` passes.
std::string Exchange(int port, const std::string& request, const std::string& until,
                     std::chrono::milliseconds timeout = 10s)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size()))
    {
        timeval tick{0, 200 * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        const auto end = std::chrono::steady_clock::now() + testsupport::TimeLimit(timeout);
        char buffer[4096];
        while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < end)
        {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n == 0)
                break;
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return got;
}

void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The prefix, the window manager and what the suite keeps between tests.
struct Suite
{
    std::unique_ptr<testsupport::TempDir> dir;
    std::unique_ptr<Process> windowManager;
    std::string prefix;
    std::string setup;
    std::string fakeMidiExe;
    std::string wine;  // the programs, by their full paths
    std::string openbox;
    std::string skip;  // why the suite cannot run, if it cannot
    std::string installFailure;
};
Suite g_suite;

// Runs a Windows program (or Wine's own: wineboot, reg, taskkill) to its
// end; its standard output.
std::string Wine(const std::vector<std::string>& args, int* exitCode = nullptr)
{
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunCapture(argv, exitCode);
}

bool RegistryHas(const std::string& key, const std::string& value = std::string())
{
    int code = -1;
    if (value.empty())
        Wine({"reg", "query", key}, &code);
    else
        Wine({"reg", "query", key, "/v", value}, &code);
    return code == 0;
}

std::string RegistryValue(const std::string& key, const std::string& value)
{
    const std::string out = Wine({"reg", "query", key, "/v", value});
    const size_t type = out.find("REG_SZ");
    if (type == std::string::npos)
        return std::string();
    std::string data = out.substr(out.find_first_not_of(" \t", type + 6));
    while (!data.empty() && (data.back() == '\n' || data.back() == '\r'))
        data.pop_back();
    return data;
}

std::string Drive(const std::string& relative)
{
    return g_suite.prefix + "/drive_c/" + relative;
}

// The user's roaming application data, %APPDATA%, on the Linux side.
std::string AppData()
{
    std::error_code error;
    for (const auto& user : fs::directory_iterator(Drive("users"), error))
        if (user.path().filename() != "Public" && fs::is_directory(user.path() / "AppData/Roaming"))
            return (user.path() / "AppData/Roaming").string();
    return std::string();
}

std::string Installed(const std::string& name)
{
    return Drive("Program Files/Palisar/" + name);
}

// A Start-menu entry named Palisar.lnk anywhere in the prefix.
std::string StartMenuEntry()
{
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Drive(""), error);
         it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->path().filename() == "Palisar.lnk" &&
            it->path().string().find("Start Menu") != std::string::npos)
            return it->path().string();
    return std::string();
}

class WindowsBuild : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        g_suite.setup = Built("-setup.exe");
        g_suite.fakeMidiExe = WindowsDir() + "/cmake/palisar-fakemidi.exe";
        g_suite.wine = Which("wine");
        g_suite.openbox = Which("openbox");
        if (g_suite.wine.empty() || g_suite.openbox.empty())
        {
            g_suite.skip =
                "Wine or openbox is not installed (scripts/windows-deps.sh installs them)";
            return;
        }
        if (g_suite.setup.empty() || !fs::exists(g_suite.fakeMidiExe))
        {
            g_suite.skip = "no Windows build in " + WindowsDir() + " (scripts/windows.sh makes it)";
            return;
        }
        g_suite.dir = std::make_unique<testsupport::TempDir>();
        g_suite.prefix = g_suite.dir->file("prefix");
        // For every Wine program the tests start: the private prefix,
        // 64-bit only, quiet, no offer to install Mono or Gecko, no ALSA
        // (so no MIDI ports: the SysEx test brings its own).
        setenv("WINEPREFIX", g_suite.prefix.c_str(), 1);
        setenv("WINEARCH", "win64", 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winealsa.drv=d", 1);

        Process::Options wm;
        wm.args = {"--sm-disable"};
        wm.stderrPath = g_suite.dir->file("openbox.log");
        g_suite.windowManager = std::make_unique<Process>(g_suite.openbox, wm);

        int code = -1;
        Wine({"wineboot", "-i"}, &code);
        if (code != 0)
        {
            g_suite.installFailure = "wineboot -i: exit " + std::to_string(code);
            return;
        }
        // A crash must fail the test, not wait for a click on Wine's box.
        Wine({"reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
              "REG_DWORD", "/d", "0", "/f"});
        Wine({ZPath(g_suite.setup), "/S"}, &code);
        if (code != 0)
            g_suite.installFailure = "the installer: exit " + std::to_string(code);
    }

    static void TearDownTestSuite()
    {
        if (g_suite.prefix.empty())
            return;
        testsupport::RunCapture({"wineserver", "-k"});
        g_suite.windowManager.reset();
        g_suite.dir.reset();
    }

protected:
    void SetUp() override
    {
        if (!g_suite.skip.empty())
            GTEST_SKIP() << g_suite.skip;
        ASSERT_TRUE(g_suite.installFailure.empty()) << g_suite.installFailure;
    }

    // A Windows program, its standard error kept in the suite's folder.
    std::unique_ptr<Process> Start(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env = {})
    {
        Process::Options options;
        options.args = args;
        options.env = env;
        m_logPath = g_suite.dir->file("stderr-" + std::to_string(++m_starts) + ".log");
        options.stderrPath = m_logPath;
        return std::make_unique<Process>(g_suite.wine, options);
    }

    std::string Log() const { return testsupport::ReadFile(m_logPath); }
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = 30s)
    {
        return WaitFor(
            "\"" + text + "\" in the log", [&] { return Log().find(text) != std::string::npos; },
            timeout);
    }

    // Explorer, Wine's desktop process, owns the icons it docks: any of its
    // windows embedded in the tray host is an icon, and only Palisar puts
    // one there in this prefix.
    std::optional<XWin> TrayIcon()
    {
        for (const XWin& w : m_x.AllWindows())
            if (w.wmClass == "explorer.exe" && w.viewable && w.width > 1 && w.height > 1 &&
                InsideTrayer(w))
                return w;
        return std::nullopt;
    }
    bool InsideTrayer(const XWin& window)
    {
        for (auto up = m_x.Get(window.parent); up; up = m_x.Get(up->parent))
            if (up->wmClass == "Trayer" || up->wmClass == "trayer")
                return true;
        return false;
    }
    bool WaitForTrayIcon(std::chrono::milliseconds timeout = 30s)
    {
        return WaitFor(
            "the icon docked in the tray", [&] { return TrayIcon().has_value(); }, timeout);
    }
    bool WaitForNoTrayIcon()
    {
        return WaitFor("the icon gone from the tray", [&] { return !TrayIcon().has_value(); });
    }

    // The alert window of `pid`: mapped, and larger than Wine's helper
    // windows. The window manager may have put a frame around it.
    std::optional<XWin> AlertOf(long pid)
    {
        for (const XWin& w : m_x.AllWindows())
            if (w.pid == pid && w.viewable && !w.overrideRedirect && w.width >= 100 &&
                w.height >= 50)
                return w;
        return std::nullopt;
    }

    // Centred at its size, filled with `fill`, the text drawn in `text`,
    // and no frame of the window manager's around it.
    void ExpectAlert(long pid, int width, int height, const Rgb& fill, const Rgb& text)
    {
        std::optional<XWin> alert;
        ASSERT_TRUE(WaitFor("the alert on screen", [&] {
            return (alert = AlertOf(pid)).has_value();
        })) << Log();
        EXPECT_EQ(alert->width, width);
        EXPECT_EQ(alert->height, height);
        EXPECT_EQ(alert->x, (m_x.ScreenWidth() - width) / 2);
        EXPECT_EQ(alert->y, (m_x.ScreenHeight() - height) / 2);
        if (const auto frame = m_x.Get(alert->parent); frame && frame->id != DefaultRoot())
        {
            EXPECT_EQ(frame->width, width) << "a frame around the alert";
            EXPECT_EQ(frame->height, height) << "a frame around the alert";
        }
        EXPECT_TRUE(WaitFor("the alert painted",
                            [&] { return m_x.PixelAt(alert->x + 6, alert->y + 6) == fill; }));
        const std::vector<Rgb> pixels = m_x.Capture(alert->x, alert->y, width, height);
        const auto lettered = std::count(pixels.begin(), pixels.end(), text);
        const auto filled = std::count(pixels.begin(), pixels.end(), fill);
        EXPECT_GT(lettered, 50) << "the text is drawn";
        EXPECT_GT(filled, static_cast<long>(pixels.size()) / 2) << "the fill is the background";
    }

    bool WaitForAlertGone(long pid, std::chrono::milliseconds timeout = 10s)
    {
        return WaitFor(
            "the alert gone", [&] { return !AlertOf(pid).has_value(); }, timeout);
    }

    unsigned long DefaultRoot()
    {
        const auto tops = m_x.TopLevels();
        return tops.empty() ? 0 : tops.front().parent;
    }

    testsupport::X11Probe m_x;
    std::string m_logPath;
    int m_starts = 0;
};

std::string InstalledExe(const std::string& name)
{
    return std::string(kProgramDir) + name;
}

// OSC on loopback, the alert's look fixed so that it can be checked.
std::string OscSettings(int port)
{
    return "MidiInPort=\r\n"
           "OscPort=" +
           std::to_string(port) +
           "\r\n"
           "OscBind=127.0.0.1\r\n"
           "WindowWidth=640\r\n"
           "WindowHeight=200\r\n"
           "TextSize=32\r\n"
           "TextFit=0\r\n";
}

TEST_F(WindowsBuild, SilentInstallPutsTheProgramsTheMenuEntryAndTheUninstallerInPlace)
{
    for (const char* file : {"palisar.exe", "palisar-send.exe", "uninstall.exe"})
        EXPECT_TRUE(fs::exists(Installed(file))) << file;
    EXPECT_FALSE(StartMenuEntry().empty()) << "no Start-menu entry";
    EXPECT_TRUE(RegistryHas(kUninstallKey, "UninstallString"));
    EXPECT_NE(RegistryValue(kUninstallKey, "DisplayVersion"), "");
    // A silent install does not choose to start at login.
    EXPECT_FALSE(RegistryHas(kRunKey, "Palisar"));
    int code = -1;
    const std::string version = Wine({InstalledExe("palisar.exe"), "--version"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(version.rfind("palisar ", 0), 0u) << version;
}

TEST_F(WindowsBuild, FirstStartMakesTheSettingsFromTheExampleDocksInTheTrayAndQuitEndsIt)
{
    const std::string settings = AppData() + "/Palisar/palisar.ini";
    ASSERT_FALSE(AppData().empty());
    ASSERT_FALSE(fs::exists(settings));
    auto app = Start({InstalledExe("palisar.exe")});
    ASSERT_TRUE(WaitForTrayIcon()) << Log();
    ASSERT_TRUE(WaitForLog("was made from")) << Log();
    EXPECT_EQ(testsupport::ReadFile(settings),
              testsupport::ReadFile(Installed("palisar-example.ini")));
    // What it said is in the log beside the settings, each line with its
    // time.
    const std::string log = testsupport::ReadFile(AppData() + "/Palisar/palisar.log");
    EXPECT_NE(log.find("Palisar: no settings file was found"), std::string::npos) << log;
    EXPECT_NE(log.find("Palisar: tray icon in the notification area"), std::string::npos) << log;

    int code = -1;
    Wine({InstalledExe("palisar.exe"), "--quit"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app->wait(20s), 0);
    EXPECT_TRUE(WaitForNoTrayIcon());
    Wine({InstalledExe("palisar.exe"), "--quit"}, &code);
    EXPECT_EQ(code, 1) << "none is running any more";
}

TEST_F(WindowsBuild, OscAlertsFromLinuxAndFromPalisarSendShowTheConfiguredWindow)
{
    const int port = testsupport::FreeLoopbackPort(SOCK_DGRAM);
    WriteText(AppData() + "/Palisar/palisar.ini", OscSettings(port));
    auto app = Start({InstalledExe("palisar.exe")}, {{"PALISAR_LOG", "debug"}});
    ASSERT_TRUE(WaitForTrayIcon()) << Log();
    const std::string to = "127.0.0.1:" + std::to_string(port);

    // The OSC socket opens a moment after the icon: the show is sent
    // again until it is there (a show of the alert on screen changes
    // nothing).
    int code = -1;
    ASSERT_TRUE(WaitFor("the OSC alert on screen", [&] {
        testsupport::RunCapture({Env("PALISAR_SEND_EXE"), "--osc", to, "show", "5", "R", "Wine"},
                                &code);
        return code == 0 && AlertOf(app->pid()).has_value();
    })) << Log();
    ExpectAlert(app->pid(), 640, 200, kRed, kWhite);
    testsupport::RunCapture({Env("PALISAR_SEND_EXE"), "--osc", to, "hide", "5"}, &code);
    EXPECT_TRUE(WaitForAlertGone(app->pid())) << Log();

    // A timed alert goes by itself.
    testsupport::RunCapture(
        {Env("PALISAR_SEND_EXE"), "--osc", to, "--seconds", "1", "show", "6", "R", "Timed"});
    ASSERT_TRUE(
        WaitFor("the timed alert on screen", [&] { return AlertOf(app->pid()).has_value(); }));
    EXPECT_TRUE(WaitForAlertGone(app->pid(), 15s)) << "a timed alert hides by itself";

    // And one from the Windows side.
    Wine({InstalledExe("palisar-send.exe"), "--osc", to, "show", "7", "B", "From Windows"}, &code);
    EXPECT_EQ(code, 0);
    ExpectAlert(app->pid(), 640, 200, kBlue, kWhite);

    // A second start on the same settings file ends at once and leaves
    // the first one be.
    auto second = Start({InstalledExe("palisar.exe")});
    EXPECT_EQ(second->wait(30s), 0);
    EXPECT_NE(Log().find("already running with"), std::string::npos) << Log();
    EXPECT_TRUE(app->running());

    Wine({InstalledExe("palisar.exe"), "--quit"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app->wait(20s), 0);
}

// The browser station's server on Winsock: the page, and the live feed
// that carries the alert on screen.
TEST_F(WindowsBuild, ABrowserGetsThePageAndTheAlertOnScreenOverItsFeed)
{
    const int osc = testsupport::FreeLoopbackPort(SOCK_DGRAM);
    const int web = testsupport::FreeLoopbackPort(SOCK_STREAM);
    WriteText(AppData() + "/Palisar/palisar.ini",
              OscSettings(osc) + "WebPort=" + std::to_string(web) + "\r\nWebBind=127.0.0.1\r\n");
    auto app = Start({InstalledExe("palisar.exe")});
    ASSERT_TRUE(WaitForTrayIcon()) << Log();
    const std::string host = "127.0.0.1:" + std::to_string(web);

    std::string page;
    ASSERT_TRUE(WaitFor("the station page", [&] {
        page = Exchange(web, "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n",
                        "</html>");
        return page.find("</html>") != std::string::npos;
    })) << Log();
    EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page.substr(0, 200);

    int code = -1;
    const std::string to = "127.0.0.1:" + std::to_string(osc);
    ASSERT_TRUE(WaitFor("the OSC alert on screen", [&] {
        testsupport::RunCapture(
            {Env("PALISAR_SEND_EXE"), "--osc", to, "show", "8", "G", "Web on Windows"}, &code);
        return code == 0 && AlertOf(app->pid()).has_value();
    })) << Log();
    const std::string feed = Exchange(web,
                                      "GET /ws HTTP/1.1\r\nHost: " + host +
                                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                          "Sec-WebSocket-Version: 13\r\nOrigin: http://" +
                                          host + "\r\n\r\n",
                                      "Web on Windows");
    EXPECT_EQ(feed.rfind("HTTP/1.1 101", 0), 0u) << feed.substr(0, 200);
    EXPECT_NE(feed.find("Web on Windows"), std::string::npos) << feed.substr(0, 400);

    Wine({InstalledExe("palisar.exe"), "--quit"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app->wait(20s), 0);
}

// The settings file is watched as on Linux: a save is in force at once.
TEST_F(WindowsBuild, ASavedSettingsFileIsInForceWithoutARestart)
{
    const int port = testsupport::FreeLoopbackPort(SOCK_DGRAM);
    const std::string settings = AppData() + "/Palisar/palisar.ini";
    WriteText(settings, OscSettings(port));
    auto app = Start({InstalledExe("palisar.exe")});
    ASSERT_TRUE(WaitForTrayIcon()) << Log();

    std::string text = OscSettings(port);
    text.replace(text.find("WindowWidth=640"), 15, "WindowWidth=480");
    WriteText(settings, text);
    ASSERT_TRUE(WaitForLog("settings changed in")) << Log();
    EXPECT_NE(Log().find("WindowWidth"), std::string::npos) << Log();

    int code = -1;
    const std::string to = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(WaitFor("the OSC alert on screen", [&] {
        testsupport::RunCapture({Env("PALISAR_SEND_EXE"), "--osc", to, "show", "9", "R", "Saved"},
                                &code);
        return code == 0 && AlertOf(app->pid()).has_value();
    })) << Log();
    ExpectAlert(app->pid(), 480, 200, kRed, kWhite);

    Wine({InstalledExe("palisar.exe"), "--quit"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app->wait(20s), 0);
}

// Wine has no MIDI ports here: the program's test build reads the
// double's port, fed from a FIFO made on the Linux side.
TEST_F(WindowsBuild, SysExThroughTheDoubleShowsHidesAndTimesTheAlert)
{
    const std::string fifo = g_suite.dir->file("midi-in");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string settings = g_suite.dir->file("sysex.ini");
    WriteText(settings, "MidiInPort=Palisar Test In\r\nWindowWidth=640\r\nWindowHeight=200\r\n"
                        "TextSize=32\r\nTextFit=0\r\nSplashDuration=2\r\n");
    auto app = Start({ZPath(g_suite.fakeMidiExe), ZPath(settings)},
                     {{"PALISAR_LOG", "debug"},
                      {"PALISAR_FAKE_MIDI_DEVICES", "in:Palisar Test In"},
                      {"PALISAR_FAKE_MIDI_INPUT", ZPath(fifo)}});
    ASSERT_TRUE(WaitForLog("listening on \"Palisar Test In\"")) << Log();
    std::ofstream in(fifo, std::ios::binary);
    auto send = [&](char command, char colour, const std::string& text) {
        const std::string message =
            std::string("\xF0\x7D\x50\x4C\x01", 5) + command + colour + text + "\xF7";
        in << message << std::flush;
    };

    send('S', 'R', "SysEx");
    ExpectAlert(app->pid(), 640, 200, kRed, kWhite);
    send('H', 'R', "");
    EXPECT_TRUE(WaitForAlertGone(app->pid())) << Log();
    send('F', 'B', "Timed");
    ASSERT_TRUE(WaitFor("the timed alert on screen", [&] {
        return AlertOf(app->pid()).has_value();
    })) << Log();
    EXPECT_TRUE(WaitForAlertGone(app->pid(), 15s)) << "SplashDuration hides it";

    int code = -1;
    Wine({ZPath(g_suite.fakeMidiExe), "--quit", ZPath(settings)}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app->wait(20s), 0);
}

// Exit in the tray menu, taskkill (which closes every window of the
// program, the tray icon's hidden one too) and the end of the session all
// end it the orderly way: exit status 0, the icon gone, no crash.
TEST_F(WindowsBuild, TheTrayMenuTaskkillAndTheSessionEndEachEndItInOrder)
{
    {
        auto app = Start({InstalledExe("palisar.exe")});
        ASSERT_TRUE(WaitForTrayIcon()) << Log();
        const XWin icon = *TrayIcon();
        testsupport::RunCapture({"xdotool", "mousemove", std::to_string(icon.x + icon.width / 2),
                                 std::to_string(icon.y + icon.height / 2), "click", "3"});
        std::optional<XWin> menu;
        ASSERT_TRUE(WaitFor("the tray menu", [&] {
            for (const XWin& w : m_x.AllWindows())
                if (w.pid == app->pid() && w.viewable && w.overrideRedirect && w.height > 60)
                    menu = w;
            return menu.has_value();
        })) << Log();
        // Exit is the last row.
        testsupport::RunCapture({"xdotool", "mousemove", std::to_string(menu->x + menu->width / 2),
                                 std::to_string(menu->y + menu->height - 8), "click", "1"});
        EXPECT_EQ(app->wait(20s), 0) << Log();
        EXPECT_TRUE(WaitForNoTrayIcon());
    }
    {
        auto app = Start({InstalledExe("palisar.exe")}, {{"PALISAR_LOG", "debug"}});
        ASSERT_TRUE(WaitForTrayIcon()) << Log();
        Wine({"taskkill", "/IM", "palisar.exe"});
        EXPECT_EQ(app->wait(20s), 0) << Log();
        EXPECT_NE(Log().find("Close request from outside"), std::string::npos) << Log();
        EXPECT_TRUE(WaitForNoTrayIcon());
    }
    {
        auto app = Start({InstalledExe("palisar.exe")}, {{"PALISAR_LOG", "debug"}});
        ASSERT_TRUE(WaitForTrayIcon()) << Log();
        Wine({"wineboot", "--end-session"});
        EXPECT_EQ(app->wait(20s), 0) << Log();
        EXPECT_NE(Log().find("Session ends: shutting down"), std::string::npos) << Log();
    }
}

TEST_F(WindowsBuild, StartAtLoginIsOneValueUnderTheRunKeyPerSettingsFile)
{
    int code = -1;
    Wine({InstalledExe("palisar.exe"), "--autostart", "on"}, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(RegistryValue(kRunKey, "Palisar"), "\"" + InstalledExe("palisar.exe") + "\"");

    const std::string show = g_suite.dir->file("show.ini");
    WriteText(show, "MidiInPort=\r\n");
    Wine({InstalledExe("palisar.exe"), "--autostart", "on", ZPath(show)}, &code);
    ASSERT_EQ(code, 0);
    const std::string values = Wine({"reg", "query", kRunKey});
    EXPECT_NE(values.find("Palisar-show-"), std::string::npos) << values;
    EXPECT_NE(values.find(ZPath(show)), std::string::npos) << values;
    Wine({InstalledExe("palisar.exe"), "--autostart", "off", ZPath(show)}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Wine({"reg", "query", kRunKey}).find("Palisar-show-"), std::string::npos);
    EXPECT_TRUE(RegistryHas(kRunKey, "Palisar")) << "the other one stays";
}

#ifdef PALISAR_WINDOWS_CHECKS
// The checks built for Windows (tests/windows/*Check.cpp): each exits 0.
TEST_F(WindowsBuild, TheChecksBuiltForWindowsPassUnderWine)
{
    std::stringstream names(PALISAR_WINDOWS_CHECKS);
    for (std::string name; std::getline(names, name, ',');)
    {
        int code = -1;
        const std::string out =
            Wine({ZPath(WindowsDir() + "/cmake/checks/" + name + ".exe")}, &code);
        EXPECT_EQ(code, 0) << name << ":\n" << out;
    }
}
#endif

// Last: the uninstaller takes everything the installer put in place, and
// the start at login the program itself wrote; the user's settings stay.
TEST_F(WindowsBuild, UninstallerRemovesItAll)
{
    ASSERT_TRUE(fs::exists(Installed("uninstall.exe")));
    Wine({InstalledExe("uninstall.exe"), "/S"});
    // The uninstaller copies itself away and does its work from there.
    EXPECT_TRUE(WaitFor(
        "the program folder gone", [&] { return !fs::exists(Drive("Program Files/Palisar")); },
        30s));
    EXPECT_TRUE(StartMenuEntry().empty());
    EXPECT_FALSE(RegistryHas(kUninstallKey));
    EXPECT_FALSE(RegistryHas(kRunKey, "Palisar"));
    EXPECT_TRUE(fs::exists(AppData() + "/Palisar/palisar.ini"));
}

}  // namespace
