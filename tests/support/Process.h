#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{

// A child process started from a test: the real palisar binary, a sender,
// xdotool. Standard error goes to a file so that a test can read the log.
// The destructor kills a child that is still running.
class Process
{
public:
    struct Options
    {
        std::vector<std::string> args;           // argv[1..]
        std::map<std::string, std::string> env;  // added to (or replacing) the test's own
        std::string cwd;                         // empty: the test's own
        std::string stderrPath;                  // empty: inherited
        std::string stdoutPath;                  // empty: inherited
    };

    Process(const std::string& program, const Options& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // The exit code, or 128 + signal; nothing if still running after
    // `timeout` (times the time scale, see WaitFor.h).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill(int signal);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Runs a command to completion and returns its standard output.
std::string RunCapture(const std::vector<std::string>& argv, int* exitCode = nullptr);

std::string ReadFile(const std::string& path);

// Resident set size of a process in KiB, -1 when it cannot be read.
long ResidentKiB(long pid);
// The names of the threads of a process (what each set as its name, or the
// program's name), in no particular order.
std::vector<std::string> ThreadNames(long pid);

}  // namespace testsupport
