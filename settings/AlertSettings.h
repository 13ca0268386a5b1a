#pragma once
#include <wx/string.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "alert/AlertLook.h"

// The settings, read at start-up from an INI-style file and again when it
// is saved. Field names are the keys of the file; what each key means,
// its default and how its value is read are in the key table
// (settings/SettingsKeys.h), the one place a key is declared. Plain value
// type: nothing writes it but Load.
class AlertSettings
{
public:
    // Every field at its default.
    AlertSettings();

    int TextSize;         // points
    int DisplayNumber;    // 1-based, as in the file (see DisplayIndex)
    wxString MidiInPort;  // exact device name; empty means no port
    int WindowWidth;      // pixels
    int WindowHeight;     // pixels
    int SplashDuration;   // seconds a timed alert stays up
    int TextFit;          // 1: wrap and shrink the text to the window; else 0

    // Every line whose key is "Trigger<digits>", in file order, repeats
    // included. The trigger table takes the last value of each key and
    // says what is wrong with them.
    std::vector<std::pair<wxString, wxString>> Triggers;
    // The UDP port for OSC (0 is off; anything outside 1..65535 is off)
    // and the address it is bound to.
    int OscPort;
    wxString OscBind;

    // For a program among others in a venue: its station name; an IPv4
    // multicast group to join on OscPort and the interface to join it on;
    // where the state of the screen is told (HOST:PORT) and the hops such
    // datagrams may travel; who may send over OSC. Empty strings are not
    // set.
    wxString Station;
    wxString OscGroup;
    wxString OscInterface;
    wxString OscFeedback;
    int OscFeedbackTtl;
    wxString OscAllow;
    // The MIDI output that acknowledgements go out on, and whether an
    // acknowledged alert is hidden (1) or stays (0).
    wxString MidiOutPort;
    int AckHides;
    // The device ID (0..111) that MIDI Show Control messages must name,
    // besides the all-call, for the msc triggers to act.
    int MscDevice;

    // For browsers as stations: the TCP port the station pages are served
    // on (0 is off), the address it is bound to, who may connect, the
    // secret a page's address must carry (empty: none), and how many pages
    // may be open at once.
    int WebPort;
    wxString WebBind;
    wxString WebAllow;
    wxString WebToken;
    int WebMaxPages;

    // For the alert window: how many times each alert blinks when it comes
    // up; 1 to show alerts on every display at once; a fill and a text
    // colour of the house's own for colour letters, by colour index (P R G
    // B Y O E W K), nothing where the letter keeps its own.
    int Blink;
    int AllDisplays;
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
    // How many lines named one of the keys: a file with none holds no
    // settings at all (an empty file, or one overwritten with anything).
    size_t SettingLines = 0;

    // Resets every field to its default, then applies the file at `path`.
    // A file that cannot be opened, or is larger than SettingsFileLimit,
    // leaves the defaults (the toolkit reports the first as an error; the
    // second is said on standard error).
    void Load(wxString path);
    // The same for the decoded text of a file.
    void LoadText(const wxString& text);

private:
    void ReadLine(size_t number, const wxString& line);
};

// The most a settings file may hold. Nothing that sets these keys comes
// near it; a larger file is not read at all, so that a wrong file moved
// over the settings never costs the show its memory or its screen.
constexpr size_t SettingsFileLimit = 1024 * 1024;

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

// The zero-based display that DisplayNumber names among `displays`: the
// file counts from 1, and 0 or a number out of range is the first display.
int DisplayIndex(int displayNumber, int displays);

// What a line that sets nothing probably meant, when blanks in or around
// its key, or the key's letter case, are all that keep it from setting one
// of the keys above: "MidiInPort = X" meant "MidiInPort=X", "Trigger 10="
// meant "Trigger10=". Empty for a line that sets something, a comment, a
// line without "=", and a key that is nothing like one of ours.
wxString MeantSettingsLine(const wxString& line);
