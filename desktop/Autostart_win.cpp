// Starting at login on Windows: one value per settings file under the
// user's Run key, holding the command line that starts this executable.
#include "desktop/Autostart.h"

#include "desktop/SingleInstance.h"

#include <windows.h>
#include <wx/string.h>

namespace
{

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Goes through wxConvFile, as the conversions back to std::string here do, so a path keeps its
// characters in both directions.
std::wstring Wide(const std::string& text)
{
    return wxString(text.c_str(), wxConvFile).ToStdWstring();
}

std::string ErrorText(const std::string& what, LONG code)
{
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the fourth-last argument, hence the cast of a pointer to the pointer. The buffer has
    // to be released with LocalFree. If the system has no text for the code, the pointer stays
    // null and the bare number is shown instead.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    wxString message = text ? wxString(text) : wxString::Format("error %ld", long(code));
    if (text)
        LocalFree(text);
    // System messages end in a line break, which would split the error line.
    message.Trim();
    return what + ": " + message.ToStdString(wxConvFile);
}

std::string PlainStem(const std::string& settingsPath)
{
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // taken as the name.
    return AutostartStem(settingsPath.substr(settingsPath.find_last_of("\\/") + 1));
}

}  // namespace

std::string AutostartEntryName(const std::string& settingsPath)
{
    // "Palisar" is also the value the installer writes when asked to.
    if (settingsPath.empty())
        return "Palisar";
    const std::string stem = PlainStem(settingsPath);
    // A path ending in a separator has an empty stem; its hyphen is then dropped too, leaving
    // "Palisar-" and the key.
    return "Palisar-" + (stem.empty() ? std::string() : stem + "-") + InstanceKey(settingsPath);
}

std::string AutostartEntryPath(const std::string& settingsPath)
{
    return "HKEY_CURRENT_USER\\" + wxString(kRunKey).ToStdString(wxConvFile) + "\\" +
           AutostartEntryName(settingsPath);
}

std::string ExecArgument(const std::string& argument)
{
    // The rules by which a program's start splits its command line:
    // quotes around an argument with blanks, a quote inside escaped, and
    // the backslashes before a quote doubled.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    // Length of the current run of backslashes, held back because what follows decides how many to
    // write.
    size_t backslashes = 0;
    for (char c : argument)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        // Before a quote, a run of n becomes 2n + 1, the last one escaping the quote: \" comes out
        // as \\\". Before other characters the run is written unchanged, so ordinary path
        // separators stay single.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::string AutostartEntry(const std::string& executable, const std::string& settingsPath)
{
    // The executable's path is always quoted: unquoted, a path with a
    // blank ("C:\Program Files\...") can start some other program.
    std::string line = "\"" + executable + "\"";
    if (!settingsPath.empty())
        line += " " + ExecArgument(settingsPath);
    return line;
}

bool EnableAutostart(const std::string& executable, const std::string& settingsPath,
                     std::string* error)
{
    HKEY key = nullptr;
    // Opens the key, or creates it if this user has none yet.
    LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr);
    if (status != ERROR_SUCCESS)
    {
        *error = ErrorText("cannot open the Run key", status);
        return false;
    }
    const std::wstring name = Wide(AutostartEntryName(settingsPath));
    const std::wstring line = Wide(AutostartEntry(executable, settingsPath));
    // The size is in bytes and counts the terminating null: a line of 10 characters passes 22. An
    // existing value of this name is replaced.
    status =
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                       static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
    {
        *error = ErrorText("cannot write " + AutostartEntryPath(settingsPath), status);
        return false;
    }
    return true;
}

bool DisableAutostart(const std::string& settingsPath, std::string* error)
{
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    // No Run key means no value in it, so there is nothing left to remove.
    if (status == ERROR_FILE_NOT_FOUND)
        return true;
    if (status != ERROR_SUCCESS)
    {
        *error = ErrorText("cannot open the Run key", status);
        return false;
    }
    status = RegDeleteValueW(key, Wide(AutostartEntryName(settingsPath)).c_str());
    RegCloseKey(key);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        return true;
    *error = ErrorText("cannot remove " + AutostartEntryPath(settingsPath), status);
    return false;
}

bool AutostartEnabled(const std::string& settingsPath)
{
    DWORD type = 0;
    // Asks for no data, just whether a string value of this name exists; the command line in it is
    // not compared with this executable. RRF_NOEXPAND has to accompany the expandable type.
    const LONG status =
        RegGetValueW(HKEY_CURRENT_USER, kRunKey, Wide(AutostartEntryName(settingsPath)).c_str(),
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, nullptr, nullptr);
    return status == ERROR_SUCCESS;
}

std::string RunningExecutable()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return std::string();
        // A result equal to the buffer's size means the path was cut off, so the loop tries again
        // with twice the room: 260 characters, then 520, and so on.
        if (n < path.size())
        {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return wxString(path).ToStdString(wxConvFile);
}
