/*
 * Gives tests bounded waits, the build and source paths, and scratch directories. Both waiting
 * loops work out one deadline on the steady clock, stretched by the time scale, then pump, test
 * the condition and sleep 5 ms until they have an answer. The scale is read from the environment
 * once per process, so setting the variable after the first wait changes nothing.
 */
#include "WaitFor.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace testsupport
{

int TimeScale()
{
    static const int scale = [] {
        const char* value = std::getenv("PALISAR_TEST_TIME_SCALE");
        if (!value || !*value)
            return 1;
        // "40" gives 40. "2x" stops at the x, and "0" and "101" are out of range, so these give 1.
        char* end = nullptr;
        const long parsed = std::strtol(value, &end, 10);
        return *end == '\0' && parsed >= 1 && parsed <= 100 ? static_cast<int>(parsed) : 1;
    }();
    return scale;
}

std::chrono::milliseconds TimeLimit(std::chrono::milliseconds limit)
{
    return limit * TimeScale();
}

bool WaitFor(const std::string& what, const std::function<bool()>& done,
             std::chrono::milliseconds timeout, const std::function<void()>& pump)
{
    const auto end = std::chrono::steady_clock::now() + TimeLimit(timeout);
    for (;;)
    {
        if (pump)
            pump();
        if (done())
            return true;
        // Tested after done(), so even a zero timeout polls once and a late wake-up still gets a
        // last look.
        if (std::chrono::steady_clock::now() > end)
        {
            std::cerr << "timed out waiting for: " << what << "\n";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool HoldsFor(const std::function<bool()>& stays, std::chrono::milliseconds period,
              const std::function<void()>& pump)
{
    const auto end = std::chrono::steady_clock::now() + TimeLimit(period);
    while (std::chrono::steady_clock::now() < end)
    {
        if (pump)
            pump();
        if (!stays())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last check once the period is over; with a zero period it is the only one.
    return stays();
}

static std::string FromEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set; run the test through ctest");
    return value;
}

std::string BinaryDir()
{
    return FromEnv("PALISAR_BINARY_DIR");
}
std::string SourceDir()
{
    return FromEnv("PALISAR_SOURCE_DIR");
}

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "palisar-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so m_path can be set only afterwards.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

TempDir::~TempDir()
{
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    const std::string path = file(name);
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path;
}

}  // namespace testsupport
