/*
 * Builds one table with an entry per settings key, holding both the functions that act on
 * AlertSettings and the text that documents the key. MakeKeys fills the table, and SettingKeys
 * builds it on first use and keeps it for the rest of the run. FindSettingKey leads from a key to
 * its entry, whose read stores a value, reset puts the default back and inForce reports what
 * counts now. ChangedSettings compares two settings objects through inForce alone. The Markdown,
 * roff, help and example texts walk the same table, so a key added in MakeKeys reaches them too,
 * in table order.
 */
#include "settings/SettingsKeys.h"

#include "alert/AlertLook.h"
#include "alert/MscMessage.h"
#include "alert/Triggers.h"
#include "settings/AlertSettings.h"

#include <wx/wxcrt.h>

#include <algorithm>
#include <map>

namespace
{

using Values = std::vector<std::pair<wxString, wxString>>;

// Strips spaces and tabs from both ends and nothing else, so other white space and blanks inside
// the text stay. For " #102030" followed by a tab, first ends at 1 and last at 8, which leaves the
// seven characters of the colour.
wxString TrimmedBlanks(const wxString& text)
{
    // The range [first, last) shrinks from both sides. Text made of blanks alone moves first up to
    // the end, so the second loop does not run and the result is empty.
    size_t first = 0, last = text.length();
    while (first < last && (text[first] == ' ' || text[first] == '\t'))
        ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
        --last;
    return text.substr(first, last - first);
}

// Fills in the descriptive part of an entry only; the caller must still set read, reset and
// inForce, which ChangedSettings calls without checking. The range is just words for the reader: a
// key that must refuse a value needs a read of its own, as Blink and MscDevice have.
SettingKey Basic(const char* name, const char* kind, const wxString& defaultText, const char* range,
                 SettingApplies applies, const char* meaning)
{
    SettingKey key;
    key.name = name;
    key.kind = kind;
    key.defaultText = defaultText;
    key.range = range;
    key.applies = applies;
    key.meaning = meaning;
    return key;
}

// A decimal number, read as every number of the file is.
SettingKey Number(const char* name, int AlertSettings::*field, int fallback, const char* range,
                  SettingApplies applies, const char* meaning)
{
    SettingKey key =
        Basic(name, "number", wxString::Format("%d", fallback), range, applies, meaning);
    // The lambda holds a pointer to a member, not to an object, so one entry serves whichever
    // AlertSettings it is handed. The number is stored without a range check, and the problem
    // argument goes unused.
    key.read = [field](AlertSettings& settings, const wxString&, const wxString& value, wxString*) {
        settings.*field = ReadSettingNumber(value);
    };
    key.reset = [field, fallback](AlertSettings& settings) { settings.*field = fallback; };
    // The name is captured as a bare pointer and used long after this function returns, so callers
    // must pass a string literal or something else that lives as long as the table.
    key.inForce = [field, name](const AlertSettings& settings) {
        return Values{{name, wxString::Format("%d", settings.*field)}};
    };
    return key;
}

// Only an explicit 1 turns it on: any other value keeps what older
// settings files were written for.
SettingKey Flag(const char* name, int AlertSettings::*field, SettingApplies applies,
                const char* meaning)
{
    // Starts from Number for the default 0, the reset and inForce, then replaces only kind and
    // read. "TextFit=2" therefore stores 0, and inForce reports "0" rather than the 2 in the file.
    SettingKey key = Number(name, field, 0, "0 or 1", applies, meaning);
    key.kind = "0 or 1";
    key.read = [field](AlertSettings& settings, const wxString&, const wxString& value, wxString*) {
        settings.*field = ReadSettingNumber(value) == 1 ? 1 : 0;
    };
    return key;
}

// The value exactly as written, blanks included (they matter for port
// names).
SettingKey Text(const char* name, wxString AlertSettings::*field, const char* fallback,
                const char* shownDefault, SettingApplies applies, const char* meaning)
{
    // The default exists twice: fallback is what reset stores, shownDefault is what the documents
    // print. "(none)" stands for an empty fallback, and the leading parenthesis tells
    // ExampleSettingsText to print no value.
    SettingKey key = Basic(name, "text", shownDefault, "", applies, meaning);
    key.read = [field](AlertSettings& settings, const wxString&, const wxString& value, wxString*) {
        settings.*field = value;
    };
    // As with the name, fallback is kept as a pointer, so it has to outlive the table; the callers
    // here pass literals.
    key.reset = [field, fallback](AlertSettings& settings) { settings.*field = fallback; };
    key.inForce = [field, name](const AlertSettings& settings) {
        return Values{{name, settings.*field}};
    };
    return key;
}

// ColourR=, TextColourR=: #RRGGBB for one colour letter, blanks around it
// allowed; anything else sets nothing.
SettingKey LetterColour(const wxString& prefix, int index, const char* what)
{
    // This one flag picks the array (Colour or TextColour) in read, reset and inForce alike, so
    // the three must keep testing it the same way.
    const bool fill = prefix == "Colour";
    const wxString name = prefix + ColourLettersByIndex[index];
    // With no house colours passed in, this gives the letter's built-in pair. It is used only for
    // the value shown in the example file.
    const ColourPair own = LetterColours(index, std::nullopt, std::nullopt);
    // Basic takes a char pointer for the name, but this one is put together at run time, so an
    // empty name goes in and the real one is assigned below.
    SettingKey key = Basic("", "#RRGGBB", "the letter's own", "", SettingApplies::AtOnce,
                           fill ? "`#RRGGBB`: the fill of that colour letter (`ColourR=#102030`); "
                                  "its text is then black or white, whichever contrasts more (by "
                                  "the relative luminance of the accessibility guidelines), "
                                  "unless `TextColour` sets it; the letter's own fill written out "
                                  "keeps its own text colour"
                                : "`#RRGGBB`: the text colour of that colour letter");
    key.name = name;
    key.commentedValue = wxString(RgbColourText(fill ? own.fill : own.text));
    // The key name comes from the line being read, and its last character is the colour letter. A
    // bad TextColourR value gives "not a colour as #RRGGBB, so R keeps its text colour".
    key.read = [index, fill, what](AlertSettings& settings, const wxString& keyName,
                                   const wxString& value, wxString* problem) {
        const auto colour = ParseRgbColour(std::string(TrimmedBlanks(value).utf8_str().data()));
        if (!colour)
        {
            // The caller may pass no problem pointer. Returning before the assignment keeps a
            // colour set by an earlier line of the same file.
            if (problem)
                *problem = "not a colour as #RRGGBB, so " + keyName.Right(1) + " keeps its " + what;
            return;
        }
        (fill ? settings.Colour : settings.TextColour)[index] = colour;
    };
    // Reset empties the optional instead of storing the built-in colour. The two differ: an unset
    // letter follows its own pair, while a stored colour counts as one of the house's.
    key.reset = [index, fill](AlertSettings& settings) {
        (fill ? settings.Colour : settings.TextColour)[index].reset();
    };
    // The name is captured by value because it is a local string. An unset colour is reported as
    // an empty value, so writing out a letter's own fill still counts as a change from leaving the
    // key out.
    key.inForce = [index, fill, name](const AlertSettings& settings) {
        const auto& colour = (fill ? settings.Colour : settings.TextColour)[index];
        return Values{{name, colour ? wxString(RgbColourText(*colour)) : wxString()}};
    };
    return key;
}

// The order of the push_back calls is the order of the example file, of the documentation rows and
// of the list of changed settings. blankBefore starts a new group in the example file, and a note
// placed on the first key of a group can speak for the keys after it.
std::vector<SettingKey> MakeKeys()
{
    using A = SettingApplies;
    std::vector<SettingKey> keys;

    SettingKey port = Text("MidiInPort", &AlertSettings::MidiInPort, "", "(none)", A::AtOnce,
                           "exact, case-sensitive name of the MIDI input port to listen on");
    port.note = "The MIDI input port to listen on, exactly as \"palisar-send --list\" names\n"
                "it. ALSA's loop-back port is there on every Linux desktop: send alerts to it.";
    // An entry with an example is written to the example file as a live line, without the leading
    // semicolon, so it takes effect when that file is used as it stands.
    port.example = "Midi Through Port-0";
    keys.push_back(port);

    SettingKey fit = Flag("TextFit", &AlertSettings::TextFit, A::AtOnce,
                          "1: the text always fits the window (below); 0 or any other value: one "
                          "line at `TextSize`, centred, cut at the window's edges");
    fit.note = "1: the text always fits the window: lines break at blanks and line breaks,\n"
               "and the size shrinks from TextSize until all of it fits. 0 (the default):\n"
               "one line at TextSize, centred, cut at the window's edges.";
    // The default is 0; the live example line turns fitting on, and with it TextSize becomes the
    // largest size instead of the exact one.
    fit.example = "1";
    fit.blankBefore = true;
    keys.push_back(fit);

    SettingKey size = Number("TextSize", &AlertSettings::TextSize, 20, "", A::AtOnce,
                             "text size in points (bold Arial, or its metric twin Liberation "
                             "Sans)");
    size.note = "Size of the alert text in points (default 20); with TextFit=1, the largest.";
    size.example = "48";
    keys.push_back(size);

    SettingKey display = Number("DisplayNumber", &AlertSettings::DisplayNumber, 0, "", A::AtOnce,
                                "1-based display for alerts; 0 or out of range: the first display");
    display.note = "1-based display number; 0 or out of range means the first display.";
    display.blankBefore = true;
    keys.push_back(display);

    SettingKey width = Number("WindowWidth", &AlertSettings::WindowWidth, 600, "", A::AtOnce,
                              "alert window width in pixels; 0: the whole width of the display");
    width.note = "The alert window in pixels; 0 is the whole width or height of the display.";
    keys.push_back(width);
    keys.push_back(Number("WindowHeight", &AlertSettings::WindowHeight, 300, "", A::AtOnce,
                          "alert window height in pixels; 0: the whole height of the display "
                          "(both 0: the alert covers the display)"));

    // The default 5 is in seconds, as stored in the field, and not in the file's own counting.
    // Reset stores it directly, without going through SplashSecondsFromFile.
    SettingKey splash = Number("SplashDuration", &AlertSettings::SplashDuration, 5, "", A::AtOnce,
                               "a file value N keeps a timed alert up for N−1 seconds, within "
                               "1–15");
    // Replaces the plain number read so that the field holds seconds: a file value of 6 is stored
    // as 5. inForce then reports the stored 5, not the 6 that was written.
    splash.read = [](AlertSettings& settings, const wxString&, const wxString& value, wxString*) {
        settings.SplashDuration = SplashSecondsFromFile(ReadSettingNumber(value));
    };
    splash.note = "A timed alert (flash) stays for this value minus one seconds (1..15):\n"
                  "without the key it stays 5 seconds, as with 6.";
    // The example must show a file value, and the default text "5" would mean 4 seconds once its
    // semicolon is removed. 6 gives the default 5 seconds.
    splash.commentedValue = "6";
    keys.push_back(splash);

    SettingKey blink = Number("Blink", &AlertSettings::Blink, 0, "0–20", A::AtOnce,
                              "each alert blinks this many times (0–20) as it comes up: 250 ms "
                              "with fill and text colour swapped, 250 ms as normal; then it "
                              "stays normal. A hide while blinking hides at once; a timed "
                              "alert's time counts from the show");
    // An out-of-range count leaves the field as it was, so "Blink=3" followed by "Blink=99" keeps
    // 3. The reason is written only when the caller asked for one.
    blink.read = [](AlertSettings& settings, const wxString&, const wxString& value,
                    wxString* problem) {
        const int blinks = ReadSettingNumber(value);
        if (blinks >= 0 && blinks <= MostBlinks)
            settings.Blink = blinks;
        else if (problem)
            *problem = "Blink is a number from 0 to " + std::to_string(MostBlinks);
    };
    blink.note = "Every alert blinks this many times as it comes up (0..20): each blink is\n"
                 "250 ms with fill and text colour swapped, then 250 ms as normal.";
    blink.blankBefore = true;
    keys.push_back(blink);

    SettingKey all = Flag("AllDisplays", &AlertSettings::AllDisplays, A::AtOnce,
                          "1: every alert on every display at once, each window centred on its "
                          "display and sized as above; a hide, a toggle and the end of a timed "
                          "alert take all of them away. 0 or any other value: one display, as "
                          "`DisplayNumber` says");
    all.note = "1: every alert on every display at once, each window centred on its\n"
               "display; a hide or the end of a timed alert takes all of them away.";
    keys.push_back(all);

    // All fills come first, then all text colours, and within each the letters follow the colour
    // index. DocRows depends on the P key standing for its whole series.
    for (const char* prefix : {"Colour", "TextColour"})
        for (int index = 0; index < ColourCount; ++index)
        {
            // The last argument ends the message about a bad value, naming what the letter keeps.
            SettingKey colour = LetterColour(
                prefix, index, wxString(prefix) == "Colour" ? "colour" : "text colour");
            // Only the first fill key carries the note and the blank line, so the example file
            // explains the colours once and then lists them without gaps.
            if (index == 0 && wxString(prefix) == "Colour")
            {
                colour.note =
                    "The house's own colours, #RRGGBB, one key per colour letter. A fill of its\n"
                    "own gets black or white text, whichever reads better, unless TextColour\n"
                    "sets it; the values shown are the letters' own colours.";
                colour.blankBefore = true;
            }
            keys.push_back(colour);
        }

    // One entry stands for the whole numbered series. Its bare name is never matched as a key;
    // FindSettingKey returns it for "Trigger" followed by a digit.
    SettingKey trigger = Basic("Trigger", "trigger", "(none)", "Trigger1 … Trigger128", A::AtOnce,
                               "note, controller, program-change and MIDI Show Control triggers "
                               "(see above)");
    trigger.family = true;
    // The full key is stored along with the value because this entry serves many keys. Lines are
    // appended unjudged, repeats and unusable ones included; sorting them out is left to inForce
    // here and to the trigger table.
    trigger.read = [](AlertSettings& settings, const wxString& key, const wxString& value,
                      wxString*) { settings.Triggers.emplace_back(key, value); };
    // Since read only appends, the list has to be cleared before a file is read again, or the
    // triggers of the earlier reading would stay in it.
    trigger.reset = [](AlertSettings& settings) { settings.Triggers.clear(); };
    trigger.inForce = [](const AlertSettings& settings) {
        // The last line of each key counts; one that does not parse sets
        // nothing, as the trigger table leaves it out.
        std::map<long, std::pair<wxString, wxString>> last;
        // Entries are filed by number, not by spelling: "Trigger01" and "Trigger1" are both 1, and
        // the later line replaces the earlier one together with its key text.
        for (const auto& [key, value] : settings.Triggers)
        {
            long number = 0;
            // 7 is the length of "Trigger", so "Trigger12" leaves "12" to convert.
            key.Mid(7).ToLong(&number);
            // ParseTrigger wants somewhere to put its message; here only success or failure
            // matters, so the text is dropped.
            std::string error;
            // The range is tested first, so a number beyond the limit reaches neither the cast to
            // int nor the parser.
            if (number >= 1 && number <= TriggerKeyLimit &&
                ParseTrigger(static_cast<int>(number), value, &error))
                last[number] = {key, value};
            else
                last[number] = {key, wxString()};
        }
        // An empty value marks a number whose last line sets nothing, and it is left out. A good
        // Trigger1 line followed by a bad one thus reports no Trigger1 at all. The map yields
        // numeric order, so moving lines with different numbers around in the file does not look
        // like a change.
        Values values;
        for (const auto& [number, entry] : last)
            if (!entry.second.empty())
                values.push_back(entry);
        return values;
    };
    trigger.note = "Alerts from notes, controllers and program changes, Trigger1..Trigger128\n"
                   "(none by default):";
    trigger.blankBefore = true;
    // These lines are copied into the example file exactly as they stand, so each must bring its
    // own semicolon; without it a sample trigger would become active.
    trigger.exampleLines = {
        ";Trigger1=note 1 60 -> show 1 red Stand by",
        ";Trigger2=note 1 62 -> hide 1",
        "; Options between the event and the arrow: \"for S\" shows for S seconds,",
        "; \"blink N\" blinks N times, \"on N\" / \"on all\" picks the display(s):",
        ";Trigger3=note 1 64 for 2.5 blink 3 on all -> show 5 #FF8800 Standby",
        "; MIDI Show Control from a lighting desk: a GO for cue 12.5 only, a GO for",
        "; any cue with the cue's number in the text; go stop resume timed_go load",
        "; set fire all_off restore reset go_off, in any case:",
        ";Trigger4=msc go 12.5 -> show 6 green Cue 12.5",
        ";Trigger5=msc go -> flash 7 blue Cue {cue}",
        ";Trigger6=msc all_off -> hide 7"};
    keys.push_back(trigger);

    // Show control device IDs 70..7E are groups and 7F the all-call: none
    // of them is a receiver's own.
    SettingKey device =
        Number("MscDevice", &AlertSettings::MscDevice, 0, "0–111", A::AtOnce,
               "this screen's MIDI Show Control device ID, 0–111; messages to it and to the "
               "all-call 127 set off the `msc` triggers");
    // As with Blink, a number outside the range keeps the earlier device ID and is explained only
    // when a problem pointer is given. Both ends count: 0 and MscDeviceLimit are accepted.
    device.read = [](AlertSettings& settings, const wxString&, const wxString& value,
                     wxString* problem) {
        const int id = ReadSettingNumber(value);
        if (id >= 0 && id <= static_cast<int>(MscDeviceLimit))
            settings.MscDevice = id;
        else if (problem)
            *problem = "MscDevice is a number from 0 to " + std::to_string(MscDeviceLimit);
    };
    device.note = "This screen's MIDI Show Control device ID (0..111): the msc triggers act\n"
                  "on messages to it and to all (127).";
    keys.push_back(device);

    // The number is stored as read, even when it is no valid port; the range text alone does not
    // limit it.
    SettingKey oscPort = Number("OscPort", &AlertSettings::OscPort, 0, "1–65535", A::RestartsOsc,
                                "UDP port for OSC, 1–65535; 0, absent or anything else: no OSC");
    // The example turns it on, for this machine only: where there is no
    // MIDI sequencer at all, OSC is how a first alert gets through.
    oscPort.note = "OSC over UDP (0, the default: off). Here on, for this machine only\n"
                   "(OscBind's default), so that an alert can be sent where there is no MIDI\n"
                   "at all: palisar-send --osc 127.0.0.1:9000 show 1 red Hello\n"
                   "An OscBind of 0.0.0.0 opens it to every network, without a password.";
    oscPort.example = "9000";
    oscPort.blankBefore = true;
    keys.push_back(oscPort);
    keys.push_back(Text("OscBind", &AlertSettings::OscBind, "127.0.0.1", "127.0.0.1",
                        A::RestartsOsc,
                        "address the OSC port is bound to; `0.0.0.0` for every interface"));

    SettingKey allow = Text("OscAllow", &AlertSettings::OscAllow, "", "(none)", A::RestartsOsc,
                            "who may send OSC: networks and addresses, comma-separated; absent: "
                            "this machine only while `OscBind` is loopback and there is no "
                            "`OscGroup`, otherwise everyone");
    allow.note = "Who may send over OSC: addresses and networks, comma-separated\n"
                 "(10.0.0.0/24,192.168.1.20). Without it only this machine may, while OscBind\n"
                 "is a loopback address and there is no OscGroup; otherwise anyone who can\n"
                 "reach the port, and Palisar says so when it starts.";
    allow.blankBefore = true;
    keys.push_back(allow);

    SettingKey station = Text("Station", &AlertSettings::Station, "", "(none)", A::RestartsOsc,
                              "this screen's name in the venue (1–32 of `A–Z a–z 0–9 _ -`)");
    station.note = "Many screens: this one's name in the venue (1-32 of A-Z a-z 0-9 _ -), so\n"
                   "that /palisar/NAME/show reaches it alone; an IPv4 multicast group to take\n"
                   "alerts from on OscPort, and the interface to join it on (an address or a\n"
                   "name; empty: the system's choice). Several Palisars on one machine may\n"
                   "share the group.";
    station.blankBefore = true;
    keys.push_back(station);
    keys.push_back(Text("OscGroup", &AlertSettings::OscGroup, "", "(none)", A::RestartsOsc,
                        "an IPv4 multicast group to take OSC from on `OscPort`"));
    keys.push_back(Text("OscInterface", &AlertSettings::OscInterface, "", "(system's choice)",
                        A::RestartsOsc,
                        "the interface to join the group on and send multicast from: an "
                        "address or a name"));
    SettingKey feedback =
        Text("OscFeedback", &AlertSettings::OscFeedback, "", "(none)", A::RestartsOsc,
             "`HOST:PORT` the state of the screen and acknowledgements go to");
    feedback.note = "Where the state of the screen is told (HOST:PORT, a multicast group too),\n"
                    "and how many hops such a datagram may travel. Once any of Station,\n"
                    "OscGroup or OscFeedback is set, every OSC message is also answered to its\n"
                    "sender, and /palisar/query is answered.";
    keys.push_back(feedback);
    keys.push_back(Number("OscFeedbackTtl", &AlertSettings::OscFeedbackTtl, 1, "0–255",
                          A::RestartsOsc,
                          "routers a multicast feedback datagram may cross, 0–255"));

    // NextStart marks a key whose new value waits for the next run, unlike the OSC and web keys,
    // whose service starts again. ChangedSettings passes this mark on with the name.
    SettingKey out = Text("MidiOutPort", &AlertSettings::MidiOutPort, "", "(none)", A::NextStart,
                          "exact name of the MIDI output port acknowledgements go out on");
    out.note = "Acknowledging an alert: with OscFeedback, MidiOutPort or AckHides=1, a\n"
               "click on the alert (or Enter or Space) tells OscFeedback and the alert's\n"
               "OSC sender, sends F0 7D 50 4C ID 41 COLOUR NAME F7 on the MIDI output\n"
               "named here, and with AckHides=1 hides the alert.";
    keys.push_back(out);
    keys.push_back(Flag("AckHides", &AlertSettings::AckHides, A::RestartsOsc,
                        "1: an acknowledged alert is hidden"));

    SettingKey webPort =
        Number("WebPort", &AlertSettings::WebPort, 0, "1–65535", A::RestartsWeb,
               "TCP port of the station pages (any browser as a station, see \"Browsers as "
               "stations\"); 0, absent or anything else: none");
    webPort.note = "Any browser as a station (0: off): http://THIS-MACHINE:WebPort/ shows this\n"
                   "Palisar's screen, /?station=NAME a station of its own hosted here. Only\n"
                   "this machine can open them unless WebBind says otherwise (0.0.0.0: every\n"
                   "interface); then WebAllow (as OscAllow) or WebToken (the pages then need\n"
                   "&token=SECRET in their address) limits who may.";
    webPort.blankBefore = true;
    keys.push_back(webPort);
    keys.push_back(Text("WebBind", &AlertSettings::WebBind, "127.0.0.1", "127.0.0.1",
                        A::RestartsWeb,
                        "address the station pages are served on; `0.0.0.0` for every "
                        "interface"));
    keys.push_back(Text("WebAllow", &AlertSettings::WebAllow, "", "(none)", A::RestartsWeb,
                        "who may open the station pages: networks and addresses, "
                        "comma-separated, as `OscAllow`; checked before a request is read"));
    keys.push_back(Text("WebToken", &AlertSettings::WebToken, "", "(none)", A::RestartsWeb,
                        "a secret the pages' address must carry (`&token=SECRET`); without it "
                        "or with another, nothing but HTTP 403"));
    keys.push_back(Number("WebMaxPages", &AlertSettings::WebMaxPages, 64, "1–1024", A::RestartsWeb,
                          "most station pages open at once; beyond, HTTP 503"));
    return keys;
}

bool IsTriggerKey(const wxString& key)
{
    // Trigger1, Trigger2, ...: a digit right after the word.
    return key.StartsWith("Trigger") && key.length() > 7 && wxIsdigit(key[7]);
}

// A Markdown or roff cell: the text as written, the table's own marks
// kept out.
std::string Cell(const wxString& text)
{
    // A bare vertical bar would end a Markdown table cell early. The change is made on a copy, so
    // the entry keeps its text.
    wxString cell = text;
    cell.Replace("|", "\\|");
    return std::string(cell.utf8_str().data());
}

// The rows the documentation lists: the colour letters' keys as one row
// each for fill and text, a family as its first and last member.
struct DocRow
{
    std::string keys;
    // Points into the table that SettingKeys keeps, which is neither changed nor freed while the
    // program runs normally.
    const SettingKey* key;
};

// Folds the table into fewer rows. ColourP becomes the row "ColourP … ColourK" and the other fill
// letters are skipped; text colours do the same. The row takes its default and meaning from the P
// entry, so those texts must suit every letter.
std::vector<DocRow> DocRows()
{
    std::vector<DocRow> rows;
    for (const SettingKey& key : SettingKeys())
    {
        const std::string name = std::string(key.name.utf8_str().data());
        if (key.family)
            rows.push_back({"`" + name + "1` … `" + name + "128`", &key});
        else if ((key.name.StartsWith("Colour") || key.name.StartsWith("TextColour")) &&
                 key.name.Last() != 'P')
            continue;
        else if (key.name.StartsWith("Colour") || key.name.StartsWith("TextColour"))
        {
            // Dropping the last character turns "ColourP" into "Colour", from which both ends of
            // the series are named.
            const std::string stem = name.substr(0, name.size() - 1);
            rows.push_back({"`" + stem + "P` … `" + stem + "K`", &key});
        }
        else
            rows.push_back({"`" + name + "`", &key});
    }
    return rows;
}

const char* AppliesText(SettingApplies applies)
{
    switch (applies)
    {
        case SettingApplies::AtOnce: return "at once";
        case SettingApplies::RestartsOsc: return "at once (OSC starts again)";
        case SettingApplies::RestartsWeb: return "at once (the pages reconnect)";
        case SettingApplies::NextStart: return "next start";
    }
    // Reached only for a value outside the enumeration. With no default case, a compiler can warn
    // when a new SettingApplies value is missing above.
    return "";
}

std::string WithoutMarks(std::string text)
{
    // std::remove only moves the kept characters forward and returns the new end; the erase cuts
    // off what is left behind it. Help and roff text would otherwise show the Markdown backquotes.
    text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
    return text;
}

}  // namespace

