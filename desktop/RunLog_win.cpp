#include "desktop/RunLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <windows.h>
#include <wx/string.h>

#include "voice/Voice.h"

namespace
{

constexpr long long kLongestLog = 1 << 20;

std::mutex g_lock;
HANDLE g_log = INVALID_HANDLE_VALUE;

std::wstring Wide(const std::string& text)
{
    return wxString(text.c_str(), wxConvFile).ToStdWstring();
}

bool HasStream(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void WriteAll(HANDLE file, const std::string& bytes)
{
    const char* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0)
    {
        DWORD written = 0;
        if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            return;
        data += written;
        size -= written;
    }
}

// A line of the voice (UTF-8): into the log with its time and Windows' own
// line end, and on to standard error; a console there is written in
// Unicode, since its code page is seldom UTF-8.
void Tell(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_lock);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    WriteAll(g_log, std::string(stamp, length) + line + "\r\n");

    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (HasStream(STD_ERROR_HANDLE) && GetConsoleMode(error, &mode))
    {
        const std::wstring text = wxString::FromUTF8(line + "\n").ToStdWstring();
        DWORD written = 0;
        WriteConsoleW(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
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
    // A first start makes the settings file in this folder later on.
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
    SetVoiceSink(Tell);
    return path;
}
