// The port follower on the PortMidi test double: the port opened when it is
// there, closed when it goes, opened again when it is back, and never
// touched while it stays. The watcher's lists are given by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <wx/event.h>

#include "FakePortMidi.h"
#include "midi/midihelpers.h"
#include "midi/PortFollower.h"
#include "midi/wxMidi.h"

namespace
{

class Following : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wxMidiContext::GetInstance();
        fakepm::Reset();
    }

    void TearDown() override
    {
        helper.CloseInputPort();
        helper.CloseOutputPort();
        fakepm::Reset();
    }

    void Start(const char* name, const std::optional<WatchedPorts>& ports)
    {
        follower.Start(name, ports);
    }

    // How often PortMidi was started again, and streams opened and closed.
    static int Restarts()
    {
        const auto calls = fakepm::LifecycleCalls();
        return int(std::count(calls.begin(), calls.end(), "Pm_Initialize"));
    }

    // The device number of the open input stream, or -1.
    static int OpenDevice() { return OpenDevice(true); }
    // The device number of the open input (or output) stream, or -1.
    static int OpenDevice(bool input)
    {
        for (int id = 0; id < Pm_CountDevices(); ++id)
        {
            const PmDeviceInfo* info = Pm_GetDeviceInfo(id);
            if (fakepm::StateOf(id).open && info && (input ? info->input : info->output))
                return id;
        }
        return -1;
    }

    wxEvtHandler owner;
    midiHelper helper;
    std::vector<PortStatus> statuses;
    PortFollower follower{helper, &owner, [this](PortStatus s) { statuses.push_back(s); }};
};

TEST_F(Following, NoPortNameOpensNothingWhateverComes)
{
    fakepm::AddDevice("Desk In", true, false);
    Start("", WatchedPorts{{1, "Desk In"}});
    follower.PortsChanged({{1, "Desk In"}, {2, "Other"}});
    EXPECT_EQ(follower.Status(), PortStatus::NoPortSet);
    EXPECT_EQ(statuses, std::vector<PortStatus>{PortStatus::NoPortSet});
    EXPECT_EQ(fakepm::CallCounts().opens, 0);
}

TEST_F(Following, APortThatAppearsAfterStartIsOpenedWithTheStartUpSteps)
{
    Start("Desk In", WatchedPorts{});
    ASSERT_EQ(follower.Status(), PortStatus::Waiting);

    fakepm::PlugDevice("Desk In", true, false);
    follower.PortsChanged({{7, "Desk In"}});
    ASSERT_EQ(follower.Status(), PortStatus::Listening);
    const int id = OpenDevice();
    ASSERT_GE(id, 0);
    const fakepm::DeviceState state = fakepm::StateOf(id);
    EXPECT_EQ(state.bufferSize, 4096);
    EXPECT_EQ(state.filter, 0x4100);
    EXPECT_TRUE(helper.IsInputOpen());
    EXPECT_NE(helper.GetBuffer(), nullptr);
    EXPECT_EQ(statuses, (std::vector<PortStatus>{PortStatus::Waiting, PortStatus::Listening}));
}

TEST_F(Following, OtherPortsComingAndGoingNeverTouchTheOpenOne)
{
    fakepm::AddDevice("Desk In", true, false);
    Start("Desk In", WatchedPorts{{1, "Desk In"}});
    ASSERT_EQ(follower.Status(), PortStatus::Listening);
    const int restarts = Restarts();

    fakepm::PlugDevice("Other In", true, false);
    follower.PortsChanged({{1, "Desk In"}, {2, "Other In"}});
    fakepm::UnplugDevice("Other In");
    follower.PortsChanged({{1, "Desk In"}});
    follower.PortsChanged({{1, "Desk In"}});

    EXPECT_EQ(follower.Status(), PortStatus::Listening);
    EXPECT_EQ(fakepm::CallCounts().opens, 1);
    EXPECT_EQ(fakepm::CallCounts().closes, 0);
    EXPECT_EQ(Restarts(), restarts) << "PortMidi restarted under an open stream";
    EXPECT_EQ(statuses, std::vector<PortStatus>{PortStatus::Listening});
}

TEST_F(Following, APortThatGoesIsClosedAndOpenedAgainWhenItIsBack)
{
    fakepm::AddDevice("Desk In", true, false);
    Start("Desk In", WatchedPorts{{1, "Desk In"}});
    ASSERT_EQ(follower.Status(), PortStatus::Listening);

    fakepm::UnplugDevice("Desk In");
    follower.PortsChanged({});
    EXPECT_EQ(follower.Status(), PortStatus::Waiting);
    EXPECT_FALSE(helper.IsInputOpen());
    EXPECT_EQ(fakepm::CallCounts().closes, 1);

    fakepm::PlugDevice("Desk In", true, false);
    follower.PortsChanged({{2, "Desk In"}});
    EXPECT_EQ(follower.Status(), PortStatus::Listening);
    EXPECT_GE(OpenDevice(), 0);
    EXPECT_EQ(statuses, (std::vector<PortStatus>{PortStatus::Listening, PortStatus::Waiting,
                                                 PortStatus::Listening}));
}

