// The listening thread: every poll it takes the input device's input from
// PortMidi and, one at a time, posts wxEVT_MIDI_PENDING; the reading of
// messages stays on the test's (the GUI) thread.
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
#include "midi/wxMidiDoorbell.h"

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

    // However long the handler takes to come, there is one event waiting for
    // it, never a pile: the toolkit works off queued events before its timers
    // and paints, so a pile of them would hold a timed alert on screen. The
    // input is taken from PortMidi all the same, every poll.
    void ExpectOneEventAtATime()
    {
        for (int i = 0; i < 50; ++i)
            fakepm::PushEvent(m_id, 0x643C90, i);
        ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
        ASSERT_TRUE(WaitFor("the input taken from PortMidi",
                            [&] { return fakepm::StateOf(m_id).queued == 0; }));
        // Many polls while the handler does not run: still one event.
        const int reads = Reads();
        ASSERT_TRUE(WaitFor("ten more polls", [&] { return Reads() >= reads + 10; }));
        // One event, and perhaps a second posted once the first was handled
        // within the same pump; one per poll would be ten or more.
        m_counter.Pump();
        EXPECT_GE(m_counter.Count(), 1u);
        EXPECT_LE(m_counter.Count(), 2u);

        // The handler read nothing, so input still waits: one more event, once
        // the last was handled.
        const size_t handled = m_counter.Count();
        ASSERT_TRUE(WaitFor(
            "another event", [&] { return m_counter.Count() > handled; }, std::chrono::seconds(10),
            [&] { m_counter.Pump(); }));
        ASSERT_EQ(m_in->StopListening(), wxMIDI_OK);
        m_counter.Pump();
        for (const EventCounter::Seen& e : m_counter.seen)
        {
            EXPECT_EQ(e.type, wxEVT_MIDI_PENDING);
            EXPECT_EQ(e.id, 0);
            EXPECT_EQ(e.intValue, 0);
            EXPECT_TRUE(e.text.empty());
            EXPECT_EQ(e.clientData, nullptr);
            EXPECT_EQ(e.object, nullptr);
        }

        // Every message is still there for the reader, in order.
        int notes = 0;
        wxMidiResult err = wxMIDI_OK;
        while (std::unique_ptr<wxMidiMessage> msg{m_in->Read(&err)})
        {
            EXPECT_EQ(msg->GetTimestamp(), notes);
            ++notes;
        }
        EXPECT_EQ(notes, 50);
    }

    // The thread takes input with PortMidi's read, once or more a poll.
    static int Reads() { return fakepm::CallCounts().reads; }

    EventCounter m_counter;
};

TEST_F(Listening, InputPostsOneEventAndTheNextOnlyOnceThatIsHandled)
{
    ExpectOneEventAtATime();
}

TEST_F(Listening, IdleInputPostsNothing)
{
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    ASSERT_TRUE(WaitFor("five polls", [&] { return Reads() >= 5; }));
    ASSERT_EQ(m_in->StopListening(), wxMIDI_OK);
    m_counter.Pump();
    EXPECT_EQ(m_counter.Count(), 0u);
}

TEST_F(Listening, ReadErrorPostsAnEventAndTheReaderGetsTheError)
{
    fakepm::PushError(m_id, pmHostError);
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    ASSERT_TRUE(WaitFor(
        "an event for the failing read", [&] { return m_counter.Count() >= 1; },
        std::chrono::seconds(10), [&] { m_counter.Pump(); }));
    wxMidiResult err = wxMIDI_OK;
    std::unique_ptr<wxMidiMessage> msg(m_in->Read(&err));
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(err, wxMIDI_ERR_HOST);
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
    const int polls = Reads();
    EXPECT_TRUE(HoldsFor([&] { return Reads() == polls && m_counter.Count() == events; },
                         std::chrono::milliseconds(100), [&] { m_counter.Pump(); }));
    // Stopped means free to start again.
    EXPECT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
}

TEST_F(Listening, SecondStartIsRefusedAndLeavesTheRunningThreadAlone)
{
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    EXPECT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_ERR_ALREADY_LISTENING);
    const int polls = Reads();
    EXPECT_TRUE(WaitFor("the first thread polling on", [&] { return Reads() > polls + 2; }));
}

TEST_F(Listening, NullWindowPostsNothingAndDoesNotAssert)
{
    // A wx assertion on the listening thread fails the test (see main).
    fakepm::PushEvent(m_id, 0x643C90, 1);
    ASSERT_EQ(m_in->StartListening(nullptr, 1), wxMIDI_OK);
    EXPECT_TRUE(WaitFor("five polls with input waiting", [&] { return Reads() >= 5; }));
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
}

TEST_F(Listening, StopWithoutAThreadReturnsZero)
{
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
}