const std::vector<SettingKey>& SettingKeys()
{
    // Built once, on the first call, and const from then on, so pointers to its entries can be
    // kept, as FindSettingKey and DocRows do.
    static const std::vector<SettingKey> keys = MakeKeys();
    return keys;
}

const SettingKey* FindSettingKey(const wxString& key)
{
    // The index is built once and holds pointers into the table. The family entry is left out, so
    // a line with the bare key "Trigger" finds nothing.
    static const std::map<wxString, const SettingKey*> byName = [] {
        std::map<wxString, const SettingKey*> names;
        for (const SettingKey& entry : SettingKeys())
            if (!entry.family)
                names[entry.name] = &entry;
        return names;
    }();
    // Exact names go first and the match is case-sensitive: "textsize" is not TextSize. A null
    // result means the key is none of ours.
    if (const auto found = byName.find(key); found != byName.end())
        return found->second;
    if (IsTriggerKey(key))
        for (const SettingKey& entry : SettingKeys())
            if (entry.family)
                return &entry;
    return nullptr;
}

// Lists each key whose value in force differs, with when the change takes effect. Only names are
// returned, not values, so a secret such as WebToken does not appear in the list.
std::vector<ChangedSetting> ChangedSettings(const AlertSettings& before, const AlertSettings& after)
{
    std::vector<ChangedSetting> changed;
    for (const SettingKey& key : SettingKeys())
    {
        // Comparing what is in force, not what was written, leaves out edits without effect:
        // TextFit going from 0 to 2 stays 0 and is not reported.
        const Values was = key.inForce(before);
        const Values now = key.inForce(after);
        if (was == now)
            continue;
        // Pairs the value before with the value after under each name. A name found on one side
        // only keeps an empty string on the other, so an added or removed trigger shows up as a
        // difference.
        std::map<wxString, std::pair<wxString, wxString>> members;
        for (const auto& [name, value] : was)
            members[name].first = value;
        for (const auto& [name, value] : now)
            members[name].second = value;
        // Needed for the trigger family, where one entry covers many names: if Trigger3 alone
        // changed among ten, only Trigger3 is listed.
        std::vector<wxString> names;
        for (const auto& [name, values] : members)
            if (values.first != values.second)
                names.push_back(name);
        // Trigger2 before Trigger10.
        std::sort(names.begin(), names.end(), [](const wxString& a, const wxString& b) {
            return a.length() != b.length() ? a.length() < b.length() : a < b;
        });
        for (const wxString& name : names)
            changed.push_back({name, key.applies});
    }
    return changed;
}

