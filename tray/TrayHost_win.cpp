// Windows always has its notification area (Explorer's, or a replacement
// shell's); the toolkit's icon goes there and comes back when Explorer
// restarts.
#include "tray/DesktopTray.h"

TrayHost FindTrayHost()
{
    return TrayHost::NotificationArea;
}

std::unique_ptr<DesktopTray> CreateIndicatorTray(TrayMenuSource)
{
    // Never asked for: no StatusNotifierWatcher is ever found here.
    return nullptr;
}
