#pragma once

#include <optional>
#include <string>

// MIDI Show Control, the System-Exclusive message lighting desks and show
// controllers send on every cue without any setup:
//
//   F0 7F  device  02  format  command  data...  F7
//
// 7F is the real-time universal id (a non-real-time F0 7E is something
// else), 02 the sub-ID of show control. `device` is the receiver's device
// ID 00..6F, a group 70..7E, or 7F, the all-call; `format` says what kind
// of gear the sender means (lighting, sound, ...), and any is taken.
//
// The commands and their data:
//   01 GO, 02 STOP, 03 RESUME, 05 LOAD, 0B GO_OFF   [cue [00 list [00 path]]]
//   04 TIMED_GO   five time bytes, then the same as GO
//   06 SET        control number and value (two bytes each), an optional time
//   07 FIRE       one macro number byte
//   08 ALL_OFF, 09 RESTORE, 0A RESET   nothing
// A cue number is ASCII digits and dots ("12", "12.5"); the cue list and
// cue path after it do not take part in what a trigger matches.

enum class MscCommand
{
    Go = 0x01,
    Stop = 0x02,
    Resume = 0x03,
    TimedGo = 0x04,
    Load = 0x05,
    Set = 0x06,
    Fire = 0x07,
    AllOff = 0x08,
    Restore = 0x09,
    Reset = 0x0A,
    GoOff = 0x0B,
};

// The all-call device ID, which every receiver obeys.
constexpr unsigned MscAllCall = 0x7F;
// The highest device ID a receiver can have (70..7E are groups).
constexpr unsigned MscDeviceLimit = 0x6F;

struct MscMessage
{
    unsigned device = 0;  // 00..7F
    MscCommand command = MscCommand::Go;
    // The cue number as sent, for the commands that carry one; the macro
    // number in decimal for FIRE ("5"); empty when the message has none.
    std::string cue;
};

// Reads a whole System-Exclusive message of `length` bytes (F0 up to and
// including F7). Nothing for anything else: another universal id or
// sub-ID, a command not in the list, data too short for its command, a cue
// number holding anything but digits and dots, a byte of 80 or more
// inside, no F7 at the end.
std::optional<MscMessage> ParseMscMessage(const unsigned char* bytes, unsigned length);

// Whether a message to `device` is for a receiver whose device ID is
// `ours`: its own ID, or the all-call.
inline bool MscAddressedTo(const MscMessage& message, unsigned ours)
{
    return message.device == ours || message.device == MscAllCall;
}

// The command's name in trigger lines ("go", "timed_go", "all_off"), and
// back; nothing for a word that names no command, in any case.
const char* MscCommandName(MscCommand command);
std::optional<MscCommand> ParseMscCommand(const std::string& word);
