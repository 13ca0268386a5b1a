/*
 * Turns raw folder events into one callback per burst of changes to a file. Start watches the
 * folder of the path and, for a link, its target's too; OnFileSystem drops events for other files
 * and restarts a one-shot timer, whose expiry runs the callback. Paths are compared as strings, so
 * both sides go through the same normalisation.
 */
#include "settings/SettingsWatcher.h"

#include <wx/filename.h>
#include <wx/fswatcher.h>
#include <wx/log.h>

namespace
{

wxString Absolute(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return name.GetFullPath();
}

}  // namespace

SettingsWatcher::SettingsWatcher(const wxString& path, std::function<void()> changed)
    : m_path(Absolute(path)), m_changed(std::move(changed)), m_settle(this)
{
    wxFileName target(m_path);
    m_target = target.ShouldFollowLink() && target.Exists()
                   ? Absolute(target.ResolveLink().GetFullPath())
                   : m_path;
    Bind(wxEVT_TIMER, &SettingsWatcher::OnSettled, this);
}

SettingsWatcher::~SettingsWatcher()
{
    m_settle.Stop();
}

bool SettingsWatcher::Start()
{
    m_watcher = std::make_unique<wxFileSystemWatcher>();
    m_watcher->SetOwner(this);
    Bind(wxEVT_FSWATCHER, &SettingsWatcher::OnFileSystem, this);
    const int events =
        wxFSW_EVENT_CREATE | wxFSW_EVENT_DELETE | wxFSW_EVENT_RENAME | wxFSW_EVENT_MODIFY;
    wxLogNull quiet;
    bool watching = m_watcher->Add(wxFileName::DirName(wxFileName(m_path).GetPath()), events);
    // Add stands before the || so that the second folder is added even when the first succeeded;
    // either one is enough for success.
    if (m_target != m_path)
        watching =
            m_watcher->Add(wxFileName::DirName(wxFileName(m_target).GetPath()), events) || watching;
    return watching;
}

bool SettingsWatcher::IsOurs(const wxString& path) const
{
    // Made absolute, an empty path would turn into the working directory.
    if (path.empty())
        return false;
    const wxString absolute = Absolute(path);
    return absolute == m_path || absolute == m_target;
}

void SettingsWatcher::OnFileSystem(wxFileSystemWatcherEvent& event)
{
    if (event.GetChangeType() == wxFSW_EVENT_WARNING || event.GetChangeType() == wxFSW_EVENT_ERROR)
        return;
    // A temporary file renamed over the settings has our path as the new one; a settings file
    // moved away has it as the old one.
    if (!IsOurs(event.GetPath().GetFullPath()) && !IsOurs(event.GetNewPath().GetFullPath()))
        return;
    // Each start begins the wait afresh: events at 0, 20 and 40 ms give one call at about 90 ms.
    m_settle.StartOnce(SettleMilliseconds);
}

void SettingsWatcher::OnSettled(wxTimerEvent&)
{
    if (m_changed)
        m_changed();
}
