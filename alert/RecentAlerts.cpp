#include "alert/RecentAlerts.h"

#include <wx/crt.h>

void RecentAlerts::Add(RecentAlert entry)
{
    m_entries.push_front(std::move(entry));
    while (m_entries.size() > Capacity)
        m_entries.pop_back();
}

namespace
{

// Combining marks draw on the character before them; cutting between the
// two would leave a different letter than the one sent.
bool IsCombining(uint32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
}

// Code points, whatever the width of wchar_t (a surrogate pair on Windows
// is one character).
std::u32string CodePoints(const wxString& text)
{
    std::u32string out;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* end = p + utf8.length();
    while (p < end)
    {
        uint32_t c = *p;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
        ++p;
        for (; more > 0 && p < end; --more, ++p)
            c = (c << 6) | (*p & 0x3F);
        out += static_cast<char32_t>(c);
    }
    return out;
}

wxString FromCodePoints(const std::u32string& text)
{
    wxString out;
    for (char32_t c : text)
        out += wxUniChar(static_cast<wxUint32>(c));
    return out;
}

}  // namespace

wxString ShortText(const wxString& text, size_t count)
{
    std::u32string points = CodePoints(text);
    for (char32_t& c : points)
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029)
            c = U' ';
    if (points.size() <= count)
        return FromCodePoints(points);
    size_t cut = count;
    // The character at the cut is a mark of the one before: both go.
    while (cut > 0 && IsCombining(points[cut]))
        --cut;
    return FromCodePoints(points.substr(0, cut)) + wxString::FromUTF8("\xE2\x80\xA6");
}

wxString RecentLine(const RecentAlert& entry)
{
    const Alert& a = entry.alert;
    // The colour the alert has: its own fill, or its letter; a hide has
    // none.
    const wxString colour = a.command == "H" ? wxString("-")
                            : a.options.fill ? wxString(RgbColourText(*a.options.fill))
                                             : a.colour;
    return wxString::Format("%02d:%02d:%02d  %s  %s %u %s  %s", entry.hour, entry.minute,
                            entry.second, entry.origin, a.command, a.identity, colour,
                            ShortText(a.text));
}
