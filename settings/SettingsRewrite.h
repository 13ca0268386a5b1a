#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

// Writing one setting back into the settings file a user keeps by hand:
// that one line changes (or one line is added) and every other byte stays
// as it was, comments, order, line ends and encoding included.

// How the file's text is stored, as the settings reader tells it: a
// byte-order mark selects UTF-8, UTF-16 or UTF-32; without one the text is
// UTF-8 when it decodes as such, else Latin-1.
enum class SettingsEncoding
{
    Utf8,
    Utf8Bom,
    Utf16Le,
    Utf16Be,
    Utf32Le,
    Utf32Be,
    Latin1,
};
SettingsEncoding DetectSettingsEncoding(const std::string& bytes);

// `bytes` with the last line that sets `key` given `value` instead (the
// last one is the one the reader keeps), or with "key=value" added as a
// new last line when no line sets it. The added line ends like the file's
// first line does (LF in a file without line ends). False, with *error,
// when the value cannot be stored: it has a line end or NUL in it, or a
// character the file's encoding cannot hold.
bool SetSettingInText(const std::string& bytes, const wxString& key, const wxString& value,
                      std::string* out, std::string* error);

struct SettingsWriteHooks
{
    // Runs after the new text is written to the temporary file and before
    // it is renamed over the settings file (tests replace the file there).
    std::function<void()> beforeRename;
};

// The bytes of the file at `path`, a regular file of at most
// SettingsFileLimit bytes. True with *exists false when there is no file;
// false, with *error, when it cannot be read, is no regular file, or is
// larger (nothing of it is kept then).
bool ReadSettingsFileBytes(const wxString& path, std::string* bytes, bool* exists,
                           std::string* error);

// Sets `key` to `value` in the file at `path` as SetSettingInText does. The
// new text goes to a temporary file beside it, which is then renamed over
// it, so a reader never sees half a file; a file that an editor replaced
// meanwhile is read again rather than overwritten. A symbolic link is
// followed and the file it names is written. A missing file is made, its
// directories too, with just that line. False, with *error, when the file
// cannot be written (read-only, its directory not writable).
bool WriteSettingToFile(const wxString& path, const wxString& key, const wxString& value,
                        std::string* error, const SettingsWriteHooks& hooks = {});
