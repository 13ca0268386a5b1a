#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

class AlertSettings;

// When a new value of a key takes effect in a running program.
enum class SettingApplies
{
    AtOnce,       // the next alert, and the alert on screen, take it
    RestartsOsc,  // the OSC road and the venue start again with it
    RestartsWeb,  // the station pages' server starts again with it
    NextStart,    // only when the program starts again
};

// One key of the settings file, declared once: what the reader does with
// its lines, how its default is set, what counts as a change of the value
// in force, and what the help, the manual, the README and the example file
// say of it.
struct SettingKey
{
    // As it must be spelt. A family of keys (Trigger1..Trigger128) has its
    // word here and `family` set.
    wxString name;
    bool family = false;
    // For the documentation: the kind of value, its default as written in a
    // file, the values it takes, what it does.
    const char* kind = "";
    wxString defaultText;
    const char* range = "";
    const char* meaning = "";
    SettingApplies applies = SettingApplies::AtOnce;
    // The example settings file: the comment before the key (lines without
    // their "; "), whether a blank line comes first, the value it sets
    // (empty: the key stays a comment there, with `commentedValue`, or the
    // default when that is empty); a family's own lines.
    wxString note;
    bool blankBefore = false;
    wxString example;
    wxString commentedValue;
    std::vector<std::string> exampleLines;

    // Applies the value of one line with this key; a value that cannot be
    // used sets nothing and says why in *problem.
    std::function<void(AlertSettings&, const wxString& key, const wxString& value,
                       wxString* problem)>
        read;
    // Sets the default.
    std::function<void(AlertSettings&)> reset;
    // The value in force, as text, by key: a key whose text differs
    // between two settings changed. A family gives one entry a member.
    std::function<std::vector<std::pair<wxString, wxString>>(const AlertSettings&)> inForce;
};

// Every key, in the order the documentation lists them.
const std::vector<SettingKey>& SettingKeys();

// The key that `key`, as written before "=", is, or nullptr for none of
// ours. Exact and case-sensitive.
const SettingKey* FindSettingKey(const wxString& key);

// The keys whose values in force differ between `before` and `after`, in
// the order of the table (a family's members by number), each with when it
// applies.
struct ChangedSetting
{
    wxString key;
    SettingApplies applies = SettingApplies::AtOnce;
};
std::vector<ChangedSetting> ChangedSettings(const AlertSettings& before,
                                            const AlertSettings& after);

// What the documentation says of the keys, from the table: the settings
// reference of the README (a Markdown table), the manual page's (roff),
// the --help lines, and the example settings file.
std::string SettingsReferenceMarkdown();
std::string SettingsReferenceRoff();
std::string SettingsHelpLines();
std::string ExampleSettingsText();
