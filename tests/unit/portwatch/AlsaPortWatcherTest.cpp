// The ALSA port watcher against the fake libasound, which announces the
// double's ports as they start and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/event.h>

#include "FakePortMidi.h"
#include "WaitFor.h"
#include "portwatch/PortWatcher.h"
#include "wxMidi.h"

namespace
{

// Stands in for the frame: keeps the lists the watcher posts.
class Lists : public wxEvtHandler
{
public:
    Lists()
    {
        Bind(wxEVT_PORTS_CHANGED,
             [this](wxThreadEvent& e) { seen.push_back(e.GetPayload<WatchedPorts>()); });
    }

    bool WaitFor(const char* what, size_t count)
    {
        return testsupport::WaitFor(
            what, [&] { return seen.size() >= count; }, std::chrono::seconds(10),
            [] { wxAppConsole::GetInstance()->ProcessPendingEvents(); });
    }

    std::vector<WatchedPorts> seen;
};

std::vector<std::string> Names(const WatchedPorts& ports)
{
    std::vector<std::string> names;
    for (const WatchedPort& port : ports)
        names.push_back(port.name);
    return names;
}

class AlsaWatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wxMidiContext::GetInstance();
        fakepm::Reset();
    }
    void TearDown() override
    {
        watcher.reset();
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        fakepm::Reset();
    }

    Lists lists;
    std::unique_ptr<PortWatcher> watcher;
};

TEST_F(AlsaWatcher, ListsPortsAtStartInTheirOrderWithTheirDirections)
{
    fakepm::AddDevice("Keys In", true, false);
    fakepm::AddDevice("Synth Out", false, true);
    fakepm::AddDevice("Desk In", true, false);
    fakepm::AddDevice("Desk Both", true, true);
    watcher = StartPortWatcher(&lists);
    ASSERT_NE(watcher, nullptr);
    const WatchedPorts& ports = watcher->PortsAtStart();
    EXPECT_EQ(Names(ports),
              (std::vector<std::string>{"Keys In", "Synth Out", "Desk In", "Desk Both"}));
    std::vector<std::pair<bool, bool>> directions;
    for (const WatchedPort& port : ports)
        directions.emplace_back(port.input, port.output);
    EXPECT_EQ(directions, (std::vector<std::pair<bool, bool>>{
                              {true, false}, {false, true}, {true, false}, {true, true}}));
}

TEST_F(AlsaWatcher, PostsTheNewListWhenAPortStartsOrEnds)
{
    fakepm::AddDevice("Keys In", true, false);
    watcher = StartPortWatcher(&lists);
    ASSERT_NE(watcher, nullptr);
    const long keysKey = watcher->PortsAtStart().at(0).key;

    fakepm::PlugDevice("Desk In", true, false);
    ASSERT_TRUE(lists.WaitFor("the list with the new port", 1));
    EXPECT_EQ(Names(lists.seen.back()), (std::vector<std::string>{"Keys In", "Desk In"}));
    EXPECT_EQ(lists.seen.back().at(0).key, keysKey) << "a port that stays keeps its key";
    const long deskKey = lists.seen.back().at(1).key;

    fakepm::UnplugDevice("Desk In");
    ASSERT_TRUE(lists.WaitFor("the list without it", 2));
    EXPECT_EQ(Names(lists.seen.back()), std::vector<std::string>{"Keys In"});

    fakepm::PlugDevice("Desk In", true, false);
    ASSERT_TRUE(lists.WaitFor("the list with it again", 3));
    ASSERT_EQ(lists.seen.back().size(), 2u);
    EXPECT_NE(lists.seen.back().at(1).key, deskKey) << "a port back under its name is a new port";
}

TEST_F(AlsaWatcher, StoppingEndsTheThreadAndNothingIsPostedAfterIt)
{
    watcher = StartPortWatcher(&lists);
    ASSERT_NE(watcher, nullptr);
    watcher.reset();
    fakepm::PlugDevice("Desk In", true, false);
    EXPECT_TRUE(testsupport::HoldsFor([&] { return lists.seen.empty(); },
                                      std::chrono::milliseconds(200),
                                      [] { wxAppConsole::GetInstance()->ProcessPendingEvents(); }));
}

}  // namespace
