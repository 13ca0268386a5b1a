#include "settings/SettingsRewrite.h"

#include "settings/AlertSettings.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <wx/ffile.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/filefn.h>

namespace
{

struct Layout
{
    size_t bom = 0;   // bytes of the byte-order mark
    size_t unit = 1;  // bytes per code unit
    bool bigEndian = false;
};

Layout LayoutOf(SettingsEncoding encoding)
{
    switch (encoding)
    {
        case SettingsEncoding::Utf8Bom: return {3, 1, false};
        case SettingsEncoding::Utf16Le: return {2, 2, false};
        case SettingsEncoding::Utf16Be: return {2, 2, true};
        case SettingsEncoding::Utf32Le: return {4, 4, false};
        case SettingsEncoding::Utf32Be: return {4, 4, true};
        case SettingsEncoding::Utf8:
        case SettingsEncoding::Latin1: break;
    }
    return {0, 1, false};
}

bool StartsWith(const std::string& bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < prefix.size())
        return false;
    size_t i = 0;
    for (unsigned char b : prefix)
        if (static_cast<unsigned char>(bytes[i++]) != b)
            return false;
    return true;
}

// The code unit at byte `at`.
uint32_t UnitAt(const std::string& bytes, size_t at, const Layout& layout)
{
    uint32_t value = 0;
    for (size_t i = 0; i < layout.unit; ++i)
    {
        const uint32_t byte = static_cast<unsigned char>(bytes[at + i]);
        value |= layout.bigEndian ? byte << (8 * (layout.unit - 1 - i)) : byte << (8 * i);
    }
    return value;
}

void PutUnit(std::string& out, uint32_t value, const Layout& layout)
{
    for (size_t i = 0; i < layout.unit; ++i)
    {
        const size_t shift = layout.bigEndian ? 8 * (layout.unit - 1 - i) : 8 * i;
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

// `text` in the file's encoding, or false when the encoding cannot hold it.
bool Encode(const wxString& text, SettingsEncoding encoding, std::string* out)
{
    const Layout layout = LayoutOf(encoding);
    out->clear();
    switch (encoding)
    {
        case SettingsEncoding::Utf8:
        case SettingsEncoding::Utf8Bom:
        {
            const wxScopedCharBuffer utf8 = text.utf8_str();
            out->assign(utf8.data(), utf8.length());
            return true;
        }
        case SettingsEncoding::Latin1:
            for (wxUniChar c : text)
            {
                if (c.GetValue() > 0xFF)
                    return false;
                *out += static_cast<char>(c.GetValue());
            }
            return true;
        case SettingsEncoding::Utf16Le:
        case SettingsEncoding::Utf16Be:
            for (wxUniChar c : text)
            {
                const uint32_t cp = c.GetValue();
                if (cp >= 0x10000)
                {
                    PutUnit(*out, 0xD800 + ((cp - 0x10000) >> 10), layout);
                    PutUnit(*out, 0xDC00 + ((cp - 0x10000) & 0x3FF), layout);
                }
                else
                {
                    PutUnit(*out, cp, layout);
                }
            }
            return true;
        case SettingsEncoding::Utf32Le:
        case SettingsEncoding::Utf32Be:
            for (wxUniChar c : text)
                PutUnit(*out, c.GetValue(), layout);
            return true;
    }
    return false;
}

struct Line
{
    size_t start;    // first byte of the line
    size_t end;      // first byte of its line end (or of the file's end)
    size_t eolSize;  // bytes of its line end, 0 for a last line without one
};

// The lines as the reader splits them: at CR LF, LF or CR. Bytes after the
// last whole code unit (an odd byte in UTF-16) belong to no line.
std::vector<Line> SplitLines(const std::string& bytes, const Layout& layout)
{
    std::vector<Line> lines;
    const size_t whole = layout.bom + (bytes.size() - layout.bom) / layout.unit * layout.unit;
    size_t start = layout.bom;
    size_t at = start;
    while (at < whole)
    {
        const uint32_t unit = UnitAt(bytes, at, layout);
        if (unit != '\n' && unit != '\r')
        {
            at += layout.unit;
            continue;
        }
        size_t eol = layout.unit;
        if (unit == '\r' && at + layout.unit < whole &&
            UnitAt(bytes, at + layout.unit, layout) == '\n')
            eol += layout.unit;
        lines.push_back({start, at, eol});
        at += eol;
        start = at;
    }
    if (start < whole)
        lines.push_back({start, whole, 0});
    return lines;
}

// Whether the line sets `key`: not a comment, and its text before the first
// "=" is exactly the key.
bool LineSetsKey(const std::string& bytes, const Line& line, const Layout& layout,
                 const wxString& key, size_t* valueStart)
{
    size_t at = line.start;
    if (at < line.end && UnitAt(bytes, at, layout) == ';')
        return false;
    size_t matched = 0;
    for (; at < line.end; at += layout.unit)
    {
        const uint32_t unit = UnitAt(bytes, at, layout);
        if (unit == '=')
        {
            *valueStart = at + layout.unit;
            return matched == key.length();
        }
        if (matched >= key.length() || unit != key[matched].GetValue())
            matched = key.length() + 1;  // no longer the key; still look for "="
        else
            ++matched;
    }
    return false;
}

// A file nobody may write is one its owner means to keep as it is, also
// from a program that could write it anyway (one run as root).
bool IsReadOnly(const wxString& path)
{
    wxStructStat st;
    if (wxStat(path, &st) != 0)
        return false;
    return (st.st_mode & 0222) == 0 || !wxFileName::IsFileWritable(path);
}

}  // namespace

SettingsEncoding DetectSettingsEncoding(const std::string& bytes)
{
    // UTF-32 LE begins like UTF-16 LE: it is tried first.
    if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00}))
        return SettingsEncoding::Utf32Le;
    if (StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF}))
        return SettingsEncoding::Utf32Be;
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF}))
        return SettingsEncoding::Utf8Bom;
    if (StartsWith(bytes, {0xFF, 0xFE}))
        return SettingsEncoding::Utf16Le;
    if (StartsWith(bytes, {0xFE, 0xFF}))
        return SettingsEncoding::Utf16Be;
    if (wxMBConvUTF8().ToWChar(nullptr, 0, bytes.data(), bytes.size()) == wxCONV_FAILED)
        return SettingsEncoding::Latin1;
    return SettingsEncoding::Utf8;
}

