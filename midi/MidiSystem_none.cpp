// Platforms whose MIDI system is part of the operating system: nothing to
// quieten and nothing that can be missing.
#include "midi/MidiSystem.h"

void QuietMidiSystemErrors() {}

std::string MissingMidiSystem()
{
    return std::string();
}
