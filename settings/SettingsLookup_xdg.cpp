/*
 * Finds the settings file by the XDG directory rules and creates a new one from an example. The
 * environment is read into a SettingsSearch, and the per-user path and the candidate list are
 * computed from that struct alone. An empty path from the per-user helpers means there is no such
 * place, and the candidate list leaves it out. ResolveSettingsPath runs the whole search when no
 * argument is given. CreateSettingsFile takes its target and examples from the caller and does no
 * searching.
 */
#include "settings/SettingsLookup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// The root becomes empty because the parts appended to it begin with a slash: "/" ends up as
// "/palisar/palisar.ini", not "//palisar/palisar.ini".
wxString WithoutTrailingSlashes(wxString dir)
{
    while (dir.length() > 1 && dir.EndsWith("/"))
        dir.RemoveLast();
    return dir == "/" ? wxString() : dir;
}

// A relative configHome is treated like an unset one, so "conf" with home "/home/u/" gives
// "/home/u/.config".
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
    // The default stands in only for an empty variable; a list holding nothing but relative
    // entries adds no system-wide place.
    const wxString dirs = search.configDirs.empty() ? wxString("/etc/xdg") : search.configDirs;
    // wxTOKEN_STRTOK skips empty entries: "/a/::rel:/b" yields "/a/", "rel" and "/b", of which
    // "rel" is dropped below.
    wxStringTokenizer entries(dirs, ":", wxTOKEN_STRTOK);
    while (entries.HasMoreTokens())
    {
        const wxString dir = entries.GetNextToken();
        if (IsAbsolute(dir))
            candidates.push_back(WithoutTrailingSlashes(dir) + kRelativePath);
    }
    return candidates;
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
    char resolved[PATH_MAX];
    // realpath fails when the file does not exist; the joined path is then returned as it is, with
    // any ".." still in it.
    if (realpath(path.fn_str(), resolved))
        return wxString(resolved, wxConvFile);
    return path;
}

const char* SettingsPlacesHelp()
{
    return "                 palisar.ini beside the executable,\n"
           "                 $XDG_CONFIG_HOME/palisar/palisar.ini (~/.config/...),\n"
           "                 each $XDG_CONFIG_DIRS entry/palisar/palisar.ini (/etc/xdg)\n";
}

std::vector<wxString> ExampleSettingsFiles(const wxString& executable)
{
    const wxFileName exe(executable);
    // The empty second argument makes the whole path count as directories, so RemoveLastDir takes
    // off "bin" and "/usr/bin" becomes "/usr".
    wxFileName share(exe.GetPath(), wxString());
    share.RemoveLastDir();
    const wxString installed = "/share/doc/palisar/examples/palisar.ini";
    return {WithoutTrailingSlashes(share.GetPath()) + installed, "/usr" + installed};
}

namespace
{

// Converts to the bytes the file system uses for names, for the standard library calls below.
std::string FileName(const wxString& path)
{
    return std::string(path.fn_str());
}

bool ReadWhole(const wxString& path, std::string* text)
{
    std::ifstream in(FileName(path), std::ios::binary);
    if (!in)
        return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && !text->empty();
}

}  // namespace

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
    if (text.empty())
        text = SampleSettingsText;

    std::error_code failed;
    const std::filesystem::path file(FileName(path));
    // Directories that are already there are no error, and the error_code overload reports a
    // failure without throwing.
    std::filesystem::create_directories(file.parent_path(), failed);
    if (failed)
    {
        *error = wxString(failed.message());
        return false;
    }
    // "x": never over a file that appeared meanwhile.
    FILE* out = std::fopen(file.c_str(), "wx");
    if (!out)
    {
        *error = wxString(std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fwrite may only fill a buffer, so a full disk can first show in fclose. It is called first
    // so that the file is closed either way, and the partial file is removed, or the next "wx"
    // open would refuse it.
    if (std::fclose(out) != 0 || !written)
    {
        *error = wxString(std::strerror(errno));
        std::remove(file.c_str());
        return false;
    }
    return true;
}
