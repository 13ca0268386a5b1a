// The input port starting and ending a few hundred times under the running
// program while alerts flow: every alert sent while the port is there must
// be shown, nothing may crash, no thread may be left behind, and resident
// memory must stay flat. PALISAR_CHAOS_CYCLES sets the number of cycles.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

// The program's own threads. GLib's pool workers ("pool-...") are left out:
// GLib starts them for work of its own and ends them after some seconds of
// idleness, so on a slow run (a sanitizer build, a busy machine) one that
// was there after the warm-up is gone by the end, with nothing left behind.
int OwnThreads(long pid)
{
    int count = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name.rfind("pool-", 0) != 0;
    }
    return count;
}

using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;

TEST(PortChaos, ThePortComingAndGoingHundredsOfTimesLosesNoAlertSentWhileItIsThere)
{
    const char* setting = std::getenv("PALISAR_CHAOS_CYCLES");
    const int cycles = setting ? std::atoi(setting) : 200;
    const int warmUp = cycles / 10;
    Launch launch("MidiInPort=Desk In\nWindowWidth=400\nWindowHeight=150\n");
    launch.devices = "in:Desk In";
    Palisar app(launch);
    ASSERT_TRUE(app.WaitForLog("Palisar: listening on")) << app.Log();

    long baseline = 0;
    int threads = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        const unsigned char id = static_cast<unsigned char>(cycle % 100);
        app.Control("unplug Desk In");
        ASSERT_TRUE(app.WaitForLogCount("is gone; waiting for it", size_t(cycle)))
            << "cycle " << cycle;
        // Sent while the port is gone: lost with it, as on a real cable.
        app.Send(Alert(id, 'S', 'R', "Nobody hears this"));
        app.Control("plug in:Desk In");
        ASSERT_TRUE(app.WaitForLogCount("Palisar: listening on", size_t(cycle) + 1))
            << "cycle " << cycle;

        app.Send(Alert(id, 'S', 'B', "While the port is there"));
        ASSERT_TRUE(app.WaitForAlertShown()) << "cycle " << cycle;
        app.Send(Alert(id, 'H', 'B'));
        ASSERT_TRUE(app.WaitForAlertHidden()) << "cycle " << cycle;

        if (cycle == warmUp)
        {
            baseline = testsupport::ResidentKiB(app.pid());
            threads = OwnThreads(app.pid());
        }
    }
    const long after = testsupport::ResidentKiB(app.pid());
    std::cout << "port chaos: " << cycles << " cycles, resident " << baseline
              << " KiB after warm-up, " << after << " KiB at the end; threads " << threads
              << " then " << OwnThreads(app.pid()) << "\n";
    EXPECT_EQ(OwnThreads(app.pid()), threads) << "a listening thread was left behind";
    if (!std::getenv("PALISAR_SOAK_SKIP_RSS"))
    {
        EXPECT_LT(after - baseline, 1024) << "resident memory grew by 1 MB or more";
    }
    EXPECT_EQ(app.ExitFromTray(), 0);
}

}  // namespace
