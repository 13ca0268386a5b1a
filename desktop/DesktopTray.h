#pragma once
#include <functional>
#include <memory>
#include <wx/icon.h>
#include <wx/string.h>

// What the tray menu's items do, whichever tray shows the menu.
struct TrayCommands
{
    std::function<void()> exit;
    std::function<bool()> startsAtLogin;
    // Turns starting at login on or off; the check mark then shows
    // startsAtLogin() again, so a failed write leaves it as it was.
    std::function<void(bool)> setStartAtLogin;
};

// The program's icon in whatever tray the desktop has: the one interface
// the frame holds, whichever host is behind it.
class DesktopTray
{
public:
    virtual ~DesktopTray() = default;
    // Shows the icon with this tooltip; false when it could not be shown.
    virtual bool SetIcon(const wxIcon& icon, const wxString& tooltip) = 0;
    // Replaces the tooltip; allowed at any time after SetIcon.
    virtual void SetTooltip(const wxString& tooltip) = 0;
};

enum class TrayHost
{
    StatusNotifier,  // a StatusNotifierWatcher owns its name on the session bus
    XEmbed,          // an X11 system tray owns the screen's tray selection
    NoTray,
};
// Asked once at start, after the toolkit has opened its display.
TrayHost FindTrayHost();

// The icon as a StatusNotifierItem, its menu exported over D-Bus.
std::unique_ptr<DesktopTray> CreateIndicatorTray(const TrayCommands& commands);