bool SetSettingInText(const std::string& bytes, const wxString& key, const wxString& value,
                      std::string* out, std::string* error)
{
    for (wxUniChar c : value)
        if (c == '\r' || c == '\n' || c == '\0')
        {
            *error = "the value has a line end in it";
            return false;
        }
    const SettingsEncoding encoding = DetectSettingsEncoding(bytes);
    const Layout layout = LayoutOf(encoding);
    std::string encoded;
    if (!Encode(value, encoding, &encoded))
    {
        *error = "the file's encoding (Latin-1) cannot hold the value";
        return false;
    }

    const std::vector<Line> lines = SplitLines(bytes, layout);
    const Line* last = nullptr;
    size_t valueStart = 0;
    for (const Line& line : lines)
    {
        size_t start = 0;
        if (LineSetsKey(bytes, line, layout, key, &start))
        {
            last = &line;
            valueStart = start;
        }
    }
    if (last)
    {
        *out = bytes.substr(0, valueStart) + encoded + bytes.substr(last->end);
        return true;
    }

    // Added as the new last line, ending like the file's lines do.
    std::string eol;
    for (const Line& line : lines)
        if (line.eolSize > 0)
        {
            eol = bytes.substr(line.end, line.eolSize);
            break;
        }
    if (eol.empty())
        PutUnit(eol, '\n', layout);
    std::string added;
    Encode(key + "=", encoding, &added);
    added += encoded + eol;
    *out = bytes;
    if (!lines.empty() && lines.back().eolSize == 0)
        *out += eol;
    *out += added;
    return true;
}

bool WriteSettingToFile(const wxString& path, const wxString& key, const wxString& value,
                        std::string* error, const SettingsWriteHooks& hooks)
{
    wxFileName name(path);
    // A settings file kept as a link into a folder of dotfiles stays a
    // link: the file it names is the one written.
    if (name.Exists() && name.ShouldFollowLink())
        name = name.ResolveLink();
    name.MakeAbsolute();
    const wxString target = name.GetFullPath();

    // Another program (an editor saving) may replace the file between the
    // read and the rename; its text is then read again and changed instead.
    constexpr int Attempts = 5;
    for (int attempt = 0; attempt < Attempts; ++attempt)
    {
        std::string before;
        bool exists = false;
        if (!ReadSettingsFileBytes(target, &before, &exists, error))
            return false;
        if (exists && IsReadOnly(target))
        {
            *error = "the file is read-only";
            return false;
        }
        std::string after;
        if (!SetSettingInText(before, key, value, &after, error))
            return false;
        if (!exists && !wxFileName::Mkdir(name.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        {
            *error = "its folder could not be made";
            return false;
        }

        wxLogNull quiet;
        wxTempFile temp;
        if (!temp.Open(target))
        {
            *error = "no file could be made beside it (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
        if (!temp.Write(after.data(), after.size()) || !temp.Flush())
        {
            *error = "the new text could not be written";
            temp.Discard();
            return false;
        }
        if (hooks.beforeRename)
            hooks.beforeRename();
        std::string now;
        bool stillExists = false;
        std::string ignored;
        if (!ReadSettingsFileBytes(target, &now, &stillExists, &ignored) || stillExists != exists ||
            now != before)
        {
            temp.Discard();
            continue;
        }
        if (!temp.Commit())
        {
            *error = "the file could not be replaced (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
        return true;
    }
    *error = "the file kept changing while it was written";
    return false;
}

bool ReadSettingsFileBytes(const wxString& path, std::string* bytes, bool* exists,
                           std::string* error)
{
    bytes->clear();
    *exists = wxFileName::Exists(path);
    if (!*exists)
        return true;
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
    // Read in chunks up to one past the limit, whatever size the file
    // claims: it may grow while it is read.
    char chunk[4096];
    for (;;)
    {
        const size_t n = file.Read(chunk, sizeof chunk);
        bytes->append(chunk, n);
        if (bytes->size() > SettingsFileLimit)
        {
            bytes->clear();
            bytes->shrink_to_fit();
            *error = "it is larger than 1 MiB, too large for a settings file";
            return false;
        }
        if (n < sizeof chunk)
            break;
    }
    if (file.Error())
    {
        *error = "it could not be read";
        return false;
    }
    return true;
}
