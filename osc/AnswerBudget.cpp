/*
 * Counts answers in windows of one second, per sender and for all senders together, and shortens a
 * state's text until the answer fits the limit set by the query's size.
 */
#include "osc/AnswerBudget.h"

#include "osc/VenueMessages.h"

#include <algorithm>

bool AnswerBudget::Second::Take(Clock::time_point now, int most)
{
    if (now - start >= std::chrono::seconds(1))
    {
        start = now;
        used = 0;
    }
    if (used >= most)
        return false;
    ++used;
    return true;
}

bool AnswerBudget::Take(const std::string& sender, Clock::time_point now)
{
    auto found = m_senders.find(sender);
    if (found == m_senders.end())
    {
        if (m_senders.size() >= SendersKept)
            ForgetQuietest();
        found = m_senders.emplace(sender, Second()).first;
    }
    // A sender over its own budget does not use up everyone's.
    Second probe = found->second;
    if (!probe.Take(now, PerSenderPerSecond))
        return false;
    // The probe is a copy, stored only once both budgets agree, so a refusal by the shared one
    // costs the sender nothing.
    if (!m_all.Take(now, AllPerSecond))
        return false;
    found->second = probe;
    return true;
}

// Drops the sender whose window began longest ago; Take calls this before inserting, which keeps
// the map within SendersKept.
void AnswerBudget::ForgetQuietest()
{
    const auto quietest =
        std::min_element(m_senders.begin(), m_senders.end(), [](const auto& a, const auto& b) {
            return a.second.start < b.second.start;
        });
    if (quietest != m_senders.end())
        m_senders.erase(quietest);
}

std::size_t AnswerLimit(std::size_t received)
{
    return std::max(AnswerFloor, AnswerMultiple * received);
}

std::vector<char> AnswerMessage(const std::string& station, ScreenState state, std::size_t received)
{
    const std::size_t limit = AnswerLimit(received);
    std::vector<char> datagram = StateMessage(station, state);
    // Each pass removes at least one byte, so the loop ends; once the text is empty, the datagram
    // is returned whatever its size.
    while (datagram.size() > limit && !state.text.empty())
    {
        const std::size_t over = datagram.size() - limit;
        size_t cut = state.text.size() > over ? state.text.size() - over : 0;
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so that no character is split.
        while (cut > 0 && (static_cast<unsigned char>(state.text[cut]) & 0xC0) == 0x80)
            --cut;
        state.text.resize(cut);
        datagram = StateMessage(station, state);
    }
    return datagram;
}
