// Reading messages from an input device: System-Exclusive reassembly from
// PortMidi's 4-byte event words, the read-ahead slot and the timeout.
#include <algorithm>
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
    // Unfinished messages given up by the end of the steps.
    unsigned long dropped;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.what;
}

const Bytes kPartial = {0xF0, 0x01, 0x02, 0x03};
const Bytes kWhole = {0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7};
// The device's timeout, in the timestamps' milliseconds.
constexpr PmTimestamp kTimeoutMs = 5000;

const ReadCase kReadCases[] = {
    {"a note-on is a short message with both data bytes and its timestamp",
     {After({Event(0x643C90, 10)}, Short(0x90, 0x3C, 0x64, 10)), Then(Fails(wxMIDI_ERR_NO_DATA))},
     0},
    {"bits 24-31 of a short event are dropped",
     {After({Event(0x7F643C90, 11)}, Short(0x90, 0x3C, 0x64, 11))},
     0},
    {"nothing queued gives no message and NO_DATA", {Then(Fails(wxMIDI_ERR_NO_DATA))}, 0},
    {"F0 7D F7 in one word is a 3-byte message with that event's timestamp",
     {After(Words({0xF0, 0x7D, 0xF7}, 20), SysEx({0xF0, 0x7D, 0xF7}, 20))},
     0},
    {"a message over several events runs F0..F7 with its first event's timestamp",
     {After(Join({Words(kPartial, 30), Words({4, 5, 6, 7}, 31), Words({8, 0xF7}, 32)}),
            SysEx({0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7}, 30))},
     0},
    {"bytes after F7 in the last word are not stored, nor delivered later",
     {After(Join({Words(kPartial, 40), {Event(0x3322F704, 41)}}),
            SysEx({0xF0, 1, 2, 3, 4, 0xF7}, 40)),
      Then(Fails(wxMIDI_ERR_NO_DATA))},
     0},
    // Two messages joined would be one nobody sent: an alert with the
    // wrong text.
    {"an F0 inside a word drops the unfinished message; a new one starts at it",
     {After(Words({0xF0, 0x01, 0xF0, 0x02, 0xF7}, 45), SysEx({0xF0, 2, 0xF7}, 45))},
     1},
    {"an F0 event drops the unfinished message; the next one comes whole",
     {After(Join({Words(kPartial, 70), Words({0xF0, 0x7D, 0xF7}, 71)}),
            SysEx({0xF0, 0x7D, 0xF7}, 71)),
      Then(Fails(wxMIDI_ERR_NO_DATA))},
     1},
    {"F0s one after another leave only the last message, whole",
     {After(
         Join({Words(kPartial, 72), Words({0xF0, 5, 0xF0, 6}, 73), Words({0xF0, 0x7D, 0xF7}, 74)}),
         SysEx({0xF0, 0x7D, 0xF7}, 74))},
     3},
    // The clock's word carries junk above its low byte: only F8 is kept.
    {"a clock inside a message comes first; the message follows complete",
     {After(Join({Words(kPartial, 50), {Event(0x000011F8, 51)}, Words({4, 0xF7}, 52)}),
            Short(0xF8, 0, 0, 51)),
      Then(SysEx({0xF0, 1, 2, 3, 4, 0xF7}, 50))},
     0},
    {"a status byte first in an event ends the message without error; it and what "
     "follows come next",
     {After(Join({Words(kPartial, 60), {Event(0x643C90, 61), Event(0x003C80, 62)}}),
            SysEx(kPartial, 60)),
      Then(Short(0x90, 0x3C, 0x64, 61)), Then(Short(0x80, 0x3C, 0x00, 62)),
      Then(Fails(wxMIDI_ERR_NO_DATA))},
     0},
    {"a real-time byte other than the clock ends the message and comes next",
     {After(Join({Words(kPartial, 75), {Event(0xFE, 76)}}), SysEx(kPartial, 75)),
      Then(Short(0xFE, 0, 0, 76))},
     0},
    {"a status byte inside a word ends the message as its last byte",
     {After(Join({Words(kPartial, 80), Words({0x04, 0x90, 0x05, 0x06}, 81)}),
            SysEx({0xF0, 1, 2, 3, 4, 0x90}, 80)),
      Then(Fails(wxMIDI_ERR_NO_DATA))},
     0},
    {"a read error mid-message is returned and the partial message dropped",
     {{Words(kPartial, 90), pmBufferOverflow, Fails(wxMIDI_ERR_BUFFER_OVERFLOW)},
      After(Words({0xF0, 0x7D, 0xF7}, 91), SysEx({0xF0, 0x7D, 0xF7}, 91))},
     1},
    {"a read error on the first read is returned unchanged",
     {AfterError(pmHostError, Fails(wxMIDI_ERR_HOST)),
      After({Event(0x643C90, 95)}, Short(0x90, 0x3C, 0x64, 95))},
     0},
    {"a data word or an F7 with no message open is no message",
     {After({Event(0x04030201, 96), Event(0xF7, 97), Event(0x643C90, 98)},
            Short(0x90, 0x3C, 0x64, 98))},
     0},
    // Read never waits for the rest: the GUI thread gets on with its timers
    // and paints, and the next event brings the rest.
    {"a message in parts: each Read returns without it until the last part",
     {After(Words(kPartial, 100), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({4, 5, 6, 7}, 101), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({0xF7}, 102), SysEx(kWhole, 100))},
     0},
    {"between the parts a clock comes first and the message goes on",
     {After(Words(kPartial, 110), Fails(wxMIDI_ERR_NO_DATA)),
      After({Event(0xF8, 111)}, Short(0xF8, 0, 0, 111)),
      After(Words({4, 0xF7}, 112), SysEx({0xF0, 1, 2, 3, 4, 0xF7}, 110))},
     0},
    // Appending the note-on as a data word would lose its data bytes and
    // leave a message ending in 90.
    {"between the parts a status byte ends the message and comes next, whole",
     {After(Words(kPartial, 120), Fails(wxMIDI_ERR_NO_DATA)),
      After({Event(0x643C90, 121)}, SysEx(kPartial, 120)), Then(Short(0x90, 0x3C, 0x64, 121))},
     0},
    {"between the parts a new F0 drops the open message and starts its own",
     {After(Words(kPartial, 125), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({0xF0, 0x7D, 0xF7}, 126), SysEx({0xF0, 0x7D, 0xF7}, 126))},
     1},
    {"between the parts a read error drops the open message",
     {After(Words(kPartial, 130), Fails(wxMIDI_ERR_NO_DATA)),
      AfterError(pmBufferOverflow, Fails(wxMIDI_ERR_BUFFER_OVERFLOW)),
      After(Words({0xF0, 0x7D, 0xF7}, 131), SysEx({0xF0, 0x7D, 0xF7}, 131))},
     1},
    {"a part that comes just within the timeout of the last one still joins",
     {After(Words(kPartial, 1000), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({4, 5, 6, 7}, 1000 + kTimeoutMs), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({0xF7}, 1000 + 2 * kTimeoutMs), SysEx(kWhole, 1000))},
     0},
    // What comes after the message was left open too long is not its rest,
    // whatever its bytes say.
    {"a part that comes later than the timeout drops the message and is no message",
     {After(Words(kPartial, 2000), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({4, 5, 6, 0xF7}, 2000 + kTimeoutMs + 1), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({0xF0, 0x7D, 0xF7}, 9000), SysEx({0xF0, 0x7D, 0xF7}, 9000))},
     1},
    {"a status byte that comes too late does not end the message: it was dropped",
     {After(Words(kPartial, 3000), Fails(wxMIDI_ERR_NO_DATA)),
      After({Event(0x643C90, 3000 + kTimeoutMs + 1)},
            Short(0x90, 0x3C, 0x64, 3000 + kTimeoutMs + 1))},
     1},
};

