/*
 * Reads lines of the form "event -> alert" into a table and finds the triggers that an incoming
 * MIDI message sets off. ParseTrigger cuts the value at the arrow, hands the left side to
 * ParseEvent, which also fills the alert's options, and reads the right side word by word with the
 * parsers from AlertWords. On failure the reason goes into *error, which must point to a string,
 * and nothing is returned; Load turns the reasons into lines for its caller. After Load, Match
 * only compares: short messages by their packed code, show control messages by command and cue.
 */
#include "alert/Triggers.h"

#include "voice/Voice.h"

#include "alert/AlertWords.h"

#include <algorithm>
#include <set>

namespace
{

constexpr unsigned NoteOn = 0x90;
constexpr unsigned ControlChange = 0xB0;
constexpr unsigned ProgramChange = 0xC0;

bool IsBlank(wxUniChar c)
{
    return c == ' ' || c == '\t';
}

// Splits off the first blank-separated word of `rest`; leaves the words
// after it (without the blanks in front of them) in `rest`.
wxString NextWord(wxString& rest)
{
    // When only blanks are left, start and end both reach the length: the word comes back empty
    // and so does rest, which is how callers notice the end.
    size_t start = 0;
    while (start < rest.length() && IsBlank(rest[start]))
        ++start;
    size_t end = start;
    while (end < rest.length() && !IsBlank(rest[end]))
        ++end;
    const wxString word = rest.substr(start, end - start);
    while (end < rest.length() && IsBlank(rest[end]))
        ++end;
    rest = rest.substr(end);
    return word;
}

// Digits only, within [low, high]; read digit by digit so that no length
// of digits can overflow.
std::optional<unsigned> ReadNumber(const wxString& word, unsigned low, unsigned high)
{
    if (word.empty())
        return std::nullopt;
    unsigned value = 0;
    for (wxUniChar c : word)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        // value is at most high before each step, so with the limits used here (up to 128) it
        // stays below 1290. "99999" against 127 goes 9, 99, 999 and is refused after three digits.
        value = value * 10 + static_cast<unsigned>(c.GetValue() - '0');
        if (value > high)
            return std::nullopt;
    }
    if (value < low)
        return std::nullopt;
    return value;
}

