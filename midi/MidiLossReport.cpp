/*
 * Turns running loss totals into occasional lines, each covering only what was lost since the line
 * before.
 */
#include "midi/MidiLossReport.h"

namespace
{

std::string Count(unsigned long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string MidiLossLine(unsigned long dropped, unsigned long overflows)
{
    // The dropped part is always there, so overflows alone give "0 unfinished messages dropped,
    // input overflowed once".
    std::string line =
        "MIDI input was lost: " + Count(dropped, "unfinished message", "unfinished messages") +
        " dropped";
    if (overflows > 0)
        line += ", input overflowed " +
                (overflows == 1 ? std::string("once") : std::to_string(overflows) + " times");
    return line;
}

std::optional<std::string> MidiLossReport::Update(unsigned long dropped, unsigned long overflows,
                                                  Clock::time_point now)
{
    if (dropped == m_droppedSaid && overflows == m_overflowsSaid)
        return std::nullopt;
    // The totals last said stay unchanged here, so the next line covers this loss too: with 2 said
    // and 5 now, it reports 3.
    if (m_lastLine && now - *m_lastLine < kInterval)
    {
        m_heldBack = true;
        return std::nullopt;
    }
    std::string line = MidiLossLine(dropped - m_droppedSaid, overflows - m_overflowsSaid);
    m_droppedSaid = dropped;
    m_overflowsSaid = overflows;
    m_heldBack = false;
    m_lastLine = now;
    return line;
}

std::optional<MidiLossReport::Clock::time_point> MidiLossReport::DueAt() const
{
    if (!m_heldBack || !m_lastLine)
        return std::nullopt;
    // At exactly this time Update no longer holds back, since its comparison is strict.
    return *m_lastLine + kInterval;
}
