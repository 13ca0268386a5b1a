// Where the settings live on Windows: beside the executable (a portable
// copy, or a show's own folder), then the user's roaming application data.
#include "settings/SettingsLookup.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <windows.h>
#include <wx/filename.h>

namespace
{

const wchar_t kRelativePath[] = L"\\Palisar\\palisar.ini";

// An unset variable gives size 0 and so an empty string, the same result as a variable that is set
// but empty.
wxString Environment(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return wxString();
    // The first call counts the terminating null, the second does not: for "C:\X" size is 5 and
    // length 4, and the resize drops the spare null. A length of size or more means the variable
    // grew between the two calls, and the value is then given up as empty.
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, &value[0], size);
    value.resize(length < size ? length : 0);
    return wxString(value);
}

// A drive's root ("C:\", "C:/") or a share ("\\server\"): what a path
// must start with to name the same file from wherever it is read.
bool IsAbsolute(const wxString& path)
{
    // The slash after the colon is required: "C:name" is relative to that drive's current
    // directory and so does not count as absolute.
    if (path.length() >= 3 && wxIsalpha(path[0]) && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return true;
    return path.StartsWith("\\\\") || path.StartsWith("//");
}

// Stops at three characters so that "C:\" keeps its slash; "C:" alone would mean the drive's
// current directory.
wxString WithoutTrailingSlashes(wxString dir)
{
    while (dir.length() > 3 && (dir.EndsWith("\\") || dir.EndsWith("/")))
        dir.RemoveLast();
    return dir;
}

// The path with every "." and ".." step taken, and, for a file that
// exists, as the file system spells it (links followed, letters in the
// case they were made in), so that two spellings of one file are one
// instance.
wxString FinalPath(const wxString& path)
{
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(path.wc_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    // On success the result leaves out the terminating null, so it is below the buffer size; a
    // buffer too small returns the size needed, null included. A path of 300 characters returns
    // 301 first, then 300 into the larger buffer.
    if (n >= full.size())
    {
        full.resize(n);
        n = GetFullPathNameW(path.wc_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    }
    // Zero is a failure, and a result that still does not fit is treated as one: the caller gets
    // its path back unchanged.
    if (n == 0 || n >= full.size())
        return path;
    full.resize(n);
    // Access 0 asks for no reading or writing, and full sharing lets other programs keep the file
    // open. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened, which the search
    // can return too.
    const HANDLE file =
        CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A file that does not exist yet, or cannot be opened, still gets its full path, only without
    // links followed.
    if (file == INVALID_HANDLE_VALUE)
        return wxString(full);
    std::wstring final(MAX_PATH, L'\0');
    n = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()), 0);
    if (n >= final.size())
    {
        final.resize(n);
        n = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()), 0);
    }
    // The handle is needed only for the query, so it is closed before the result is looked at and
    // no return below leaks it.
    CloseHandle(file);
    if (n == 0 || n >= final.size())
        return wxString(full);
    // The UNC prefix must be tested first, since it also starts with the shorter one:
    // "\\?\UNC\server\x" loses 8 characters and gains "\\", giving "\\server\x", while "\\?\C:\x"
    // loses 4.
    final.resize(n);
    // "\\?\C:\..." and "\\?\UNC\server\..." back to the usual spelling.
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
        final = L"\\\\" + final.substr(8);
    else if (final.rfind(L"\\\\?\\", 0) == 0)
        final = final.substr(4);
    return wxString(final);
}

// An empty file counts as unreadable, so that the caller goes on to its next example. Binary mode
// keeps the line ends as they are in the file.
bool ReadWhole(const wxString& path, std::string* text)
{
    std::ifstream in(std::filesystem::path(path.ToStdWstring()), std::ios::binary);
    if (!in)
        return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && !text->empty();
}

wxString ErrorText(DWORD code)
{
    // The system allocates the buffer and stores its address here, hence the cast; it has to be
    // released with LocalFree. It stays null when the code has no message, and the number is shown
    // instead.
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    wxString message = text ? wxString(text) : wxString::Format("Windows error %lu", code);
    if (text)
        LocalFree(text);
    // System messages end in a line break, which Trim takes off.
    return message.Trim();
}

}  // namespace

// configDirs stays empty: the candidates on Windows come from besideExecutable and configHome
// alone.
SettingsSearch SettingsSearchFromEnvironment(const wxString& besideExecutable)
{
    SettingsSearch search;
    search.besideExecutable = besideExecutable;
    search.configHome = Environment(L"APPDATA");
    search.home = Environment(L"USERPROFILE");
    return search;
}

// An empty or relative APPDATA gives an empty result, which callers take as there being no
// per-user place.
wxString UserSettingsPath(const SettingsSearch& search)
{
    return IsAbsolute(search.configHome)
               ? WithoutTrailingSlashes(search.configHome) + wxString(kRelativePath)
               : wxString();
}

std::vector<wxString> SettingsCandidates(const SettingsSearch& search)
{
    std::vector<wxString> candidates{search.besideExecutable};
    const wxString user = UserSettingsPath(search);
    if (!user.empty())
        candidates.push_back(user);
    return candidates;
}

// The name beside the executable follows the executable's own: "show.exe" looks for "show.ini",
// while the per-user file is palisar.ini whatever the program is called.
wxString ResolveSettingsPath(const wxString& argument, const wxString& executable)
{
    const wxFileName exe(executable);
    const wxString dir = exe.GetPath();
    wxString path;
    if (argument.empty())
        path = FindSettingsFile(SettingsSearchFromEnvironment(dir + "\\" + exe.GetName() + ".ini"));
    else
        path = IsAbsolute(argument) ? argument : dir + "\\" + argument;
    return FinalPath(path);
}

// The places stand in the order SettingsCandidates tries them; a change there needs the same
// change here.
const char* SettingsPlacesHelp()
{
    return "                 palisar.ini beside the executable,\n"
           "                 %APPDATA%\\Palisar\\palisar.ini\n";
}

std::vector<wxString> ExampleSettingsFiles(const wxString& executable)
{
    return {wxFileName(executable).GetPath() + "\\palisar-example.ini"};
}

bool CreateSettingsFile(const wxString& path, const std::vector<wxString>& examples,
                        wxString* source, wxString* error)
{
    std::string text;
    *source = "the built-in example";
    for (const wxString& example : examples)
        if (ReadWhole(example, &text))
        {
            *source = example;
            break;
        }
    // Reached with no text when no example could be read or the list was empty.
    if (text.empty())
        text = SampleSettingsText;

    // Missing parent folders are made as well, because of wxPATH_MKDIR_FULL.
    const wxFileName file(path);
    if (!wxFileName::DirExists(file.GetPath()) &&
        !wxFileName::Mkdir(file.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
    {
        *error = "its folder cannot be made";
        return false;
    }
    // CREATE_NEW: never over a file that appeared meanwhile.
    const HANDLE out = CreateFileW(path.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
    {
        *error = ErrorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    // WriteFile can succeed with fewer bytes than asked, so the count is compared too.
    const bool whole =
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    // Taken before CloseHandle, which may overwrite the thread's last error.
    const DWORD failure = GetLastError();
    // CloseHandle stands first so that it runs even after a failed write. The file was opened
    // without sharing, so DeleteFileW could not remove it while the handle was open; left behind,
    // the partial file would make the next CREATE_NEW fail.
    if (!CloseHandle(out) || !whole)
    {
        *error = ErrorText(whole ? GetLastError() : failure);
        DeleteFileW(path.wc_str());
        return false;
    }
    return true;
}
