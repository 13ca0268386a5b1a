#include "settings/SettingsSession.h"

#include "settings/SettingsLookup.h"
#include "settings/SettingsRewrite.h"
#include "settings/SettingsText.h"
#include "voice/Voice.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

namespace
{

// No settings file anywhere: a first start. An error box about a file the
// user never made would be all they saw; the example, which names ALSA's
// loop-back port and OSC on this machine, starts the program in a state
// that works and shows where the settings live.
bool CreateFirstSettings(const wxString& path, const wxString& executable, wxString* note)
{
    wxString source, error;
    if (!CreateSettingsFile(path, ExampleSettingsFiles(executable), &source, &error))
    {
        Say(std::string("no settings file was found, and ") + Utf8(path) + " could not be made (" +
            Utf8(error) + "); running with the defaults");
        *note = "No settings file";
        return false;
    }
    Say(std::string("no settings file was found, so ") + Utf8(path) + " was made from " +
        Utf8(source) + "; edit it to choose the MIDI port (palisar-send --list lists them)");
    *note = "New settings file: " + path;
    return true;
}

}  // namespace

AlertSettings SettingsSession::Open(const wxString& named, const wxString& besideExecutable,
                                    const wxString& executable, wxString* note)
{
    wxString path;
    if (!named.empty())
    {
        wxLogDebug("Reading from alternative INI");
        path = named;
    }
    else
    {
        wxLogDebug("Reading from default INI");
        // Beside the executable first, then where a user keeps settings.
        const SettingsSearch search = SettingsSearchFromEnvironment(besideExecutable);
        path = FindSettingsFile(search);
        // Nothing anywhere: made where a user keeps settings. Without a
        // home directory there is no such place, and the missing file
        // beside the executable is reported instead.
        if (!wxFileName::Exists(path) && path == UserSettingsPath(search) &&
            !CreateFirstSettings(path, executable, note))
        {
            // Where a port chosen from the menu is kept.
            m_path = path;
            return AlertSettings();
        }
    }
    // A report of a file that cannot be read names the file the user has
    // to look for, not one relative to a directory the user never chose.
    const bool relative = !wxFileName(path).IsAbsolute();
    const wxString folder = wxGetCwd();
    if (relative)
        path = folder + wxFILE_SEP_PATH + path;
    m_path = path;
    AlertSettings settings;
    if (relative && !wxFileName::IsFileReadable(path))
    {
        // "cd ~/show && palisar FOH.ini" looks for FOH.ini beside the
        // program, which is easily mistaken: the report says so.
        const wxString why = !wxFileName::Exists(path)     ? "it is not there"
                             : wxFileName::DirExists(path) ? "it is a folder"
                                                           : "it may not be read";
        wxLogError(_("can't open file '%s': %s\n(a relative path is read from the program's "
                     "folder, %s)"),
                   path, why, folder);
        wxLogNull reported;
        settings.Load(path);
    }
    else
    {
        settings.Load(path);
    }
    return settings;
}

std::optional<AlertSettings> SettingsSession::ReadAgain(const AlertSettings& running) const
{
    // Read once, whole and bounded, and parsed from what was read: a save
    // that is still being written shows as a file without settings, which
    // is refused, and the watcher brings the finished one.
    std::string bytes, error;
    if (!ReadSettingsBytes(m_path, &bytes, &error))
    {
        Say(Utf8(m_path) + " cannot be read (" + error + "); the running settings stay");
        return std::nullopt;
    }
    AlertSettings fresh;
    fresh.LoadText(DecodeSettingsBytes(bytes));
    // An emptied file, or one overwritten with something else, holds none
    // of the keys.
    if (fresh.SettingLines == 0 && running.SettingLines > 0)
    {
        Say(Utf8(m_path) + " holds no settings now; the running settings stay");
        return std::nullopt;
    }
    return fresh;
}

bool SettingsSession::MakeIfMissing(const wxString& executable) const
{
    if (wxFileName::Exists(m_path))
        return true;
    wxString source, error;
    if (!CreateSettingsFile(m_path, ExampleSettingsFiles(executable), &source, &error))
    {
        Say(Utf8(m_path) + " could not be made (" + Utf8(error) + ")");
        return false;
    }
    Say(Utf8(m_path) + " was made from " + Utf8(source));
    return true;
}

bool SettingsSession::Write(const wxString& key, const wxString& value, std::string* error) const
{
    return WriteSettingToFile(m_path, key, value, error);
}

void SettingsSession::Watch(std::function<void()> saved,
                            const std::function<void(std::function<void()>)>& later)
{
    if (m_path.empty())
        return;
    m_watcher = std::make_unique<SettingsWatcher>(m_path, std::move(saved));
    later([this] {
        if (!m_watcher)
            return;
        if (m_watcher->Start())
            wxLogDebug("Watching the settings file %s", m_path);
        else
            Say(std::string("the folder of ") + Utf8(m_path) +
                " cannot be watched; use Reload settings in the tray menu after a change");
    });
}
