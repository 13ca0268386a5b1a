#include "settings/AlertSettings.h"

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

namespace
{

// ColourR=, TextColourR=: the index of the letter after `prefix`, or -1.
int ColourKeyIndex(const wxString& key, const wxString& prefix)
{
    if (key.length() != prefix.length() + 1 || !key.StartsWith(prefix))
        return -1;
    const wxUniChar letter = key.Last();
    return letter.IsAscii() ? ColourIndexOfLetter(static_cast<char>(letter)) : -1;
}

// A colour value: #RRGGBB, blanks around it allowed. Nothing, with the
// reason in *problem, for anything else.
std::optional<RgbColour> ReadColourValue(const wxString& value, const wxString& key,
                                         const char* what, wxString* problem)
{
    const auto colour = ParseRgbColour(std::string(TrimmedBlanks(value).utf8_str().data()));
    if (!colour && problem)
        *problem = "not a colour as #RRGGBB, so " + key.Right(1) + " keeps its " + what;
    return colour;
}

}  // namespace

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
    const wxString value = line.substr(eq + 1);

    if (key == "TextSize")
        settings.TextSize = ReadSettingNumber(value);
    else if (key == "DisplayNumber")
        settings.DisplayNumber = ReadSettingNumber(value);
    else if (key == "WindowWidth")
        settings.WindowWidth = ReadSettingNumber(value);
    else if (key == "WindowHeight")
        settings.WindowHeight = ReadSettingNumber(value);
    else if (key == "SplashDuration")
        settings.SplashDuration = SplashSecondsFromFile(ReadSettingNumber(value));
    else if (key == "MidiInPort")
        settings.MidiInPort = value;
    else if (key == "OscPort")
        settings.OscPort = ReadSettingNumber(value);
    else if (key == "OscBind")
        settings.OscBind = value;
    else if (key == "Station")
        settings.Station = value;
    else if (key == "OscGroup")
        settings.OscGroup = value;
    else if (key == "OscInterface")
        settings.OscInterface = value;
    else if (key == "OscFeedback")
        settings.OscFeedback = value;
    else if (key == "OscFeedbackTtl")
        settings.OscFeedbackTtl = ReadSettingNumber(value);
    else if (key == "OscAllow")
        settings.OscAllow = value;
    else if (key == "MidiOutPort")
        settings.MidiOutPort = value;
    else if (key == "WebPort")
        settings.WebPort = ReadSettingNumber(value);
    else if (key == "WebBind")
        settings.WebBind = value;
    else if (key == "WebAllow")
        settings.WebAllow = value;
    else if (key == "WebToken")
        settings.WebToken = value;
    else if (key == "WebMaxPages")
        settings.WebMaxPages = ReadSettingNumber(value);
    else if (key == "AckHides")
        // As TextFit: only an explicit 1.
        settings.AckHides = ReadSettingNumber(value) == 1 ? 1 : 0;
    else if (key.StartsWith("Trigger") && key.length() > 7 && wxIsdigit(key[7]))
        settings.Triggers.emplace_back(key, value);
    else if (key == "TextFit")
        // Only an explicit 1 turns it on: any other value keeps the plain
        // single line that older settings files were written for.
        settings.TextFit = ReadSettingNumber(value) == 1 ? 1 : 0;
    else if (key == "AllDisplays")
        settings.AllDisplays = ReadSettingNumber(value) == 1 ? 1 : 0;
    else if (key == "Blink")
    {
        const int blinks = ReadSettingNumber(value);
        if (blinks >= 0 && blinks <= MostBlinks)
            settings.Blink = blinks;
        else if (problem)
            *problem = "Blink is a number from 0 to " + std::to_string(MostBlinks);
    }
    else if (const int fill = ColourKeyIndex(key, "Colour"); fill >= 0)
    {
        if (const auto colour = ReadColourValue(value, key, "colour", problem))
            settings.Colour[fill] = colour;
    }
    else if (const int text = ColourKeyIndex(key, "TextColour"); text >= 0)
    {
        if (const auto colour = ReadColourValue(value, key, "text colour", problem))
            settings.TextColour[text] = colour;
    }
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
    for (const wxString& known : SettingsKeys())
        if (known != trigger && bare.IsSameAs(known, false))
            return known;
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

const std::vector<wxString>& SettingsKeys()
{
    static const std::vector<wxString> keys = [] {
        std::vector<wxString> list = {
            "TextSize",    "DisplayNumber",  "WindowWidth", "WindowHeight", "SplashDuration",
            "MidiInPort",  "OscPort",        "OscBind",     "TextFit",      "Trigger",
            "Blink",       "AllDisplays",    "Station",     "OscGroup",     "OscInterface",
            "OscFeedback", "OscFeedbackTtl", "OscAllow",    "MidiOutPort",  "AckHides",
            "WebPort",     "WebBind",        "WebAllow",    "WebToken",     "WebMaxPages"};
        for (const char* prefix : {"Colour", "TextColour"})
            for (int index = 0; index < ColourCount; ++index)
                list.push_back(wxString(prefix) + ColourLettersByIndex[index]);
        return list;
    }();
    return keys;
}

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

    // wxConvAuto picks UTF-8/16/32 from a byte-order mark and otherwise tries
    // UTF-8 before falling back to an 8-bit code page; wxTextFile splits on
    // CR LF, LF and CR alike.
    wxTextFile file;
    if (!file.Open(path, wxConvAuto()))
        return;
    for (size_t i = 0; i < file.GetLineCount(); ++i)
    {
        const wxString& line = file.GetLine(i);
        wxString problem;
        ApplySettingsLine(*this, line, &problem);
        if (!problem.empty())
            BadValues.push_back("settings line " + std::to_string(i + 1) + ", " + Quoted(line) +
                                ", sets nothing: " + problem);
        const wxString meant = MeantSettingsLine(line);
        if (!meant.empty())
            Misspelt.push_back("settings line " + std::to_string(i + 1) + ", " + Quoted(line) +
                               ", sets nothing; did you mean " + Quoted(meant) + "?");
    }
    file.Close();
}
