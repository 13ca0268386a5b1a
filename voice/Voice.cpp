/*
 * Prefixes each line and passes it to the sink, or to standard error while none is set. Tooltip
 * notes are separate: one for each reason, joined when asked for.
 */
#include "voice/Voice.h"

#include <algorithm>
#include <cstdio>

namespace
{

// Made on first use, so it exists even for a call during static initialisation.
VoiceSink& Sink()
{
    static VoiceSink sink;
    return sink;
}

}  // namespace

void Say(const std::string& line)
{
    const std::string whole = "Palisar: " + line;
    if (Sink())
    {
        Sink()(whole);
        return;
    }
    std::fprintf(stderr, "%s\n", whole.c_str());
    std::fflush(stderr);
}

void Say(const wxString& line)
{
    Say(Utf8(line));
}

void Say(const char* line)
{
    Say(std::string(line));
}

void SetVoiceSink(VoiceSink sink)
{
    Sink() = std::move(sink);
}

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

void TooltipNotes::Note(const std::string& reason, const wxString& note)
{
    const auto found = std::find_if(m_notes.begin(), m_notes.end(),
                                    [&](const auto& entry) { return entry.first == reason; });
    // An emptied note keeps its entry, so a reason that comes back takes its old place in the
    // order.
    if (found != m_notes.end())
        found->second = note;
    else if (!note.empty())
        m_notes.emplace_back(reason, note);
}

wxString TooltipNotes::Text() const
{
    wxString text;
    for (const auto& [reason, note] : m_notes)
        if (!note.empty())
            text += (text.empty() ? "" : "\n") + note;
    return text;
}
