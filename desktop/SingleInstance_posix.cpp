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
#include <algorithm>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "voice/Voice.h"

namespace
{

const char kQuit[] = "quit\n";
// A client has this long to send its request whole from when it connected.
constexpr auto kRequestTime = std::chrono::seconds(1);
// Clients served at once; more wait in the listen queue meanwhile.
constexpr size_t kMostClients = 8;

void CloseBoth(int (&fds)[2])
{
    for (int& fd : fds)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

// Fresh folders tried beside /tmp/palisar-<uid> when that one is not ours.
constexpr int kMostFallbacks = 16;

// Whether `dir` is a folder of this user's that nobody else may enter or
// change: not a link, owned by us, no access at all for group or others.
// The lock and the quit socket in any other could be taken, replaced or
// reached by someone else.
bool PrivateDirectory(const std::string& dir, std::string* why = nullptr)
{
    struct stat info;
    if (lstat(dir.c_str(), &info) != 0)
    {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    std::string problem;
    if (S_ISLNK(info.st_mode))
        problem = "it is a link";
    else if (!S_ISDIR(info.st_mode))
        problem = "it is not a folder";
    else if (info.st_uid != getuid())
        problem = "it belongs to user " + std::to_string(info.st_uid);
    else if ((info.st_mode & 077) != 0)
    {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        problem = std::string("others may use it: mode ") + mode;
    }
    if (why)
        *why = problem;
    return problem.empty();
}

// Makes `dir` private to this user if it is not there; true when it is ours
// and private now, whoever made it.
bool MakePrivateDirectory(const std::string& dir, std::string* why)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    {
        *why = std::strerror(errno);
        return false;
    }
    return PrivateDirectory(dir, why);
}

// The peer's user id on a connected local socket, or -1.
long PeerUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return -1;
    return long(peer.uid);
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

// Whether the open file is a plain file of this user's: what a lock file of
// ours is, and what a link or someone else's file planted at its path is
// not.
bool OwnPlainFile(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid();
}

// True when some process holds the lock of this user's lock file; false
// when nobody does, there is no lock file, or what is there is not ours.
bool LockHeld(const std::string& lockPath)
{
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = OwnPlainFile(fd) && flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

}  // namespace

std::string InstanceDirectory(std::string* note)
{
    std::string why;
    std::string said;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
    {
        if (PrivateDirectory(runtime, &why))
            return runtime;
        said = std::string("XDG_RUNTIME_DIR, ") + runtime +
               ", is no private folder of this user (" + why + ")";
    }
    // The same names in the same order for every run of this user's, so
    // that palisar --quit finds the folder the instance took.
    const std::string fallback = "/tmp/palisar-" + std::to_string(getuid());
    for (int attempt = 0; attempt < kMostFallbacks; ++attempt)
    {
        const std::string dir = attempt == 0 ? fallback : fallback + "-" + std::to_string(attempt);
        std::string problem;
        if (MakePrivateDirectory(dir, &problem))
        {
            if (note && !said.empty())
                *note = said + "; the lock and the quit socket are in " + dir + " instead";
            return dir;
        }
        if (attempt == 0)
            said += (said.empty() ? "" : "; ") + fallback + " is not this user's private folder (" +
                    problem + ")";
    }
    if (note)
        *note = said + "; no private folder for the lock and the quit socket, so another copy "
                       "with these settings could start, and palisar --quit cannot reach this one";
    return std::string();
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
    if (m_channel.joinable())
    {
        (void)!write(m_stop[1], "s", 1);
        m_channel.join();
    }
    CloseBoth(m_stop);
    CloseBoth(m_requests);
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
    return fstat(m_lock, &locked) == 0 && lstat(m_lockPath.c_str(), &current) == 0 &&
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
        // A link planted at the path is not followed, and a file there
        // that is not ours is not locked.
        m_lock =
            open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (m_lock < 0)
        {
            *error = m_lockPath + ": " +
                     (errno == ELOOP ? std::string("a link is there") : std::strerror(errno));
            return Claim::Unavailable;
        }
        if (!OwnPlainFile(m_lock))
        {
            *error = m_lockPath + ": not a plain file of this user's";
            close(m_lock);
            m_lock = -1;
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
    // The socket file is this user's alone, whatever the umask: bind makes
    // it with the umask's mode, and nothing may connect before that is
    // right. Each client's user is checked as well (ServeChannel).
    const mode_t umaskBefore = umask(0177);
    const bool bound =
        m_listen >= 0 && bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(umaskBefore);
    if (!bound || listen(m_listen, 4) != 0 || pipe2(m_requests, O_CLOEXEC | O_NONBLOCK) != 0 ||
        pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        *error = m_socketPath + ": " + std::strerror(errno);
        if (m_listen >= 0)
            close(m_listen);
        m_listen = -1;
        CloseBoth(m_requests);
        CloseBoth(m_stop);
        return Claim::First;
    }
    m_channel = std::thread([this] { ServeChannel(); });
    return Claim::First;
}

bool SingleInstance::AcceptQuitRequest()
{
    if (m_requests[0] < 0)
        return false;
    char bytes[16];
    bool quit = false;
    while (read(m_requests[0], bytes, sizeof bytes) > 0)
        quit = true;
    return quit;
}

void SingleInstance::ServeChannel()
{
    using Clock = std::chrono::steady_clock;
    struct Client
    {
        int fd;
        Clock::time_point until;
        std::string got;
    };
    std::vector<Client> clients;
    const auto drop = [&](size_t index) {
        close(clients[index].fd);
        clients.erase(clients.begin() + long(index));
    };
    for (;;)
    {
        std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        // A full house takes no one new until someone is done; the rest
        // wait in the listen queue.
        if (clients.size() >= kMostClients)
            fds[1].fd = -1;
        int wait = -1;
        const Clock::time_point now = Clock::now();
        for (const Client& client : clients)
        {
            fds.push_back({client.fd, POLLIN, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(client.until - now);
            wait = wait < 0 ? int(std::max<long long>(0, left.count()))
                            : std::min(wait, int(std::max<long long>(0, left.count())));
        }
        if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        // From the last, so that dropping one leaves the others' places.
        for (size_t i = clients.size(); i-- > 0;)
        {
            Client& client = clients[i];
            if (fds[2 + i].revents)
            {
                char bytes[sizeof kQuit];
                const ssize_t n = read(client.fd, bytes, sizeof kQuit - 1 - client.got.size());
                if (n > 0)
                    client.got.append(bytes, size_t(n));
                const bool whole = client.got == kQuit;
                const bool wrong =
                    std::string(kQuit).compare(0, client.got.size(), client.got) != 0;
                if (whole)
                {
                    (void)!write(client.fd, "ok\n", 3);
                    (void)!write(m_requests[1], "q", 1);
                }
                if (whole || wrong || n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                {
                    drop(i);
                    continue;
                }
            }
            if (Clock::now() >= client.until)
                drop(i);
        }
        if (fds[1].revents & POLLIN)
        {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0 && PeerUser(fd) == long(getuid()))
                clients.push_back({fd, Clock::now() + kRequestTime, std::string()});
            else if (fd >= 0)
            {
                // Only this user may ask this user's Palisar to end.
                if (!m_refusedSaid)
                    Say("a quit request from user " + std::to_string(PeerUser(fd)) +
                        " was refused: only this user's may end this Palisar");
                m_refusedSaid = true;
                close(fd);
            }
        }
    }
    for (const Client& client : clients)
        close(client.fd);
}

QuitOutcome RequestQuit(const std::string& directory, const std::string& settingsPath,
                        std::chrono::milliseconds wait)
{
    const std::string lockPath = LockPath(directory, settingsPath);
    if (!LockHeld(lockPath))
        return QuitOutcome::NoneRunning;

    // The request goes only to a socket of this user's that this user's
    // process listens on: one planted at the path must learn nothing.
    const std::string socketPath = SocketPath(directory, settingsPath);
    struct stat info;
    if (lstat(socketPath.c_str(), &info) == 0 &&
        (!S_ISSOCK(info.st_mode) || info.st_uid != getuid()))
        return QuitOutcome::NotOurs;
    sockaddr_un address;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && SocketAddress(socketPath, &address) &&
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    {
        if (PeerUser(fd) != long(getuid()))
        {
            close(fd);
            return QuitOutcome::NotOurs;
        }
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
