#pragma once

#include "alert/AlertWords.h"
#include "midi/wxMidi.h"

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
