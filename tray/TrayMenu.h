#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>

// The tray menu as data: built in one place, shown by whichever tray the
// desktop has (the toolkit's XEmbed icon turns it into a popup menu, the
// StatusNotifierItem into the menu it exports over D-Bus).
struct TrayMenuItem
{
    enum class Kind
    {
        Normal,
        Check,
        Radio,  // consecutive radio items are one group
        Separator,
        Submenu,
    };
    Kind kind = Kind::Normal;
    // The toolkit's convention: "&" marks the mnemonic, "&&" is an "&".
    wxString label;
    bool enabled = true;
    bool checked = false;
    // A fixed toolkit id, or 0 for one given when the menu is shown.
    int id = 0;
    // Normal and Radio: chosen. Check: toggled, with the new state.
    std::function<void()> chosen;
    std::function<void(bool)> toggled;
    std::vector<TrayMenuItem> items;  // Submenu
};
using TrayMenu = std::vector<TrayMenuItem>;

// Text from outside (a port name, an alert's text) as a label: its "&"
// stays an "&".
wxString MenuLabelText(const wxString& text);

// The menu's fixed ids, kept from the first menu of three rows.
enum TrayMenuId
{
    TrayMenuExitId = 10001,
    TrayMenuTitleId = 10002,
    TrayMenuStartAtLoginId = 10003,
};

// What the menu shows.
struct TrayMenuState
{
    // The input ports there are now, in the order the system lists them.
    std::vector<wxString> ports;
    // The port this run listens on, or waits for; empty: none.
    wxString port;
    // Rows of Recent, newest first.
    std::vector<wxString> recent;
    // The alert on screen as the menu names it ("alert 5"), or empty for
    // none: while one is up a test alert would be ignored, and the item
    // says why it cannot be chosen.
    wxString alertOnScreen;
    // The address of the station pages, when they are served (empty: not
    // served, and no submenu), and the pages open now, one row each.
    wxString pagesAddress;
    std::vector<wxString> pages;
    bool startsAtLogin = false;
};

// What its items do. Any may be empty: the item then does nothing.
struct TrayMenuCommands
{
    std::function<void(const wxString&)> choosePort;  // empty name: "(none)"
    std::function<void()> showTestAlert;
    std::function<void(size_t)> showRecent;  // index into the rows, newest first
    std::function<void()> clearRecent;
    std::function<void()> reloadSettings;
    std::function<void()> openSettingsFile;
    std::function<void(bool)> setStartAtLogin;
    std::function<void()> exit;
};

// The program's tray menu:
//   Velmar's Palisar (disabled)
//   ---
//   MIDI input  > ports..., (none)
//   Show test alert (disabled, saying why, while an alert is on screen)
//   Recent      > rows..., ---, Clear
//   Station pages > address, ---, pages... (only while they are served)
//   Reload settings
//   Open settings file
//   ---
//   Start at login
//   Exit
TrayMenu BuildTrayMenu(const TrayMenuState& state, const TrayMenuCommands& commands);

// The item with this label on the top level or in a submenu, for tests and
// for the trays' own bookkeeping; null when there is none.
const TrayMenuItem* FindMenuItem(const TrayMenu& menu, const wxString& label);
