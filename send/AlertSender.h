#pragma once

#include "AlertLook.h"
#include "wxMidi.h"

#include <wx/string.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The work of palisar-send, apart from its main: reading its arguments,
// building the alert message, choosing an output port by name, reading
// --raw hex, the --list line, and the one step that touches MIDI, sending.
// The unit tests call all of it directly. Every reader returns nothing on
// bad input and puts a one-line reason into *error.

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

// The output port that --port NAME picks from the output ports' names, in
// device-number order: the exact name (case included) if there is one,
// otherwise the one name that holds NAME in any case.
struct PortChoice
{
    enum Outcome
    {
        Exact,
        Substring,
        NoMatch,
        Ambiguous
    };
    Outcome outcome = NoMatch;
    wxString name;  // Exact, Substring: the chosen name
    // NoMatch: the names close to NAME, or every output port when none is
    // close; Ambiguous: the names that hold NAME. Each name once.
    std::vector<wxString> names;
    std::string error;  // NoMatch, Ambiguous: the one-line reason
};
PortChoice ChooseOutputPort(const std::vector<wxString>& outputNames, const wxString& wanted);

// --raw: each argument is whole bytes in hex, two digits a byte, so
// "F0 7D F7" and "F07DF7" are the same. The bytes are split into messages:
// F0 up to its F7 is one System-Exclusive message; a channel or system
// status byte with exactly its data bytes is one short message (no running
// status). Anything else is refused whole, so nothing is sent.
struct RawMessage
{
    bool sysEx = false;
    MidiBytes bytes;
};
std::optional<std::vector<RawMessage>> ParseRawHex(const std::vector<std::string>& args,
                                                   std::string* error);

// One --list line: number, direction, interface and name, tab-separated,
// the name last and exactly as the device gives it (UTF-8), so that
// `cut -f4-` hands it over unchanged.
std::string PortListLine(int number, bool input, bool output, const wxString& interfaceName,
                         const wxString& name);

// How long to keep the port open after writing `bytes`. The output is
// opened without latency, so the bytes leave for the driver at once, but a
// hardware interface sends them at MIDI's 31 250 baud (10 bits, 320 us, a
// byte) and some drivers drop what is still queued when the port closes.
// The wire time plus a small margin: about 15 ms for a short alert, under
// 200 ms for the longest.
std::chrono::microseconds OutputDrainTime(std::size_t bytes);

// Opens output device `number` without latency, writes the messages in
// order (a System-Exclusive one whole, the others as short messages), keeps
// the port open for OutputDrainTime of what was written, and closes it. On
// a failure nothing more is written and *error names the step with the MIDI
// layer's text.
wxMidiResult SendToPort(int number, const std::vector<RawMessage>& messages, std::string* error);
