/*
 * Decides which settings file a run uses. The environment is gathered into a SettingsSearch, from
 * which an ordered list of candidates is built; the first that exists wins, otherwise the user's
 * own path is returned for a file yet to be made. ResolveSettingsPath runs the same search when it
 * gets no argument.
 */
#include "settingslookup/SettingsLookup.h"

#include <climits>
#include <cstdlib>
#include <wx/filename.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

namespace
{

const char kRelativePath[] = "/palisar/palisar.ini";

wxString Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? wxString(value, wxConvFile) : wxString();
}

bool IsAbsolute(const wxString& path)
{
    return path.StartsWith("/");
}

// kRelativePath brings its own leading slash, so "/etc/xdg//" becomes "/etc/xdg", and the root
// becomes an empty string to avoid a double slash.
wxString WithoutTrailingSlashes(wxString dir)
{
    while (dir.length() > 1 && dir.EndsWith("/"))
        dir.RemoveLast();
    return dir == "/" ? wxString() : dir;
}

// A relative XDG_CONFIG_HOME counts as unset. The result is empty when the home directory is not
// absolute either, and there is then no user path.
wxString ConfigHome(const SettingsSearch& search)
{
    if (IsAbsolute(search.configHome))
        return search.configHome;
    if (IsAbsolute(search.home))
        return WithoutTrailingSlashes(search.home) + "/.config";
    return wxString();
}

}  // namespace

SettingsSearch SettingsSearchFromEnvironment(const wxString& besideExecutable)
{
    SettingsSearch search;
    search.besideExecutable = besideExecutable;
    search.configHome = Environment("XDG_CONFIG_HOME");
    search.configDirs = Environment("XDG_CONFIG_DIRS");
    search.home = Environment("HOME");
    if (search.home.empty())
        search.home = wxGetHomeDir();
    return search;
}

wxString UserSettingsPath(const SettingsSearch& search)
{
    const wxString home = ConfigHome(search);
    return home.empty() ? wxString() : WithoutTrailingSlashes(home) + kRelativePath;
}

std::vector<wxString> SettingsCandidates(const SettingsSearch& search)
{
    std::vector<wxString> candidates{search.besideExecutable};
    const wxString user = UserSettingsPath(search);
    if (!user.empty())
        candidates.push_back(user);
    const wxString dirs = search.configDirs.empty() ? wxString("/etc/xdg") : search.configDirs;
    // Empty and relative entries drop out: "/a::b:/c/" adds only the files under /a and /c.
    wxStringTokenizer entries(dirs, ":", wxTOKEN_STRTOK);
    while (entries.HasMoreTokens())
    {
        const wxString dir = entries.GetNextToken();
        if (IsAbsolute(dir))
            candidates.push_back(WithoutTrailingSlashes(dir) + kRelativePath);
    }
    return candidates;
}

wxString FindSettingsFile(const SettingsSearch& search)
{
    for (const wxString& candidate : SettingsCandidates(search))
        if (!candidate.empty() && wxFileName::Exists(candidate))
            return candidate;
    // SettingsSession::Open compares this result with UserSettingsPath to decide whether to make a
    // first file, so the two must stay equal.
    const wxString user = UserSettingsPath(search);
    return user.empty() ? search.besideExecutable : user;
}

wxString ResolveSettingsPath(const wxString& argument, const wxString& executable)
{
    const wxFileName exe(executable);
    const wxString dir = exe.GetPath();
    wxString path;
    if (argument.empty())
    {
        const wxString beside = dir + "/" + exe.GetName() + ".ini";
        path = FindSettingsFile(SettingsSearchFromEnvironment(beside));
    }
    else
    {
        path = IsAbsolute(argument) ? argument : dir + "/" + argument;
    }
    // Resolving links gives two names of one file the same string, by which --quit finds the
    // instance that claimed it. realpath fails for a file that does not exist, and the path is
    // then returned as built.
    char resolved[PATH_MAX];
    if (realpath(path.fn_str(), resolved))
        return wxString(resolved, wxConvFile);
    return path;
}
