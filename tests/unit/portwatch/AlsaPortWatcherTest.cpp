// The ALSA port watcher against the fake libasound, which announces the
// double's ports as they start and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/log.h>

#include "FakePortMidi.h"
#include "WaitFor.h"
#include "midi/MidiSystem.h"
#include "midi/PortWatcher.h"
#include "midi/wxMidi.h"
#include "midi/wxMidiDoorbell.h"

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

// The listening thread's doorbell: the watcher's client subscribes to the
// open input port and rings on its input.
class Doorbell : public AlsaWatcher
{
protected:
    void SetUp() override
    {
        AlsaWatcher::SetUp();
        fakepm::AddDevice("Keys In", true, false);
        fakepm::AddDevice("Desk In", true, false);
        watcher = StartPortWatcher(&lists, bell);
        ASSERT_NE(watcher, nullptr);
    }

    long KeyOf(const std::string& name) const
    {
        for (const WatchedPort& port : watcher->PortsAtStart())
            if (port.name == name)
                return port.key;
        return -1;
    }

    // Makes the watcher read everything it was sent so far: a port started
    // after it is announced behind it, and the watcher posts the new list
    // once it has read that far.
    void LetTheWatcherCatchUp()
    {
        const size_t lists_ = lists.seen.size();
        fakepm::PlugDevice("Marker " + std::to_string(lists_), false, true);
        ASSERT_TRUE(lists.WaitFor("the watcher caught up", lists_ + 1));
    }

    // Whether the doorbell rang since the last look.
    bool Rang() { return bell->Wait(0); }

    std::shared_ptr<wxMidiDoorbell> bell = std::make_shared<wxMidiDoorbell>();
};

TEST_F(Doorbell, FollowingAPortSubscribesToItAndNothingElse)
{
    const struct
    {
        const char* what;
        std::optional<long> key;
        bool refused;
        bool live;
        std::vector<std::string> subscribed;
    } cases[] = {
        {"the open port", KeyOf("Desk In"), false, true, {"Desk In"}},
        {"no port open", std::nullopt, false, false, {}},
        {"a key the watcher never listed", 999, false, false, {}},
        {"a subscription the system refuses", KeyOf("Desk In"), true, false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fakepm::RefuseSubscriptions(c.refused);
        EXPECT_EQ(watcher->FollowInput(c.key), c.live);
        EXPECT_EQ(bell->IsLive(), c.live);
        EXPECT_EQ(fakepm::SubscribedPorts(), c.subscribed);
        watcher->FollowInput(std::nullopt);
        EXPECT_FALSE(bell->IsLive());
        EXPECT_TRUE(fakepm::SubscribedPorts().empty()) << "the subscription outlived the port";
    }
}

TEST_F(Doorbell, WithoutADoorbellTheWatcherSubscribesToNothing)
{
    watcher.reset();
    watcher = StartPortWatcher(&lists);
    ASSERT_NE(watcher, nullptr);
    EXPECT_FALSE(watcher->FollowInput(KeyOf("Desk In")));
    EXPECT_TRUE(fakepm::SubscribedPorts().empty());
}

// Only the followed port's input rings, and not the timing clock or
// active sensing, which the program's input filter drops anyway.
TEST_F(Doorbell, RingsForTheFollowedPortsInputOnly)
{
    ASSERT_TRUE(watcher->FollowInput(KeyOf("Desk In")));
    const int keys = 0;
    const int desk = 1;
    const struct
    {
        const char* what;
        int device;
        uint32_t word;
        bool rings;
    } cases[] = {
        {"a note on the followed port", desk, 0x643C90, true},
        {"a note on another port", keys, 0x643C90, false},
        {"a System-Exclusive message's first word", desk, 0x4C507DF0, true},
        {"the timing clock", desk, 0xF8, false},
        {"active sensing", desk, 0xFE, false},
        {"a start", desk, 0xFA, true},
    };
    Rang();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fakepm::PushEvent(c.device, c.word, 0);
        LetTheWatcherCatchUp();
        EXPECT_EQ(Rang(), c.rings);
    }
}

TEST_F(Doorbell, FollowsTheOpenPortFromOneToTheNext)
{
    ASSERT_TRUE(watcher->FollowInput(KeyOf("Keys In")));
    ASSERT_TRUE(watcher->FollowInput(KeyOf("Desk In")));
    EXPECT_EQ(fakepm::SubscribedPorts(), std::vector<std::string>{"Desk In"});
    Rang();
    fakepm::PushEvent(0, 0x643C90, 0);
    LetTheWatcherCatchUp();
    EXPECT_FALSE(Rang()) << "the port left behind still rings";
    fakepm::PushEvent(1, 0x643C90, 0);
    EXPECT_TRUE(testsupport::WaitFor("a ring", [&] { return Rang(); }));
}

// A port that ends takes the subscription with it: the doorbell goes quiet
// at once, before the follower has even heard of it, so the listening
// thread polls again; a port of that name back later is a new port, which
// the follower names when it has opened it.
TEST_F(Doorbell, GoesQuietWhenTheFollowedPortEndsAndFollowsItsSuccessor)
{
    ASSERT_TRUE(watcher->FollowInput(KeyOf("Desk In")));
    fakepm::UnplugDevice("Desk In");
    EXPECT_TRUE(testsupport::WaitFor("the doorbell quiet", [&] { return !bell->IsLive(); }));
    EXPECT_TRUE(fakepm::SubscribedPorts().empty());
    ASSERT_TRUE(lists.WaitFor("the list without it", 1));

    fakepm::PlugDevice("Desk In", true, false);
    ASSERT_TRUE(lists.WaitFor("the list with it again", 2));
    long key = -1;
    for (const WatchedPort& port : lists.seen.back())
        if (port.name == "Desk In")
            key = port.key;
    EXPECT_TRUE(watcher->FollowInput(key));
    EXPECT_EQ(fakepm::SubscribedPorts(), std::vector<std::string>{"Desk In"});
}

