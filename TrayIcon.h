#pragma once
#include <memory>
#include <wx/taskbar.h>

#include "DesktopTray.h"

class wxMenu;

// The tray icon: the program's only presence while no alert is shown, and
// its only way to be quit (besides `palisar --quit` and the signals).
class myTaskBarIcon : public wxTaskBarIcon
{
public:
    explicit myTaskBarIcon(wxTaskBarIconType type = wxTBI_DEFAULT_TYPE) : wxTaskBarIcon(type) {}
    ~myTaskBarIcon() override {}

    enum
    {
        ID_TRAY_EXIT = 10001,
        ID_TRAY_TITLE = 10002,
        ID_TRAY_AUTOSTART = 10003
    };

    // The toolkit shows the menu and deletes it after use, so a fresh one
    // is built on every right click; its check mark is read afresh too.
    // None once Exit was chosen (see OnMenuExit).
    wxMenu* CreatePopupMenu() override;

private:
    void OnMenuExit(wxCommandEvent& event);
    void OnMenuStartAtLogin(wxCommandEvent& event);

    bool m_exitChosen = false;

    wxDECLARE_EVENT_TABLE();
};

enum class PortStatus;

// "Velmar's Palisar\nPort: <port>\n<status>", the status one of
// "Listening", "Waiting for the port", "No port set"; and a fourth line
// with `note` when there is one.
wxString TrayTooltip(const wxString& port, PortStatus status, const wxString& note = wxString());

// What the menu items do, for either tray: Exit closes the main frame;
// Start at login writes or removes the autostart entry, naming the
// settings file of this run when one was given on the command line.
TrayCommands MainTrayCommands();

// The tray the session offers, chosen once and named on standard error: a
// StatusNotifierItem when a watcher is on the session bus, otherwise the
// toolkit's XEmbed icon (also when no tray is there yet: one may start
// later, and the icon then appears in it).
std::unique_ptr<DesktopTray> CreateDesktopTray();
