/*
 * Decides which kind of tray the session offers, by asking and without showing anything.
 * FindTrayHost asks the session bus first and turns to the X server only when no watcher is found,
 * so a desktop with both gets StatusNotifier. A missing bus, a failed call or a display that is
 * not X11 counts as a no, not as an error.
 */
#include "tray/DesktopTray.h"

#include <cstdio>
#include <cstdlib>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <string>
#include <sys/stat.h>

namespace
{

// GIO would start a bus of its own (through dbus-launch) when it finds
// none; a tray check must not leave such a daemon behind.
bool SessionBusKnown()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
           S_ISSOCK(info.st_mode);
}

bool StatusNotifierWatcherPresent()
{
    if (!SessionBusKnown())
        return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
    {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    // g_variant_get stores a whole gboolean, which is wider than a bool. FALSE stands when the
    // call fails or takes over a second.
    gboolean owned = FALSE;
    if (reply)
    {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return owned;
}

bool XEmbedTrayPresent()
{
    GdkDisplay* display = gdk_display_get_default();
    // A Wayland display has no X connection to ask, so it ends here.
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // Each screen has its own selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    const Atom atom = XInternAtom(x, selection.c_str(), False);
    return XGetSelectionOwner(x, atom) != None;
}

}  // namespace

TrayHost FindTrayHost()
{
    if (StatusNotifierWatcherPresent())
        return TrayHost::StatusNotifier;
    return XEmbedTrayPresent() ? TrayHost::XEmbed : TrayHost::NoTray;
}