// Adds to ReadNumber a reason that names the field, the word and the range. On failure, field
// keeps the value it had.
bool ReadField(const wxString& word, const char* what, unsigned low, unsigned high, unsigned& field,
               std::string* error)
{
    const auto value = ReadNumber(word, low, high);
    if (!value)
    {
        *error = std::string(what) + " \"" + Utf8(word) + "\" is not a number from " +
                 std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    field = *value;
    return true;
}

// Digits, perhaps after a sign: where a number was meant.
bool IsNumber(const wxString& word)
{
    // Asks only what the word looks like, whatever its size: "-5" and "999" both count, so they
    // get the reason for a bad number and not the one for an unknown option. A lone sign is no
    // number.
    size_t i = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
    if (i == word.length())
        return false;
    for (; i < word.length(); ++i)
        if (word[i] < '0' || word[i] > '9')
            return false;
    return true;
}

// The options after the event's own words: "for S", "blink N", "on N|all",
// each at most once, in any order.
bool ParseOptions(const std::vector<wxString>& words, AlertOptions& options, std::string* error)
{
    // Words go in pairs, a name and its value, so i stands on a name. No words at all is fine and
    // leaves the options as they were.
    for (size_t i = 0; i < words.size(); i += 2)
    {
        const wxString name = words[i].Lower();
        const std::optional<AlertOption> option =
            name == "for"     ? std::optional(AlertOption::Seconds)
            : name == "blink" ? std::optional(AlertOption::Blink)
            : name == "on"    ? std::optional(AlertOption::Display)
                              : std::nullopt;
        if (!option)
        {
            *error = "unknown option \"" + Utf8(words[i]) +
                     "\" before \"->\" (use for SECONDS, blink N or on DISPLAY)";
            return false;
        }
        if (i + 1 == words.size())
        {
            *error = "\"" + Utf8(name) + "\" needs " +
                     (*option == AlertOption::Seconds ? "a number of seconds"
                      : *option == AlertOption::Blink ? "a number of blinks"
                                                      : "a display number or all");
            return false;
        }
        if (HasAlertOption(options, *option))
        {
            *error = "\"" + Utf8(name) + "\" is given twice";
            return false;
        }
        // A failure here can leave earlier options filled in; ParseTrigger then drops the whole
        // trigger, so they go nowhere.
        if (!ReadAlertOption(*option, Utf8(words[i + 1]), options, error))
            return false;
    }
    return true;
}

// A cue number as a show control message carries it: digits and dots.
bool IsCueNumber(const wxString& word)
{
    if (word.empty())
        return false;
    for (wxUniChar c : word)
        if ((c < '0' || c > '9') && c != '.')
            return false;
    return true;
}

// "msc COMMAND [CUE] [OPTIONS]", the words after "msc" in `words`.
std::optional<TriggerEvent> ParseShowControlEvent(const std::vector<wxString>& words,
                                                  AlertOptions& options, std::string* error)
{
    const char* usage =
        "\"msc\" takes a command (go, stop, resume, timed_go, load, set, fire, all_off, restore, "
        "reset or go_off) and an optional cue number";
    if (words.size() < 2)
    {
        *error = usage;
        return std::nullopt;
    }
    TriggerEvent event;
    event.kind = TriggerEvent::Kind::ShowControl;
    const auto command = ParseMscCommand(Utf8(words[1]));
    if (!command)
    {
        *error = "unknown show control command \"" + Utf8(words[1]) + "\": " + usage;
        return std::nullopt;
    }
    event.command = *command;
    size_t optionsStart = 2;
    // What comes next is the cue when it starts as a number does: an
    // option's name never does.
    if (words.size() > 2 && (IsCueNumber(words[2]) || IsNumber(words[2])))
    {
        // IsNumber lets a signed word such as "-5" in here, so that it is refused as a bad cue and
        // not as an unknown option.
        const wxString& cue = words[2];
        optionsStart = 3;
        switch (*command)
        {
            // ParseMscMessage leaves the cue of these commands empty, so a trigger waiting for a
            // number could never match.
            case MscCommand::Set:
            case MscCommand::AllOff:
            case MscCommand::Restore:
            case MscCommand::Reset:
                *error = std::string("\"") + MscCommandName(*command) + "\" carries no cue number";
                return std::nullopt;
            case MscCommand::Fire:
                if (!ReadNumber(cue, 0, 127))
                {
                    *error = "macro \"" + Utf8(cue) + "\" is not a number from 0 to 127";
                    return std::nullopt;
                }
                // As the message gives it: "5", not "05".
                event.cue = std::to_string(*ReadNumber(cue, 0, 127));
                break;
            default:
                if (!IsCueNumber(cue))
                {
                    *error = "cue \"" + Utf8(cue) + "\" is not a cue number (digits and dots)";
                    return std::nullopt;
                }
                // Kept as text because matching compares strings: a trigger for "12" does not
                // answer a message that carries "12.0".
                event.cue = Utf8(cue);
        }
    }
    // "msc go 12.5 blink 2" has optionsStart 3 and passes on "blink" and "2"; without the cue it
    // would be 2.
    if (!ParseOptions(std::vector<wxString>(words.begin() + long(optionsStart), words.end()),
                      options, error))
        return std::nullopt;
    return event;
}

std::optional<TriggerEvent> ParseEvent(const wxString& text, AlertOptions& options,
                                       std::string* error)
{
    wxString rest = text;
    std::vector<wxString> words;
    for (wxString word = NextWord(rest); !word.empty(); word = NextWord(rest))
        words.push_back(word);
    if (words.empty())
    {
        *error = "no event before \"->\" (use note, cc, program or msc)";
        return std::nullopt;
    }

    TriggerEvent event;
    const wxString kind = words[0].Lower();
    // Show control has no channel or number, so it leaves before those words are counted, and both
    // fields stay 0.
    if (kind == "msc")
        return ParseShowControlEvent(words, options, error);
    // Counts the event's own words, its name included, so the options begin at words[wanted]. It
    // stays 3 for "cc 1 64 blink 2" and becomes 4 for "cc 1 20 5 blink 2".
    size_t wanted = 3;
    const char* numberName = "number";
    if (kind == "note")
    {
        event.kind = TriggerEvent::Kind::Note;
        numberName = "key";
    }
    else if (kind == "cc")
    {
        event.kind = TriggerEvent::Kind::Control;
        numberName = "controller";
        // The value is the one number an option does not take first.
        if (words.size() >= 4 && IsNumber(words[3]))
            wanted = 4;
    }
    else if (kind == "program")
        event.kind = TriggerEvent::Kind::Program;
    else
    {
        *error = "unknown event \"" + Utf8(words[0]) + "\" (use note, cc, program or msc)";
        return std::nullopt;
    }
    // A number where the options begin belongs to no option: the event was
    // given a number too many.
    if (words.size() < wanted || (words.size() > wanted && IsNumber(words[wanted])))
    {
        *error = "\"" + Utf8(kind) + "\" takes " +
                 (event.kind == TriggerEvent::Kind::Control
                      ? "a channel, a controller and an optional value"
                  : event.kind == TriggerEvent::Kind::Note ? "a channel and a key"
                                                           : "a channel and a program number");
        return std::nullopt;
    }

    unsigned channel = 0;
    if (!ReadField(words[1], "channel", 1, 16, channel, error) ||
        !ReadField(words[2], numberName, 0, 127, event.number, error))
        return std::nullopt;
    // The file counts channels from 1 and the status byte from 0: channel 16 becomes 15, the form
    // TriggerMatches compares with the low four bits.
    event.channel = channel - 1;
    // Without a value word event.value stays AnyHighValue. That is -1, outside 0..127, so it
    // cannot be mistaken for a value read here.
    if (wanted == 4)
    {
        unsigned value = 0;
        if (!ReadField(words[3], "value", 0, 127, value, error))
            return std::nullopt;
        event.value = static_cast<int>(value);
    }
    if (!ParseOptions(std::vector<wxString>(words.begin() + long(wanted), words.end()), options,
                      error))
        return std::nullopt;
    return event;
}

// The text goes where the bytes of an alert message's text go: one
// Latin-1 character per byte, and no more than fit into the message.
bool CheckTriggerText(const wxString& text, std::string* error)
{
    if (text.length() > AlertTextLimit)
    {
        *error = "TEXT is " + std::to_string(text.length()) + " characters long; at most " +
                 std::to_string(AlertTextLimit) + " fit in an alert";
        return false;
    }
    for (size_t i = 0; i < text.length(); ++i)
        if (text[i].GetValue() > 0xFF)
        {
            *error = "TEXT character " + std::to_string(i + 1) + " is outside Latin-1";
            return false;
        }
    return true;
}

}  // namespace

