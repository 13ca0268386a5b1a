#pragma once

#include "alert/AlertLook.h"

#include <wx/string.h>

#include <cstdint>
#include <optional>

// The alert System-Exclusive message:
//
//   F0 7D 50 4C  identity  command  colour  text...  F7
//
// 7D is the manufacturer id that MIDI reserves for non-commercial use and
// 50 4C spell "PL". Nothing here needs a display: the frame's OnMidi calls
// these helpers in the order it writes its debug lines, and the unit tests
// call them directly.

// Offsets 0..6 must exist; a 7-byte message carries an empty text.
constexpr unsigned AlertHeaderLength = 7;

// The nine colour letters that are accepted. A letter's place in this list
// is not its colour index: that comes from the frame's colour map.
extern const wxString AlertColourLetters;  // "BGYORPEWK"

// The colour letter used in place of anything not in AlertColourLetters.
extern const wxString AlertFallbackColour;  // "E"

struct Alert
{
    unsigned identity = 0;  // offset 4, any byte value 0..255
    wxString command;       // offset 5, one character, upper-cased
    wxString colour;        // offset 6, upper-cased, always one of AlertColourLetters
    wxString text;          // offset 7 on, one character per byte (Latin-1)
    // Never set by an alert message, which has no place for them; triggers
    // and OSC may set them.
    AlertOptions options;
};

// True when the first four of `length` bytes are F0 7D 50 4C.
bool HasAlertSignature(const unsigned char* bytes, unsigned length);

// Reads an alert from a whole System-Exclusive message of `length` bytes
// (from F0 up to and including F7). Nothing when the bytes are not an
// alert: fewer than 7 bytes, or another signature (which includes a status
// other than F0). The command letter is not checked here: an unknown
// command is still an alert, it just does nothing when applied.
std::optional<Alert> ParseAlert(const unsigned char* bytes, unsigned length);

// Parts of a message code as the MIDI port helper hands it over: the
// status byte in bits 16..23 and, for a System-Exclusive message, its
// length in bits 0..15 (a short message's two data bytes are there
// instead).
inline unsigned MessageCodeStatus(int32_t code)
{
    return (static_cast<uint32_t>(code) >> 16) & 0xFF;
}
inline unsigned MessageCodeLength(int32_t code)
{
    return static_cast<uint32_t>(code) & 0xFFFF;
}