class ReadMessages : public InputDeviceTest, public ::testing::WithParamInterface<ReadCase>
{};

TEST_P(ReadMessages, GiveTheExpectedSequenceAndCountWhatWasDropped)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, kTimeoutMs / 1000.0));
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
    EXPECT_EQ(m_in->GetLosses().dropped, GetParam().dropped);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadMessages, ::testing::ValuesIn(kReadCases));

// Long messages cross the 4096-byte steps of the assembly buffer; a clock
// inside makes one Read stop half-way and the next continue.
class ReadLongSysEx : public InputDeviceTest, public ::testing::WithParamInterface<size_t>
{};

TEST_P(ReadLongSysEx, ArrivesWholeAndContiguous)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 5.0));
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

// An alert as a cable brings it: 16 bytes at a time, as raw bytes through
// the double's driver (so a part may end inside a word). The reader comes
// back between the parts and gets nothing until the last; each of its
// visits reads PortMidi a bounded number of times, so nobody waits.
TEST_F(InputDeviceTest, AMessageInManySmallPartsIsReadWithoutWaitingBetweenThem)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 5.0));
    Bytes alert = SysExOfLength(500);
    alert[1] = 0x7D;
    for (size_t at = 0; at < alert.size(); at += 16)
    {
        const size_t end = std::min(alert.size(), at + 16);
        SCOPED_TRACE("bytes " + std::to_string(at) + ".." + std::to_string(end));
        fakepm::PushBytes(m_id, Bytes(alert.begin() + long(at), alert.begin() + long(end)));
        const int readsBefore = fakepm::CallCounts().reads;
        wxMidiResult err = wxMIDI_OK;
        std::unique_ptr<wxMidiMessage> msg(m_in->Read(&err));
        EXPECT_LE(fakepm::CallCounts().reads - readsBefore, 2) << "Read waited for the rest";
        if (end < alert.size())
        {
            EXPECT_EQ(msg, nullptr);
            EXPECT_EQ(err, wxMIDI_ERR_NO_DATA);
            continue;
        }
        ASSERT_NE(msg, nullptr) << err;
        EXPECT_EQ(BytesOf(*static_cast<wxMidiSysExMessage*>(msg.get())), alert);
    }
    EXPECT_EQ(m_in->GetLosses().dropped, 0u);
}

