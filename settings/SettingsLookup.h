#pragma once
#include <vector>
#include <wx/string.h>

// Where the settings file is looked for when none is named on the command
// line. The file beside the executable comes first, since stored show
// setups rely on it; an installed program cannot keep a file there that a
// user may write, so next come the per-user and the system-wide
// configuration directories of the XDG base-directory rules.
struct SettingsSearch
{
    wxString besideExecutable;  // the file beside the executable, as the frame names it
    wxString configHome;        // $XDG_CONFIG_HOME; empty or relative: $HOME/.config
    wxString configDirs;        // $XDG_CONFIG_DIRS, ':'-separated; empty: /etc/xdg
    wxString home;              // $HOME
};

// The search from the process environment; $HOME falls back to the
// account's home directory.
SettingsSearch SettingsSearchFromEnvironment(const wxString& besideExecutable);

// Every place looked at, in order: beside the executable, then
// <config home>/palisar/palisar.ini, then <dir>/palisar/palisar.ini for
// each configuration directory. Relative XDG entries are skipped, as the
// rules require; without a home directory there is no per-user place.
std::vector<wxString> SettingsCandidates(const SettingsSearch& search);

// The per-user settings file: where a user should create one.
wxString UserSettingsPath(const SettingsSearch& search);

// The first candidate that exists (whatever it is, so that a directory or
// an unreadable file in that place is reported rather than passed over).
// When none exists, the per-user path, so that the report of the missing
// file tells the user where to create it.
wxString FindSettingsFile(const SettingsSearch& search);

// The absolute path of the settings file a run with this first argument
// reads (empty: no argument), by the same rules as the frame: a relative
// argument is taken from the executable's directory, no argument means the
// search above with the executable's own name plus ".ini" beside it.
// Symbolic links are resolved where the file exists, so that two spellings
// of one file name one running instance.
wxString ResolveSettingsPath(const wxString& argument, const wxString& executable);

// The example settings file, as built into the program.
extern const char* const SampleSettingsText;

// Where the packaged example settings may be, for this executable: the
// share directory beside its bin directory (/usr/bin/palisar ->
// /usr/share/doc/palisar/examples/palisar.ini), then the system's.
std::vector<wxString> ExampleSettingsFiles(const wxString& executable);

// Makes a new settings file at `path`, its directories as needed, with the
// text of the first of `examples` that can be read, or else the built-in
// example; `*source` names which. An existing file is never replaced.
// False, with *error, when the file cannot be made.
bool CreateSettingsFile(const wxString& path, const std::vector<wxString>& examples,
                        wxString* source, wxString* error);
