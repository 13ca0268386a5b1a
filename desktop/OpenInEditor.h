#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

// Opens a text file in the desktop's editor for text files (xdg-open
// here). The path goes to the opener as one argument, never through a
// shell, whatever characters it holds. False, with *error, when the opener
// cannot be started. The opener may start and still open nothing (no
// editor set up for text files): `failed` is then called later, on the GUI
// thread, with what went wrong; it may outlive whoever asked, so it should
// hold nothing that can go first.
using EditorFailed = std::function<void(const std::string& why)>;
bool OpenInEditor(const wxString& path, EditorFailed failed, std::string* error);
