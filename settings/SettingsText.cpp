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

wxString DecodeSettingsBytes(const std::string& bytes)
{
    return wxString(bytes.data(), wxConvAuto(), bytes.size());
}
