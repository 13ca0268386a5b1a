#pragma once
#include <chrono>
#include <string>
#include <thread>

// One running program per user and settings file, so that a start at login
// and a click on the menu entry do not both open the port and show every
// alert twice.
//
// The running instance holds an exclusive lock on <dir>/palisar-<key>.lock
// for its whole life. The kernel drops the lock when the process dies, so a
// killed instance never blocks the next start; what it leaves behind is
// simply taken over. Beside the lock the instance listens on a socket,
// <dir>/palisar-<key>.sock, on which `palisar --quit` asks it to end. An
// instance that ends in order removes both files, so that a directory of
// starts with ever new settings files does not fill up.

// The folder of the lock and the quit socket: $XDG_RUNTIME_DIR when it is
// this user's private folder; otherwise /tmp/palisar-<uid>, made private,
// or where that is not this user's private folder, the first of
// /tmp/palisar-<uid>-1, -2 ... that is or can be made so. Empty when no
// private folder can be had. *note, when given, says why a folder was
// passed over (empty when none was), for the run that takes the lock to
// say once.
std::string InstanceDirectory(std::string* note = nullptr);

// The part of the file names that stands for one settings file.
std::string InstanceKey(const std::string& settingsPath);

class SingleInstance
{
public:
    SingleInstance(std::string directory, std::string settingsPath);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Claim
    {
        First,           // this process is the instance; the channel is open
        AlreadyRunning,  // another process holds the lock
        Unavailable,     // no lock could be made; the program runs anyway
    };
    Claim TryClaim(std::string* error);

    // Readable once a whole quit request has come in; -1 before a
    // successful claim.
    int ChannelFd() const { return m_requests[0]; }
    // Never waits: true when a quit request has come in since the last
    // call. The clients are served on a thread of the channel's own, each
    // given a short while to send its request whole, so a client that
    // sends slowly, or nothing, holds up nobody (the GUI thread least).
    bool AcceptQuitRequest();

private:
    // Whether the locked file is still the one at the lock path.
    bool LockedFileIsCurrent() const;
    // The channel's thread: takes clients and reads their requests until
    // told to stop.
    void ServeChannel();

    std::string m_lockPath;
    std::string m_socketPath;
    int m_lock = -1;
    int m_listen = -1;
    // A byte for each quit request the thread took, and the thread's stop.
    int m_requests[2] = {-1, -1};
    int m_stop[2] = {-1, -1};
    std::thread m_channel;
    // Whether a request from another user has been said (the channel's
    // thread's own).
    bool m_refusedSaid = false;
};

enum class QuitOutcome
{
    Ended,         // an instance was running and has gone
    NoneRunning,   // nothing holds the lock
    StillRunning,  // it was asked but had not ended within the wait
    NotOurs,       // the socket there is not this user's instance's: not asked
};
// Asks the instance that uses `settingsPath` to end the way Exit does, and
// waits for its lock to be released.
QuitOutcome RequestQuit(const std::string& directory, const std::string& settingsPath,
                        std::chrono::milliseconds wait);
