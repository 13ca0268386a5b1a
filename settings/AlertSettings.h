#pragma once
#include <wx/string.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "alert/AlertLook.h"

// The settings, read once at start-up from an INI-style file. Field
// names are the keys of the file. Plain value type: nothing else writes it
// apart from Load and the frame's conversion of DisplayNumber to an index.
class AlertSettings
{
public:
    int TextSize = 20;       // points
    int DisplayNumber = 0;   // 1-based in the file; a zero-based index after start-up
    wxString MidiInPort;     // exact device name; empty means no port
    int WindowWidth = 600;   // pixels
    int WindowHeight = 300;  // pixels
    int SplashDuration = 5;  // seconds a timed alert stays up
    int TextFit = 0;         // 1: wrap and shrink the text to the window; else 0

    // Optional: every line whose key is "Trigger<digits>", in file order,
    // repeats included. The trigger table takes the last value of each key
    // and says what is wrong with them.
    std::vector<std::pair<wxString, wxString>> Triggers;
    // Optional: the UDP port for OSC (0, the default, is off; the frame
    // treats anything outside 1..65535 as off) and the address it is bound
    // to; the loopback address keeps it to this machine.
    int OscPort = 0;
    wxString OscBind = "127.0.0.1";

    // Optional, for a program among others in a venue: its station name;
    // an IPv4 multicast group to join on OscPort and the interface to join
    // it on; where the state of the screen is told (HOST:PORT) and the hops
    // such datagrams may travel; who may send over OSC (networks in CIDR
    // notation; empty: not set). Empty strings are not set.
    wxString Station;
    wxString OscGroup;
    wxString OscInterface;
    wxString OscFeedback;
    int OscFeedbackTtl = 1;
    wxString OscAllow;
    // Optional: the MIDI output that acknowledgements go out on, and
    // whether an acknowledged alert is hidden (1) or stays (0).
    wxString MidiOutPort;
    int AckHides = 0;

    // Optional, for browsers as stations: the TCP port the station pages
    // are served on (0, the default, is off), the address it is bound to,
    // who may connect (networks in CIDR notation; empty: not set), the
    // secret a page's address must carry (empty: none), and how many pages
    // may be open at once.
    int WebPort = 0;
    wxString WebBind = "127.0.0.1";
    wxString WebAllow;
    wxString WebToken;
    int WebMaxPages = 64;

    // Optional, for the alert window: how many times each alert blinks
    // when it comes up (0..20); 1 to show alerts on every display at once;
    // a fill (ColourR=#RRGGBB) and a text colour (TextColourR=#RRGGBB) of
    // the house's own for colour letters, by colour index (P R G B Y O E W
    // K), nothing where the letter keeps its own.
    int Blink = 0;
    int AllDisplays = 0;
    std::array<std::optional<RgbColour>, ColourCount> Colour;
    std::array<std::optional<RgbColour>, ColourCount> TextColour;

    // Lines that set nothing though they look meant to (see
    // MeantSettingsLine), each a sentence naming the line and what it
    // probably meant. Nothing reads them but the frame, which prints them.
    std::vector<wxString> Misspelt;
    // Lines whose key is ours but whose value cannot be used (a colour that
    // is not #RRGGBB, a blink count out of range), each a sentence naming
    // the line; they set nothing. The frame prints them too.
    std::vector<wxString> BadValues;

    // Resets every field to its default, then applies the file at `path`.
    // A file that cannot be opened leaves the defaults (the toolkit reports
    // it as an error).
    void Load(wxString path);
};

// The settings of this run, filled by the main frame at start and again
// when the file is saved; and the settings file named on the command line
// (empty when none was).
extern AlertSettings g_settings;
extern wxString g_altSettingsPath;

// Reads a decimal integer the way the settings file means it: leading
// white space skipped, an optional sign, then the digits up to the first
// non-digit. No digits, or a number outside the 32-bit signed range, is 0.
int ReadSettingNumber(const wxString& value);

// A file value N keeps a timed alert up for N - 1 seconds, within 1..15.
// Existing settings files are written for that reading; keep it.
int SplashSecondsFromFile(int fileValue);

// Applies one line of a settings file to `settings`. A value that cannot
// be used sets nothing, and when `problem` is given it says why there.
void ApplySettingsLine(AlertSettings& settings, const wxString& line, wxString* problem = nullptr);

// The keys of the file, as they must be spelt; "Trigger" stands for
// Trigger1 to Trigger128. ColourP..ColourK and TextColourP..TextColourK
// are each listed.
const std::vector<wxString>& SettingsKeys();

// What a line that sets nothing probably meant, when blanks in or around
// its key, or the key's letter case, are all that keep it from setting one
// of the keys above: "MidiInPort = X" meant "MidiInPort=X", "Trigger 10="
// meant "Trigger10=". Empty for a line that sets something, a comment, a
// line without "=", and a key that is nothing like one of ours.
wxString MeantSettingsLine(const wxString& line);
