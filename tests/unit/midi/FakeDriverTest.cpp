// The PortMidi double as the end-to-end tests drive it: raw MIDI bytes
// turned into events as a driver would, and the environment-driven mode
// (device list, input FIFO, output file) that the real program runs on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "MidiFixture.h"
#include "Process.h"
#include "WaitFor.h"

using namespace miditest;

namespace
{

// Takes one event per call and stops at the first return other than 1, so an empty queue (0) and a
// negative error code both end the loop. Words read before that are kept; timestamps are not.
std::vector<PmMessage> ReadAllWords(PortMidiStream* stream)
{
    std::vector<PmMessage> words;
    PmEvent event;
    while (Pm_Read(stream, &event, 1) == 1)
        words.push_back(event.message);
    return words;
}

// One table row: bytes pushed in a single call, and the event words they must become. The first
// byte sits lowest in a word, so 90 3C 64 is expected as 0x643C90.
struct DriverCase
{
    const char* what;
    Bytes bytes;
    std::vector<PmMessage> words;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its description.
std::ostream& operator<<(std::ostream& out, const DriverCase& c)
{
    return out << c.what;
}

// In the SysEx row, F0 7D 50 4C fills one word, 0x4C507DF0; 01 F7 ends the next after two bytes,
// giving 0xF701 with the upper bytes zero. An empty word list means nothing may be readable yet.
const DriverCase kDriverCases[] = {
    {"a note-on is one event", {0x90, 0x3C, 0x64}, {0x643C90}},
    {"running status reuses the last channel status",
     {0x90, 0x3C, 0x64, 0x3E, 0x00},
     {0x643C90, 0x003E90}},
    {"a program change takes one data byte", {0xC5, 0x07, 0xC5, 0x08}, {0x0007C5, 0x0008C5}},
    {"system-common messages have their own lengths",
     {0xF2, 0x01, 0x02, 0xF3, 0x05, 0xF6},
     {0x0201F2, 0x05F3, 0xF6}},
    {"a real-time byte inside a channel message comes out first",
     {0x90, 0x3C, 0xF8, 0x64},
     {0xF8, 0x643C90}},
    {"SysEx goes in 4-byte words, lowest byte first; a word ends early at F7",
     {0xF0, 0x7D, 0x50, 0x4C, 0x01, 0xF7},
     {0x4C507DF0, 0xF701}},
    {"a clock inside SysEx comes out ahead of the word it interrupts",
     {0xF0, 0x01, 0x02, 0xF8, 0x03, 0xF7},
     {0xF8, 0x030201F0, 0xF7}},
    {"another status byte cuts SysEx short after its partial word",
     {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x64},
     {0x0201F0, 0x643C90}},
    {"a partial word waits for more bytes", {0xF0, 0x01}, {}},
    {"data bytes with no status are dropped", {0x3C, 0x64, 0xF0, 0xF7, 0x01}, {0xF7F0}},
};

class DriverBytes : public FakeMidiTest, public ::testing::WithParamInterface<DriverCase>
{};

TEST_P(DriverBytes, BecomeTheEventsADriverMakes)
{
    const int id = fakepm::AddDevice("Keys In", true, false);
    PortMidiStream* stream = nullptr;
    // Fatal on failure, because the calls below need an open stream. No row expects more than
    // three events, well within the buffer of 64.
    ASSERT_EQ(Pm_OpenInput(&stream, id, nullptr, 64, nullptr, nullptr), pmNoError);
    fakepm::PushBytes(id, GetParam().bytes);
    EXPECT_EQ(ReadAllWords(stream), GetParam().words);
    Pm_Close(stream);
}

INSTANTIATE_TEST_SUITE_P(Table, DriverBytes, ::testing::ValuesIn(kDriverCases));

// As on ALSA, a poll takes input off the sequencer into the stream's own
// queue, filtered on the way; only a read takes it out of that queue.
TEST_F(FakeMidiTest, PollMovesArrivedInputIntoTheStreamsQueue)
{
    const int id = fakepm::AddDevice("Keys In", true, false);
    PortMidiStream* stream = nullptr;
    ASSERT_EQ(Pm_OpenInput(&stream, id, nullptr, 64, nullptr, nullptr), pmNoError);
    ASSERT_EQ(Pm_SetFilter(stream, PM_FILT_CLOCK), pmNoError);
    // Seven bytes make three messages: a note-on, a clock (F8) and a note-off. With the clock
    // filtered, two should reach the stream's queue.
    fakepm::PushBytes(id, {0x90, 0x3C, 0x64, 0xF8, 0x80, 0x3C, 0x00});
    EXPECT_EQ(fakepm::StateOf(id).received, 0u);

    EXPECT_EQ(Pm_Poll(stream), pmGotData);
    EXPECT_EQ(fakepm::StateOf(id).received, 2u) << "the clock is filtered on arrival";
    EXPECT_EQ(fakepm::StateOf(id).queued, 2u);

    // This program change arrives after the poll, so the reads below must fetch it themselves and
    // return it behind the two messages already queued.
    fakepm::PushBytes(id, {0xC0, 0x05});
    EXPECT_EQ(ReadAllWords(stream), (std::vector<PmMessage>{0x643C90, 0x003C80, 0x05C0}));
    EXPECT_EQ(fakepm::StateOf(id).queued, 0u);
    EXPECT_EQ(Pm_Poll(stream), pmNoData);
    EXPECT_EQ(fakepm::CallCounts().overlaps, 0);
    Pm_Close(stream);
}

// Sets the double's environment for one test and clears it afterwards.
class EnvironmentMode : public FakeMidiTest
{
protected:
    // The variables are set before the base SetUp, so its fakepm::Reset() runs with them in place.
    // If mkfifo fails, GoogleTest skips the test body but still calls TearDown.
    void SetUp() override
    {
        m_fifo = m_dir.file("midi-in");
        m_output = m_dir.file("midi-out");
        ASSERT_EQ(mkfifo(m_fifo.c_str(), 0600), 0);
        // The empty entry and "bogus" yield no device and use up no id: Keys In is 0, Synth Out 1
        // and Alerts In 2. The tests below open devices by these numbers.
        setenv("PALISAR_FAKE_MIDI_DEVICES", "in:Keys In;out:Synth Out;;bogus;in:Alerts In", 1);
        setenv("PALISAR_FAKE_MIDI_INPUT", m_fifo.c_str(), 1);
        setenv("PALISAR_FAKE_MIDI_OUTPUT", m_output.c_str(), 1);
        FakeMidiTest::SetUp();
    }

