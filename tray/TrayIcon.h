#pragma once
#include <functional>
#include <map>
#include <memory>
#include <wx/taskbar.h>

#include "tray/DesktopTray.h"

class wxMenu;

// The tray icon: the program's only presence while no alert is shown, and
// its only way to be quit (besides `palisar --quit` and the signals).
class myTaskBarIcon : public wxTaskBarIcon
{
public:
    // The menu comes from `menu`, or without one is the menu with nothing
    // to list.
    explicit myTaskBarIcon(wxTaskBarIconType type = wxTBI_DEFAULT_TYPE,
                           TrayMenuSource menu = nullptr)
        : wxTaskBarIcon(type), m_menu(std::move(menu))
    {}
    ~myTaskBarIcon() override {}

    enum
    {
        ID_TRAY_EXIT = TrayMenuExitId,
        ID_TRAY_TITLE = TrayMenuTitleId,
        ID_TRAY_AUTOSTART = TrayMenuStartAtLoginId,
        // Items without an id of their own get one from here on, afresh
        // with every menu.
        ID_TRAY_FIRST_ITEM = 10100,
        ID_TRAY_LAST_ITEM = 10999
    };

    // The toolkit shows the menu and deletes it after use, so a fresh one
    // is built on every right click from the menu as it is now. None once
    // Exit was chosen (see OnMenuExit).
    wxMenu* CreatePopupMenu() override;

private:
    void OnMenuExit(wxCommandEvent& event);
    void OnMenuItem(wxCommandEvent& event);
    wxMenu* ToWxMenu(const TrayMenu& items, int& nextId);

    TrayMenuSource m_menu;
    // What the items of the menu shown last do, by id.
    std::map<int, std::function<void(bool)>> m_actions;

    bool m_exitChosen = false;

    wxDECLARE_EVENT_TABLE();
};

enum class PortStatus;

// "Velmar's Palisar\nPort: <port>\n<status>", the status one of
// "Listening", "Waiting for the port", "No port set"; and a fourth line
// with `note` when there is one.
wxString TrayTooltip(const wxString& port, PortStatus status, const wxString& note = wxString());

// What Exit and Start at login do, for either tray: Exit closes the main
// frame; Start at login writes or removes the autostart entry, naming the
// settings file of this run when one was given on the command line.
TrayMenuCommands MainTrayCommands();
// Whether this run's autostart entry is there.
bool MainStartsAtLogin();

// The tray menu with nothing to list: no ports, nothing recent.
TrayMenu MainTrayMenu();

// The tray the session offers, chosen once and named on standard error: a
// StatusNotifierItem when a watcher is on the session bus, otherwise the
// toolkit's XEmbed icon (also when no tray is there yet: one may start
// later, and the icon then appears in it).
std::unique_ptr<DesktopTray> CreateDesktopTray(TrayMenuSource menu);