// The system can drop input before PortMidi takes it, and only a counter
// beside PortMidi tells. A growth seen after a batch is marked before and
// after it: whatever is open there is dropped, and what lies wholly inside
// the batch comes through.
struct LossCase
{
    const char* what;
    std::vector<long long> counts;  // what the counter says, call by call
    std::vector<Step> steps;
    unsigned long dropped;
    unsigned long overflows;
};

std::ostream& operator<<(std::ostream& out, const LossCase& c)
{
    return out << c.what;
}

const LossCase kLossCases[] = {
    {"a count that stays puts no mark anywhere",
     {7, 7, 7},
     {After(Words(kPartial, 1), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({4, 5, 6, 7, 0xF7}, 2), SysEx(kWhole, 1))},
     0,
     0},
    {"a count that grew drops the open message, and the rest is no message",
     {7, 7, 9},
     {After(Words(kPartial, 1), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({4, 5, 6, 7, 0xF7}, 2), Fails(wxMIDI_ERR_BUFFER_OVERFLOW)),
      Then(Fails(wxMIDI_ERR_BUFFER_OVERFLOW)), Then(Fails(wxMIDI_ERR_NO_DATA))},
     1,
     1},
    {"a message wholly inside the marked batch comes through",
     {7, 9},
     {After(Words({0xF0, 0x7D, 0xF7}, 1), Fails(wxMIDI_ERR_BUFFER_OVERFLOW)),
      Then(SysEx({0xF0, 0x7D, 0xF7}, 1)), Then(Fails(wxMIDI_ERR_BUFFER_OVERFLOW)),
      Then(Fails(wxMIDI_ERR_NO_DATA))},
     0,
     1},
    // Its rest would come in the next batch, after input that is missing.
    {"a message begun in the marked batch is dropped at its end",
     {7, 9, 9},
     {After(Words(kPartial, 1), Fails(wxMIDI_ERR_BUFFER_OVERFLOW)),
      Then(Fails(wxMIDI_ERR_BUFFER_OVERFLOW)),
      After(Words({4, 0xF7}, 2), Fails(wxMIDI_ERR_NO_DATA))},
     1,
     1},
    {"a count that cannot be had puts no mark",
     {-1, -1, -1},
     {After(Words(kPartial, 1), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({4, 5, 6, 7, 0xF7}, 2), SysEx(kWhole, 1))},
     0,
     0},
    // Another client (PortMidi started again) counts from nothing.
    {"a count that went down is a new start, not a loss",
     {7, 7, 0},
     {After(Words(kPartial, 1), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({4, 5, 6, 7, 0xF7}, 2), SysEx(kWhole, 1))},
     0,
     0},
    {"a count first had after input came is where counting starts",
     {-1, -1, 3, 3},
     {After(Words(kPartial, 1), Fails(wxMIDI_ERR_NO_DATA)),
      After(Words({4, 5, 6, 7, 0xF7}, 2), SysEx(kWhole, 1))},
     0,
     0},
};

