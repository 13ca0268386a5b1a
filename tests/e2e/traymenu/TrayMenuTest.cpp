// The tray menu as the control panel, used as a user does: the XEmbed
// tray's popup menu driven with the keyboard, the program on the PortMidi
// test double with two input ports, each fed by a FIFO of its own, and the
// settings file changed under the running program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;
using e2e::Xdotool;
using testsupport::ReadFile;
using testsupport::WaitFor;

// CR LF and a comment: whatever the program writes must leave them be.
const char kSettings[] = "; the show's settings\r\n"
                         "MidiInPort=Port A\r\n"
                         "WindowWidth=400\r\n"
                         "WindowHeight=200\r\n"
                         "SplashDuration=16\r\n";

class TrayMenu : public ::testing::Test
{
protected:
    TrayMenu()
    {
        if (mkfifo(m_portB.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        m_portBFd = open(m_portB.c_str(), O_RDWR | O_NONBLOCK);
        Launch launch(kSettings);
        launch.devices = "in:Port A;in:Port B";
        // Port A reads the usual input FIFO, Port B its own.
        launch.env["PALISAR_FAKE_MIDI_INPUT_PORTS"] = "Port B=" + m_portB;
        // The toolkit's XEmbed icon, whose popup menu is this process's.
        launch.env["DBUS_SESSION_BUS_ADDRESS"] = "";
        app = std::make_unique<Palisar>(launch);
        m_settings = app->dir().file("palisar.ini");
    }
    ~TrayMenu() override
    {
        app.reset();
        close(m_portBFd);
    }

    void SendToPortB(const std::vector<unsigned char>& bytes)
    {
        ASSERT_EQ(write(m_portBFd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Opens the tray menu and presses these keys in it. With nothing
    // selected, Down goes to the first row that can be chosen (the title
    // cannot): "MIDI input".
    void InMenu(const std::vector<std::string>& keys)
    {
        ASSERT_TRUE(app->OpenTrayMenu()) << app->Log();
        std::vector<std::string> args;
        for (const std::string& key : keys)
        {
            args.push_back("key");
            args.push_back(key);
        }
        Xdotool(args);
        ASSERT_TRUE(WaitFor("menu closed", [&] { return !app->x().PopupOf(app->pid()); }));
    }

    testsupport::Rgb Background()
    {
        auto alert = app->AlertWindow();
        return alert ? app->Background(*alert) : testsupport::Rgb{};
    }

    testsupport::TempDir m_fifoDir;
    std::string m_portB = m_fifoDir.file("port-b");
    int m_portBFd = -1;
    std::unique_ptr<Palisar> app;
    std::string m_settings;
};

TEST_F(TrayMenu, ChoosingAnotherPortListensThereAndRewritesOnlyThatLine)
{
    ASSERT_TRUE(app->WaitForLog("Palisar: listening on \"Port A\"")) << app->Log();
    ASSERT_TRUE(app->WaitForTrayIcon());

    // MIDI input > Port A, Port B, (none): the second row.
    InMenu({"Down", "Right", "Down", "Return"});
    ASSERT_TRUE(app->WaitForLog("Palisar: listening on \"Port B\"")) << app->Log();
    EXPECT_TRUE(WaitFor("file written", [&] {
        return ReadFile(m_settings) ==
               "; the show's settings\r\nMidiInPort=Port B\r\nWindowWidth=400\r\n"
               "WindowHeight=200\r\nSplashDuration=16\r\n";
    })) << ReadFile(m_settings);

    // Red on the old port first, then green on the new one: a red alert
    // would have been shown first, and the green one ignored behind it.
    app->Send(Alert(1, 'S', 'R', "old port"));
    ASSERT_TRUE(app->WaitInputDrained());
    SendToPortB(Alert(2, 'S', 'G', "new port"));
    ASSERT_TRUE(app->WaitForAlertShown()) << app->Log();
    EXPECT_TRUE(WaitFor("green", [&] { return Background() == e2e::ColourOf('G'); }));
    // The save is no change of the user's to announce.
    EXPECT_EQ(app->CountLog("Palisar: settings changed"), 0u) << app->Log();
}

TEST_F(TrayMenu, ShowTestAlertShowsTheGreenTestAlertNamingThePort)
{
    ASSERT_TRUE(app->WaitForLog("Palisar: listening on \"Port A\"")) << app->Log();
    InMenu({"Down", "Down", "Return"});
    ASSERT_TRUE(app->WaitForAlertShown()) << app->Log();
    EXPECT_TRUE(WaitFor("green", [&] { return Background() == e2e::ColourOf('G'); }));
    EXPECT_TRUE(app->WaitForLog("Text: Palisar test \xE2\x80\x94 Port A")) << app->Log();
    // Through the dispatch, as identity 127: a hide for it takes it away.
    app->Send(Alert(127, 'H', 'G'));
    EXPECT_TRUE(app->WaitForAlertHidden()) << app->Log();
}

TEST_F(TrayMenu, ARecentAlertIsShownAgain)
{
    ASSERT_TRUE(app->WaitForLog("Palisar: listening on \"Port A\"")) << app->Log();
    app->Send(Alert(1, 'S', 'R', "one"));
    ASSERT_TRUE(app->WaitForAlertShown()) << app->Log();
    app->Send(Alert(1, 'H', 'R'));
    ASSERT_TRUE(app->WaitForAlertHidden()) << app->Log();
    // Recent > the hide (newest), the show: the second row.
    InMenu({"Down", "Down", "Down", "Right", "Down", "Return"});
    ASSERT_TRUE(app->WaitForAlertShown()) << app->Log();
    EXPECT_TRUE(WaitFor("red", [&] { return Background() == e2e::ColourOf('R'); }));
    EXPECT_TRUE(app->WaitForLogCount("Text: one", 2)) << app->Log();
}

// sed -i writes a new file and renames it over the old one, as many
// editors save. The alert on screen takes the new width and fill at once.
TEST_F(TrayMenu, AFileReplacedByRenameAppliesWhatChanged)
{
    ASSERT_TRUE(app->WaitForLog("Watching the settings file")) << app->Log();
    app->Send(Alert(1, 'S', 'B', "before"));
    ASSERT_TRUE(app->WaitForAlertShown()) << app->Log();
    ASSERT_TRUE(WaitFor("400 wide", [&] {
        auto alert = app->AlertWindow();
        return alert && alert->width == 400;
    }));

    int code = 0;
    testsupport::RunCapture({"sed", "-i", "-e", "s/^WindowWidth=400/WindowWidth=640/", "-e",
                             "$a ColourB=#204060", m_settings},
                            &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(app->WaitForLog("settings changed in " + m_settings + ": ColourB, WindowWidth\n"))
        << app->Log();
    EXPECT_TRUE(WaitFor("the alert on screen 640 wide in the new blue", [&] {
        auto alert = app->AlertWindow();
        return alert && alert->width == 640 &&
               app->Background(*alert) == testsupport::Rgb{0x20, 0x40, 0x60};
    })) << app->Log();

    app->Send(Alert(1, 'H', 'B'));
    ASSERT_TRUE(app->WaitForAlertHidden());
    app->Send(Alert(2, 'S', 'Y', "after"));
    ASSERT_TRUE(app->WaitForAlertShown());
    EXPECT_TRUE(WaitFor("the next alert 640 wide", [&] {
        auto alert = app->AlertWindow();
        return alert && alert->width == 640;
    }));
    // The port did not change, so it was not touched.
    EXPECT_EQ(app->CountLog("Palisar: listening on \"Port A\""), 1u);
}

TEST_F(TrayMenu, ADeletedFileLeavesTheRunningSettings)
{
    ASSERT_TRUE(app->WaitForLog("Watching the settings file")) << app->Log();
    std::filesystem::remove(m_settings);
    ASSERT_TRUE(app->WaitForLog("Palisar: " + m_settings +
                                " cannot be read (it is gone); the running settings stay"))
        << app->Log();
    app->Send(Alert(3, 'S', 'O', "still here"));
    ASSERT_TRUE(app->WaitForAlertShown()) << app->Log();
    auto alert = app->AlertWindow();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->width, 400);
    EXPECT_TRUE(app->WaitForLog("Text: still here"));
}

// A value that is refused sets nothing: the lines say so, and no key is
// named as changed, since nothing in force did.
TEST_F(TrayMenu, RefusedValuesAreSaidAndChangeNothingInForce)
{
    ASSERT_TRUE(app->WaitForLog("Watching the settings file")) << app->Log();
    int code = 0;
    testsupport::RunCapture(
        {"sed", "-i", "-e", "$a ColourG=green", "-e", "$a Blink=30", m_settings}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(app->WaitForLog("\"ColourG=green\", sets nothing: not a colour as #RRGGBB"))
        << app->Log();
    ASSERT_TRUE(app->WaitForLog("\"Blink=30\", sets nothing: Blink is a number from 0 to 20"))
        << app->Log();
    // A change after them is named alone.
    testsupport::RunCapture({"sed", "-i", "s/^WindowWidth=400/WindowWidth=500/", m_settings},
                            &code);
    ASSERT_TRUE(app->WaitForLog("settings changed in " + m_settings + ": WindowWidth\n"))
        << app->Log();
    EXPECT_EQ(app->CountLog("Palisar: settings changed"), 1u) << app->Log();
    EXPECT_EQ(app->CountLog("ColourG=green"), 1u) << "said once, not at every save";
}

// A save the program must not take: the running settings stay (the port,
// the window's size), and one line says why.
TEST_F(TrayMenu, AFileWithoutSettingsOrTooLargeLeavesTheRunningOnes)
{
    ASSERT_TRUE(app->WaitForLog("Watching the settings file")) << app->Log();
    std::string garbage;
    for (unsigned x = 1; garbage.size() < 64 * 1024; x = x * 1103515245u + 12345u)
        if (const char c = static_cast<char>((x >> 16) & 0xFF); c != '\0')
            garbage += c;
    const struct
    {
        const char* what;
        std::string bytes;
        std::string line;
    } cases[] = {
        {"emptied", "", " holds no settings now; the running settings stay"},
        {"overwritten with other bytes", garbage,
         " holds no settings now; the running settings stay"},
        {"over 1 MiB", "WindowWidth=900\n" + std::string(2 * 1024 * 1024, ';'),
         " cannot be read (it is larger than 1 MiB, too large for a settings file); the running "
         "settings stay"},
    };
    int identity = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string next = m_settings + ".next";
        {
            std::ofstream out(next, std::ios::binary);
            out << c.bytes;
        }
        std::filesystem::rename(next, m_settings);
        ASSERT_TRUE(app->WaitForLog("Palisar: " + m_settings + c.line)) << app->Log();
        app->Send(Alert(identity, 'S', 'O', "still here"));
        ASSERT_TRUE(app->WaitForAlertShown()) << app->Log();
        auto alert = app->AlertWindow();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->width, 400);
        app->Send(Alert(identity, 'H', 'O'));
        ASSERT_TRUE(app->WaitForAlertHidden()) << app->Log();
        ++identity;
    }
    EXPECT_EQ(app->CountLog("Palisar: listening on \"Port A\""), 1u) << "the port was never let go";
    EXPECT_EQ(app->CountLog("no MIDI input port set"), 0u) << app->Log();
}

}  // namespace

// MIDI input offers what can be listened on: input ports, each once. The
// sequencer's through port is an input and an output device of one name,
// two alike devices share a name, and an output-only port cannot be
// listened on. So the rows are Port A, Port B, (none), from the watcher's
// list and from PortMidi's where there is no watcher (no sequencer).
TEST(TrayMenuPorts, MidiInputListsEachInputPortOnceAndNoOutput)
{
    for (const bool watcher : {true, false})
    {
        SCOPED_TRACE(watcher ? "the watcher's list" : "no sequencer: PortMidi's list");
        Launch launch("MidiInPort=Port A\n");
        launch.devices = "in:Port A;out:Port A;out:Desk Out;in:Port A;in:Port B";
        launch.env["DBUS_SESSION_BUS_ADDRESS"] = "";
        if (!watcher)
            launch.env["PALISAR_FAKE_MIDI_NO_SEQUENCER"] = "1";
        Palisar app(launch);
        const std::string settings = app.dir().file("palisar.ini");
        ASSERT_TRUE(app.WaitForLog("Palisar: listening on \"Port A\"")) << app.Log();
        ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
        const auto choose = [&](int row) {
            ASSERT_TRUE(app.OpenTrayMenu()) << app.Log();
            std::vector<std::string> keys = {"key", "Down", "key", "Right"};
            for (int i = 1; i < row; ++i)
                keys.insert(keys.end(), {"key", "Down"});
            keys.insert(keys.end(), {"key", "Return"});
            Xdotool(keys);
            ASSERT_TRUE(WaitFor("menu closed", [&] { return !app.x().PopupOf(app.pid()); }));
        };
        choose(2);
        ASSERT_TRUE(app.WaitForLog("Palisar: listening on \"Port B\"")) << app.Log();
        EXPECT_TRUE(WaitFor("Port B saved", [&] {
            return ReadFile(settings) == "MidiInPort=Port B\n";
        })) << ReadFile(settings);
        choose(3);
        EXPECT_TRUE(WaitFor("(none) saved", [&] { return ReadFile(settings) == "MidiInPort=\n"; }))
            << ReadFile(settings) << app.Log();
    }
}

// The editor is started without a shell: a path with blanks, a ";" and
// "$(...)" reaches it whole, as one argument. A settings file that is not
// there yet is made from the example first.
TEST(TrayMenuOpen, OpenSettingsFileHandsThePathToTheEditorAsOneArgument)
{
    testsupport::TempDir dir;
    const std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    const std::string record = dir.file("xdg-open.args");
    dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    const std::string settings = dir.file("show; $(touch pwned) a.ini");

    Launch launch;
    launch.args = std::vector<std::string>{settings};
    launch.env["DBUS_SESSION_BUS_ADDRESS"] = "";
    launch.env["PATH"] = bin + ":" + std::getenv("PATH");
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
    ASSERT_TRUE(app.OpenTrayMenu()) << app.Log();
    // MIDI input, Show test alert, Recent, Reload settings, Open settings file.
    Xdotool({"key", "Down", "key", "Down", "key", "Down", "key", "Down", "key", "Down", "key",
             "Return"});
    ASSERT_TRUE(
        WaitFor("the editor started", [&] { return ReadFile(record) == "1\n" + settings + "\n"; }))
        << ReadFile(record) << app.Log();
    EXPECT_FALSE(std::filesystem::exists(app.dir().file("pwned")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
    // Made from the example: it has the example's port line.
    EXPECT_NE(ReadFile(settings).find("MidiInPort="), std::string::npos);
    EXPECT_TRUE(app.WaitForLog(settings + " was made from")) << app.Log();
}

// An editor that cannot be started, or an opener that finds nothing to
// open the file with, is said, not passed over in silence.
TEST(TrayMenuOpen, OpenSettingsFileSaysWhyTheEditorDidNotOpen)
{
    const struct
    {
        const char* why;
        const char* opener;  // the script xdg-open is, or null for none
        std::string said;
    } cases[] = {
        {"no xdg-open at all", nullptr, "xdg-open is not installed (it comes with xdg-utils)"},
        {"no program for text files", "exit 3",
         "xdg-open found no program to open it with (is an editor for text files set up?)"},
        {"the program it started failed", "exit 4",
         "xdg-open started a program to open it, and that failed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        testsupport::TempDir dir;
        const std::string bin = dir.file("bin");
        std::filesystem::create_directory(bin);
        if (c.opener)
        {
            dir.write("bin/xdg-open", std::string("#!/bin/sh\n") + c.opener + "\n");
            chmod((bin + "/xdg-open").c_str(), 0755);
        }
        const std::string settings = dir.write("show.ini", "MidiInPort=\n");
        Launch launch;
        launch.args = std::vector<std::string>{settings};
        launch.env["DBUS_SESSION_BUS_ADDRESS"] = "";
        launch.env["PATH"] = bin;
        Palisar app(launch);
        ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
        ASSERT_TRUE(app.OpenTrayMenu()) << app.Log();
        // MIDI input, Show test alert, Recent, Reload settings, Open settings file.
        Xdotool({"key", "Down", "key", "Down", "key", "Down", "key", "Down", "key", "Down", "key",
                 "Return"});
        EXPECT_TRUE(
            app.WaitForLog("Palisar: " + settings + " could not be opened: " + c.said + "\n"))
            << app.Log();
    }
}