// The name alone would say "still there": the key tells the port that was
// opened from another of the same name, or from a new port at its place.
struct SameNameCase
{
    const char* what;
    WatchedPorts atStart;
    WatchedPorts afterChange;
};

std::ostream& operator<<(std::ostream& out, const SameNameCase& c)
{
    return out << c.what;
}

const SameNameCase kSameNameCases[] = {
    {"the lowest of two ports of that name goes; the other is opened",
     {{1, "Desk In"}, {2, "Desk In"}},
     {{2, "Desk In"}}},
    {"the port went and came back between two looks: a new key",
     {{1, "Desk In"}},
     {{3, "Desk In"}}},
};

class SameName : public Following, public ::testing::WithParamInterface<SameNameCase>
{};

TEST_P(SameName, ThePortThatWasOpenedIsFollowedNotItsName)
{
    for (size_t i = 0; i < GetParam().atStart.size(); ++i)
        fakepm::AddDevice("Desk In", true, false);
    Start("Desk In", GetParam().atStart);
    ASSERT_EQ(OpenDevice(), 0) << "the lowest device number among equal names";

    fakepm::UnplugDevice("Desk In");
    if (GetParam().atStart.size() == 1)
        fakepm::PlugDevice("Desk In", true, false);
    follower.PortsChanged(GetParam().afterChange);

    EXPECT_EQ(follower.Status(), PortStatus::Listening);
    EXPECT_EQ(fakepm::CallCounts().closes, 1);
    EXPECT_EQ(fakepm::CallCounts().opens, 2);
    EXPECT_EQ(OpenDevice(), 0) << "after the restart the remaining port is device 0";
}

INSTANTIATE_TEST_SUITE_P(Table, SameName, ::testing::ValuesIn(kSameNameCases));

TEST_F(Following, APortThatIsListedButWillNotOpenLeavesItWaiting)
{
    Start("Desk In", WatchedPorts{});
    fakepm::PlugDevice("Desk In", true, false);
    fakepm::FailNext(fakepm::Operation::Open, pmHostError);
    follower.PortsChanged({{1, "Desk In"}});
    EXPECT_EQ(follower.Status(), PortStatus::Waiting);

    // The next change tries again.
    follower.PortsChanged({{1, "Desk In"}});
    EXPECT_EQ(follower.Status(), PortStatus::Listening);
}

// Stands in for the watcher: keeps what the follower tells it of the open
// port, for the listening thread's doorbell.
class FollowedPorts : public PortWatcher
{
public:
    const WatchedPorts& PortsAtStart() const override { return m_none; }
    std::function<long long()> InputLossCounter() const override { return {}; }
    bool FollowInput(std::optional<long> key) override
    {
        followed.push_back(key);
        return key.has_value();
    }

    std::vector<std::optional<long>> followed;

private:
    WatchedPorts m_none;
};

class FollowingWithADoorbell : public Following
{
protected:
    using Keys = std::vector<std::optional<long>>;

    FollowedPorts watcher;
    PortFollower doorbellFollower{helper, &owner, nullptr, &watcher};
};

TEST_F(FollowingWithADoorbell, TheDoorbellFollowsTheOpenPortThroughGoneAndBack)
{
    fakepm::AddDevice("Desk In", true, false);
    doorbellFollower.Start("Desk In", WatchedPorts{{1, "Desk In"}});
    EXPECT_EQ(watcher.followed, Keys{1});

    fakepm::PlugDevice("Other In", true, false);
    doorbellFollower.PortsChanged({{1, "Desk In"}, {2, "Other In"}});
    EXPECT_EQ(watcher.followed, Keys{1}) << "a port that stays is not followed anew";

    fakepm::UnplugDevice("Desk In");
    doorbellFollower.PortsChanged({{2, "Other In"}});
    EXPECT_EQ(watcher.followed, (Keys{1, std::nullopt}));

    fakepm::PlugDevice("Desk In", true, false);
    doorbellFollower.PortsChanged({{2, "Other In"}, {3, "Desk In"}});
    EXPECT_EQ(watcher.followed, (Keys{1, std::nullopt, 3}));
}

// PortMidi found the port, but the watcher's list at start did not have it
// yet: the doorbell follows it once the watcher lists it.
TEST_F(FollowingWithADoorbell, APortOpenedBeforeTheWatcherListedItIsFollowedOnceListed)
{
    fakepm::AddDevice("Desk In", true, false);
    doorbellFollower.Start("Desk In", WatchedPorts{});
    ASSERT_EQ(doorbellFollower.Status(), PortStatus::Listening);
    EXPECT_EQ(watcher.followed, Keys{std::nullopt});

    doorbellFollower.PortsChanged({{4, "Desk In"}});
    EXPECT_EQ(watcher.followed, (Keys{std::nullopt, 4}));
    EXPECT_EQ(fakepm::CallCounts().opens, 1) << "the open port was touched";
}

TEST_F(Following, WithoutAWatcherAMissingPortIsLookedForOnce)
{
    Start("Desk In", std::nullopt);
    EXPECT_EQ(follower.Status(), PortStatus::Waiting);
    EXPECT_EQ(fakepm::CallCounts().opens, 0);
}

