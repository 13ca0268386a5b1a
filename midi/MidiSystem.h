#pragma once

#include <string>

// The platform's MIDI system under PortMidi, seen from the user's side.
//
// Without it, the platform's sound library prints raw lines of its own on
// standard error when PortMidi starts ("ALSA lib seq_hw.c:...: open
// /dev/snd/seq failed"), which name a source file and say nothing a user
// can act on. Those lines go to the debug log instead, and the program
// says in one line of its own what is missing.

// Sends the sound library's error lines to the debug log. Call once, before
// the MIDI layer starts.
void QuietMidiSystemErrors();

// Empty when the MIDI system can be used; otherwise one line saying what is
// missing and how to get it, without a prefix.
std::string MissingMidiSystem();