TEST_F(Listening, ClosingAListeningDeviceStopsTheThreadFirst)
{
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    ASSERT_TRUE(WaitFor("a poll", [&] { return Reads() >= 1; }));
    ASSERT_EQ(m_in->Close(), wxMIDI_OK);
    // A thread still polling the closed stream would get errors and post.
    const int polls = Reads();
    EXPECT_TRUE(HoldsFor([&] { return Reads() == polls; }, std::chrono::milliseconds(100)));
    m_counter.Pump();
    EXPECT_EQ(m_counter.Count(), 0u);
}

TEST_F(Listening, DeletingAListeningDeviceStopsTheThread)
{
    ASSERT_EQ(m_in->StartListening(&m_counter, 1), wxMIDI_OK);
    ASSERT_TRUE(WaitFor("a poll", [&] { return Reads() >= 1; }));
    m_in.reset();
    const int polls = Reads();
    EXPECT_TRUE(HoldsFor([&] { return Reads() == polls; }, std::chrono::milliseconds(100)));
}

// The main frame's way of reading: on each event, read until nothing is
// left. A message arriving in two parts is put together across events, and
// the handler never waits for the second part.
TEST_F(InputDeviceTest, HandlerReadsAMessageThatArrivesInParts)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 5.0));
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
        "the first part handled", [&] { return !errors.empty(); }, std::chrono::seconds(10), pump));
    EXPECT_TRUE(messages.empty());
    fakepm::PushSysEx(m_id, {0x69, 0xF7}, 20);
    ASSERT_TRUE(WaitFor(
        "the whole message", [&] { return !messages.empty(); }, std::chrono::seconds(10), pump));
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
    for (wxMidiResult err : errors)
        EXPECT_EQ(err, wxMIDI_ERR_NO_DATA);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (Bytes{0xF0, 0x7D, 0x50, 0x4C, 0x01, 0x53, 0x52, 0x48, 0x69, 0xF7}));
}

// The listening thread takes input from the stream while this (the GUI)
// thread reads messages, with the thread polling as fast as it can. Only
// the thread may be inside PortMidi: its reads move input on from the
// system's queue, and a second reader there would lose or tear messages
// (the double counts the overlap; a thread sanitizer reports it).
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

        std::unique_ptr<wxMidiMessage> got;
        wxMidiResult err = wxMIDI_OK;
        ASSERT_TRUE(WaitFor("message " + std::to_string(i),
                            [&] {
                                got.reset(m_in->Read(&err));
                                return got != nullptr || err != wxMIDI_ERR_NO_DATA;
                            }))
            << "message " << i;
        ASSERT_NE(got, nullptr) << "message " << i << ": error " << err;
        ASSERT_EQ(got->GetKind(), wxMIDI_KIND_SYSEX) << "message " << i;
        ASSERT_EQ(BytesOf(*static_cast<wxMidiSysExMessage*>(got.get())), sent) << "message " << i;
        if (i % 100 == 0)
            m_counter.Pump();
    }
    ASSERT_EQ(m_in->StopListening(), wxMIDI_OK);
    EXPECT_EQ(fakepm::CallCounts().overlaps, 0) << "two calls were inside the stream at once";
    EXPECT_EQ(fakepm::StateOf(m_id).queued, 0u);
    EXPECT_EQ(m_in->GetLosses().dropped, 0u);
}

// With a live doorbell the thread waits for it, not for its poll: here
// both are an hour long, so only a ring can bring the input in, and only
// the request to stop can end the wait when the test is done.
class ListeningWithADoorbell : public Listening
{
protected:
    static constexpr long kHour = 3600 * 1000;

    void SetUp() override
    {
        Listening::SetUp();
        m_in->SetDoorbell(m_bell);
        m_bell->SetLive(true);
    }

    // Waits until the thread has made its first poll, which comes at once:
    // whatever is pushed after it waits for the doorbell.
    void StartAndLetItSettle(long fallbackMs)
    {
        ASSERT_EQ(m_in->StartListening(&m_counter, fallbackMs), wxMIDI_OK);
        ASSERT_TRUE(WaitFor("the first poll", [&] { return Reads() >= 1; }));
    }

    std::shared_ptr<wxMidiDoorbell> m_bell = std::make_shared<wxMidiDoorbell>(kHour);
};

TEST_F(ListeningWithADoorbell, ARingBringsTheInputInAndStoppingEndsTheWaitAtOnce)
{
    StartAndLetItSettle(kHour);
    fakepm::PushEvent(m_id, 0x643C90, 1);
    m_bell->Ring();
    ASSERT_TRUE(WaitFor(
        "the event the ring brought", [&] { return m_counter.Count() >= 1; },
        std::chrono::seconds(10), [&] { m_counter.Pump(); }));
    EXPECT_EQ(m_bell->Misses(), 0u);
    // Without its own ring the stop would wait out the hour.
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
}

