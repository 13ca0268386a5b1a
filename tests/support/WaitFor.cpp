#include "WaitFor.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace testsupport
{

// Waits are stretched by PALISAR_TEST_TIME_SCALE (a whole number, default
// 1) where everything runs slower than on a normal machine, such as under
// software emulation. Only how long a wait may take changes; no test
// asserts a duration.
static std::chrono::milliseconds Scaled(std::chrono::milliseconds time)
{
    static const long scale = [] {
        const char* value = std::getenv("PALISAR_TEST_TIME_SCALE");
        const long parsed = value ? std::strtol(value, nullptr, 10) : 1;
        return parsed >= 1 && parsed <= 100 ? parsed : 1L;
    }();
    return time * scale;
}

bool WaitFor(const std::string& what, const std::function<bool()>& done,
             std::chrono::milliseconds timeout, const std::function<void()>& pump)
{
    const auto end = std::chrono::steady_clock::now() + Scaled(timeout);
    for (;;)
    {
        if (pump)
            pump();
        if (done())
            return true;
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
    const auto end = std::chrono::steady_clock::now() + Scaled(period);
    while (std::chrono::steady_clock::now() < end)
    {
        if (pump)
            pump();
        if (!stays())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

TempDir::~TempDir()
{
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