std::string SettingsReferenceMarkdown()
{
    std::string text = "| key | default | takes effect | meaning |\n|---|---|---|---|\n";
    // The default goes through Cell as well as the meaning, since a vertical bar in either would
    // break the row into extra columns. The keys are built in DocRows and keep their backquotes.
    for (const DocRow& row : DocRows())
        text += "| " + row.keys + " | " + Cell(row.key->defaultText) + " | " +
                AppliesText(row.key->applies) + " | " + Cell(wxString::FromUTF8(row.key->meaning)) +
                " |\n";
    return text;
}

std::string SettingsReferenceRoff()
{
    // The page is first put together as plain text, roff requests included, and escaped afterwards
    // in one pass. That pass must therefore leave the dots that start .TP and .B alone.
    std::string text;
    for (const DocRow& row : DocRows())
        text += ".TP\n.B " + WithoutMarks(row.keys) + "\n" +
                WithoutMarks(Cell(wxString::FromUTF8(row.key->meaning))) +
                ". Default: " + WithoutMarks(Cell(row.key->defaultText)) + "; takes effect " +
                AppliesText(row.key->applies) + ".\n";
    // roff takes ASCII: a minus is \-, anything else beyond ASCII a named
    // code point; a line must not start with a quote.
    const wxString wide = wxString::FromUTF8(text);
    std::string safe;
    bool lineStart = true;
    for (const wxUniChar c : wide)
    {
        const unsigned long code = c.GetValue();
        // At the start of a line roff takes an apostrophe for the start of a request. The
        // zero-width \& in front of it makes it ordinary text.
        if (lineStart && code == '\'')
            safe += "\\&";
        if (code == '-')
            safe += "\\-";
        else if (code == 0x2212)
            safe += "\\-";
        else if (code < 0x80)
            safe += static_cast<char>(code);
        else
            safe += wxString::Format("\\[u%04lX]", code).ToStdString();
        // Set from the source character, not from the escaped output, so the next character is at
        // a line start only after a real line break.
        lineStart = code == '\n';
    }
    return safe;
}

