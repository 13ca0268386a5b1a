#pragma once
#include <functional>
#include <memory>
#include <wx/icon.h>
#include <wx/string.h>

#include "tray/TrayMenu.h"

// The tray menu as it is now, whichever tray shows it: asked for again
// whenever the menu is shown or has changed.
using TrayMenuSource = std::function<TrayMenu()>;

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
    // What the menu holds has changed (a port came or went, an alert came
    // in): a tray that keeps its menu built asks for it again. One that
    // builds it at each right click has nothing to do.
    virtual void MenuChanged() {}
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
std::unique_ptr<DesktopTray> CreateIndicatorTray(TrayMenuSource menu);
