#pragma once

#include <map>
#include <string>
#include <vector>

#include <wx/string.h>

// The settings file read again while the program runs.

// The file's bytes. False, with *error, when there is no text to read: the
// file is gone, is not a regular file, cannot be read, or is not text (NUL
// bytes in a file without a UTF-16 or UTF-32 byte-order mark).
bool ReadSettingsBytes(const wxString& path, std::string* bytes, std::string* error);

// Each key the program reads, with the value of the last line that sets
// it; the file's text decoded and split as the reader does.
std::map<wxString, wxString> SettingsValues(const std::string& bytes);

// The keys whose values differ (set, changed or gone), in key order.
std::vector<wxString> ChangedSettings(const std::map<wxString, wxString>& before,
                                      const std::map<wxString, wxString>& after);
