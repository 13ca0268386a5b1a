// What the ALSA sequencer says about input it could not deliver. Its
// information file (/proc/asound/seq/clients) lists, for every client that
// reads, the pool its input queue takes cells from, with the number of
// times a cell could not be had: each is an event, or part of one, that was
// dropped. PortMidi reads its client's queue without ever learning of it.
#pragma once

#include <istream>
#include <vector>

// The sum of the input pool's "Alloc failures" of the given clients, from
// the sequencer's client information; -1 when none of them lists an input
// pool (gone, not reading, or not a sequencer's file at all).
long long InputPoolFailures(std::istream& info, const std::vector<int>& clients);
