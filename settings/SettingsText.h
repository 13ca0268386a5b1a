#pragma once

#include <map>
#include <string>
#include <vector>

#include <wx/string.h>

// The settings file read again while the program runs.

// The file's bytes. False, with *error, when there is no text to read: the
// file is gone, is not a regular file, cannot be read, is larger than
// SettingsFileLimit (nothing of it is read then), or is not text (NUL
// bytes in a file without a UTF-16 or UTF-32 byte-order mark).
bool ReadSettingsBytes(const wxString& path, std::string* bytes, std::string* error);

// The text of a file's bytes, decoded as the reader decodes a file.
wxString DecodeSettingsBytes(const std::string& bytes);
