#include "desktop/RunLog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <thread>
#include <windows.h>
#include <wx/string.h>

namespace
{

constexpr long long kLongestLog = 1 << 20;

HANDLE g_log = INVALID_HANDLE_VALUE;
int g_passOn = -1;  // the standard error the program was given, or -1
int g_pipeRead = -1;
std::thread g_copier;

std::wstring Wide(const std::string& text)
{
    return wxString(text.c_str(), wxConvFile).ToStdWstring();
}

bool HasStream(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void WriteAll(HANDLE file, const char* data, size_t size)
{
    while (size > 0)
    {
        DWORD written = 0;
        if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            return;
        data += written;
        size -= written;
    }
}

// Copies what the program writes to standard error into the log, a time
// at the start of each line, and on to where it went before.
void Copy()
{
    char bytes[4096];
    bool lineStart = true;
    for (;;)
    {
        const int n = _read(g_pipeRead, bytes, sizeof bytes);
        if (n <= 0)
            break;
        if (g_passOn >= 0)
            (void)_write(g_passOn, bytes, static_cast<unsigned>(n));
        for (int at = 0; at < n;)
        {
            if (lineStart)
            {
                char stamp[32];
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_s(&local, &now);
                const size_t length =
                    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
                WriteAll(g_log, stamp, length);
                lineStart = false;
            }
            int end = at;
            while (end < n && bytes[end] != '\n')
                ++end;
            const bool newline = end < n;
            // Windows' own line ends, for Notepad of old.
            WriteAll(g_log, bytes + at, static_cast<size_t>(end - at));
            if (newline)
            {
                WriteAll(g_log, "\r\n", 2);
                lineStart = true;
                ++end;
            }
            at = end;
        }
    }
}

// At exit the last lines are in the pipe: closing its write end lets the
// copier take them and stop.
void FinishRunLog()
{
    std::fflush(stderr);
    _close(2);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    if (g_copier.joinable())
        g_copier.join();
    CloseHandle(g_log);
}

}  // namespace

void ConnectConsole()
{
    // Handles given by whoever started the program (a script, a service
    // runner, Wine from a shell) are used as they are.
    if (HasStream(STD_ERROR_HANDLE) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!HasStream(STD_OUTPUT_HANDLE))
        (void)!std::freopen("CONOUT$", "w", stdout);
    (void)!std::freopen("CONOUT$", "w", stderr);
}

std::string StartRunLog(const std::string& settingsPath)
{
    if (g_log != INVALID_HANDLE_VALUE)
        return std::string();
    std::string path = settingsPath;
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        path.erase(dot);
    path += ".log";
    const std::wstring wide = Wide(path);
    if (slash != std::string::npos)
        CreateDirectoryW(Wide(path.substr(0, slash)).c_str(), nullptr);

    WIN32_FILE_ATTRIBUTE_DATA info;
    if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info) &&
        ((static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) > kLongestLog)
        MoveFileExW(wide.c_str(), (wide + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);

    // Shared: a second start on the same settings writes its one line here
    // too, and an editor may read it while the program runs.
    g_log = CreateFileW(wide.c_str(), FILE_APPEND_DATA,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (g_log == INVALID_HANDLE_VALUE)
        return std::string();

    int pipe[2];
    if (_pipe(pipe, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0)
    {
        CloseHandle(g_log);
        g_log = INVALID_HANDLE_VALUE;
        return std::string();
    }
    std::fflush(stderr);
    g_passOn = HasStream(STD_ERROR_HANDLE) ? _dup(2) : -1;
    g_pipeRead = pipe[0];
    // Standard error may not be open at all in a program started from the
    // desktop: its stream still writes to descriptor 2, which is the pipe
    // from here on.
    const bool moved = _dup2(pipe[1], 2) == 0;
    _close(pipe[1]);
    if (!moved)
    {
        _close(pipe[0]);
        if (g_passOn >= 0)
            _close(g_passOn);
        g_passOn = -1;
        CloseHandle(g_log);
        g_log = INVALID_HANDLE_VALUE;
        return std::string();
    }
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    g_copier = std::thread(Copy);
    std::atexit(FinishRunLog);
    return path;
}