std::optional<Trigger> ParseTrigger(int number, const wxString& value, std::string* error)
{
    // The first arrow splits the line and a later one belongs to the text: "note 1 60 -> show 1
    // red a -> b" gives the text "a -> b".
    const size_t arrow = value.find("->");
    if (arrow == wxString::npos)
    {
        *error = "no \"->\" between the event and the alert";
        return std::nullopt;
    }
    Trigger trigger;
    trigger.number = number;
    // The options are written on the event's side but belong to the alert, so ParseEvent fills
    // them in there.
    const auto event = ParseEvent(value.substr(0, arrow), trigger.alert.options, error);
    if (!event)
        return std::nullopt;
    trigger.event = *event;

    // Each NextWord call shortens rest, so the order of the three is the order of the words, and
    // what remains is the text with its inner blanks kept.
    wxString rest = value.substr(arrow + 2);
    const wxString commandWord = NextWord(rest);
    const wxString idWord = NextWord(rest);
    const wxString colourWord = NextWord(rest);
    // Words are taken from the left, so a missing command leaves the ID empty too and this one
    // test covers both.
    if (idWord.empty())
    {
        *error = "the alert needs a command, an ID and a colour after \"->\"";
        return std::nullopt;
    }
    const auto command = ParseAlertCommand(Utf8(commandWord), error);
    if (!command)
        return std::nullopt;
    // A hide never shows a colour: it may leave it out.
    if (colourWord.empty() && *command != 'H')
    {
        *error = "the alert needs a command, an ID and a colour after \"->\"";
        return std::nullopt;
    }
    const auto identity = ParseAlertIdentity(Utf8(idWord), error);
    if (!identity)
        return std::nullopt;
    // Used only when nothing follows the ID. A word that does follow is read as a colour even for
    // a hide, so "hide 1 bye" is an error and not a text.
    ColourChoice hideColour;
    hideColour.letter = HideColour;
    const auto colour =
        colourWord.empty() ? std::optional(hideColour) : ParseColourChoice(Utf8(colourWord), error);
    if (!colour)
        return std::nullopt;
    // Blanks at the end of a line are easy to leave behind and never meant.
    rest.Trim(true);
    // Checked after trimming, so blanks at the end do not count towards the limit.
    if (!CheckTriggerText(rest, error))
        return std::nullopt;

    trigger.alert.identity = *identity;
    trigger.alert.command = wxString(*command);
    trigger.alert.colour = wxString(colour->letter);
    // Sets the fill alone: the options already hold what ParseEvent read, and assigning them as a
    // whole would lose it.
    trigger.alert.options.fill = colour->fill;
    trigger.alert.text = rest;
    return trigger;
}

