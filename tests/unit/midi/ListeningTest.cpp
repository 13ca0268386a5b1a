// The listening thread: it polls an input device and posts
// wxEVT_MIDI_PENDING; the reading stays on the test's (the GUI) thread.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>

#include "MidiFixture.h"
#include "WaitFor.h"

using namespace miditest;
using testsupport::HoldsFor;
using testsupport::WaitFor;

namespace
{

// Runs the queued events of every handler, as the GUI event loop would.
void PumpEvents()
{
    wxAppConsole::GetInstance()->ProcessPendingEvents();
}

// Stands in for the main frame: counts MIDI input events and keeps what
// each one carried.
class EventCounter : public wxEvtHandler
{
public:
    EventCounter() { Bind(wxEVT_MIDI_PENDING, &EventCounter::OnMidi, this); }

    struct Seen
    {
        wxEventType type;
        int id;
        int intValue;
        wxString text;
        void* clientData;
        wxObject* object;
    };
    std::vector<Seen> seen;

    void Pump() { PumpEvents(); }
    size_t Count() const { return seen.size(); }

private:
    void OnMidi(wxCommandEvent& event)
    {
        seen.push_back({event.GetEventType(), event.GetId(), event.GetInt(), event.GetString(),
                        event.GetClientData(), event.GetEventObject()});
    }
};

class Listening : public InputDeviceTest
{
protected:
    void SetUp() override
    {
        InputDeviceTest::SetUp();
        OpenInput(std::make_unique<wxMidiInDevice>(m_id, 0.0));
    }

    void TearDown() override
    {
        if (m_in)
            m_in->StopListening();
        m_counter.Pump();
        InputDeviceTest::TearDown();
    }

    static int Polls() { return fakepm::CallCounts().polls; }
    static int PendingPolls() { return fakepm::CallCounts().pollsPending; }

    EventCounter m_counter;
};

TEST_F(Listening, UnreadInputPostsOneEventPerPollNotPerMessage)
{
    for (int i = 0; i < 50; ++i)
        fakepm::PushEvent(m_id, 0x643C90, i);
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    ASSERT_TRUE(WaitFor(
        "three MIDI input events", [&] { return m_counter.Count() >= 3; }, std::chrono::seconds(10),
        [&] { m_counter.Pump(); }));
    ASSERT_EQ(m_in->StopListening(), wxMIDI_OK);
    m_counter.Pump();

    // Every poll found the same 50 messages pending and posted once.
    EXPECT_EQ(int(m_counter.Count()), PendingPolls());
    EXPECT_EQ(PendingPolls(), Polls());
    EXPECT_EQ(fakepm::StateOf(m_id).queued, 50u) << "the listening thread consumed input";
    for (const EventCounter::Seen& e : m_counter.seen)
    {
        EXPECT_EQ(e.type, wxEVT_MIDI_PENDING);
        EXPECT_EQ(e.id, 0);
        EXPECT_EQ(e.intValue, 0);
        EXPECT_TRUE(e.text.empty());
        EXPECT_EQ(e.clientData, nullptr);
        EXPECT_EQ(e.object, nullptr);
    }
}

TEST_F(Listening, IdleInputPostsNothing)
{
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    ASSERT_TRUE(WaitFor("five polls", [&] { return Polls() >= 5; }));
    ASSERT_EQ(m_in->StopListening(), wxMIDI_OK);
    m_counter.Pump();
    EXPECT_EQ(m_counter.Count(), 0u);
}

TEST_F(Listening, PollErrorPostsAnEventSoTheReaderSeesIt)
{
    fakepm::ForcePollResult(pmHostError);
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    EXPECT_TRUE(WaitFor(
        "an event for the failing poll", [&] { return m_counter.Count() >= 1; },
        std::chrono::seconds(10), [&] { m_counter.Pump(); }));
}

TEST_F(Listening, StopReturnsZeroAndNothingIsPostedAfterIt)
{
    fakepm::PushEvent(m_id, 0x643C90, 1);
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    ASSERT_TRUE(WaitFor(
        "an event", [&] { return m_counter.Count() >= 1; }, std::chrono::seconds(10),
        [&] { m_counter.Pump(); }));
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
    m_counter.Pump();
    const size_t events = m_counter.Count();
    const int polls = Polls();
    EXPECT_TRUE(HoldsFor([&] { return Polls() == polls && m_counter.Count() == events; },
                         std::chrono::milliseconds(100), [&] { m_counter.Pump(); }));
    // Stopped means free to start again.
    EXPECT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
}

TEST_F(Listening, SecondStartIsRefusedAndLeavesTheRunningThreadAlone)
{
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    EXPECT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_ERR_ALREADY_LISTENING);
    const int polls = Polls();
    EXPECT_TRUE(WaitFor("the first thread polling on", [&] { return Polls() > polls + 2; }));
}

TEST_F(Listening, NullWindowPostsNothingAndDoesNotAssert)
{
    // A wx assertion on the listening thread fails the test (see main).
    fakepm::PushEvent(m_id, 0x643C90, 1);
    ASSERT_EQ(m_in->StartListening(nullptr, 1), wxMIDI_OK);
    EXPECT_TRUE(WaitFor("five polls with input pending", [&] { return PendingPolls() >= 5; }));
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
}

TEST_F(Listening, StopWithoutAThreadReturnsZero)
{
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
}

TEST_F(Listening, ClosingAListeningDeviceStopsTheThreadFirst)
{
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    ASSERT_TRUE(WaitFor("a poll", [&] { return Polls() >= 1; }));
    ASSERT_EQ(m_in->Close(), wxMIDI_OK);
    // A thread still polling the closed stream would get errors and post.
    const int polls = Polls();
    EXPECT_TRUE(HoldsFor([&] { return Polls() == polls; }, std::chrono::milliseconds(100)));
    m_counter.Pump();
    EXPECT_EQ(m_counter.Count(), 0u);
}

