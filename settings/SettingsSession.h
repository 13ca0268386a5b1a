#pragma once

#include "settings/AlertSettings.h"
#include "settings/SettingsWatcher.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The settings file of this run, from the first read to the last save:
// which file it is, reading it at start (making a first one from the
// example when there is none anywhere), reading it again when it is saved,
// writing one key back, and watching it. It puts nothing in force; the
// frame does that with what it is handed. GUI thread.
class SettingsSession
{
public:
    // Finds and reads the file of this run: `named`, the command line's
    // (empty: none), or else the first that exists of the one beside the
    // executable (`besideExecutable`, relative to the working directory)
    // and the user's and the system's, made from the examples found for
    // `executable` where a user keeps settings when none exists. A note
    // for the tray tooltip goes to *note when the file was made or could
    // not be; a file that cannot be read is reported as an error.
    AlertSettings Open(const wxString& named, const wxString& besideExecutable,
                       const wxString& executable, wxString* note);
    // The absolute path of the file; empty before Open.
    const wxString& Path() const { return m_path; }

    // The file read again: the settings it holds, or nothing, said on
    // standard error, when it cannot be read or holds no settings while
    // `running` did (a show must never lose its port to a bad save).
    std::optional<AlertSettings> ReadAgain(const AlertSettings& running) const;

    // Makes the file from the examples found for `executable` when it is
    // not there, saying so; false, said why, when it cannot be made.
    bool MakeIfMissing(const wxString& executable) const;

    // Sets `key` to `value` in the file with every other byte kept.
    bool Write(const wxString& key, const wxString& value, std::string* error) const;

    // Calls `saved` on the GUI thread after each save of the file. The
    // toolkit's watcher needs its event loop: `later` runs a function once
    // it does.
    void Watch(std::function<void()> saved,
               const std::function<void(std::function<void()>)>& later);
    void StopWatching() { m_watcher.reset(); }

private:
    wxString m_path;
    std::unique_ptr<SettingsWatcher> m_watcher;
};
