// When and how the program says that MIDI input was lost.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "midi/MidiLossReport.h"

namespace
{

using std::chrono::seconds;

// The totals seen at one moment, and the line that must come of it.
struct Look
{
    int at;  // seconds since the start
    unsigned long dropped;
    unsigned long overflows;
    const char* line;  // nullptr: nothing said now
};

// The looks of a case go in order to one report, so what a look expects depends on those before
// it.
struct ReportCase
{
    const char* what;
    std::vector<Look> looks;
    std::optional<int> dueAt;  // after the last look, in seconds
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReportCase; without it a failing case is printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const ReportCase& c)
{
    return out << c.what;
}

// Totals run on from look to look, while a line tells only the growth since the last line: with 1
// dropped told at 0 s, totals of 3 and 1 at 60 s give 2 dropped and one overflow.
const ReportCase kCases[] = {
    {"nothing lost says nothing", {{0, 0, 0, nullptr}, {90, 0, 0, nullptr}}, std::nullopt},
    {"the first loss is said at once",
     {{5, 1, 0, "MIDI input was lost: 1 unfinished message dropped"}},
     std::nullopt},
    {"losses within the minute wait for it, and are summed up",
     {{0, 1, 0, "MIDI input was lost: 1 unfinished message dropped"},
      {10, 3, 1, nullptr},
      {59, 4, 2, nullptr}},
     60},
    {"when the minute is over the held-back ones are said, only they",
     {{0, 1, 0, "MIDI input was lost: 1 unfinished message dropped"},
      {10, 3, 1, nullptr},
      {60, 3, 1,
       "MIDI input was lost: 2 unfinished messages dropped, "
       "input overflowed once"}},
     std::nullopt},
    {"a loss after a quiet minute is said at once again",
     {{0, 1, 0, "MIDI input was lost: 1 unfinished message dropped"},
      {200, 1, 3,
       "MIDI input was lost: 0 unfinished messages dropped, "
       "input overflowed 3 times"}},
     std::nullopt},
    {"a look with nothing new within the minute holds nothing back",
     {{0, 2, 0, "MIDI input was lost: 2 unfinished messages dropped"}, {30, 2, 0, nullptr}},
     std::nullopt},
};

class LossReport : public ::testing::TestWithParam<ReportCase>
{};

TEST_P(LossReport, SaysAtMostOneLineAMinute)
{
    // Times are passed in, counted from the clock's epoch, so a 200 second case needs no waiting.
    const MidiLossReport::Clock::time_point start{};
    MidiLossReport report;
    for (const Look& look : GetParam().looks)
    {
        SCOPED_TRACE("at " + std::to_string(look.at) + " s");
        const std::optional<std::string> line =
            report.Update(look.dropped, look.overflows, start + seconds(look.at));
        // A null pointer cannot become a std::string, so silence is compared with nullopt instead.
        if (look.line)
            EXPECT_EQ(line, std::string(look.line));
        else
            EXPECT_EQ(line, std::nullopt);
    }
    // Asked only after the last look: a line at 0 s with losses still held back at 59 s gives 60.
    if (GetParam().dueAt)
        EXPECT_EQ(report.DueAt(), start + seconds(*GetParam().dueAt));
    else
        EXPECT_EQ(report.DueAt(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, LossReport, ::testing::ValuesIn(kCases));

}  // namespace
