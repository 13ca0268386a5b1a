/*
 * Gets the settings file as text in two steps: its raw bytes are read and checked, then decoded.
 */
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

bool ReadSettingsBytes(const wxString& path, std::string* bytes, std::string* error)
{
    bool exists = false;
    if (!ReadSettingsFileBytes(path, bytes, &exists, error))
        return false;
    // The read reports a missing file as success, so its absence becomes a failure here.
    if (!exists)
    {
        *error = "it is gone";
        return false;
    }
    const SettingsEncoding encoding = DetectSettingsEncoding(*bytes);
    // UTF-16 and UTF-32 store plain letters with zero bytes ("A" is 41 00 in little-endian
    // UTF-16), so a NUL marks binary data only in the other encodings.
    const bool wide = encoding != SettingsEncoding::Utf8 && encoding != SettingsEncoding::Utf8Bom &&
                      encoding != SettingsEncoding::Latin1;
    if (!wide && bytes->find('\0') != std::string::npos)
    {
        *error = "it is not text";
        return false;
    }
    return true;
}

wxString DecodeSettingsBytes(const std::string& bytes)
{
    return wxString(bytes.data(), wxConvAuto(), bytes.size());
}
