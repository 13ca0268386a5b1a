#pragma once

#include <cstddef>
#include <deque>

#include <wx/string.h>

#include "alert/AlertMessage.h"

// What came in lately, for the tray menu: the last alerts and trigger hits,
// newest first, kept in memory only.
struct RecentAlert
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    wxString origin;  // the port, or the OSC sender's address
    Alert alert;
};

class RecentAlerts
{
public:
    static constexpr size_t Capacity = 10;

    // Puts `entry` first; the oldest beyond the capacity goes.
    void Add(RecentAlert entry);
    void Clear() { m_entries.clear(); }
    // Newest first.
    const std::deque<RecentAlert>& Entries() const { return m_entries; }

private:
    std::deque<RecentAlert> m_entries;
};

// At most `count` characters of `text`, cut between characters: a base
// character is not parted from the combining marks that follow it, and
// line ends and other control characters become blanks (a menu row is one
// line). "…" marks a cut.
wxString ShortText(const wxString& text, size_t count = 40);

// One menu row: "12:34:56  Palisar Test In  S 1 G  Hello".
wxString RecentLine(const RecentAlert& entry);