// A burst of the followed port's input can overflow the watcher's queue
// while its thread waits for a core; the sequencer then empties it, port
// announcements and all. The open port must keep its key (or the program
// would close and reopen it, losing input), unless it ended meanwhile.
TEST_F(Doorbell, AfterItsQueueOverflowedTheFollowedPortKeepsItsKeyUnlessItEnded)
{
    const struct
    {
        const char* what;
        bool ended;
        bool cameBack;
    } cases[] = {
        {"only input was lost", false, false},
        {"the port ended meanwhile", true, false},
        {"the port ended and came back under its name", true, true},
    };
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A port of its own for each row.
        const std::string name = "Row " + std::to_string(++row) + " In";
        fakepm::PlugDevice(name, true, false);
        ASSERT_TRUE(lists.WaitFor("the list with the row's port", lists.seen.size() + 1));
        const auto keyIn = [&](const WatchedPorts& ports) -> std::optional<long> {
            for (const WatchedPort& port : ports)
                if (port.name == name)
                    return port.key;
            return std::nullopt;
        };
        const std::optional<long> key = keyIn(lists.seen.back());
        ASSERT_TRUE(key && watcher->FollowInput(key));

        const size_t before = lists.seen.size();
        fakepm::OverflowSeqQueue(
            c.ended ? std::vector<std::string>{name} : std::vector<std::string>{},
            c.cameBack ? std::vector<std::string>{name} : std::vector<std::string>{});
        ASSERT_TRUE(lists.WaitFor("the list after the overflow", before + 1));
        const std::optional<long> after = keyIn(lists.seen.back());
        if (!c.ended)
            EXPECT_EQ(after, key);
        else if (c.cameBack)
            EXPECT_TRUE(after && *after != *key) << "a port back under its name is a new port";
        else
            EXPECT_FALSE(after);
        EXPECT_EQ(bell->IsLive(), !c.ended);
        EXPECT_TRUE(Rang()) << "what was lost may have been input";
    }
}

TEST_F(Doorbell, StoppingTheWatcherLeavesTheDoorbellQuiet)
{
    ASSERT_TRUE(watcher->FollowInput(KeyOf("Desk In")));
    watcher.reset();
    EXPECT_FALSE(bell->IsLive());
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

// What the tray menu offers from the watcher's list: ports to listen on,
// by the name a choice writes.
TEST(InputPortNames, AreTheInputPortsEachOnceInTheirOrder)
{
    const struct
    {
        const char* what;
        WatchedPorts ports;
        std::vector<std::string> names;
    } cases[] = {
        {"an output-only port is left out",
         {{1, "Keys In", true, false}, {2, "Desk Out", false, true}},
         {"Keys In"}},
        {"a port both ways is an input", {{1, "Through", true, true}}, {"Through"}},
        // The sequencer's through port is one input and one output device
        // of one name to PortMidi; two alike devices share a name too.
        {"a name twice is listed once, where it first stands",
         {{1, "Through", true, false},
          {2, "Through", false, true},
          {3, "Desk In", true, false},
          {4, "Through", true, false}},
         {"Through", "Desk In"}},
        {"no input port at all", {{1, "Desk Out", false, true}}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InputPortNames(c.ports), c.names);
    }
}

// Keeps the lines logged while it is the target, and leaves errno at 0
// after each, as the toolkit's standard error target does when it writes.
class KeptDebugLines : public wxLog
{
public:
    KeptDebugLines() : m_previous(wxLog::SetActiveTarget(this)), m_level(wxLog::GetLogLevel())
    {
        wxLog::SetLogLevel(wxLOG_Debug);
    }
    ~KeptDebugLines() override
    {
        wxLog::SetLogLevel(m_level);
        wxLog::SetActiveTarget(m_previous);
    }

    std::vector<std::string> lines;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override
    {
        lines.push_back(text.ToStdString());
        errno = 0;
    }

private:
    wxLog* const m_previous;
    const wxLogLevel m_level;
};

// With debug logging on, the sequencer's own error line goes to the log
// from inside snd_seq_open, which reads errno once the line is written: a
// machine without /dev/snd/seq must leave the program without a watcher,
// and with the line that says why, not crashed.
TEST_F(AlsaWatcher, WithoutASequencerAndWithDebugLoggingNoWatcherStartsAndTheLineSaysWhy)
{
    fakepm::AddDevice("Keys In", true, false);
    fakepm::MissingSequencer(true);
    QuietMidiSystemErrors();
    {
        KeptDebugLines log;
        watcher = StartPortWatcher(&lists);
        EXPECT_EQ(watcher, nullptr);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("open /dev/snd/seq failed: No such file or directory"),
                  std::string::npos)
            << log.lines[0];
    }
    fakepm::MissingSequencer(false);
    watcher = StartPortWatcher(&lists);
    EXPECT_NE(watcher, nullptr) << "the watcher starts once the sequencer is there";
}

}  // namespace
