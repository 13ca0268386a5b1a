#include "osc/ScreenState.h"

#include "alert/AlertDispatch.h"
#include "osc/Stations.h"

namespace
{

// Text as it goes over the network: UTF-8, and never longer than an
// alert's 492 characters can make it (two bytes each for Latin-1).
constexpr size_t kLongestText = 2 * 492;

std::string Utf8(const wxString& text)
{
    std::string bytes(text.utf8_str().data());
    if (bytes.size() > kLongestText)
    {
        size_t cut = kLongestText;
        // Never in the middle of a character.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.resize(cut);
    }
    return bytes;
}

}  // namespace

void ScreenTracker::Applied(const Alert& alert, int before, int after, const OscPeer& from)
{
    if (after == before)
        return;
    if (after == NoActiveAlert)
    {
        Expired(before);
        return;
    }
    m_shown.identity = after;
    m_shown.shown = true;
    m_letter = std::string(alert.colour.utf8_str().data());
    m_shown.colour = ColourWord(m_letter);
    m_shown.text = Utf8(alert.text);
    m_from = from;
}

void ScreenTracker::Expired(int before)
{
    if (before == NoActiveAlert)
        return;
    m_lastHidden = before;
    m_shown = ScreenState();
    m_letter.clear();
    m_from = OscPeer();
}

ScreenState ScreenTracker::Now() const
{
    if (m_shown.shown)
        return m_shown;
    ScreenState hidden;
    hidden.identity = m_lastHidden;
    return hidden;
}

ScreenState ScreenTracker::ForQuery() const
{
    return m_shown;
}

ScreenState ScreenTracker::ForMessage(unsigned identity) const
{
    if (m_shown.shown)
        return m_shown;
    ScreenState hidden;
    hidden.identity = static_cast<int>(identity);
    return hidden;
}

std::optional<ScreenState> ScreenTracker::Changed()
{
    const ScreenState now = Now();
    if (now == m_reported)
        return std::nullopt;
    m_reported = now;
    return now;
}