TEST_F(Listening, DeletingAListeningDeviceStopsTheThread)
{
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    ASSERT_TRUE(WaitFor("a poll", [&] { return Polls() >= 1; }));
    m_in.reset();
    const int polls = Polls();
    EXPECT_TRUE(HoldsFor([&] { return Polls() == polls; }, std::chrono::milliseconds(100)));
}

// The main frame's way of reading: on each event, read until nothing is
// left. A message arriving in two parts is put together across events.
TEST_F(InputDeviceTest, HandlerReadsAMessageThatArrivesInParts)
{
    OpenInput(std::make_unique<ScriptedClockDevice>(m_id, 0.0, NoClock));
    std::vector<wxMidiResult> errors;
    std::vector<Bytes> messages;
    wxEvtHandler frame;
    frame.Bind(wxEVT_MIDI_PENDING, [&](wxCommandEvent&) {
        wxMidiResult err = wxMIDI_OK;
        while (std::unique_ptr<wxMidiMessage> msg{m_in->Read(&err)})
        {
            if (msg->GetKind() == wxMIDI_KIND_SYSEX)
                messages.push_back(BytesOf(*static_cast<wxMidiSysExMessage*>(msg.get())));
        }
        errors.push_back(err);
    });
    auto pump = [] { PumpEvents(); };
    ASSERT_EQ(m_in->StartListening(&frame, 1), wxMIDI_OK);
    // The thread must be gone before `frame` is, also when an ASSERT ends
    // the test early.
    struct StopOnExit
    {
        wxMidiInDevice* device;
        ~StopOnExit() { device->StopListening(); }
    } stop{m_in.get()};

    // Parts end on word boundaries, as PortMidi delivers them.
    fakepm::PushSysEx(m_id, {0xF0, 0x7D, 0x50, 0x4C, 0x01, 0x53, 0x52, 0x48}, 10);
    ASSERT_TRUE(WaitFor(
        "the first part timed out",
        [&] {
            return std::find(errors.begin(), errors.end(), wxMIDI_ERR_SYSEX_TIMEOUT) !=
                   errors.end();
        },
        std::chrono::seconds(10), pump));
    fakepm::PushSysEx(m_id, {0x69, 0xF7}, 20);
    ASSERT_TRUE(WaitFor(
        "the whole message", [&] { return !messages.empty(); }, std::chrono::seconds(10), pump));
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
    // Events that find nothing to read are normal: the poll ran before the
    // previous handler call had read the input.
    for (wxMidiResult err : errors)
        EXPECT_TRUE(err == wxMIDI_ERR_SYSEX_TIMEOUT || err == wxMIDI_ERR_NO_DATA) << err;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (Bytes{0xF0, 0x7D, 0x50, 0x4C, 0x01, 0x53, 0x52, 0x48, 0x69, 0xF7}));
}

// The listening thread polls while this (the GUI) thread reads the same
// stream, with the thread polling as fast as it can. A poll moves input
// into the stream's queue as a read does, so without the device's stream
// lock the two threads meet inside the queue: the double counts the
// overlap (a thread sanitizer reports it), and messages are lost or torn.
TEST_F(Listening, ReadingWhileTheThreadPollsKeepsEveryMessageWholeAndInOrder)
{
    ASSERT_EQ(m_in->StartListening(&m_counter, 0), wxMIDI_OK);
    constexpr int kMessages = 1500;
    for (int i = 0; i < kMessages; ++i)
    {
        // 13 to 500 bytes, numbered, so that a message from elsewhere shows.
        Bytes sent = SysExOfLength(13 + size_t(i) * 37 % 488);
        sent[1] = uint8_t(i & 0x7F);
        sent[2] = uint8_t(i >> 7);
        fakepm::PushSysEx(m_id, sent, i);

        wxMidiResult err = wxMIDI_OK;
        std::unique_ptr<wxMidiMessage> got(m_in->Read(&err));
        ASSERT_NE(got, nullptr) << "message " << i << ": error " << err;
        ASSERT_EQ(got->GetKind(), wxMIDI_KIND_SYSEX) << "message " << i;
        ASSERT_EQ(BytesOf(*static_cast<wxMidiSysExMessage*>(got.get())), sent) << "message " << i;
        if (i % 100 == 0)
            m_counter.Pump();
    }
    ASSERT_EQ(m_in->StopListening(), wxMIDI_OK);
    EXPECT_EQ(fakepm::CallCounts().overlaps, 0) << "two calls were inside the stream at once";
    EXPECT_EQ(fakepm::StateOf(m_id).queued, 0u);
}

// Thread creation fails when the default stack cannot be mapped; the
// device must then answer "already listening" until stopped, and stopping
// must free the thread object that never ran.
TEST_F(Listening, ThreadThatCouldNotBeCreatedIsDisposedOfByStop)
{
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 46), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    const wxMidiResult first = m_in->StartListening(&m_counter, 1);
    const wxMidiResult second = m_in->StartListening(&m_counter, 1);
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    if (first == wxMIDI_OK)
        GTEST_SKIP() << "this system created a thread with a 64 TiB stack";
    EXPECT_EQ(first, wxMIDI_ERR_THREAD_CREATE);
    EXPECT_EQ(second, wxMIDI_ERR_ALREADY_LISTENING);
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
    EXPECT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    EXPECT_TRUE(WaitFor("the new thread polling", [&] { return Polls() >= 1; }));
}

}  // namespace
