// The program starts the MIDI context once, before any device exists; the
// MIDI layer's tests do the same, ahead of every test.
#include <gtest/gtest.h>

#include "midi/wxMidi.h"

namespace
{

class MidiContextEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { wxMidiContext::GetInstance(); }
};

const auto* const g_midiContext = ::testing::AddGlobalTestEnvironment(new MidiContextEnvironment);

}  // namespace
