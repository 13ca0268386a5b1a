/*
 * Turns the alert on screen into the state that is reported of it. StateOf builds a state from an
 * alert, and ScreenTracker applies it to a record it holds by reference. Its three state methods
 * agree while an alert is shown and differ only in the identity a hidden state carries. Changed
 * has to be called before Now or Report for a hidden state to name the alert that ended.
 */
#include "osc/ScreenState.h"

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
        // bytes[cut] is the first byte to be dropped, so a continuation byte there means the cut
        // splits a character. With a two-byte character at 983 and 984, the cut steps back from
        // 984 to 983 and the whole character goes.
        size_t cut = kLongestText;
        // Never in the middle of a character.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.resize(cut);
    }
    return bytes;
}

}  // namespace

ScreenState StateOf(const std::optional<ShownAlert>& shown)
{
    ScreenState state;
    if (!shown)
        return state;
    state.identity = shown->identity;
    state.shown = true;
    const AlertOptions& options = shown->alert.options;
    state.colour = options.fill ? RgbColourText(*options.fill)
                                : ColourWord(std::string(shown->alert.colour.utf8_str().data()));
    state.text = Utf8(shown->alert.text);
    return state;
}

void ScreenTracker::Changed(int before, int after)
{
    // Alert 7 replacing alert 5 is no hiding and leaves the record alone; only the step from 5 to
    // none stores 5.
    if (after != before && after == NoActiveAlert)
        m_lastHidden = before;
}

ScreenState ScreenTracker::Now() const
{
    if (m_shown)
        return StateOf(m_shown);
    ScreenState hidden;
    hidden.identity = m_lastHidden;
    return hidden;
}

ScreenState ScreenTracker::ForQuery() const
{
    return StateOf(m_shown);
}

ScreenState ScreenTracker::ForMessage(unsigned identity) const
{
    if (m_shown)
        return StateOf(m_shown);
    ScreenState hidden;
    hidden.identity = static_cast<int>(identity);
    return hidden;
}

std::optional<ScreenState> ScreenTracker::Report()
{
    const ScreenState now = Now();
    if (now == m_reported)
        return std::nullopt;
    m_reported = now;
    return now;
}
