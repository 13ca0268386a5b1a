#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the program says to the user, in one voice: every line on standard
// error starts "Palisar: " and is flushed at once, so that a terminal or a
// session's log shows it as it happens. Outside text in a line (a port
// name, a settings line, a sender's address, a file name) goes through
// OneLogLine (voice/ReportLimiter.h) or is the program's own. Lines that
// outside input can set off at any rate go through a ReportLimiter first.
void Say(const std::string& line);
void Say(const wxString& line);
void Say(const char* line);

// Where the lines go, each without its line end: standard error until set.
// A platform without one keeps a log file; a test keeps what was said.
using VoiceSink = std::function<void(const std::string& line)>;
void SetVoiceSink(VoiceSink sink);

// Text as UTF-8, as every line is written.
std::string Utf8(const wxString& text);

// The notes below the tray tooltip's port lines, by reason ("settings":
// a file made by this start; "save": a port choice that was not saved),
// in the order each reason was first noted.
class TooltipNotes
{
public:
    // An empty note takes the reason's note away.
    void Note(const std::string& reason, const wxString& note);
    // One note a line; empty when there is none.
    wxString Text() const;

private:
    std::vector<std::pair<std::string, wxString>> m_notes;
};
