// Reading messages from an input device: System-Exclusive reassembly from
// PortMidi's 4-byte event words, the read-ahead slot and the timeout.
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MidiFixture.h"

using namespace miditest;

namespace
{

std::vector<PmEvent> Join(std::initializer_list<std::vector<PmEvent>> parts)
{
    std::vector<PmEvent> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What one Read must give.
struct Expect
{
    wxMidiResult err;
    wxMidiMessageKind kind;  // wxMIDI_KIND_NONE: no message
    Bytes bytes;             // short: status, data1, data2; SysEx: all bytes
    PmTimestamp timestamp;
};

Expect Short(uint8_t status, uint8_t data1, uint8_t data2, PmTimestamp ts)
{
    return {wxMIDI_OK, wxMIDI_KIND_SHORT, {status, data1, data2}, ts};
}
Expect SysEx(Bytes bytes, PmTimestamp ts)
{
    return {wxMIDI_OK, wxMIDI_KIND_SYSEX, bytes, ts};
}
Expect Fails(wxMidiResult err)
{
    return {err, wxMIDI_KIND_NONE, {}, 0};
}

// Input queued (events, then an error if any) before one Read.
struct Step
{
    std::vector<PmEvent> push;
    PmError pushError;
    Expect read;
};
Step Then(Expect read)
{
    return {{}, pmNoError, read};
}
Step After(std::vector<PmEvent> push, Expect read)
{
    return {push, pmNoError, read};
}
Step AfterError(PmError error, Expect read)
{
    return {{}, error, read};
}

struct ReadCase
{
    const char* what;
    std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.what;
}

const Bytes kPartial = {0xF0, 0x01, 0x02, 0x03};

const ReadCase kReadCases[] = {
    {"a note-on is a short message with both data bytes and its timestamp",
     {After({Event(0x643C90, 10)}, Short(0x90, 0x3C, 0x64, 10)), Then(Fails(wxMIDI_ERR_NO_DATA))}},
    {"bits 24-31 of a short event are dropped",
     {After({Event(0x7F643C90, 11)}, Short(0x90, 0x3C, 0x64, 11))}},
    {"nothing queued gives no message and NO_DATA", {Then(Fails(wxMIDI_ERR_NO_DATA))}},
    {"F0 7D F7 in one word is a 3-byte message with that event's timestamp",
     {After(Words({0xF0, 0x7D, 0xF7}, 20), SysEx({0xF0, 0x7D, 0xF7}, 20))}},
    {"a message over several events runs F0..F7 with its first event's timestamp",
     {After(Join({Words(kPartial, 30), Words({4, 5, 6, 7}, 31), Words({8, 0xF7}, 32)}),
            SysEx({0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7}, 30))}},
    {"bytes after F7 in the last word are not stored, nor delivered later",
     {After(Join({Words(kPartial, 40), {Event(0x3322F704, 41)}}),
            SysEx({0xF0, 1, 2, 3, 4, 0xF7}, 40)),
      Then(Fails(wxMIDI_ERR_NO_DATA))}},
    {"F0 inside a word is stored as data",
     {After(Words({0xF0, 0x01, 0xF0, 0x02, 0xF7}, 45), SysEx({0xF0, 1, 0xF0, 2, 0xF7}, 45))}},
    // The clock's word carries junk above its low byte: only F8 is kept.
    {"a clock inside a message comes first; the message follows complete",
     {After(Join({Words(kPartial, 50), {Event(0x000011F8, 51)}, Words({4, 0xF7}, 52)}),
            Short(0xF8, 0, 0, 51)),
      Then(SysEx({0xF0, 1, 2, 3, 4, 0xF7}, 50))}},
    {"a status byte first in an event ends the message without error; it and what "
     "follows come next",
     {After(Join({Words(kPartial, 60), {Event(0x643C90, 61), Event(0x003C80, 62)}}),
            SysEx(kPartial, 60)),
      Then(Short(0x90, 0x3C, 0x64, 61)), Then(Short(0x80, 0x3C, 0x00, 62)),
      Then(Fails(wxMIDI_ERR_NO_DATA))}},
    {"an F0 event ends the message and starts the next one",
     {After(Join({Words(kPartial, 70), Words({0xF0, 0x7D, 0xF7}, 71)}), SysEx(kPartial, 70)),
      Then(SysEx({0xF0, 0x7D, 0xF7}, 71))}},
    {"a real-time byte other than the clock ends the message and comes next",
     {After(Join({Words(kPartial, 75), {Event(0xFE, 76)}}), SysEx(kPartial, 75)),
      Then(Short(0xFE, 0, 0, 76))}},
    {"a status byte inside a word ends the message as its last byte",
     {After(Join({Words(kPartial, 80), Words({0x04, 0x90, 0x05, 0x06}, 81)}),
            SysEx({0xF0, 1, 2, 3, 4, 0x90}, 80)),
      Then(Fails(wxMIDI_ERR_NO_DATA))}},
    {"a read error mid-message is returned and the partial message discarded",
     {{Words(kPartial, 90), pmBufferOverflow, Fails(wxMIDI_ERR_BUFFER_OVERFLOW)},
      After(Words({0xF0, 0x7D, 0xF7}, 91), SysEx({0xF0, 0x7D, 0xF7}, 91))}},
    {"a read error on the first read is returned unchanged",
     {AfterError(pmHostError, Fails(wxMIDI_ERR_HOST)),
      After({Event(0x643C90, 95)}, Short(0x90, 0x3C, 0x64, 95))}},
    {"a timeout keeps the partial message; the rest completes it from its F0",
     {After(Words(kPartial, 100), Fails(wxMIDI_ERR_SYSEX_TIMEOUT)),
      After(Words({4, 5, 6, 7}, 101), Fails(wxMIDI_ERR_SYSEX_TIMEOUT)),
      After(Words({0xF7}, 102), SysEx({0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7}, 100))}},
    {"after a timeout a clock comes first and the message goes on",
     {After(Words(kPartial, 110), Fails(wxMIDI_ERR_SYSEX_TIMEOUT)),
      After({Event(0xF8, 111)}, Short(0xF8, 0, 0, 111)),
      After(Words({4, 0xF7}, 112), SysEx({0xF0, 1, 2, 3, 4, 0xF7}, 110))}},
    // Appending the note-on as a data word would lose its data bytes and
    // leave a message ending in 90.
    {"after a timeout a status byte ends the message and comes next, whole",
     {After(Words(kPartial, 120), Fails(wxMIDI_ERR_SYSEX_TIMEOUT)),
      After({Event(0x643C90, 121)}, SysEx(kPartial, 120)), Then(Short(0x90, 0x3C, 0x64, 121))}},
    {"after a timeout a new F0 ends the old message and starts its own",
     {After(Words(kPartial, 125), Fails(wxMIDI_ERR_SYSEX_TIMEOUT)),
      After(Words({0xF0, 0x7D, 0xF7}, 126), SysEx(kPartial, 125)),
      Then(SysEx({0xF0, 0x7D, 0xF7}, 126))}},
    {"after a timeout a read error discards the partial message",
     {After(Words(kPartial, 130), Fails(wxMIDI_ERR_SYSEX_TIMEOUT)),
      AfterError(pmBufferOverflow, Fails(wxMIDI_ERR_BUFFER_OVERFLOW)),
      After(Words({0xF0, 0x7D, 0xF7}, 131), SysEx({0xF0, 0x7D, 0xF7}, 131))}},
};

class ReadMessages : public InputDeviceTest, public ::testing::WithParamInterface<ReadCase>
{};

TEST_P(ReadMessages, GiveTheExpectedSequence)
{
    OpenInput(std::make_unique<ScriptedClockDevice>(m_id, 0.0, NoClock));
    int n = 0;
    for (const Step& step : GetParam().steps)
    {
        SCOPED_TRACE("read #" + std::to_string(++n));
        Push(step.push);
        if (step.pushError != pmNoError)
            fakepm::PushError(m_id, step.pushError);

        wxMidiResult err = 12345;
        std::unique_ptr<wxMidiMessage> msg(m_in->Read(&err));
        const Expect& want = step.read;
        EXPECT_EQ(err, want.err);
        if (want.kind == wxMIDI_KIND_NONE)
        {
            EXPECT_EQ(msg, nullptr);
            continue;
        }
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(msg->GetKind(), want.kind);
        EXPECT_EQ(msg->GetTimestamp(), want.timestamp);
        EXPECT_EQ(msg->GetStatus(), want.bytes[0]);
        if (want.kind == wxMIDI_KIND_SHORT)
        {
            auto* shortMsg = static_cast<wxMidiShortMessage*>(msg.get());
            EXPECT_EQ(shortMsg->GetData1(), want.bytes[1]);
            EXPECT_EQ(shortMsg->GetData2(), want.bytes[2]);
            EXPECT_EQ(shortMsg->GetEvent().message,
                      Pm_Message(want.bytes[0], want.bytes[1], want.bytes[2]));
        }
        else
        {
            auto* sysex = static_cast<wxMidiSysExMessage*>(msg.get());
            EXPECT_EQ(sysex->GetLength(), int(want.bytes.size()));
            EXPECT_EQ(BytesOf(*sysex), want.bytes);
            EXPECT_EQ(sysex->GetError(), wxMIDI_OK);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadMessages, ::testing::ValuesIn(kReadCases));

// Long messages cross the 4096-byte steps of the assembly buffer; a clock
// inside makes one Read stop half-way and the next continue.
class ReadLongSysEx : public InputDeviceTest, public ::testing::WithParamInterface<size_t>
{};

TEST_P(ReadLongSysEx, ArrivesWholeAndContiguous)
{
    OpenInput(std::make_unique<ScriptedClockDevice>(m_id, 0.0, NoClock));
    const Bytes bytes = SysExOfLength(GetParam());
    std::vector<PmEvent> events = Words(bytes, 500);
    events.insert(events.begin() + long(events.size() / 2), Event(0xF8, 501));
    Push(events);

    wxMidiResult err = 1;
    std::unique_ptr<wxMidiMessage> clock(m_in->Read(&err));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->GetStatus(), 0xF8);

    std::unique_ptr<wxMidiMessage> msg(m_in->Read(&err));
    ASSERT_EQ(err, wxMIDI_OK);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->GetKind(), wxMIDI_KIND_SYSEX);
    auto* sysex = static_cast<wxMidiSysExMessage*>(msg.get());
    EXPECT_EQ(sysex->GetLength(), int(bytes.size()));
    EXPECT_TRUE(BytesOf(*sysex) == bytes) << "bytes lost or moved across a buffer step";
    EXPECT_EQ(sysex->GetTimestamp(), 500);
}

// 4096 fills the first buffer exactly; the others make it grow once or
// twice, with the last word split across a step.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadLongSysEx,
                         ::testing::Values(size_t(4096), size_t(4097), size_t(8190),
                                           size_t(12289)));

// How long a silent input is waited for: with a readable wall clock the
// wait ends strictly after the timeout; without one it counts empty reads
// (about one per 10 ms).
struct TimeoutCase
{
    const char* what;
    double timeout;
    std::function<time_t(int)> clock;  // argument: 1 for the first call
    int emptyReads;                    // before Read gives up
};

std::ostream& operator<<(std::ostream& out, const TimeoutCase& c)
{
    return out << c.what;
}

const TimeoutCase kTimeoutCases[] = {
    {"a wall clock expires only when more than the timeout has passed", 2.0,
     [](int call) { return time_t(1000 + call - 1); }, 4},
    {"a clock that cannot be read is dropped and empty reads are counted", 0.05, NoClock, 1 + 6},
    {"with a zero timeout and no clock the first counted empty read expires", 0.0, NoClock, 1 + 1},
};

class ReadTimeout : public InputDeviceTest, public ::testing::WithParamInterface<TimeoutCase>
{};

TEST_P(ReadTimeout, GivesUpAfterTheExpectedEmptyReads)
{
    OpenInput(std::make_unique<ScriptedClockDevice>(m_id, GetParam().timeout, GetParam().clock));
    Push(Words(kPartial, 1));
    const int before = fakepm::CallCounts().emptyReads;

    wxMidiResult err = 0;
    std::unique_ptr<wxMidiMessage> msg(m_in->Read(&err));
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(err, wxMIDI_ERR_SYSEX_TIMEOUT);
    EXPECT_EQ(fakepm::CallCounts().emptyReads - before, GetParam().emptyReads);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadTimeout, ::testing::ValuesIn(kTimeoutCases));

TEST_F(InputDeviceTest, ArrivingEventRestartsTheTimeoutClock)
{
    // The third clock reading brings the next word of the message, at the
    // moment the timeout is just reached.
    const int id = m_id;
    auto clock = [id](int call) {
        if (call == 3)
            fakepm::PushEvent(id, 0x07060504, 2);
        return time_t(1000 + call - 1);
    };
    auto* device = new ScriptedClockDevice(m_id, 2.0, clock);
    OpenInput(std::unique_ptr<wxMidiInDevice>(device));
    Push(Words(kPartial, 1));

    wxMidiResult err = 0;
    std::unique_ptr<wxMidiMessage> msg(m_in->Read(&err));
    EXPECT_EQ(err, wxMIDI_ERR_SYSEX_TIMEOUT);
    // 3 readings before the word, then a fresh start and 4 more.
    EXPECT_EQ(device->clockCalls, 7);

    Push(Words({0xF7}, 3));
    msg.reset(m_in->Read(&err));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(BytesOf(*static_cast<wxMidiSysExMessage*>(msg.get())),
              (Bytes{0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7}));
}

TEST_F(InputDeviceTest, ClockThatFailsOnceIsNotAskedAgain)
{
    auto* device = new ScriptedClockDevice(
        m_id, 0.0, [](int call) { return call == 2 ? time_t(-1) : time_t(5000 + call); });
    OpenInput(std::unique_ptr<wxMidiInDevice>(device));
    wxMidiResult err = 0;

    Push(Words(kPartial, 1));
    std::unique_ptr<wxMidiMessage> msg(m_in->Read(&err));
    EXPECT_EQ(err, wxMIDI_ERR_SYSEX_TIMEOUT);
    EXPECT_EQ(device->clockCalls, 2);

    // Each Read starts its count afresh: one counted empty read is enough
    // again with a zero timeout, and the clock stays unused.
    Push(Words({4, 5, 6, 7}, 2));
    const int before = fakepm::CallCounts().emptyReads;
    msg.reset(m_in->Read(&err));
    EXPECT_EQ(err, wxMIDI_ERR_SYSEX_TIMEOUT);
    EXPECT_EQ(fakepm::CallCounts().emptyReads - before, 1);
    EXPECT_EQ(device->clockCalls, 2);
}

}  // namespace
