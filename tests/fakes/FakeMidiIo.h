// What the PortMidi test double reads and writes outside itself: the
// FIFOs a test feeds it through, the file it appends output to, and the
// pipe that wakes the fake sequencer's reader. Linux uses the descriptors
// as they are (FakeMidiIo_posix.cpp). Windows, under Wine, reads a FIFO
// the test made on the Linux side like a pipe: each read waits, so a
// thread of the double's own reads it into memory and the double takes
// what has come (FakeMidiIo_win.cpp); the wake pipe, which only the fake
// libasound polls, is a counter there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fakeio
{

// Opened for reading and writing, so that a writer neither blocks nor
// sees the end when the double has it open; -1 when it cannot be opened.
int OpenFifo(const std::string& path);
// Appends everything the FIFO holds now; never waits.
void ReadFifo(int fifo, std::vector<uint8_t>& into);
void CloseFifo(int fifo);

// A pipe whose read end is readable while a byte waits in it; neither end
// ever waits. False when none could be made.
bool OpenWakePipe(int ends[2]);
void Ring(int writeEnd);
// Takes one byte; false when none waited.
bool TakeRing(int readEnd);
void TakeAllRings(int readEnd);

void AppendToFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace fakeio
