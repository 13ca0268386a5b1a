#!/usr/bin/python3
"""The tray icon as a StatusNotifierItem, seen from a tray host's side.

Run under a private session bus (dbus-run-session) and an X display. This
script owns org.kde.StatusNotifierWatcher, as a desktop's tray does, starts
the real palisar and checks that it registers an item, that the item's
menu (over com.canonical.dbusmenu) holds the title, Start at login and
Exit, that Start at login writes the autostart entry, and that Exit ends
the program with code 0.

Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

try:
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib
except ImportError as missing:
    print(f"SKIP: {missing} (scripts/install-deps.sh installs python3-dbus and python3-gi)")
    sys.exit(77)

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"
failures = []


def time_scale():
    """PALISAR_TEST_TIME_SCALE, as every test reads it: a whole number from 1
    to 100 that stretches each wait limit on a slow or busy machine."""
    value = os.environ.get("PALISAR_TEST_TIME_SCALE", "")
    return int(value) if value.isdigit() and 1 <= int(value) <= 100 else 1


# How long one D-Bus call to the program may take (the library's own
# default, stretched like every other wait).
CALL_LIMIT = 25.0 * time_scale()


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}")


class Watcher(dbus.service.Object):
    """Just enough of a watcher for an item to register with."""

    def __init__(self, bus):
        self.items = []
        super().__init__(bus, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names either its object path (on the caller's connection)
        # or a bus name (with the item at the usual path).
        if service.startswith("/"):
            self.items.append((sender, service))
        else:
            self.items.append((service, "/StatusNotifierItem"))
        self.StatusNotifierItemRegistered(f"{self.items[-1][0]}{self.items[-1][1]}")

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _properties(self):
        return {
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
            "RegisteredStatusNotifierItems": dbus.Array(
                [f"{name}{path}" for name, path in self.items], signature="s"),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._properties()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties()


def wait_for(what, condition, seconds=20.0):
    """Runs the bus's main loop until the condition holds or time is up."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds * time_scale()
    while not condition():
        if time.monotonic() > end:
            print(f"timed out waiting for: {what}")
            return False
        context.iteration(False)
        time.sleep(0.01)
    return True


def main():
    exe = os.environ["PALISAR_EXE"]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(WATCHER, bus)  # noqa: F841 (held for the run)
    watcher = Watcher(bus)

    with tempfile.TemporaryDirectory() as tmp:
        settings = os.path.join(tmp, "palisar.ini")
        with open(settings, "w") as f:
            f.write("MidiInPort=Palisar Test In\n")
        runtime = os.path.join(tmp, "runtime")
        config = os.path.join(tmp, "config")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config,
                   PALISAR_LOG="debug", NO_AT_BRIDGE="1")
        fake = os.environ.get("PALISAR_FAKE_MIDI_DIR")
        if fake:
            env.update(LD_LIBRARY_PATH=fake, PALISAR_FAKE_MIDI_DEVICES="in:Palisar Test In")
        log_path = os.path.join(tmp, "palisar.log")
        with open(log_path, "w") as log:
            app = subprocess.Popen([exe, settings], env=env, stderr=log)
        log_text = lambda: open(log_path).read()
        try:
            if not wait_for("an item registered", lambda: watcher.items):
                check(False, "no StatusNotifierItem registered:\n" + log_text())
                return
            check("Palisar: tray icon as a StatusNotifierItem\n" in log_text(),
                  "the choice of tray is not named on stderr")
            service, path = watcher.items[0]
            item = bus.get_object(service, path)
            props = dbus.Interface(item, PROPS)
            check(str(props.Get(ITEM, "Status", timeout=CALL_LIMIT)) == "Active", "the item is not active")
            # The third line follows the port: it says "Listening" once the
            # port is open, which may come just after the item registered.
            listening = "Velmar's Palisar\nPort: Palisar Test In\nListening"
            wait_for("the title with the port listening",
                     lambda: str(props.Get(ITEM, "Title", timeout=CALL_LIMIT)) == listening)
            title = str(props.Get(ITEM, "Title", timeout=CALL_LIMIT))
            check(title == listening, f"title/tooltip is {title!r}")
            icon = str(props.Get(ITEM, "IconName", timeout=CALL_LIMIT))
            theme_path = str(props.Get(ITEM, "IconThemePath", timeout=CALL_LIMIT))
            check(icon == "palisar" and os.path.isfile(os.path.join(theme_path, "palisar.png")),
                  f"no icon a host can find: {icon!r} in {theme_path!r}")
            written = [f for f in os.listdir(runtime) if not f.endswith((".lock", ".sock"))]
            check(not written, f"files written for the icon: {written}")
            menu_path = props.Get(ITEM, "Menu", timeout=CALL_LIMIT)
            menu = dbus.Interface(bus.get_object(service, menu_path), MENU)

            def rows():
                _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"),
                                                    timeout=CALL_LIMIT)
                return [(int(c[0]), dict(c[1])) for c in children]

            layout = rows()
            labels = [str(p.get("label", "")) for _, p in layout if p.get("visible", True)]
            kinds = [str(p.get("type", "standard")) for _, p in layout if p.get("visible", True)]
            check(labels == ["Velmar's Palisar", "", "Start at login", "E_xit"], f"menu labels {labels}")
            check(kinds == ["standard", "separator", "standard", "standard"], f"menu kinds {kinds}")
            if len(layout) != 4 or failures:
                return
            title_props, login_id, login_props, exit_id = layout[0][1], layout[2][0], layout[2][1], layout[3][0]
            check(not title_props.get("enabled", True), "the title line is enabled")
            check(str(login_props.get("toggle-type", "")) == "checkmark", "Start at login has no check mark")
            check(int(login_props.get("toggle-state", -1)) == 0, "Start at login checked with no entry")

            # A run with a settings file has an entry of its own, named for it.
            entries = lambda: glob.glob(os.path.join(config, "autostart", "palisar-*.desktop"))
            menu.Event(login_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                       timeout=CALL_LIMIT)
            check(wait_for("autostart entry", lambda: len(entries()) == 1),
                  "Start at login wrote no entry")
            check(not os.path.exists(os.path.join(config, "autostart", "palisar.desktop")),
                  "the entry of a run without a settings file was written")
            if len(entries()) == 1:
                check(f"\nExec={os.path.realpath(exe)} {settings}\n" in open(entries()[0]).read(),
                      "the entry does not start this program with these settings")
            check(wait_for("check mark on", lambda: int(rows()[2][1].get("toggle-state", -1)) == 1),
                  "the check mark does not follow the entry")

            menu.Event(exit_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                       timeout=CALL_LIMIT)
            if not wait_for("program ended", lambda: app.poll() is not None):
                check(False, "still running after Exit:\n" + log_text())
                return
            check(app.returncode == 0, f"Exit ended it with {app.returncode}:\n" + log_text())
            check("Closing Input" in log_text(), "the port was not closed on the way out")
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()


if __name__ == "__main__":
    main()
    if failures:
        sys.exit(1)
    print("StatusNotifierItem tray OK")
