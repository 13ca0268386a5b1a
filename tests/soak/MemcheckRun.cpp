// One plain run of the real program for valgrind's memcheck, started by
// scripts/valgrind.sh (which sets PALISAR_MEMCHECK_WRAPPER to a script that
// runs the program under valgrind): start, show an alert, hide it, Exit
// from the tray. Waits are long: everything is many times slower under
// valgrind. Not a CTest test: on its own it proves nothing.
#include <cstdlib>
#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;

TEST(Memcheck, StartAlertHideExit)
{
    const char* wrapper = std::getenv("PALISAR_MEMCHECK_WRAPPER");
    if (!wrapper)
        GTEST_SKIP() << "run by scripts/valgrind.sh";
    Launch launch("MidiInPort=Palisar Test In\nWindowWidth=500\nWindowHeight=160\n");
    launch.exe = wrapper;
    Palisar app(launch);

    ASSERT_TRUE(testsupport::WaitFor(
        "listening", [&] { return app.Log().find("Starting MIDI Listening") != std::string::npos; },
        180s))
        << app.Log();
    ASSERT_TRUE(testsupport::WaitFor(
        "tray icon", [&] { return app.x().EmbeddedWindowOf(app.pid()).has_value(); }, 120s));

    app.Send(Alert(1, 'S', 'R', "Memcheck"));
    ASSERT_TRUE(testsupport::WaitFor(
        "alert shown", [&] { return app.AlertWindow().has_value(); }, 120s))
        << app.Log();
    ASSERT_TRUE(testsupport::WaitFor(
        "alert painted", [&] { return app.Log().find("Text: Memcheck") != std::string::npos; },
        120s));
    app.Send(Alert(1, 'H', 'R'));
    ASSERT_TRUE(testsupport::WaitFor(
        "alert hidden", [&] { return !app.AlertWindow().has_value(); }, 120s));

    auto icon = app.x().EmbeddedWindowOf(app.pid());
    ASSERT_TRUE(icon);
    e2e::Xdotool({"mousemove", std::to_string(icon->x + icon->width / 2),
                  std::to_string(icon->y + icon->height / 2), "click", "3"});
    ASSERT_TRUE(testsupport::WaitFor(
        "tray menu", [&] { return app.x().PopupOf(app.pid()).has_value(); }, 120s));
    // Exit is the last row: Up reaches it from nothing selected.
    e2e::Xdotool({"key", "Up", "key", "Return"});
    // valgrind's exit code: 0, or the error exit code it was given.
    const auto code = app.process().wait(600s);
    ASSERT_TRUE(code) << "still running after Exit";
    EXPECT_EQ(*code, 0);
}

}  // namespace