class LossMarks : public InputDeviceTest, public ::testing::WithParamInterface<LossCase>
{};

TEST_P(LossMarks, DropWhatSpansAPlaceWhereInputWasLost)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 5.0));
    const std::vector<long long> counts = GetParam().counts;
    size_t calls = 0;
    // The last value holds once the script runs out.
    m_in->SetLossCounter([&] { return counts[std::min(calls++, counts.size() - 1)]; });
    int n = 0;
    for (const Step& step : GetParam().steps)
    {
        SCOPED_TRACE("read #" + std::to_string(++n));
        Push(step.push);
        wxMidiResult err = 12345;
        std::unique_ptr<wxMidiMessage> msg(m_in->Read(&err));
        EXPECT_EQ(err, step.read.err);
        ASSERT_EQ(msg != nullptr, step.read.kind != wxMIDI_KIND_NONE);
        if (msg)
        {
            EXPECT_EQ(BytesOf(*static_cast<wxMidiSysExMessage*>(msg.get())), step.read.bytes);
        }
    }
    EXPECT_EQ(m_in->GetLosses().dropped, GetParam().dropped);
    EXPECT_EQ(m_in->GetLosses().overflows, GetParam().overflows);
}

INSTANTIATE_TEST_SUITE_P(Table, LossMarks, ::testing::ValuesIn(kLossCases));

// Nobody reading must not make memory grow without end: input beyond the
// device's queue is lost, and the reader finds the mark where it was.
TEST_F(InputDeviceTest, InputBeyondTheQueueIsLostAndMarked)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 5.0));
    constexpr int kMost = 1 << 16;
    for (int i = 0; i < kMost + 100; ++i)
        fakepm::PushEvent(m_id, 0x643C90, i);
    int notes = 0;
    wxMidiResult err = wxMIDI_OK;
    while (std::unique_ptr<wxMidiMessage> msg{m_in->Read(&err)})
        ++notes;
    EXPECT_EQ(notes, kMost);
    EXPECT_EQ(err, wxMIDI_ERR_BUFFER_OVERFLOW);
    EXPECT_EQ(m_in->GetLosses().overflows, 1u);
    std::unique_ptr<wxMidiMessage> after(m_in->Read(&err));
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(err, wxMIDI_ERR_NO_DATA) << "what did not fit must be gone, not read later";
}

}  // namespace
