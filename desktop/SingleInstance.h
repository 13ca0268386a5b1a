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

// $XDG_RUNTIME_DIR, or /tmp/palisar-<uid> (created private) without it.
// Empty when no private directory can be had.
std::string InstanceDirectory();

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
};

enum class QuitOutcome
{
    Ended,         // an instance was running and has gone
    NoneRunning,   // nothing holds the lock
    StillRunning,  // it was asked but had not ended within the wait
};
// Asks the instance that uses `settingsPath` to end the way Exit does, and
// waits for its lock to be released.
QuitOutcome RequestQuit(const std::string& directory, const std::string& settingsPath,
                        std::chrono::milliseconds wait);