std::string SettingsHelpLines()
{
    std::string text;
    for (const DocRow& row : DocRows())
    {
        std::string keys = WithoutMarks(row.keys);
        const std::string ellipsis = " … ";
        // The replacement covers the blanks on both sides too, so "Trigger1 … Trigger128" becomes
        // "Trigger1..Trigger128". The size is in bytes, as std::string counts, and the ellipsis
        // takes more than one.
        if (const size_t at = keys.find(ellipsis); at != std::string::npos)
            keys.replace(at, ellipsis.size(), "..");
        wxString fallback = row.key->defaultText;
        // Removes the parentheses around a descriptive default: "(none)" has six characters, and
        // the four from position 1 give "none".
        if (fallback.StartsWith("(") && fallback.EndsWith(")"))
            fallback = fallback.Mid(1, fallback.length() - 2);
        // Pads short names to a column of 24 and never cuts a longer one.
        // "TextColourP..TextColourK" is exactly 24 long, so a longer key would push its default
        // out of line.
        keys.resize(std::max<size_t>(keys.size(), 24), ' ');
        text += "  " + keys + " " + std::string(fallback.utf8_str().data()) + "\n";
    }
    return text;
}

std::string ExampleSettingsText()
{
    std::string text = "; Palisar settings (every key is described in \"man palisar\").\n"
                       "; Keys are case-sensitive and blanks around \"=\" count: \"TextSize = 48\" "
                       "sets\n"
                       "; nothing. A line that starts with \";\" is a comment. Keys shown after "
                       "\";\"\n"
                       "; hold their default value: remove the \";\" to change one.\n";
    bool first = true;
    for (const SettingKey& key : SettingKeys())
    {
        // The first entry gets a blank line whatever its flag says, to set it apart from the
        // heading.
        if (first || key.blankBefore)
            text += "\n";
        first = false;
        if (!key.note.empty())
        {
            wxString note = key.note;
            // A note may run over several lines, and each needs its own semicolon. Without this
            // the second line would stand in the file as if it were a setting.
            note.Replace("\n", "\n; ");
            text += "; " + std::string(note.utf8_str().data()) + "\n";
        }
        if (key.family)
        {
            for (const std::string& line : key.exampleLines)
                text += line + "\n";
            // The family has no single key to write, so its sample lines take the place of the key
            // line below.
            continue;
        }
        const std::string name(key.name.utf8_str().data());
        if (!key.example.empty())
            text += name + "=" + std::string(key.example.utf8_str().data()) + "\n";
        else
        {
            const wxString shown = !key.commentedValue.empty()       ? key.commentedValue
                                   : key.defaultText.StartsWith("(") ? wxString()
                                                                     : key.defaultText;
            text += ";" + name + "=" + std::string(shown.utf8_str().data()) + "\n";
        }
    }
    return text;
}