    void TearDown() override
    {
        // Cleared before the base TearDown, so its reset no longer sees this test's settings.
        unsetenv("PALISAR_FAKE_MIDI_DEVICES");
        unsetenv("PALISAR_FAKE_MIDI_INPUT");
        unsetenv("PALISAR_FAKE_MIDI_OUTPUT");
        FakeMidiTest::TearDown();
    }

    testsupport::TempDir m_dir;
    std::string m_fifo;
    std::string m_output;
};

TEST_F(EnvironmentMode, ListsTheNamedDevicesInOrder)
{
    ASSERT_EQ(Pm_CountDevices(), 3);
    const struct
    {
        const char* name;
        bool input;
    } expected[] = {{"Keys In", true}, {"Synth Out", false}, {"Alerts In", true}};
    for (int id = 0; id < 3; ++id)
    {
        wxMidiDevice device(id);
        EXPECT_EQ(device.DeviceName(), expected[id].name);
        EXPECT_EQ(device.IsInput(), expected[id].input);
        EXPECT_EQ(device.IsOutput(), !expected[id].input);
    }
}

TEST_F(EnvironmentMode, BytesWrittenToTheFifoAreReadAsMessages)
{
    // Id 2 is Alerts In, the second input listed; the FIFO's bytes must reach it although Keys In
    // comes first.
    wxMidiInDevice in(2, 0.0);
    ASSERT_EQ(in.Open(nullptr, 4096), wxMIDI_OK);
    // The double holds the FIFO open for reading, so this neither blocks
    // nor fails.
    const int fd = open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const Bytes bytes = {0xF0, 0x7D, 0x50, 0x4C, 0x01, 0x53, 0x52,
                         0x48, 0x69, 0xF7, 0x90, 0x3C, 0x64};
    // Thirteen bytes are below PIPE_BUF, so this non-blocking write takes all of them or fails,
    // never a part.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);

    ASSERT_TRUE(testsupport::WaitFor("input pending", [&] { return in.Poll() == 1; }));
    wxMidiResult err = 0;
    std::unique_ptr<wxMidiMessage> msg(in.Read(&err));
    ASSERT_NE(msg, nullptr);
    // Must be fatal: the static_cast below is valid only for a SysEx message.
    ASSERT_EQ(msg->GetKind(), wxMIDI_KIND_SYSEX);
    // The first ten bytes run from F0 to F7; the last three are the note-on, which the next Read
    // must return separately.
    EXPECT_EQ(BytesOf(*static_cast<wxMidiSysExMessage*>(msg.get())),
              Bytes(bytes.begin(), bytes.begin() + 10));
    msg.reset(in.Read(&err));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->GetStatus(), 0x90);
    EXPECT_EQ(in.Close(), wxMIDI_OK);
}

TEST_F(EnvironmentMode, OutputIsAppendedAsRawBytes)
{
    wxMidiOutDevice out(1);
    ASSERT_EQ(out.Open(0, nullptr), wxMIDI_OK);
    EXPECT_EQ(out.NoteOn(0, 0x3C, 0x64), wxMIDI_OK);
    // Channels count from 0 here, so channel 1 gives status C1, followed by a single data byte.
    EXPECT_EQ(out.ProgramChange(1, 5), wxMIDI_OK);
    const Bytes sysex = {0xF0, 0x7D, 0xF7};
    wxMidiSysExMessage msg(sysex.data(), int(sysex.size()), 0);
    EXPECT_EQ(out.Write(&msg), wxMIDI_OK);
    EXPECT_EQ(out.Close(), wxMIDI_OK);
    // Three note-on bytes, two for the program change and three of SysEx make the eight expected,
    // with no padding to whole words.
    EXPECT_EQ(testsupport::ReadFile(m_output), std::string("\x90\x3C\x64\xC1\x05\xF0\x7D\xF7", 8));
}

}  // namespace
