/*
 * Thins out repeated reports by keeping, for each reason, when it was last told and what has come
 * since. Note tells or holds, Due hands over what was held, and NextDue says when to call it.
 * Nothing here runs by itself: the caller supplies the time, and without a call to Due a held
 * count waits for the next Note of its reason.
 */
#include "voice/ReportLimiter.h"

#include <algorithm>

std::optional<ReportLimiter::Report> ReportLimiter::Note(const std::string& reason,
                                                         const std::string& detail,
                                                         Clock::time_point now, std::size_t count)
{
    // Must come before the lookup: an empty count would otherwise use up the reason's immediate
    // first report.
    if (count == 0)
        return std::nullopt;
    auto it = m_reasons.find(reason);
    if (it == m_reasons.end())
    {
        m_reasons[reason] = Reason{now, 0, std::string()};
        return Report{reason, count, detail};
    }
    Reason& r = it->second;
    r.counted += count;
    r.detail = detail;
    // With a period of 60 s: one told at 0 s, five held at 30 s, and one more at 70 s returns a
    // count of 6 and starts a new period.
    if (now - r.told < m_period)
        return std::nullopt;
    Report report{reason, r.counted, r.detail};
    r = Reason{now, 0, std::string()};
    return report;
}

std::vector<ReportLimiter::Report> ReportLimiter::Due(Clock::time_point now)
{
    std::vector<Report> due;
    for (auto& [reason, r] : m_reasons)
    {
        if (r.counted == 0 || now - r.told < m_period)
            continue;
        due.push_back(Report{reason, r.counted, r.detail});
        r = Reason{now, 0, std::string()};
    }
    return due;
}

std::optional<ReportLimiter::Clock::time_point> ReportLimiter::NextDue() const
{
    std::optional<Clock::time_point> next;
    for (const auto& [reason, r] : m_reasons)
        if (r.counted > 0 && (!next || r.told + m_period < *next))
            next = r.told + m_period;
    return next;
}

void ReportLimiter::ForgetQuiet(Clock::time_point now)
{
    for (auto it = m_reasons.begin(); it != m_reasons.end();)
    {
        // A reason with something still counted stays however old it is, or that count would be
        // lost.
        if (it->second.counted == 0 && now - it->second.told >= m_period)
            it = m_reasons.erase(it);
        else
            ++it;
    }
}

std::string OneLogLine(const std::string& text, std::size_t limit)
{
    std::string line;
    line.reserve(std::min(text.size(), limit + 3));
    for (char c : text)
    {
        if (line.size() >= limit)
        {
            line += "...";
            break;
        }
        const unsigned char byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return line;
}
