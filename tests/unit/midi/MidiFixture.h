// Helpers shared by the MIDI layer's tests on the PortMidi test double.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "FakePortMidi.h"
#include "midi/wxMidi.h"

namespace miditest
{

using Bytes = std::vector<uint8_t>;

// Packs bytes into PortMidi event words, four per word, lowest byte first,
// as PortMidi delivers System-Exclusive input.
inline std::vector<PmEvent> Words(const Bytes& bytes, PmTimestamp timestamp)
{
    std::vector<PmEvent> events;
    for (size_t i = 0; i < bytes.size(); i += 4)
    {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
            word |= uint32_t(bytes[i + k]) << (8 * k);
        events.push_back({PmMessage(word), timestamp});
    }
    return events;
}

inline PmEvent Event(uint32_t word, PmTimestamp timestamp)
{
    return {PmMessage(word), timestamp};
}

// Bytes of `n` data bytes between F0 and F7, each different from its
// neighbours so that a lost or moved byte shows.
inline Bytes SysExOfLength(size_t n)
{
    Bytes bytes(n);
    bytes[0] = 0xF0;
    for (size_t i = 1; i + 1 < n; ++i)
        bytes[i] = uint8_t((i * 7) % 0x80);
    bytes[n - 1] = 0xF7;
    return bytes;
}

inline Bytes BytesOf(const wxMidiSysExMessage& msg)
{
    if (!msg.GetBytes())
        return {};
    return Bytes(msg.GetBytes(), msg.GetBytes() + msg.GetLength());
}

// The double reset to an empty device list; reset again afterwards so that
// no test sees another's devices or failures.
class FakeMidiTest : public ::testing::Test
{
protected:
    void SetUp() override { fakepm::Reset(); }
    void TearDown() override { fakepm::Reset(); }
};

// One input device, open, with the test's timeout.
class InputDeviceTest : public FakeMidiTest
{
protected:
    void OpenInput(std::unique_ptr<wxMidiInDevice> device)
    {
        m_in = std::move(device);
        ASSERT_EQ(m_in->Open(nullptr, 4096), wxMIDI_OK);
    }

    void SetUp() override
    {
        FakeMidiTest::SetUp();
        m_id = fakepm::AddDevice("Alerts In", true, false);
    }

    void TearDown() override
    {
        if (m_in)
            m_in->Close();
        m_in.reset();
        FakeMidiTest::TearDown();
    }

    void Push(const std::vector<PmEvent>& events)
    {
        for (const PmEvent& e : events)
            fakepm::PushEvent(m_id, uint32_t(e.message), e.timestamp);
    }

    int m_id = -1;
    std::unique_ptr<wxMidiInDevice> m_in;
};

}  // namespace miditest
