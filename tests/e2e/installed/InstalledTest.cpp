// The installed package as a user gets it: /usr/bin/palisar started with no
// argument reads the user's own settings file, and /usr/bin/palisar-send
// drives it. Runs only when scripts/package-test.sh has installed the
// package and names its prefix in PALISAR_INSTALLED_PREFIX; the MIDI ports
// are the PortMidi test double's, put under the installed programs with
// LD_LIBRARY_PATH.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(InstalledPackage, ReadsTheUserSettingsAndShowsAnAlertSentWithTheInstalledSender)
{
    const char* prefix = std::getenv("PALISAR_INSTALLED_PREFIX");
    // An unset variable and an empty one both count as no package, so an ordinary test run skips
    // here instead of failing.
    if (!prefix || !*prefix)
        GTEST_SKIP() << "no installed package to test (scripts/package-test.sh sets "
                        "PALISAR_INSTALLED_PREFIX after installing it)";
    const fs::path bin = fs::path(prefix) / "bin";
    ASSERT_TRUE(fs::exists(bin / "palisar")) << bin;
    ASSERT_TRUE(fs::exists(bin / "palisar-send")) << bin;
    ASSERT_FALSE(fs::exists(bin / "palisar.ini"))
        << "a settings file beside the installed program would be read instead";

    // Declared before app, so it is destroyed after it: the settings directory outlives the
    // running program.
    testsupport::TempDir home;
    const fs::path configHome = fs::path(home.path()) / "config";
    fs::create_directories(configHome / "palisar");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before app starts and reads it.
    std::ofstream(configHome / "palisar" / "palisar.ini") << "MidiInPort=Stage In\n"
                                                             "WindowWidth=500\n"
                                                             "WindowHeight=250\n";
    e2e::Launch launch;
    launch.args = std::vector<std::string>{};
    launch.exe = (bin / "palisar").string();
    launch.devices = "in:Stage In";
    // XDG_CONFIG_DIRS names a directory the test never creates, which keeps the machine's own
    // system-wide settings out of the result.
    launch.env = {{"XDG_CONFIG_HOME", configHome.string()},
                  {"XDG_CONFIG_DIRS", home.path() + "/etc"}};
    e2e::Palisar app(launch);
    ASSERT_TRUE(app.WaitForTrayIcon()) << app.Log();
    ASSERT_TRUE(app.WaitForLog("MIDI IN port valid - (1)"))
        << "the port named only in the user's file opened:\n"
        << app.Log();

    // Runs the installed sender to its end and gives back its exit code. Its device list holds
    // only an output, and what it writes there goes to app.InputPath(), the input the running
    // program reads; that joins the two programs.
    auto send = [&](std::vector<std::string> args) {
        testsupport::Process::Options options;
        options.args = std::move(args);
        options.env["LD_LIBRARY_PATH"] = std::getenv("PALISAR_FAKE_MIDI_DIR");
        options.env["PALISAR_FAKE_MIDI_DEVICES"] = "out:Stage Out";
        options.env["PALISAR_FAKE_MIDI_OUTPUT"] = app.InputPath();
        testsupport::Process sender((bin / "palisar-send").string(), options);
        return sender.wait(10s);
    };
    EXPECT_EQ(send({"--port", "Stage Out", "show", "3", "red", "Installed"}), 0);
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    auto w = app.AlertWindow();
    // The window is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(w);
    EXPECT_EQ(w->width, 500) << "the size from the user's file";
    EXPECT_EQ(w->height, 250);
    // Polled rather than read once, because a window can be on screen before its background is
    // painted.
    EXPECT_TRUE(
        testsupport::WaitFor("red", [&] { return app.Background(*w) == e2e::ColourOf('R'); }));

    EXPECT_EQ(send({"--port", "Stage Out", "hide", "3", "red"}), 0);
    EXPECT_TRUE(app.WaitForAlertHidden());
    auto code = app.ExitFromTray();
    ASSERT_TRUE(code) << app.Log();
    EXPECT_EQ(*code, 0);
}

}  // namespace
