/*
 * Starts child processes with fork and execve, follows them with waitpid, and reads memory and
 * thread names from /proc. The constructor prepares everything the child needs before it forks.
 * After that running() is the one place that reaps the child and stores its decoded status, and
 * wait(), kill() and the destructor all build on that. RunCapture goes through a shell instead and
 * blocks until the command has ended.
 */
#include "Process.h"
#include "WaitFor.h"

#include <dirent.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport
{

// Folds a wait status into one number, as a shell does: exit(3) gives 3, death by SIGKILL (9)
// gives 137.
static int DecodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

Process::Process(const std::string& program, const Options& options)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e)
    {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Applied after the inherited variables, so an option replaces one of the same name.
    for (const auto& [k, v] : options.env)
        env[k] = v;

    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());

    // These pointers lead into argStrings and envStrings, which must stay unchanged until execve.
    // Building them before fork keeps allocation out of the child, where another thread's heap
    // lock could be held for good.
    std::vector<char*> argv, envp;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0)
    {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        if (!options.stderrPath.empty())
        {
            int fd = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0)
            {
                dup2(fd, 2);
                close(fd);
            }
        }
        if (!options.stdoutPath.empty())
        {
            int fd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0)
            {
                dup2(fd, 1);
                close(fd);
            }
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails, so a bad program path shows up as exit code 127 from
        // wait(), not as an exception. _exit leaves the stdio buffers copied from the parent
        // unflushed.
        _exit(127);
    }
}

Process::~Process()
{
    if (running())
    {
        kill(SIGKILL);
        // Reaps the killed child, which would otherwise stay a zombie.
        wait(std::chrono::seconds(5));
    }
}

bool Process::running()
{
    if (m_status || m_pid <= 0)
        return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid)
    {
        m_status = DecodeStatus(status);
        return false;
    }
    // 0 means the child has not ended yet; an error (-1) counts as not running and leaves m_status
    // empty.
    return r == 0;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + TimeLimit(timeout);
    while (running())
    {
        if (std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

void Process::kill(int signal)
{
    // A reaped pid may already belong to another process, and a pid of -1 would signal every
    // process it may.
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, signal);
}

std::string RunCapture(const std::vector<std::string>& argv, int* exitCode)
{
    std::string cmd;
    for (const auto& a : argv)
    {
        // A single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        std::string quoted = "'";
        for (char c : a)
            quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        cmd += quoted + "' ";
    }
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed");
    std::string out;
    char buf[4096];
    size_t n;
    // Read to the end before pclose, or a command with much output would block on a full pipe.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    int status = pclose(pipe);
    if (exitCode)
        *exitCode = DecodeStatus(status);
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

long ResidentKiB(long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::vector<std::string> ThreadNames(long pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<std::string> names;
    if (DIR* dir = opendir(tasks.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            // A thread that ended since readdir saw it has no name to read.
            std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name))
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

}  // namespace testsupport
