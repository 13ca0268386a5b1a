#pragma once

#include "alert/AlertMessage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What OSC messages mean, apart from the OSC packet format (which the OSC
// library reads). Four methods, each with the meaning of the alert command
// of the same name:
//
//   /palisar/show    ID COLOUR [TEXT] [KEY VALUE]...
//   /palisar/flash   ID COLOUR [TEXT] [KEY VALUE]...
//   /palisar/toggle  ID COLOUR [TEXT] [KEY VALUE]...
//   /palisar/hide    ID
//
// ID is an integer 0..127; a float or double is taken when it is whole,
// because many controllers (the faders and buttons of tablet apps) can only
// send floats. COLOUR is a colour letter or word as palisar-send takes it,
// or #RRGGBB. TEXT is UTF-8, at most 492 bytes, the most an alert message
// can carry; a byte sequence that is not UTF-8 shows as U+FFFD, the rest of
// the text as sent. After it come named options, each a string key and a
// value, in any order, each at most once:
//
//   "blink"    integer 0..20           blinks at the start of the show
//   "seconds"  float or integer        a timed show of 0.1..3600 seconds
//   "display"  integer 1..99 or "all"  where the alert goes
//
// TEXT can be left out before them: what follows the colour is a text when
// an odd number of arguments follows it.

// One argument as the OSC library hands it over.
struct OscArgument
{
    char type = 0;        // OSC type tag: 'i' 'h' 'f' 'd' 's' 'S' are used
    int64_t integer = 0;  // 'i', 'h'
    double real = 0;      // 'f', 'd'
    std::string text;     // 's', 'S'
};

// The kinds of message that are not taken, for reports that count them.
enum class OscRefusal
{
    UnknownPath,
    ArgumentCount,
    WrongType,
    BadIdentity,
    UnknownColour,
    TextTooLong,
    UnknownOption,
    BadOption,
};
// A short fixed phrase for the kind: "unknown colour", "text over the limit".
const char* OscRefusalText(OscRefusal refusal);

// The alert an OSC message asks for, or nothing with the reason in *why
// and, when `refusal` is given, its kind there.
std::optional<Alert> MapOscMessage(const std::string& path, const std::vector<OscArgument>& args,
                                   std::string* why, OscRefusal* refusal = nullptr);

// The path that carries a command letter S, H, T or F.
std::string OscPathFor(char command);
