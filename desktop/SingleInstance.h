#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

// One running program per user and settings file, so that a start at login
// and a click on the menu entry do not both open the port and show every
// alert twice.
//
// On Linux the running instance holds an exclusive lock on <dir>/palisar-<key>.lock
// for its whole life. The kernel drops the lock when the process dies, so a
// killed instance never blocks the next start; what it leaves behind is
// simply taken over. Beside the lock the instance listens on a socket,
// <dir>/palisar-<key>.sock, on which `palisar --quit` asks it to end. An
// instance that ends in order removes both files, so that a directory of
// starts with ever new settings files does not fill up.
//
// On Windows it holds a named mutex, Local\palisar-<key> (Windows releases
// it with the process, however it ends), and waits on a named event beside
// it, Local\palisar-<key>-quit, which `palisar --quit` sets. Both live in
// the session's namespace, so each user's shows are their own.

// Linux: $XDG_RUNTIME_DIR, or /tmp/palisar-<uid> (created private) without it.
// Empty when no private directory can be had. Windows: the session's
// namespace for named objects, "Local\".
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

    // Calls `quit` on the GUI thread, once, when `palisar --quit` asks this
    // instance to end. After a successful claim; does nothing without one.
    void OnQuitRequest(std::function<void()> quit);

    // Linux: readable when a client has connected; -1 before a successful
    // claim. Windows: -1, there is no descriptor to wait on.
    int ChannelFd() const;
    // Takes one waiting request; true when it asked this instance to quit.
    bool AcceptQuitRequest();

private:
    // What the platform holds for the claim, behind one pointer so that
    // this header names no platform's types.
    struct Held;
    std::unique_ptr<Held> m_held;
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
