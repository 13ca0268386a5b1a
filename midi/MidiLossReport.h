#pragma once

#include <chrono>
#include <optional>
#include <string>

// When to say on standard error that MIDI input was lost. A show PC that
// drops alerts must say so, but a sender that keeps overrunning it must not
// fill a journal: the first loss after a quiet minute is said at once, and
// whatever is lost after that is summed up and said when the minute is over.
class MidiLossReport
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{60};

    // `dropped` and `overflows` are everything lost so far, counted since
    // the program started. The line to write now, if any.
    std::optional<std::string> Update(unsigned long dropped, unsigned long overflows,
                                      Clock::time_point now);
    // When the losses held back are due; nothing when there are none.
    std::optional<Clock::time_point> DueAt() const;

private:
    unsigned long m_droppedSaid = 0;
    unsigned long m_overflowsSaid = 0;
    bool m_heldBack = false;
    std::optional<Clock::time_point> m_lastLine;
};

// "MIDI input was lost: ..." with these counts.
std::string MidiLossLine(unsigned long dropped, unsigned long overflows);