bool TriggerMatches(const TriggerEvent& event, int32_t code)
{
    // A show control event has to be turned away before the comparisons below, since its channel
    // and number are only defaults.
    if (code < 0 || event.kind == TriggerEvent::Kind::ShowControl)
        return false;
    // 0x903C64 splits into status 0x90, data1 60 and data2 100, a note-on that "note 1 60"
    // matches.
    const unsigned status = (static_cast<uint32_t>(code) >> 16) & 0xFF;
    const unsigned data1 = (static_cast<uint32_t>(code) >> 8) & 0xFF;
    const unsigned data2 = static_cast<uint32_t>(code) & 0xFF;
    // Can come before the look at the kind because all three kinds keep the channel in the low
    // four bits of the status and their number in the first data byte.
    if ((status & 0x0F) != event.channel || data1 != event.number)
        return false;
    switch (event.kind)
    {
        case TriggerEvent::Kind::Note: return (status & 0xF0) == NoteOn && data2 > 0;
        case TriggerEvent::Kind::Control:
            if ((status & 0xF0) != ControlChange)
                return false;
            // "cc 1 64" takes any value from 64 to 127, while "cc 1 20 5" takes 5 alone.
            return event.value == TriggerEvent::AnyHighValue
                       ? data2 >= 64
                       : data2 == static_cast<unsigned>(event.value);
        // A program change has a single data byte, so data2 takes no part.
        case TriggerEvent::Kind::Program: return (status & 0xF0) == ProgramChange;
        case TriggerEvent::Kind::ShowControl: return false;
    }
    return false;
}

bool TriggerMatches(const TriggerEvent& event, const MscMessage& message)
{
    // A cue that was given is never empty, so such a trigger does not match a message without a
    // cue; a trigger with no cue matches both.
    return event.kind == TriggerEvent::Kind::ShowControl && event.command == message.command &&
           (!event.cue || *event.cue == message.cue);
}

Alert ShowControlAlert(const Trigger& trigger, const MscMessage& message)
{
    // Works on a copy, so the trigger keeps its {cue} for the next message.
    Alert alert = trigger.alert;
    alert.text.Replace("{cue}", wxString::FromAscii(message.cue.c_str()));
    // The limit was checked with {cue} still in the text. A text of 490 characters grows to 493
    // with the cue "100.25.1" and loses its last character here.
    if (alert.text.length() > AlertTextLimit)
        alert.text.Truncate(AlertTextLimit);
    return alert;
}

std::vector<std::string> TriggerTable::Load(const std::vector<std::pair<wxString, wxString>>& lines)
{
    // Pointers handed out by an earlier Match are no longer valid from here on.
    m_triggers.clear();
    std::vector<std::string> problems;
    // From the end, so that the last value of a key is the one seen first;
    // a set keeps a file of many lines from costing their square.
    std::set<wxString> seen;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    {
        const auto& [key, value] = *line;
        // The key counts as seen before its value is parsed. If the last Trigger1 line is bad,
        // that one is reported and an earlier good one is passed over, not used in its place.
        if (!seen.insert(key).second)
            continue;
        std::string error;
        // "Trigger" then 1..128 as plain digits: "Trigger01" would be a
        // second key for the same number, so it is refused.
        const wxString digits = key.Mid(7);
        const auto number = ReadNumber(digits, 1, TriggerKeyLimit);
        // Mid(7) drops seven characters whatever they are, so "Program5" would also leave "5"; the
        // prefix test refuses it. digits[0] is reached only after ReadNumber found a number, so
        // digits is not empty there.
        if (!key.StartsWith("Trigger") || !number || digits[0] == '0')
            error =
                "not a trigger key (Trigger1 to Trigger" + std::to_string(TriggerKeyLimit) + ")";
        else if (auto trigger = ParseTrigger(static_cast<int>(*number), value, &error))
            m_triggers.push_back(std::move(*trigger));
        if (!error.empty())
            problems.push_back(Utf8(key) + " skipped: " + error);
    }
    // The lines were walked from the end, so this puts the problems back into file order.
    std::reverse(problems.begin(), problems.end());
    // Match walks the table from front to back, so this order becomes the order of its results:
    // Trigger2 comes before Trigger10, by number and not by spelling.
    std::stable_sort(m_triggers.begin(), m_triggers.end(),
                     [](const Trigger& a, const Trigger& b) { return a.number < b.number; });
    return problems;
}

// The pointers lead into m_triggers and hold only until the next Load or the end of the table.
std::vector<const Trigger*> TriggerTable::Match(const MscMessage& message) const
{
    std::vector<const Trigger*> matched;
    for (const Trigger& trigger : m_triggers)
        if (TriggerMatches(trigger.event, message))
            matched.push_back(&trigger);
    return matched;
}

// Does not stop at the first hit: with "cc 1 64" and "cc 1 64 100" in the table, a value of 100
// returns both. The pointers live as long as those of the other Match.
std::vector<const Trigger*> TriggerTable::Match(int32_t code) const
{
    std::vector<const Trigger*> matched;
    for (const Trigger& trigger : m_triggers)
        if (TriggerMatches(trigger.event, code))
            matched.push_back(&trigger);
    return matched;
}
