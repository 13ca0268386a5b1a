/*
 * Reduces raw samples to a median and two tail percentiles, then formats them as cells of a
 * Markdown row. Callers can go from Summarize through MakeRow to PrintRow, or fill a Row with
 * their own cell text.
 */
#include "BenchStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench
{

namespace
{

// The value at or below which `p` percent of the sorted samples lie.
double NearestRank(const std::vector<double>& sorted, double p)
{
    const size_t n = sorted.size();
    // Rounds up to a 1-based rank: 10 samples at 95 give 9.5, so rank 10, the largest.
    size_t rank = size_t(std::ceil(p / 100.0 * double(n)));
    // Lifts rank 0 to 1; n must be nonzero, which Summarize ensures by returning early.
    rank = std::clamp<size_t>(rank, 1, n);
    return sorted[rank - 1];
}

}  // namespace

Summary Summarize(std::vector<double> samples, bool higherIsBetter)
{
    Summary s;
    s.n = samples.size();
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    // An even count takes the lower middle sample, without averaging.
    s.median = NearestRank(samples, 50);
    s.p95 = NearestRank(samples, higherIsBetter ? 5 : 95);
    s.p99 = NearestRank(samples, higherIsBetter ? 1 : 99);
    return s;
}

std::string Fixed(double value, int decimals)
{
    // snprintf cuts longer text to 63 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void PrintRow(const Row& row)
{
    std::printf("| %s | %s | %zu | %s | %s | %s | %s | %s |\n", row.measure.c_str(),
                row.unit.c_str(), row.n, row.median.c_str(), row.p95.c_str(), row.p99.c_str(),
                row.target.empty() ? "-" : row.target.c_str(),
                row.met.empty() ? "-" : row.met.c_str());
    std::fflush(stdout);
}

Row MakeRow(const std::string& measure, const std::string& unit, const Summary& s, int decimals,
            const std::string& target, const std::string& met)
{
    return {measure,
            unit,
            s.n,
            Fixed(s.median, decimals),
            Fixed(s.p95, decimals),
            Fixed(s.p99, decimals),
            target,
            met};
}

}  // namespace bench
