// The port helper on the PortMidi test double: finding ports by name,
// opening them, message codes and the SysEx buffer, listening, and the
// debug lines it leaves on each path.
#include "midi/midihelpers.h"
#include "alert/AlertMessage.h"

#include "FakePortMidi.h"
#include "WaitFor.h"
#include "midi/wxMidi.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Collects the debug lines logged on this thread while it exists.
class LogCapture : public wxLog
{
public:
    // Installing this target returns the one before it, so a single call both takes over the log
    // and remembers what to put back.
    LogCapture() : m_previous(wxLog::SetActiveTarget(this)), m_previousLevel(wxLog::GetLogLevel())
    {
        // The test program's main() sets the level to info, at which the debug lines would be
        // dropped before they reached this target.
        wxLog::SetLogLevel(wxLOG_Debug);
    }
    // The earlier target has to come back before this object is gone, or later log calls would go
    // to a destroyed one.
    ~LogCapture() override
    {
        wxLog::SetLogLevel(m_previousLevel);
        wxLog::SetActiveTarget(m_previous);
    }

    Lines lines;

protected:
    // Overriding this step of wxLog gives the bare message, before a time stamp or level prefix is
    // added, so tests can compare whole lines. Records of other levels are dropped.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Debug)
            lines.push_back(msg.ToStdString());
    }

private:
    wxLog* m_previous;
    wxLogLevel m_previousLevel;
};

// Each test starts from an empty driver and leaves one behind.
class MidiHelperTest : public testing::Test
{
protected:
    // The double's devices and faults are shared by the whole program, so they are cleared on both
    // sides of a test. A helper that is a member of a derived fixture or a local of the test is
    // destroyed before the second reset and still finds its device when it closes.
    MidiHelperTest() { fakepm::Reset(); }
    ~MidiHelperTest() override { fakepm::Reset(); }

    static void PushShort(int device, uint8_t status, uint8_t data1, uint8_t data2)
    {
        // PortMidi packs the status into the lowest byte, the reverse of the helper's codes: 0x90,
        // 0x3C, 0x64 is 0x643C90 here and 0x903C64 when the helper returns it.
        fakepm::PushEvent(device, Pm_Message(status, data1, data2), 0);
    }
};

// F0, `length` - 2 bytes counting up from 0 (kept below 0x80), F7.
Bytes SysEx(size_t length)
{
    // The length must be at least 2, for the first and the last byte. SysEx(5) gives F0 01 02 03
    // F7.
    Bytes bytes(length);
    bytes.front() = 0xF0;
    // The mask keeps the data below 0x80, where a byte would count as a status and cut the
    // message; from index 128 on the values start again at 0.
    for (size_t i = 1; i + 1 < length; ++i)
        bytes[i] = static_cast<uint8_t>(i & 0x7F);
    bytes.back() = 0xF7;
    return bytes;
}

// What a successful opening logs. The filter is printed in hex without a prefix, so 4100 is the
// 0x4100 that the driver is checked for further down.
const Lines OpenedLines = {"Opening MIDI Input Port", "Setting filter to: 4100",
                           "Filter should be: 4100"};

// --- finding ports -----------------------------------------------------

TEST_F(MidiHelperTest, FindsPortsByWholeCaseSensitiveNameLowestNumberFirst)
{
    // The two flags say whether the device is an input and whether it is an output. Devices are
    // numbered in the order they are added, and the table below relies on those numbers.
    fakepm::AddDevice("Keys", false, true);  // 0: output only
    fakepm::AddDevice("keys", true, false);  // 1
    fakepm::AddDevice("Keys", true, false);  // 2
    fakepm::AddDevice("Keys", true, false);  // 3: same name, higher number
    fakepm::AddDevice("Both", true, true);   // 4

    // -1 means that no device of that direction has the name, -2 that the name was empty. Device 3
    // is never expected, because device 2 has the same name and a lower number.
    const struct
    {
        const char* why;
        const char* name;
        int input;
        int output;
    } cases[] = {
        {"inputs skip the output of that name; the lower duplicate wins", "Keys", 2, 0},
        {"letter case makes another name", "keys", 1, -1},
        {"no device in that case at all", "KEYS", -1, -1},
        {"a prefix is not the name", "Key", -1, -1},
        {"a trailing blank is part of the name", "Keys ", -1, -1},
        {"one device can be both", "Both", 4, 4},
        {"an empty name is its own answer", "", -2, -2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.input, midiHelper::FindInputDevice(c.name));
        EXPECT_EQ(c.output, midiHelper::FindOutputDevice(c.name));
    }
}

