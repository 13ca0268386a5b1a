#include "desktop/SingleInstance.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{

const char kQuit[] = "quit\n";

bool PrivateDirectory(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    // Someone else's directory in /tmp must not be trusted with our socket.
    return lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

bool SocketAddress(const std::string& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string LockPath(const std::string& dir, const std::string& settingsPath)
{
    return dir + "/palisar-" + InstanceKey(settingsPath) + ".lock";
}

std::string SocketPath(const std::string& dir, const std::string& settingsPath)
{
    return dir + "/palisar-" + InstanceKey(settingsPath) + ".sock";
}

// True when some process holds the lock file's lock; false when nobody
// does or there is no lock file.
bool LockHeld(const std::string& lockPath)
{
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

}  // namespace

std::string InstanceDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
    {
        struct stat info;
        if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
            return runtime;
    }
    const std::string fallback = "/tmp/palisar-" + std::to_string(getuid());
    return PrivateDirectory(fallback) ? fallback : std::string();
}

std::string InstanceKey(const std::string& settingsPath)
{
    // FNV-1a: short, stable file names whatever the path holds.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : settingsPath)
    {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

SingleInstance::SingleInstance(std::string directory, std::string settingsPath)
    : m_lockPath(LockPath(directory, settingsPath)),
      m_socketPath(SocketPath(directory, settingsPath))
{}

SingleInstance::~SingleInstance()
{
    // Both files go while the lock is still held, so they are ours and not
    // a newer instance's; the lock file goes first, so that a start that
    // opened it just before is told by LockedFileIsCurrent to try again.
    if (m_lock >= 0)
        unlink(m_lockPath.c_str());
    if (m_listen >= 0)
    {
        close(m_listen);
        unlink(m_socketPath.c_str());
    }
    if (m_lock >= 0)
        close(m_lock);
}

bool SingleInstance::LockedFileIsCurrent() const
{
    struct stat locked, current;
    return fstat(m_lock, &locked) == 0 && stat(m_lockPath.c_str(), &current) == 0 &&
           locked.st_dev == current.st_dev && locked.st_ino == current.st_ino;
}

SingleInstance::Claim SingleInstance::TryClaim(std::string* error)
{
    // The instance that ends removes its lock file. A start that opened the
    // file before that gets the lock on a file that is no longer there, and
    // must open the path again; a few rounds settle any race.
    constexpr int Attempts = 8;
    for (int attempt = 0;; ++attempt)
    {
        m_lock = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0)
        {
            *error = m_lockPath + ": " + std::strerror(errno);
            return Claim::Unavailable;
        }
        if (flock(m_lock, LOCK_EX | LOCK_NB) != 0)
        {
            const bool busy = errno == EWOULDBLOCK;
            *error = m_lockPath + ": " + std::strerror(errno);
            close(m_lock);
            m_lock = -1;
            return busy ? Claim::AlreadyRunning : Claim::Unavailable;
        }
        if (LockedFileIsCurrent())
            break;
        close(m_lock);
        m_lock = -1;
        if (attempt + 1 == Attempts)
        {
            *error = m_lockPath + ": keeps being replaced";
            return Claim::Unavailable;
        }
    }

    // A socket left by an instance that was killed is ours to replace.
    unlink(m_socketPath.c_str());
    sockaddr_un address;
    if (!SocketAddress(m_socketPath, &address))
    {
        *error = m_socketPath + ": path too long for a socket";
        return Claim::First;
    }
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0 ||
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 4) != 0)
    {
        *error = m_socketPath + ": " + std::strerror(errno);
        if (m_listen >= 0)
            close(m_listen);
        m_listen = -1;
    }
    return Claim::First;
}

bool SingleInstance::AcceptQuitRequest()
{
    const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return false;
    // A client that connects and then says nothing must not hold up the
    // GUI thread for long.
    char request[sizeof kQuit] = {};
    size_t got = 0;
    pollfd wait{client, POLLIN, 0};
    while (got < sizeof kQuit - 1 && poll(&wait, 1, 200) == 1)
    {
        const ssize_t n = read(client, request + got, sizeof kQuit - 1 - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    const bool quit = got == sizeof kQuit - 1 && std::memcmp(request, kQuit, got) == 0;
    if (quit)
        (void)!write(client, "ok\n", 3);
    close(client);
    return quit;
}

QuitOutcome RequestQuit(const std::string& directory, const std::string& settingsPath,
                        std::chrono::milliseconds wait)
{
    const std::string lockPath = LockPath(directory, settingsPath);
    if (!LockHeld(lockPath))
        return QuitOutcome::NoneRunning;

    sockaddr_un address;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && SocketAddress(SocketPath(directory, settingsPath), &address) &&
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    {
        (void)!write(fd, kQuit, sizeof kQuit - 1);
        char reply[4];
        pollfd answer{fd, POLLIN, 0};
        if (poll(&answer, 1, static_cast<int>(wait.count())) == 1)
            (void)!read(fd, reply, sizeof reply);
    }
    if (fd >= 0)
        close(fd);

    // The lock goes with the process, after its orderly shutdown.
    const auto end = std::chrono::steady_clock::now() + wait;
    while (LockHeld(lockPath))
    {
        if (std::chrono::steady_clock::now() >= end)
            return QuitOutcome::StillRunning;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return QuitOutcome::Ended;
}
