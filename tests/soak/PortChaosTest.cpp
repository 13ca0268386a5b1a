// The input port starting and ending a few hundred times under the running
// program while alerts flow: every alert sent while the port is there must
// be shown, nothing may crash, no thread of the program's own may be left
// behind, and resident memory must stay flat. PALISAR_CHAOS_CYCLES sets the
// number of cycles.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;

// The program's own threads, sorted by name. GLib's thread-pool threads
// (named "pool-...") are left out: GLib starts them for work of its own and
// ends a worker after it has idled for 15 seconds, whenever that falls in
// the run.
std::vector<std::string> OwnThreads(long pid)
{
    std::vector<std::string> names = testsupport::ThreadNames(pid);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name.rfind("pool-", 0) == 0; }),
                names.end());
    std::sort(names.begin(), names.end());
    return names;
}

// "4: gmain, palisar x3"
std::string Listed(const std::vector<std::string>& sorted)
{
    std::string text = std::to_string(sorted.size()) + ":";
    for (size_t at = 0; at < sorted.size();)
    {
        const size_t next =
            std::upper_bound(sorted.begin() + at, sorted.end(), sorted[at]) - sorted.begin();
        text += (at ? ", " : " ") + sorted[at];
        if (next - at > 1)
            text += " x" + std::to_string(next - at);
        at = next;
    }
    return text;
}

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
    std::vector<std::string> threadsAfterWarmUp;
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
            threadsAfterWarmUp = OwnThreads(app.pid());
        }
    }
    const long after = testsupport::ResidentKiB(app.pid());
    // Each cycle ends one listening thread and starts another; one that is
    // still on its way out is given time to go.
    std::vector<std::string> threadsAtEnd;
    const bool noneLeft =
        testsupport::WaitFor("no more threads of its own than after warm-up", [&] {
            threadsAtEnd = OwnThreads(app.pid());
            return threadsAtEnd.size() <= threadsAfterWarmUp.size();
        });
    std::cout << "port chaos: " << cycles << " cycles, resident " << baseline
              << " KiB after warm-up, " << after << " KiB at the end; own threads "
              << Listed(threadsAfterWarmUp) << " then " << Listed(threadsAtEnd) << "\n";
    EXPECT_TRUE(noneLeft) << "threads were left behind: after warm-up "
                          << Listed(threadsAfterWarmUp) << ", at the end " << Listed(threadsAtEnd);
    if (noneLeft)
    {
        EXPECT_EQ(Listed(threadsAtEnd), Listed(threadsAfterWarmUp))
            << "the program's own threads changed";
    }
    if (!std::getenv("PALISAR_SOAK_SKIP_RSS"))
    {
        EXPECT_LT(after - baseline, 1024) << "resident memory grew by 1 MB or more";
    }
    EXPECT_EQ(app.ExitFromTray(), 0);
}

}  // namespace