// The output port that acknowledgements go out on, followed like the
// input: an output that comes back while the input listens costs the
// input a close and an open (PortMidi's restart closes every stream), and
// nothing else; one that goes leaves the input alone.
TEST_F(Following, TheOutputPortIsFollowedAndItsReturnReopensTheInputWithoutAWord)
{
    const WatchedPort desk{1, "Desk In", true, false};
    const WatchedPort acks{2, "Ack Out", false, true};
    fakepm::AddDevice("Desk In", true, false);
    Start("Desk In", WatchedPorts{desk});
    follower.FollowOutput("Ack Out", WatchedPorts{desk});
    ASSERT_EQ(follower.Status(), PortStatus::Listening);
    EXPECT_FALSE(follower.OutputOpen());

    // An input port of the output's name is no output.
    follower.PortsChanged({desk, {3, "Ack Out", true, false}});
    EXPECT_FALSE(follower.OutputOpen());
    EXPECT_EQ(fakepm::CallCounts().closes, 0);

    fakepm::PlugDevice("Ack Out", false, true);
    follower.PortsChanged({desk, acks});
    ASSERT_TRUE(follower.OutputOpen());
    EXPECT_TRUE(helper.IsInputOpen());
    EXPECT_GE(OpenDevice(true), 0);
    EXPECT_EQ(statuses, std::vector<PortStatus>{PortStatus::Listening})
        << "the input's reopening is no change of its status";

    const std::vector<unsigned char> ack = {0xF0, 0x7D, 0x50, 0x4C, 5, 'A', 'R', 'F', 0xF7};
    ASSERT_TRUE(helper.SendSysEx(ack));
    const int out = OpenDevice(false);
    ASSERT_GE(out, 0);
    ASSERT_EQ(fakepm::Written(out).sysex.size(), 1u);
    EXPECT_EQ(fakepm::Written(out).sysex[0].bytes, ack);

    const int closes = fakepm::CallCounts().closes;
    fakepm::UnplugDevice("Ack Out");
    follower.PortsChanged({desk});
    EXPECT_FALSE(follower.OutputOpen());
    EXPECT_FALSE(helper.SendSysEx(ack));
    EXPECT_EQ(fakepm::CallCounts().closes, closes + 1) << "only the output was closed";
    EXPECT_EQ(follower.Status(), PortStatus::Listening);
}

TEST_F(Following, AnOutputAloneIsFollowedWithoutAnInputPort)
{
    Start("", WatchedPorts{});
    follower.FollowOutput("Ack Out", WatchedPorts{});
    EXPECT_FALSE(follower.OutputOpen());
    fakepm::PlugDevice("Ack Out", false, true);
    follower.PortsChanged({{4, "Ack Out", false, true}});
    EXPECT_TRUE(follower.OutputOpen());
    EXPECT_EQ(follower.Status(), PortStatus::NoPortSet);
    EXPECT_FALSE(helper.IsInputOpen());
}

}  // namespace

namespace
{

// Another port chosen from the menu: the open one is closed and the chosen
// one opened with the start-up steps, also one plugged in after PortMidi
// started; no port, or one that is not there, leaves nothing open; the
// follower then follows the new name.
TEST_F(Following, SwitchingClosesTheOpenPortAndOpensTheChosenOne)
{
    fakepm::AddDevice("Desk In", true, false);
    fakepm::AddDevice("Stage In", true, false);
    Start("Desk In", WatchedPorts{{1, "Desk In"}, {2, "Stage In"}});
    ASSERT_EQ(OpenDevice(), 0);

    follower.Switch("Stage In", WatchedPorts{{1, "Desk In"}, {2, "Stage In"}});
    EXPECT_EQ(follower.Status(), PortStatus::Listening);
    ASSERT_GE(OpenDevice(), 0);
    EXPECT_EQ(Pm_GetDeviceInfo(OpenDevice())->name, std::string("Stage In"));

    fakepm::PlugDevice("Late In", true, false);
    const WatchedPorts three{{1, "Desk In"}, {2, "Stage In"}, {3, "Late In"}};
    follower.Switch("Late In", three);
    EXPECT_EQ(follower.Status(), PortStatus::Listening);
    ASSERT_GE(OpenDevice(), 0);
    EXPECT_EQ(Pm_GetDeviceInfo(OpenDevice())->name, std::string("Late In"));
    // Unplugged, it is waited for like the port named at start.
    fakepm::UnplugDevice("Late In");
    follower.PortsChanged({{1, "Desk In"}, {2, "Stage In"}});
    EXPECT_EQ(follower.Status(), PortStatus::Waiting);

    follower.Switch("", WatchedPorts{{1, "Desk In"}, {2, "Stage In"}});
    EXPECT_EQ(follower.Status(), PortStatus::NoPortSet);
    EXPECT_EQ(OpenDevice(), -1);
    follower.Switch("Nowhere", WatchedPorts{{1, "Desk In"}});
    EXPECT_EQ(follower.Status(), PortStatus::Waiting);
    EXPECT_EQ(OpenDevice(), -1);
}

}  // namespace
