// Percentiles and the result table shared by the benchmark programs. Each
// program prints rows of one Markdown table; scripts/bench.sh prints the
// header once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench
{

struct Summary
{
    size_t n = 0;
    double median = 0;
    double p95 = 0;
    double p99 = 0;
};

// Nearest-rank percentiles. p95 and p99 are always the worse tail: the
// slower times, or with `higherIsBetter` the lower throughputs.
Summary Summarize(std::vector<double> samples, bool higherIsBetter = false);

std::string Fixed(double value, int decimals);

struct Row
{
    std::string measure;
    std::string unit;
    size_t n = 0;
    std::string median;
    std::string p95;
    std::string p99;
    std::string target;  // empty: no target
    std::string met;     // "yes", "no" or empty
};

// One table row on standard output, flushed at once so that rows of the
// two programs keep their order.
void PrintRow(const Row& row);

// A row from a summary with every figure printed with `decimals`.
Row MakeRow(const std::string& measure, const std::string& unit, const Summary& s, int decimals,
            const std::string& target = "", const std::string& met = "");

}  // namespace bench
