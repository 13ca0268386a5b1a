// One instance per settings file on Windows: a named mutex held for the
// instance's life, and a named event beside it that `palisar --quit` sets.
#include "desktop/SingleInstance.h"

#include "desktop/GuiCall_win.h"

#include <thread>
#include <windows.h>
#include <wx/string.h>

namespace
{

std::wstring Wide(const std::string& text)
{
    return wxString(text.c_str(), wxConvFile).ToStdWstring();
}

std::wstring MutexName(const std::string& dir, const std::string& settingsPath)
{
    return Wide(dir + "palisar-" + InstanceKey(settingsPath));
}

std::wstring QuitEventName(const std::string& dir, const std::string& settingsPath)
{
    return Wide(dir + "palisar-" + InstanceKey(settingsPath) + "-quit");
}

std::string LastError(const std::string& what)
{
    return what + ": Windows error " + std::to_string(GetLastError());
}

// Whether the wait took the mutex: also when its holder ended without
// letting it go, which leaves it to the next one as a lock file's lock is.
bool Took(DWORD wait)
{
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

}  // namespace

struct SingleInstance::Held
{
    std::wstring mutexName;
    std::wstring quitName;
    HANDLE mutex = nullptr;  // owned by the thread that claimed it
    HANDLE quit = nullptr;   // set by --quit
    HANDLE stop = nullptr;   // set by the destructor, for the waiting thread
    std::thread waiter;
};

std::string InstanceDirectory(std::string* note)
{
    // The session's own namespace: nothing there to pass over.
    if (note)
        note->clear();
    return "Local\\";
}

SingleInstance::SingleInstance(std::string directory, std::string settingsPath)
    : m_held(std::make_unique<Held>())
{
    m_held->mutexName = MutexName(directory, settingsPath);
    m_held->quitName = QuitEventName(directory, settingsPath);
}

SingleInstance::~SingleInstance()
{
    if (m_held->waiter.joinable())
    {
        SetEvent(m_held->stop);
        m_held->waiter.join();
    }
    if (m_held->stop)
        CloseHandle(m_held->stop);
    if (m_held->quit)
        CloseHandle(m_held->quit);
    if (m_held->mutex)
    {
        ReleaseMutex(m_held->mutex);
        CloseHandle(m_held->mutex);
    }
}

SingleInstance::Claim SingleInstance::TryClaim(std::string* error)
{
    Held& held = *m_held;
    const std::string name = wxString(held.mutexName).ToStdString(wxConvFile);
    held.mutex = CreateMutexW(nullptr, FALSE, held.mutexName.c_str());
    if (!held.mutex)
    {
        *error = LastError(name);
        return Claim::Unavailable;
    }
    // The mutex may exist only because a --quit waits on it: what counts
    // is whether someone holds it.
    if (!Took(WaitForSingleObject(held.mutex, 0)))
    {
        *error = name + ": held by another instance";
        CloseHandle(held.mutex);
        held.mutex = nullptr;
        return Claim::AlreadyRunning;
    }
    held.quit = CreateEventW(nullptr, FALSE, FALSE, held.quitName.c_str());
    if (!held.quit)
        *error = LastError(wxString(held.quitName).ToStdString(wxConvFile));
    return Claim::First;
}

int SingleInstance::ChannelFd() const
{
    return -1;
}

bool SingleInstance::AcceptQuitRequest()
{
    return m_held->quit && WaitForSingleObject(m_held->quit, 0) == WAIT_OBJECT_0;
}

void SingleInstance::OnQuitRequest(std::function<void()> quit)
{
    Held& held = *m_held;
    if (!held.quit || held.waiter.joinable())
        return;
    PrepareGuiCalls();
    held.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!held.stop)
        return;
    held.waiter = std::thread([&held, quit = std::move(quit)] {
        const HANDLE events[2] = {held.quit, held.stop};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
            CallOnGuiThread(quit);
    });
}

QuitOutcome RequestQuit(const std::string& directory, const std::string& settingsPath,
                        std::chrono::milliseconds wait)
{
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, MutexName(directory, settingsPath).c_str());
    if (!mutex)
        return QuitOutcome::NoneRunning;
    if (Took(WaitForSingleObject(mutex, 0)))
    {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return QuitOutcome::NoneRunning;
    }
    if (const HANDLE quit =
            OpenEventW(EVENT_MODIFY_STATE, FALSE, QuitEventName(directory, settingsPath).c_str()))
    {
        SetEvent(quit);
        CloseHandle(quit);
    }
    // The mutex goes with the process, after its orderly shutdown.
    const bool ended = Took(WaitForSingleObject(mutex, static_cast<DWORD>(wait.count())));
    if (ended)
        ReleaseMutex(mutex);
    CloseHandle(mutex);
    return ended ? QuitOutcome::Ended : QuitOutcome::StillRunning;
}
