#include "settings/SettingsText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <wx/convauto.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "settings/AlertSettings.h"
#include "settings/SettingsRewrite.h"

namespace
{

bool IsOurKey(const wxString& key)
{
    const std::vector<wxString>& keys = SettingsKeys();
    if (std::find(keys.begin(), keys.end(), key) != keys.end() && key != "Trigger")
        return true;
    // Trigger1, Trigger2, ...: digits only after the word.
    if (!key.StartsWith("Trigger") || key.length() == 7)
        return false;
    return std::all_of(key.begin() + 7, key.end(),
                       [](wxUniChar c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool ReadSettingsBytes(const wxString& path, std::string* bytes, std::string* error)
{
    bytes->clear();
    if (!wxFileName::Exists(path))
    {
        *error = "it is gone";
        return false;
    }
    if (!wxFileName::FileExists(path))
    {
        *error = "it is not a regular file";
        return false;
    }
    wxLogNull quiet;
    wxFFile file(path, "rb");
    if (!file.IsOpened())
    {
        *error = std::strerror(errno);
        return false;
    }
    char chunk[4096];
    for (;;)
    {
        const size_t n = file.Read(chunk, sizeof chunk);
        bytes->append(chunk, n);
        if (n < sizeof chunk)
            break;
    }
    if (file.Error())
    {
        *error = "it could not be read";
        return false;
    }
    const SettingsEncoding encoding = DetectSettingsEncoding(*bytes);
    const bool wide = encoding != SettingsEncoding::Utf8 && encoding != SettingsEncoding::Utf8Bom &&
                      encoding != SettingsEncoding::Latin1;
    if (!wide && bytes->find('\0') != std::string::npos)
    {
        *error = "it is not text";
        return false;
    }
    return true;
}

std::map<wxString, wxString> SettingsValues(const std::string& bytes)
{
    std::map<wxString, wxString> values;
    const wxString text(bytes.data(), wxConvAuto(), bytes.size());
    wxStringTokenizer lines(text, "\r\n", wxTOKEN_RET_EMPTY_ALL);
    while (lines.HasMoreTokens())
    {
        const wxString line = lines.GetNextToken();
        if (line.StartsWith(";"))
            continue;
        const size_t eq = line.find('=');
        if (eq == wxString::npos)
            continue;
        const wxString key = line.substr(0, eq);
        if (IsOurKey(key))
            values[key] = line.substr(eq + 1);
    }
    return values;
}

std::vector<wxString> ChangedSettings(const std::map<wxString, wxString>& before,
                                      const std::map<wxString, wxString>& after)
{
    std::vector<wxString> changed;
    for (const auto& [key, value] : after)
    {
        const auto was = before.find(key);
        if (was == before.end() || was->second != value)
            changed.push_back(key);
    }
    for (const auto& [key, value] : before)
        if (after.find(key) == after.end())
            changed.push_back(key);
    std::sort(changed.begin(), changed.end());
    return changed;
}
