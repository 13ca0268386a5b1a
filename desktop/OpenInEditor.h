#pragma once

#include <string>

#include <wx/string.h>

// Opens a text file in the desktop's editor for text files (xdg-open on
// Linux, the program Windows opens .ini files with). The path goes to the
// opener as one argument, never through a shell, whatever characters it
// holds. False, with *error, when the opener
// could not be started.
bool OpenInEditor(const wxString& path, std::string* error);