// The sequencer hands an event to its subscribers one after the other, so
// the doorbell can ring before PortMidi has the event: a ring that finds
// nothing is followed by one more look after the short poll, not by the
// long wait (an hour here, which the test would never see end).
TEST_F(ListeningWithADoorbell, ARingThatFindsNothingIsFollowedByOneLookAfterTheShortPoll)
{
    StartAndLetItSettle(1);
    // The first poll found nothing either; let its own look come and go.
    ASSERT_TRUE(WaitFor("the look after the first poll", [&] { return Reads() >= 2; }));
    const int reads = Reads();
    m_bell->Ring();
    EXPECT_TRUE(
        WaitFor("the ring's poll and one look after it", [&] { return Reads() >= reads + 2; }));
    EXPECT_TRUE(HoldsFor([&] { return Reads() <= reads + 2; }, std::chrono::milliseconds(100)))
        << "the thread went on polling after its one look";
    EXPECT_EQ(m_in->StopListening(), wxMIDI_OK);
}

// The same with the doorbell live and its fallback an hour long: the
// thread must go on taking input while its event waits, and must not post
// the next the moment the last was handled, where the toolkit would handle
// it in the same pass.
TEST_F(ListeningWithADoorbell, InputPostsOneEventAndTheNextOnlyOnceThatIsHandled)
{
    ExpectOneEventAtATime();
}

// What the window's handler leaves unread must come back to it at the
// thread's short poll, not after the doorbell's long fallback: nothing
// else will ring for it.
TEST_F(ListeningWithADoorbell, InputTheHandlerLeftIsPostedAgainWithoutAnotherRing)
{
    std::vector<long> read;
    wxEvtHandler frame;
    frame.Bind(wxEVT_MIDI_PENDING, [&](wxCommandEvent&) {
        // One message per event, as a handler with a cap on its work does.
        wxMidiResult err = wxMIDI_OK;
        if (std::unique_ptr<wxMidiMessage> msg{m_in->Read(&err)})
            read.push_back(msg->GetTimestamp());
    });
    ASSERT_EQ(m_in->StartListening(&frame, 1), wxMIDI_OK);
    struct StopOnExit
    {
        wxMidiInDevice* device;
        ~StopOnExit() { device->StopListening(); }
    } stop{m_in.get()};
    ASSERT_TRUE(WaitFor("the first poll", [&] { return Reads() >= 1; }));
    for (int i = 0; i < 3; ++i)
        fakepm::PushEvent(m_id, 0x643C90, i);
    m_bell->Ring();
    EXPECT_TRUE(WaitFor(
        "all three read, one an event", [&] { return read.size() >= 3; }, std::chrono::seconds(10),
        [] { PumpEvents(); }));
    EXPECT_EQ(read, (std::vector<long>{0, 1, 2}));
}

// Input the doorbell should have announced and did not is still taken, at
// the long wait's end; from then on the thread polls at its own interval
// until the doorbell proves itself again.
TEST_F(ListeningWithADoorbell, InputTheDoorbellMissedIsTakenAtTheFallbackAndCounted)
{
    auto bell = std::make_shared<wxMidiDoorbell>(5);
    m_in->SetDoorbell(bell);
    bell->SetLive(true);
    StartAndLetItSettle(1);
    // The first poll is followed by one short look; only after it do the
    // long waits begin.
    ASSERT_TRUE(WaitFor("the look after the first poll", [&] { return Reads() >= 2; }));
    fakepm::PushEvent(m_id, 0x643C90, 1);
    ASSERT_TRUE(WaitFor(
        "the event the fallback poll found", [&] { return m_counter.Count() >= 1; },
        std::chrono::seconds(10), [&] { m_counter.Pump(); }));
    EXPECT_EQ(bell->Misses(), 1u);
}

TEST(Doorbell, GoingQuietRingsOnceAndARingIsTakenByOneWait)
{
    wxMidiDoorbell bell(10);
    EXPECT_FALSE(bell.IsLive());
    EXPECT_EQ(bell.LiveFallbackMs(), 10u);
    bell.SetLive(true);
    EXPECT_TRUE(bell.IsLive());
    EXPECT_FALSE(bell.Wait(0)) << "going live is no input";
    bell.SetLive(false);
    EXPECT_FALSE(bell.IsLive());
    EXPECT_TRUE(bell.Wait(0)) << "going quiet: poll at once";
    EXPECT_FALSE(bell.Wait(0)) << "the ring was taken";
    bell.Ring();
    bell.Ring();
    EXPECT_TRUE(bell.Wait(0));
    EXPECT_FALSE(bell.Wait(0)) << "two rings before a wait are one";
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
    EXPECT_TRUE(WaitFor("the new thread polling", [&] { return Reads() >= 1; }));
}

}  // namespace
