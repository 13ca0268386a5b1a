#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Keeps a report that outside input can set off at any rate (an ignored
// OSC message, a dropped one) to one line a period per reason. The first
// of a reason is told at once; the rest are counted and told, with their
// number and the last one's details, when the period is over.
class ReportLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    struct Report
    {
        std::string reason;
        std::size_t count = 0;  // how many since the last report of this reason
        std::string detail;     // the last one's
    };

    explicit ReportLimiter(Clock::duration period = std::chrono::minutes(1)) : m_period(period) {}

    // `count` more of `reason`. A report to make now, if any.
    std::optional<Report> Note(const std::string& reason, const std::string& detail,
                               Clock::time_point now, std::size_t count = 1);
    // The counted reasons whose period is over by `now`.
    std::vector<Report> Due(Clock::time_point now);
    // When Due will next have something, if anything is counted.
    std::optional<Clock::time_point> NextDue() const;

    // How many reasons are kept, and forgetting those with nothing counted
    // whose period is over: a reason told again later is told at once, as
    // a new one. For reasons that outside input names (a sender's
    // address), which must not grow without end.
    std::size_t Size() const { return m_reasons.size(); }
    void ForgetQuiet(Clock::time_point now);

private:
    struct Reason
    {
        Clock::time_point told;  // when this reason was last reported
        std::size_t counted = 0;
        std::string detail;
    };

    const Clock::duration m_period;
    std::map<std::string, Reason> m_reasons;
};

// Outside text made fit for one line of a log: control characters become
// '?', and at most `limit` bytes are kept (cut marked with "...").
std::string OneLogLine(const std::string& text, std::size_t limit = 120);
