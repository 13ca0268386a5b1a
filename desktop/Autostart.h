#pragma once
#include <string>

// Starting at login through the desktop's autostart directory: a desktop
// entry that runs this executable, with a settings path if one is wanted.
// This entry is the only file the program ever writes, and only when the
// user asks for it. On Windows the entry is a value under the user's Run
// key (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run)
// holding the command line; the names below are then those of the value.
//
// Each settings file has an entry of its own, as each has an instance of
// its own: turning one show's start at login on or off leaves the others'
// alone. `settingsPath` is always the absolute path a run reads (see
// ResolveSettingsPath), or empty for a run given none, which then looks for
// its settings itself.

// A settings file's name (without its folder) without its extension, in
// characters any desktop accepts in a file name and a Run value's name,
// and a person reads easily: letters, digits, "-" and "_" kept, the rest
// "_", at most 40.
std::string AutostartStem(const std::string& fileName);

// "palisar.desktop" for no settings path; otherwise "palisar-NAME-KEY.desktop",
// with the file's name (letters, digits, "-" and "_" kept, the rest "_")
// for people and the path's instance key to tell equal names apart.
// Windows: "Palisar" and "Palisar-NAME-KEY".
std::string AutostartEntryName(const std::string& settingsPath);

// $XDG_CONFIG_HOME/autostart/ and the entry's name ($HOME/.config when the
// variable is unset or relative); empty without a home directory.
// Windows: the value's full name, for messages.
std::string AutostartEntryPath(const std::string& settingsPath);

// One argument as it goes on the entry's Exec line: quoted where the
// desktop-entry rules reserve a character, "%" doubled, and then escaped
// as a value of the file (backslashes doubled, control characters as \n,
// \t, \r). Windows: quoted by the rules a program's start splits its
// command line with.
std::string ExecArgument(const std::string& argument);

// The whole entry for this executable and settings file (none when empty).
// Windows: the command line.
std::string AutostartEntry(const std::string& executable, const std::string& settingsPath);

// Writes the entry (through a temporary file, so a half-written entry is
// never left behind) or removes it. False with `error` set on failure;
// removing an entry that is not there succeeds.
bool EnableAutostart(const std::string& executable, const std::string& settingsPath,
                     std::string* error);
bool DisableAutostart(const std::string& settingsPath, std::string* error);
bool AutostartEnabled(const std::string& settingsPath);

// The absolute path of the running executable.
std::string RunningExecutable();
