#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace testsupport
{

// How many times longer every wait limit in the tests is than on a normal,
// idle machine: PALISAR_TEST_TIME_SCALE, a whole number from 1 to 100
// (anything else counts as 1). The sanitizer scripts, a loaded run and the
// emulated machine raise it. It only lets a wait take longer; no test
// asserts how long anything took.
int TimeScale();
// A wait limit stretched by TimeScale(): for waits that are not a WaitFor
// (a child process's end, a timeout handed to the code under test).
std::chrono::milliseconds TimeLimit(std::chrono::milliseconds limit);

// Polls `done` until it returns true or `timeout` (times the time scale)
// passes. Between polls it calls `pump` (a GUI test passes one that runs
// pending wx events). Never a fixed sleep: the wait ends as soon as the
// condition holds.
bool WaitFor(const std::string& what, const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(10),
             const std::function<void()>& pump = nullptr);

// A wait that is expected to time out: true when `stays` held throughout
// (the period is scaled like WaitFor's timeout).
// Used to check that something does NOT happen within a window of time.
bool HoldsFor(const std::function<bool()>& stays, std::chrono::milliseconds period,
              const std::function<void()>& pump = nullptr);

// Absolute path of the build tree and the source tree, from the
// environment CTest sets for every test.
std::string BinaryDir();
std::string SourceDir();

// A fresh temporary directory, removed by the destructor.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes `bytes` to a file in the directory and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
};

}  // namespace testsupport
