#pragma once

#include "alert/AlertMessage.h"
#include "alert/MscMessage.h"

#include <wx/string.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Triggers turn the notes, controller moves and program changes that show
// gear already sends into alerts, without any System-Exclusive message:
//
//   Trigger1=note 1 60 -> show 1 red Stand by
//   Trigger2=cc 1 64 -> toggle 2 G
//   Trigger3=cc 1 20 5 -> hide 1
//   Trigger4=program 16 0 -> flash 3 Y Go
//   Trigger5=note 1 64 for 2.5 blink 3 on all -> show 5 #FF8800 Standby
//   Trigger6=msc go 12.5 -> show 6 green Cue 12.5
//   Trigger7=msc go -> flash 7 blue Cue {cue}
//
// The right-hand side takes the words palisar-send takes, and a colour as
// #RRGGBB. Options go between the event and the arrow, in any order, so
// that the text after the colour stays free: "for S" makes a timed show of
// S seconds (0.1..3600), "blink N" blinks N times (0..20), "on N" shows on
// display N (from 1), "on all" on every display. Keys are numbered because
// the settings file keeps only the last value of a key; the numbers also
// fix the order in which several matching triggers act.
//
// An msc trigger waits for a MIDI Show Control command (go, stop, resume,
// timed_go, load, set, fire, all_off, restore, reset, go_off, in any case)
// to this program's device ID or to all: with a cue number, for that cue
// exactly; without, for any cue (for fire, a macro number 0..127, or any
// macro). Its text may hold {cue}, which becomes the cue number the
// message carried (empty when it had none).

constexpr int TriggerKeyLimit = 128;

// The MIDI message a trigger waits for.
struct TriggerEvent
{
    enum class Kind
    {
        Note,
        Control,
        Program,
        ShowControl
    };
    Kind kind = Kind::Note;
    unsigned channel = 0;  // 0..15 (the file counts 1..16)
    unsigned number = 0;   // key, controller or program, 0..127
    // Control only: the exact value wanted, or AnyHighValue for "switched
    // on" (a value of 64 or more, the way pedals and buttons send it).
    int value = AnyHighValue;
    // ShowControl only: the command, and the cue number (or FIRE's macro
    // number) wanted; none for any.
    MscCommand command = MscCommand::Go;
    std::optional<std::string> cue;

    static constexpr int AnyHighValue = -1;
};

struct Trigger
{
    int number = 0;  // N of TriggerN, 1..128
    TriggerEvent event;
    Alert alert;  // what an equivalent alert message would carry, and the options
};

// Reads the value of key TriggerN. Nothing on a bad line, with the reason
// in *error.
std::optional<Trigger> ParseTrigger(int number, const wxString& value, std::string* error);

// True when a short message code (as the port helper hands it over:
// status, data 1, data 2 in bits 16..23, 8..15, 0..7) is what `event`
// waits for. A note-on with velocity 0 is a note-off and never matches.
bool TriggerMatches(const TriggerEvent& event, int32_t code);
// True when a show control message is what `event` waits for; the device
// ID is the caller's to check.
bool TriggerMatches(const TriggerEvent& event, const MscMessage& message);

// The alert a trigger gives for a show control message: its own, with
// {cue} in the text replaced by the message's cue number, the text cut to
// what fits into an alert.
Alert ShowControlAlert(const Trigger& trigger, const MscMessage& message);

// The triggers of one settings file, in the order of their numbers.
class TriggerTable
{
public:
    // Builds the table from (key, value) pairs in file order as the
    // settings reader kept them; of a repeated key only the last counts.
    // Each line that cannot be used is left out and gives one line of the
    // returned list, naming the key and the problem.
    std::vector<std::string> Load(const std::vector<std::pair<wxString, wxString>>& lines);

    // The triggers that `code` sets off, lowest number first.
    std::vector<const Trigger*> Match(int32_t code) const;
    // The triggers that a show control message sets off, lowest number first.
    std::vector<const Trigger*> Match(const MscMessage& message) const;

    bool empty() const { return m_triggers.empty(); }
    size_t size() const { return m_triggers.size(); }

private:
    std::vector<Trigger> m_triggers;
};
