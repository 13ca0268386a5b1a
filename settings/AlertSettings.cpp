#include "settings/AlertSettings.h"

#include "settings/SettingsKeys.h"
#include "voice/Voice.h"

#include <algorithm>
#include <cstdint>
#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/textfile.h>
#include <wx/wxcrt.h>

AlertSettings g_settings;
wxString g_altSettingsPath;

namespace
{

bool IsBlank(wxUniChar c)
{
    return c == ' ' || c == '\t';
}

wxString TrimmedBlanks(const wxString& text)
{
    size_t first = 0, last = text.length();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

}  // namespace

int ReadSettingNumber(const wxString& value)
{
    auto it = value.begin();
    const auto end = value.end();
    while (it != end && wxIsspace(*it))
        ++it;
    bool negative = false;
    if (it != end && (*it == '+' || *it == '-'))
    {
        negative = (*it == '-');
        ++it;
    }
    // Accumulate in 64 bits and stop as soon as the value leaves the 32-bit
    // range, so a line of a million digits costs nothing and cannot overflow.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t number = 0;
    bool anyDigit = false;
    for (; it != end && *it >= '0' && *it <= '9'; ++it)
    {
        anyDigit = true;
        number = number * 10 + (static_cast<wxChar>(*it) - '0');
        if (number > limit)
            return 0;
    }
    if (!anyDigit)
        return 0;
    return static_cast<int>(negative ? -number : number);
}

int SplashSecondsFromFile(int fileValue)
{
    // 64-bit so that the smallest int minus one does not wrap around.
    int64_t seconds = static_cast<int64_t>(fileValue) - 1;
    if (seconds < 1)
        seconds = 1;
    if (seconds > 15)
        seconds = 15;
    return static_cast<int>(seconds);
}

AlertSettings::AlertSettings()
{
    for (const SettingKey& key : SettingKeys())
        key.reset(*this);
}

int DisplayIndex(int displayNumber, int displays)
{
    const int index = displayNumber - 1;
    return index < 0 || index >= displays ? 0 : index;
}

void ApplySettingsLine(AlertSettings& settings, const wxString& line, wxString* problem)
{
    if (line.StartsWith(";"))
        return;
    const size_t eq = line.find('=');
    if (eq == wxString::npos)
        return;
    // Neither side is trimmed: " TextSize" is another key, and a blank after
    // "=" belongs to the value (it matters for port names).
    const wxString key = line.substr(0, eq);
    if (const SettingKey* known = FindSettingKey(key))
        known->read(settings, key, line.substr(eq + 1), problem);
}

namespace
{

wxString WithoutBlanks(const wxString& text)
{
    wxString out;
    for (wxUniChar c : text)
        if (!IsBlank(c))
            out += c;
    return out;
}

// The key as the program spells it, for a key written with blanks or in
// another letter case; empty when it is none of ours.
wxString ProperKey(const wxString& key)
{
    const wxString bare = WithoutBlanks(key);
    const wxString trigger = "Trigger";
    for (const SettingKey& known : SettingKeys())
        if (!known.family && bare.IsSameAs(known.name, false))
            return known.name;
    if (bare.length() > trigger.length() && bare.Left(trigger.length()).IsSameAs(trigger, false))
    {
        const wxString number = bare.Mid(trigger.length());
        if (std::all_of(number.begin(), number.end(),
                        [](wxUniChar c) { return c >= '0' && c <= '9'; }))
            return trigger + number;
    }
    return wxString();
}

// A line as it is quoted in a message: a line of any length stays short.
wxString Quoted(const wxString& line)
{
    constexpr size_t Longest = 80;
    return "\"" + (line.length() > Longest ? line.Left(Longest) + wxString::FromUTF8("…") : line) +
           "\"";
}

}  // namespace

wxString MeantSettingsLine(const wxString& line)
{
    if (line.StartsWith(";"))
        return wxString();
    const size_t eq = line.find('=');
    if (eq == wxString::npos)
        return wxString();
    const wxString key = line.substr(0, eq);
    const wxString proper = ProperKey(key);
    if (proper.empty() || proper == key)
        return wxString();
    return proper + "=" + TrimmedBlanks(line.substr(eq + 1));
}

void AlertSettings::ReadLine(size_t number, const wxString& line)
{
    wxString problem;
    ApplySettingsLine(*this, line, &problem);
    if (!line.StartsWith(";"))
        if (const size_t eq = line.find('='); eq != wxString::npos && FindSettingKey(line.Left(eq)))
            ++SettingLines;
    if (!problem.empty())
        BadValues.push_back("settings line " + std::to_string(number) + ", " + Quoted(line) +
                            ", sets nothing: " + problem);
    const wxString meant = MeantSettingsLine(line);
    if (!meant.empty())
        Misspelt.push_back("settings line " + std::to_string(number) + ", " + Quoted(line) +
                           ", sets nothing; did you mean " + Quoted(meant) + "?");
}

void AlertSettings::Load(wxString path)
{
    *this = AlertSettings();

    // Only a regular file is read. A directory opens like a file here and
    // reports an absurd length (2^63 - 1 on ext4), which the text-file
    // layer would try to allocate; a FIFO would block start-up until a
    // writer came. Both are reported like a file that cannot be opened.
    // An empty name is no file either; the text-file layer would assert.
    if (path.empty() || (wxFileName::Exists(path) && !wxFileName::FileExists(path)))
    {
        wxLogError(_("Cannot read settings from '%s': not a regular file."), path);
        return;
    }
    if (const wxULongLong size = wxFileName::GetSize(path);
        size != wxInvalidSize && size > wxULongLong(SettingsFileLimit))
    {
        Say(Utf8(path) + " is larger than 1 MiB, too large for a settings file; it is not read");
        return;
    }

    // wxConvAuto picks UTF-8/16/32 from a byte-order mark and otherwise tries
    // UTF-8 before falling back to an 8-bit code page; wxTextFile splits on
    // CR LF, LF and CR alike.
    wxTextFile file;
    if (!file.Open(path, wxConvAuto()))
        return;
    for (size_t i = 0; i < file.GetLineCount(); ++i)
        ReadLine(i + 1, file.GetLine(i));
    file.Close();
}

void AlertSettings::LoadText(const wxString& text)
{
    *this = AlertSettings();
    // Line ends as the text-file layer splits them: CR LF, LF and CR.
    size_t number = 0, start = 0;
    const size_t length = text.length();
    while (start < length)
    {
        size_t end = start;
        while (end < length && text[end] != '\n' && text[end] != '\r')
            ++end;
        ReadLine(++number, text.substr(start, end - start));
        if (end + 1 < length && text[end] == '\r' && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}
