#pragma once

#include "alert/AlertLook.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The words an alert is written in by people and show gear: palisar-send's
// arguments, the trigger lines of the settings file and OSC all read the
// same commands, identities, colours and texts through these, and every
// reader returns nothing on bad input with a one-line reason in *error.

using MidiBytes = std::vector<unsigned char>;

// The program keeps a 500-byte System-Exclusive buffer: 7 header bytes and
// the closing F7 leave 492 for the text.
constexpr std::size_t AlertTextLimit = 492;
// Identity bytes are data bytes in a conforming message.
constexpr unsigned AlertIdentityLimit = 127;

// "show", "hide", "toggle", "flash" (any case) to the command letters S, H,
// T and F.
std::optional<char> ParseAlertCommand(const std::string& word, std::string* error);

// One of the nine colour letters, or its word, in any case: P magenta,
// R red, G green, B blue, Y yellow, O orange, E grey or gray, W white,
// K black. Gives the upper-case letter.
std::optional<char> ParseAlertColour(const std::string& word, std::string* error);

// What a COLOUR word names: a colour letter or word as above, or a fill of
// its own as #RRGGBB, which only OSC and triggers can carry (its letter is
// then E, the one an alert message falls back to).
struct ColourChoice
{
    char letter = 'E';
    std::optional<RgbColour> fill;
};
std::optional<ColourChoice> ParseColourChoice(const std::string& word, std::string* error);

// A decimal number from 0 to 127, digits only.
std::optional<unsigned char> ParseAlertIdentity(const std::string& text, std::string* error);

// The text must fit (at most 492 bytes) and be 7-bit: a byte with the top
// bit set would be a status byte and end the message early. The reason
// names the length, or the 1-based position of the first bad byte.
bool CheckAlertText(const std::string& text, std::string* error);

// The road an alert takes to the program, which decides what its text may
// hold: on MIDI every byte of it must be a data byte, while OSC carries
// strings (UTF-8, as the program reads them).
enum class AlertRoad
{
    Midi,
    Osc
};

// The alert words of palisar-send, checked.
struct AlertWords
{
    char command = 'S';
    unsigned char identity = 0;
    char colour = 'R';
    std::string text;
    // OSC only: --blink, --seconds, --display, and a COLOUR as #RRGGBB
    // (in options.fill, with `colour` E).
    AlertOptions options;
};

// The colour letter a hide gets when none is given: a hide never shows a
// colour, but the MIDI message has a place for one. R gives the same bytes
// as "hide ID red".
constexpr char HideColour = 'R';

// [--blink N] [--seconds S] [--display N|all] COMMAND ID COLOUR [TEXT], as
// palisar-send takes them after --port NAME or --osc HOST:PORT. A hide may
// leave out the colour (and then has no text either). The text is checked
// for the road: at most 492 bytes, and on MIDI 7-bit. The options, and a
// COLOUR as #RRGGBB, are OSC's: an alert message has no place for them, and
// on MIDI they are refused.
std::optional<AlertWords> ReadAlertWords(const std::vector<std::string>& args, AlertRoad road,
                                         std::string* error);

// F0 7D 50 4C identity command colour text... F7, from checked parts.
MidiBytes BuildAlertMessage(unsigned char identity, char command, char colour,
                            const std::string& text);