// --- opening the input ---------------------------------------------------

TEST_F(MidiHelperTest, OpeningInputLogsEachStepAndEndsInTheRightState)
{
    // Each row names the driver call that is to fail, if any, then the exact log and the state
    // expected from both the helper and the driver.
    const struct
    {
        const char* why;
        const char* name;
        std::optional<fakepm::Operation> fault;
        Lines lines;
        bool open;
        bool deviceOpen;
    } cases[] = {
        {"found, opened and filtered", "Keys", std::nullopt, OpenedLines, true, true},
        {"an empty name finds nothing",
         "",
         std::nullopt,
         {"Opening MIDI Input Port", "Could not find MIDI In Port"},
         false,
         false},
        {"a name in other letter case finds nothing",
         "keys",
         std::nullopt,
         {"Opening MIDI Input Port", "Could not find MIDI In Port"},
         false,
         false},
        {"the device refuses to open",
         "Keys",
         fakepm::Operation::Open,
         {"Opening MIDI Input Port", "Error opening MIDI In Port"},
         false,
         false},
        {"a refused filter is logged and the port is still used",
         "Keys",
         fakepm::Operation::Filter,
         {"Opening MIDI Input Port", "Setting filter to: 4100", "Filter should be: 4100",
          "Error setting MIDI filter"},
         true,
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // The helper of the round before is already gone here, so the reset cannot pull a device
        // from under it. Without it the devices would pile up and the lookup would find the first
        // round's.
        fakepm::Reset();
        const int keys = fakepm::AddDevice("Keys", true, false);
        // The fault is armed before the helper opens anything and hits only the next call of its
        // kind. With a filter fault the opening itself therefore still succeeds.
        if (c.fault)
            fakepm::FailNext(*c.fault, pmHostError);
        midiHelper helper;
        // Declared after the helper and so destroyed before it: what the helper logs while closing
        // no longer goes to this capture.
        LogCapture log;

        helper.OpenInputPort(c.name);

        EXPECT_EQ(c.lines, log.lines);
        // The helper's own answer and the driver's state are checked separately, so a helper that
        // claims an open port without having one, or the reverse, is caught.
        EXPECT_EQ(c.open, helper.IsInputOpen());
        EXPECT_EQ(c.deviceOpen, fakepm::StateOf(keys).open);
    }
}

TEST_F(MidiHelperTest, OpensTheLowerOfTwoSameNamedInputsWithTheProgramsSettings)
{
    const int first = fakepm::AddDevice("Keys", true, false);
    const int second = fakepm::AddDevice("Keys", true, false);
    midiHelper helper;

    helper.OpenInputPort("Keys");

    const fakepm::DeviceState state = fakepm::StateOf(first);
    EXPECT_TRUE(state.open);
    // This is the size of PortMidi's event queue, given at opening. It has nothing to do with
    // SetBufferSize, which limits a single SysEx message.
    EXPECT_EQ(4096, state.bufferSize);
    // The sum of PortMidi's filter bits for active sensing, 0x4000, and for clock, 0x0100.
    EXPECT_EQ(0x4100, state.filter);
    EXPECT_FALSE(fakepm::StateOf(second).open);
}

TEST_F(MidiHelperTest, FilterDropsClockAndActiveSensingAndNothingElse)
{
    const int keys = fakepm::AddDevice("Keys", true, false);
    midiHelper helper;
    helper.OpenInputPort("Keys");
    helper.SetBufferSize(500);

    fakepm::PushEvent(keys, 0xF8, 0);
    fakepm::PushEvent(keys, 0xFE, 0);
    fakepm::PushEvent(keys, 0xFA, 0);  // start: real-time, but not filtered
    fakepm::PushEvent(keys, 0xF8, 0);
    PushShort(keys, 0x90, 0x3C, 0x64);

    // The first call already returns the start message: the clock and active sensing events pushed
    // before it never reached the helper. A message without data leaves the two lower bytes at
    // zero.
    EXPECT_EQ(0x00FA0000, helper.GetNextMessage());
    EXPECT_EQ(0x00903C64, helper.GetNextMessage());
    EXPECT_EQ(-1, helper.GetNextMessage());
}

TEST_F(MidiHelperTest, InputQueuedBeforeOpeningIsDiscarded)
{
    const int keys = fakepm::AddDevice("Keys", true, false);
    // One message of each kind is queued before the port is opened, so neither a stale note nor a
    // stale SysEx may come through.
    PushShort(keys, 0x90, 0x3C, 0x64);
    fakepm::PushSysEx(keys, SysEx(10), 0);
    midiHelper helper;
    helper.OpenInputPort("Keys");
    helper.SetBufferSize(500);

    EXPECT_EQ(-1, helper.GetNextMessage());
}

// The program opens once; a second open must not leave the first device's
// stream open behind the helper's back.
TEST_F(MidiHelperTest, OpeningAgainClosesTheEarlierDevice)
{
    const int keys = fakepm::AddDevice("Keys", true, false);
    const int pads = fakepm::AddDevice("Pads", true, false);
    midiHelper helper;
    helper.OpenInputPort("Keys");

    helper.OpenInputPort("Pads");

    EXPECT_FALSE(fakepm::StateOf(keys).open);
    EXPECT_TRUE(fakepm::StateOf(pads).open);
    EXPECT_TRUE(helper.IsInputOpen());

    // A name that is not found still closes the port that was open, so after a failed opening the
    // helper does not go on listening to the earlier device.
    helper.OpenInputPort("Gone");
    EXPECT_FALSE(fakepm::StateOf(pads).open);
    EXPECT_FALSE(helper.IsInputOpen());
}

// --- message codes and the SysEx buffer ------------------------------------

class OpenHelperTest : public MidiHelperTest
{
protected:
    // The base class has emptied the driver by now, and the device is added while the members are
    // initialised, so it exists when the body opens it.
    OpenHelperTest() : keys(fakepm::AddDevice("Keys", true, false))
    {
        helper.OpenInputPort("Keys");
        // The limit that the tests below play against: 500 bytes fit, 501 do not.
        helper.SetBufferSize(500);
    }

    int keys;
    // Declared before the helper, so it outlives the listening thread that
    // the helper's destruction stops, even when a test ends early.
    wxEvtHandler owner;
    midiHelper helper;
};

TEST_F(OpenHelperTest, ShortMessagesComeOneACallPackedAsStatusAndDataThenNone)
{
    PushShort(keys, 0x90, 0x3C, 0x64);
    PushShort(keys, 0xB1, 0x07, 0x7F);
    LogCapture log;

    // Each call takes one message from the queue, in the order of arrival, and -1 says that there
    // was none.
    EXPECT_EQ(0x00903C64, helper.GetNextMessage());
    EXPECT_EQ(0x00B1077F, helper.GetNextMessage());
    EXPECT_EQ(-1, helper.GetNextMessage());

    // Two lines for each message and none for the empty call, so the expected log is this pair
    // twice.
    const Lines one = {"Midi Message received", "Midi Message is short message"};
    Lines expected = one;
    expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(expected, log.lines);
}

TEST_F(OpenHelperTest, SysExThatFillsTheBufferExactlyIsCopiedWhole)
{
    const Bytes message = SysEx(500);
    fakepm::PushSysEx(keys, message, 0);
    LogCapture log;

    const int32_t code = helper.GetNextMessage();

    // The length is added below the status, 500 being 0x1F4, so the code is 0x00F001F4. The two
    // functions after this take the parts out again.
    EXPECT_EQ(0x00F00000 + 500, code);
    EXPECT_EQ(0xF0u, MessageCodeStatus(code));
    EXPECT_EQ(500u, MessageCodeLength(code));
    ASSERT_NE(nullptr, helper.GetBuffer());
    // The buffer holds the complete message, F0 and F7 included.
    EXPECT_EQ(message, Bytes(helper.GetBuffer(), helper.GetBuffer() + 500));
    EXPECT_EQ((Lines{"Midi Message received", "Midi Message is Sysex",
                     "SysexMessage Length: 500 - Buffer is 500"}),
              log.lines);
}

TEST_F(OpenHelperTest, OversizeSysExIsSkippedAndTheNextMessageReturnedByTheSameCall)
{
    // This message is read first so that the buffer has known content, against which the last
    // check can show that the refused one never touched it.
    const Bytes kept = SysEx(12);
    fakepm::PushSysEx(keys, kept, 0);
    ASSERT_EQ(0x00F00000 + 12, helper.GetNextMessage());

    Bytes oversize = SysEx(501);
    oversize[1] = 0x55;  // differs from `kept`, so an overwrite would show
    fakepm::PushSysEx(keys, oversize, 0);
    PushShort(keys, 0x90, 0x3C, 0x64);
    LogCapture log;

    // A single call drops the SysEx and goes on to the note. A caller that stops at -1 therefore
    // does not lose the messages queued behind an oversize one, and the log shows two messages
    // received for this one call.
    EXPECT_EQ(0x00903C64, helper.GetNextMessage());
    EXPECT_EQ(-1, helper.GetNextMessage());

    EXPECT_EQ(kept, Bytes(helper.GetBuffer(), helper.GetBuffer() + kept.size()));
    EXPECT_EQ((Lines{"Midi Message received", "Midi Message is Sysex",
                     "SysexMessage Length: 501 - Buffer is 500", "Midi Message received",
                     "Midi Message is short message"}),
              log.lines);
}

TEST_F(OpenHelperTest, BufferSizeAboveTheCodesLengthFieldLeavesNoBuffer)
{
    // 65536 no longer fits into 16 bits: added to 0x00F00000 it would give 0x00F10000 and change
    // the status. The rows run on one helper, so the last also shows that a refused size is not
    // final.
    const struct
    {
        unsigned size;
        bool accepted;
    } cases[] = {
        {65535, true},   // the largest length a code can carry
        {65536, false},  // no buffer at all: every SysEx is dropped
        {500, true},     // and a later size brings a buffer back
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        helper.SetBufferSize(c.size);
        fakepm::PushSysEx(keys, SysEx(8), 0);

        // With no buffer the call drops the SysEx, finds nothing behind it and reports no message.
        EXPECT_EQ(c.accepted ? 0x00F00008 : -1, helper.GetNextMessage());
        EXPECT_EQ(c.accepted, helper.GetBuffer() != nullptr);
    }
}

TEST_F(MidiHelperTest, WithoutABufferEverySysExIsDropped)
{
    const int keys = fakepm::AddDevice("Keys", true, false);
    midiHelper helper;
    helper.OpenInputPort("Keys");
    fakepm::PushSysEx(keys, SysEx(8), 0);
    PushShort(keys, 0x80, 0x3C, 0x00);
    LogCapture log;

    // The dropped SysEx does not end the call; the note-off behind it is returned.
    EXPECT_EQ(0x00803C00, helper.GetNextMessage());
    EXPECT_EQ(nullptr, helper.GetBuffer());
    // The third line, after the two for the message and its kind, names the limit, which is 0 as
    // long as no size has been set.
    EXPECT_EQ("SysexMessage Length: 8 - Buffer is 0", log.lines.at(2));
}

TEST_F(OpenHelperTest, ReadErrorsGiveNoMessageAndTheInputGoesOn)
{
    const struct
    {
        const char* why;
        // A plain function pointer, so the lambdas cannot capture anything and get the device as
        // an argument.
        void (*fault)(int device);
    } cases[] = {
        {"an overflow reported by poll and read",
         [](int device) { fakepm::PushError(device, pmBufferOverflow); }},
        {"a failing read", [](int) { fakepm::FailNext(fakepm::Operation::Read, pmHostError); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // The fault is set up before the note is queued, so the first call runs into it and the
        // note is left for the second.
        c.fault(keys);
        PushShort(keys, 0x90, 0x3C, 0x64);
        LogCapture log;

        // -1 is returned although a note is waiting: it means no message from this call, not that
        // the queue is empty.
        EXPECT_EQ(-1, helper.GetNextMessage());
        // The log stops after the first line because the kind of the message is never determined.
        EXPECT_EQ(Lines{"Midi Message received"}, log.lines);
        EXPECT_EQ(0x00903C64, helper.GetNextMessage());
    }
}

TEST_F(MidiHelperTest, NothingIsReadWhileTheInputIsNotOpen)
{
    const int keys = fakepm::AddDevice("Keys", true, false);
    // The fault applies to the next opening, so this helper has tried and failed while the other
    // one has never tried.
    fakepm::FailNext(fakepm::Operation::Open, pmHostError);
    midiHelper failedOpen;
    failedOpen.OpenInputPort("Keys");
    failedOpen.SetBufferSize(500);
    midiHelper neverOpened;
    PushShort(keys, 0x90, 0x3C, 0x64);
    // The driver's call counts are taken just before the reads, so the last check can show that
    // neither helper even polled a device.
    const fakepm::Counts before = fakepm::CallCounts();
    LogCapture log;

    EXPECT_EQ(-1, failedOpen.GetNextMessage());
    EXPECT_EQ(-1, neverOpened.GetNextMessage());

    EXPECT_EQ(Lines{}, log.lines);
    EXPECT_EQ(before.polls, fakepm::CallCounts().polls);
}

// --- listening ---------------------------------------------------------------

TEST_F(MidiHelperTest, ListenNowBeforeOpeningAndStopWithoutAThreadDoNothingMore)
{
    midiHelper helper;
    wxEvtHandler owner;
    LogCapture log;

    helper.ListenNow(&owner);
    helper.StopListening();

    // Listening without an open port does nothing and logs nothing. Stopping logs its line even
    // when there is no thread to stop.
    EXPECT_EQ(Lines{"Midi Function - Stop Listening"}, log.lines);
}

TEST_F(OpenHelperTest, ListeningPostsPendingEventsToTheOwnerUntilStopped)
{
    int events = 0;
    // The handler runs on the test's own thread, inside ProcessPendingEvents, so the counter needs
    // no lock.
    owner.Bind(wxEVT_MIDI_PENDING, [&](wxCommandEvent&) { ++events; });
    LogCapture log;

    helper.ListenNow(&owner);
    PushShort(keys, 0x90, 0x3C, 0x64);
    // No event loop runs in this test program, so the wait has to deliver the pending events
    // itself between its looks at the counter. After ten seconds without an event the test gives
    // up.
    ASSERT_TRUE(testsupport::WaitFor(
        "a MIDI pending event", [&] { return events > 0; }, std::chrono::seconds(10),
        [] { wxAppConsole::GetInstance()->ProcessPendingEvents(); }));
    // The event only says that input is waiting; the owner still has to fetch the message.
    EXPECT_EQ(0x00903C64, helper.GetNextMessage());
    helper.StopListening();

    // Nothing rings the doorbell here: the thread polls, and says so.
    EXPECT_EQ((Lines{"Starting MIDI Listening", "MIDI input is polled every 20 ms",
                     "Midi Message received", "Midi Message is short message",
                     "Midi Function - Stop Listening"}),
              log.lines);
}

// A message cut short by the next one's F0 is never handed out: the next
// one is, whole, and standard error says input was lost, once for the
// minute however many more are lost in it. The count goes on across a
// reopened port.
TEST_F(OpenHelperTest, AnUnfinishedSysExIsDroppedCountedAndSaidOnce)
{
    const Bytes second = SysEx(12);
    // A start without an end byte. The next event begins with F0 again, which is how the helper
    // learns that the first message will never be completed.
    fakepm::PushSysEx(keys, {0xF0, 0x7D, 0x50, 0x4C}, 0);
    fakepm::PushSysEx(keys, second, 1);
    // Standard error is captured until the text is compared below, so the second loss falls within
    // the capture too.
    testing::internal::CaptureStderr();
    // The dropped message costs the caller nothing: the same call returns the complete one, and
    // the call after it finds the queue empty.
    EXPECT_EQ(0x00F00000 + 12, helper.GetNextMessage());
    EXPECT_EQ(second, Bytes(helper.GetBuffer(), helper.GetBuffer() + second.size()));
    EXPECT_EQ(-1, helper.GetNextMessage());
    EXPECT_EQ(1u, helper.DroppedMessages());

    fakepm::PushSysEx(keys, {0xF0, 0x01, 0x02, 0x03}, 2);
    fakepm::PushSysEx(keys, {0xF0, 0x7D, 0xF7}, 3);
    EXPECT_EQ(0x00F00000 + 3, helper.GetNextMessage());
    EXPECT_EQ(2u, helper.DroppedMessages());
    // Two messages are lost by now but the text still says one, because it was written at the
    // first loss and not repeated for the second.
    EXPECT_EQ("Palisar: MIDI input was lost: 1 unfinished message dropped\n",
              testing::internal::GetCapturedStderr());

    helper.OpenInputPort("Keys");
    // Here the cut comes inside one pushed block: F0 01 is broken off by the next F0, and F0 7D F7
    // is the complete message after it. The count goes from 2 to 3 although the port was reopened
    // in between.
    fakepm::PushSysEx(keys, {0xF0, 0x01, 0xF0, 0x7D, 0xF7}, 4);
    helper.GetNextMessage();
    EXPECT_EQ(3u, helper.DroppedMessages());
    // Unfinished messages and driver overflows are counted apart.
    EXPECT_EQ(0u, helper.InputOverflows());
}

// A failed second start must not make the helper forget the thread that is
// running: it still has to be stopped.
TEST_F(OpenHelperTest, FailedSecondListenKeepsTheRunningThreadToStop)
{
    // The first start happens before the capture begins, so the expected lines hold only the
    // refused second start and the stop.
    helper.ListenNow(&owner);
    LogCapture log;

    helper.ListenNow(&owner);
    // Stopping must still reach the first thread, which posts to the fixture's owner.
    helper.StopListening();

    EXPECT_EQ((Lines{"Error starting MIDI Listening", "Midi Function - Stop Listening"}),
              log.lines);
}

TEST_F(MidiHelperTest, DestructionStopsListeningAndClosesBothSides)
{
    const struct
    {
        const char* why;
        bool listen;
        Lines lines;
    } cases[] = {
        {"while listening", true, {"Closing Input", "Stopping Listening", "Closing Output"}},
        {"after listening stopped", false, {"Closing Input", "Closing Output"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        fakepm::Reset();
        const int in = fakepm::AddDevice("Keys", true, false);
        const int out = fakepm::AddDevice("Synth", false, true);
        wxEvtHandler owner;
        // Created with new so that the destruction happens at a chosen point, with the capture in
        // place and the driver still there to be asked afterwards.
        auto* helper = new midiHelper;
        helper->OpenInputPort("Keys");
        helper->OpenOutputPort("Synth");
        helper->SetBufferSize(500);
        if (c.listen)
            helper->ListenNow(&owner);
        // Both ports must be open first, or finding them closed at the end would prove nothing.
        ASSERT_TRUE(fakepm::StateOf(in).open);
        ASSERT_TRUE(fakepm::StateOf(out).open);
        LogCapture log;

        delete helper;

        // The order is part of the check: the input is announced first, the thread is stopped as
        // part of closing it, and the output comes last.
        EXPECT_EQ(c.lines, log.lines);
        EXPECT_FALSE(fakepm::StateOf(in).open);
        EXPECT_FALSE(fakepm::StateOf(out).open);
    }
}

// --- the output side -----------------------------------------------------------

TEST_F(MidiHelperTest, OpeningOutputLogsEachStepAndEndsInTheRightState)
{
    const struct
    {
        const char* why;
        const char* name;
        bool failOpen;
        Lines lines;
        bool open;
    } cases[] = {
        {"found and opened", "Synth", false, {"Opening MIDI Output Port"}, true},
        {"an input of that name is no output",
         "Keys",
         false,
         {"Opening MIDI Output Port", "Could not find MIDI Out Port"},
         false},
        {"an empty name finds nothing",
         "",
         false,
         {"Opening MIDI Output Port", "Could not find MIDI Out Port"},
         false},
        {"the device refuses to open",
         "Synth",
         true,
         {"Opening MIDI Output Port", "Error opening MIDI Out Port"},
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Every round gets its own driver, with one pure input and one pure output, so the row
        // that asks for "Keys" as an output finds the name only on the wrong side.
        fakepm::Reset();
        fakepm::AddDevice("Keys", true, false);
        const int synth = fakepm::AddDevice("Synth", false, true);
        if (c.failOpen)
            fakepm::FailNext(fakepm::Operation::Open, pmHostError);
        midiHelper helper;
        LogCapture log;

        helper.OpenOutputPort(c.name);

        EXPECT_EQ(c.lines, log.lines);
        EXPECT_EQ(c.open, helper.IsOutputOpen());
        // Synth must stay closed in each failing row, also when another name was asked for.
        EXPECT_EQ(c.open, fakepm::StateOf(synth).open);
        if (c.open)
        {
            // With latency 0 PortMidi ignores time stamps and sends at once.
            EXPECT_EQ(0, fakepm::StateOf(synth).latency);
        }
    }
}

TEST_F(MidiHelperTest, SendMessageWritesOnlyToAnOpenOutputAndLogsAFailedWrite)
{
    const int synth = fakepm::AddDevice("Synth", false, true);
    midiHelper helper;
    LogCapture log;

    helper.SendMessage(0x90, 0x3C, 0x64);  // output closed: nothing at all
    EXPECT_EQ(Lines{}, log.lines);

    helper.OpenOutputPort("Synth");
    helper.SendMessage(0x90, 0x3C, 0x64);
    // The fault hits only the next write, so the note-on before it gets through and the note-off
    // fails.
    fakepm::FailNext(fakepm::Operation::Write, pmHostError);
    helper.SendMessage(0x80, 0x3C, 0x00);

    const fakepm::Output written = fakepm::Written(synth);
    // Exactly one event has reached the device: neither the call before the opening nor the failed
    // write left anything there.
    ASSERT_EQ(1u, written.events.size());
    // Compared in PortMidi's packing, with the status in the lowest byte, because this is what the
    // driver was given.
    EXPECT_EQ(Pm_Message(0x90, 0x3C, 0x64), written.events[0].message);
    EXPECT_EQ((Lines{"Opening MIDI Output Port", "Error sending MIDI message"}), log.lines);
}

// --- process exit ----------------------------------------------------------------

// g_midiHelper is destroyed after the toolkit has shut down and logs while
// it closes its port; that must end the process cleanly.
TEST(MidiHelperExit, ProgramWideHelperClosesItsPortAfterTheToolkitHasShutDown)
{
    // In this style GoogleTest starts the test binary afresh for the child instead of only
    // forking, so the child does not inherit a process in which threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // All of this happens in a child process, so shutting wx down does not affect the other tests.
    // The debug level is set after the shutdown because main() left it at info. std::exit runs the
    // static destructors, among them the one of g_midiHelper, and its log lines must appear on
    // standard error in this order. Exit code 2 would mean that the port had not opened, in which
    // case closing it would prove nothing.
    EXPECT_EXIT(
        {
            fakepm::Reset();
            fakepm::AddDevice("Keys", true, false);
            g_midiHelper.OpenInputPort("Keys");
            g_midiHelper.SetBufferSize(500);
            wxUninitialize();
            wxLog::SetLogLevel(wxLOG_Debug);
            std::exit(g_midiHelper.IsInputOpen() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "Closing Input(.|\n)*Closing Output");
}

}  // namespace
