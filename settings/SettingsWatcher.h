#pragma once

#include <functional>
#include <memory>

#include <wx/event.h>
#include <wx/fswatcher.h>
#include <wx/string.h>
#include <wx/timer.h>

// Notices the settings file being saved: written in place, made, removed,
// or replaced by a rename as editors and `sed -i` do (the folder is
// watched, not the file, whose watch a rename would end). An editor's save
// comes as a burst of events; `changed` runs once, on the GUI thread, when
// the burst has settled.
class SettingsWatcher : public wxEvtHandler
{
public:
    SettingsWatcher(const wxString& path, std::function<void()> changed);
    ~SettingsWatcher() override;

    // Starts watching; needs the toolkit's event loop to be running. False
    // when the file's folder cannot be watched.
    bool Start();

    // Time from the last event of a burst to the call.
    static constexpr int SettleMilliseconds = 50;

private:
    void OnFileSystem(wxFileSystemWatcherEvent& event);
    void OnSettled(wxTimerEvent& event);
    bool IsOurs(const wxString& path) const;

    wxString m_path;    // absolute, as given
    wxString m_target;  // the file a link names, or m_path
    std::function<void()> m_changed;
    std::unique_ptr<wxFileSystemWatcher> m_watcher;
    wxTimer m_settle;
};
