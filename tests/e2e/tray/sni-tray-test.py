#!/usr/bin/python3
"""The tray icon as a StatusNotifierItem, seen from a tray host's side.

Run under a private session bus (dbus-run-session) and an X display. This
script owns org.kde.StatusNotifierWatcher, as a desktop's tray does, starts
the real palisar and checks that it registers an item, that the item's
menu (over com.canonical.dbusmenu) holds what the XEmbed tray's menu holds:
the title, the port picker following ports as they come and go, Show test
alert (which shows it), Recent (listing what came in, newest first),
Reload settings, Open settings file, Start at login and Exit; that Start
at login writes the autostart entry, and that Exit ends the program with
code 0.

Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
"""
import glob
import os
import socket
import struct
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
            # A free UDP port for OSC, on loopback.
            probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            probe.bind(("127.0.0.1", 0))
            osc_port = probe.getsockname()[1]
            probe.close()
            settings_text = f"MidiInPort=Palisar Test In\nOscPort={osc_port}\n"
            f.write(settings_text)
        runtime = os.path.join(tmp, "runtime")
        config = os.path.join(tmp, "config")
        os.mkdir(runtime, 0o700)
        # Data directories of its own: the icon theme must not find a
        # palisar icon that a package installed on this machine, or the
        # program rightly names that one instead of the build's.
        home, data_home, data_dirs = (os.path.join(tmp, d) for d in ("home", "data", "share"))
        for d in (home, data_home, data_dirs):
            os.mkdir(d)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config,
                   HOME=home, XDG_DATA_HOME=data_home, XDG_DATA_DIRS=data_dirs,
                   PALISAR_LOG="debug", NO_AT_BRIDGE="1")
        fake = os.environ.get("PALISAR_FAKE_MIDI_DIR")
        midi_in = os.path.join(tmp, "midi-in")
        control = os.path.join(tmp, "midi-control")
        os.mkfifo(midi_in, 0o600)
        os.mkfifo(control, 0o600)
        # Held open by this script, so neither side ever sees end of file.
        midi_in_fd = os.open(midi_in, os.O_RDWR | os.O_NONBLOCK)
        control_fd = os.open(control, os.O_RDWR | os.O_NONBLOCK)
        if fake:
            env.update(LD_LIBRARY_PATH=fake, PALISAR_FAKE_MIDI_DEVICES="in:Palisar Test In",
                       PALISAR_FAKE_MIDI_INPUT=midi_in, PALISAR_FAKE_MIDI_CONTROL=control)
        log_path = os.path.join(tmp, "palisar.log")
        with open(log_path, "w") as log:
            app = subprocess.Popen([exe, settings], env=env, stderr=log)
        log_text = lambda: open(log_path, encoding="utf-8", errors="replace").read()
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

            def rows(parent=None):
                _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"),
                                                    timeout=CALL_LIMIT)
                if parent is not None:
                    found = [c for c in children if str(dict(c[1]).get("label", "")) == parent]
                    children = found[0][2] if found else []
                return [(int(c[0]), dict(c[1])) for c in children if dict(c[1]).get("visible", True)]

            def labels_of(parent=None):
                return [str(p.get("label", "")) for _, p in rows(parent)]

            def click(label, parent=None):
                # Ids change when the menu is built anew: looked up at the click.
                found = [i for i, p in rows(parent) if str(p.get("label", "")) == label]
                check(found, f"no item {label!r} to click")
                if found:
                    menu.Event(found[0], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                               timeout=CALL_LIMIT)

            layout = rows()
            labels = [str(p.get("label", "")) for _, p in layout]
            kinds = [str(p.get("type", "standard")) for _, p in layout]
            check(labels == ["Velmar's Palisar", "", "MIDI input", "Show test alert", "Recent",
                             "Reload settings", "Open settings file", "", "Start at login",
                             "E_xit"], f"menu labels {labels}")
            check(kinds == ["standard", "separator"] + ["standard"] * 5 + ["separator"] +
                  ["standard"] * 2, f"menu kinds {kinds}")
            if len(layout) != 10 or failures:
                return
            title_props, login_props = layout[0][1], layout[8][1]

            # The port picker: radio items, the configured port checked, and
            # the list following ports as they come and go.
            ports = rows("MIDI input")
            check([(str(p.get("label")), str(p.get("toggle-type")), int(p.get("toggle-state", -1)))
                   for _, p in ports] == [("Palisar Test In", "radio", 1), ("(none)", "radio", 0)],
                  f"port picker {ports}")
            os.write(control_fd, b"plug in:Second In\n")
            check(wait_for("a plugged port listed",
                           lambda: labels_of("MIDI input") == ["Palisar Test In", "Second In", "(none)"]),
                  f"plugged port not listed: {labels_of('MIDI input')}")
            os.write(control_fd, b"unplug Second In\n")
            check(wait_for("an unplugged port gone",
                           lambda: labels_of("MIDI input") == ["Palisar Test In", "(none)"]),
                  f"unplugged port still listed: {labels_of('MIDI input')}")

            # Recent: what came in, newest first, then Clear.
            def alert(ident, command, colour, text=b""):
                os.write(midi_in_fd, bytes([0xF0, 0x7D, 0x50, 0x4C, ident, ord(command), ord(colour)])
                         + text + bytes([0xF7]))
            alert(1, "S", "R", b"one")
            alert(1, "H", "R")
            alert(2, "T", "B", b"two & more")
            expected = ["Palisar Test In  T 2 B  two & more", "Palisar Test In  H 1 -  ",
                        "Palisar Test In  S 1 R  one", "", "Clear"]
            recent = lambda: [label[10:] if label[2:3] == ":" else label for label in labels_of("Recent")]
            check(wait_for("three alerts in Recent", lambda: recent() == expected),
                  f"Recent lists {labels_of('Recent')}")
            alert(2, "T", "B")

            # Show test alert shows it, through the same dispatch.
            visible = lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)],
                capture_output=True, text=True).stdout.strip()
            check(wait_for("the toggled alert hidden", lambda: not visible()), "alert 2 still shown")
            # While an alert is up another test alert would be ignored: the
            # item says why it cannot be chosen, and is back once it went.
            test_item = lambda: [(str(p.get("label", "")), bool(p.get("enabled", True)))
                                 for _, p in rows() if str(p.get("label", "")).startswith("Show test")]
            check(wait_for("the test alert item back once alert 2 went",
                           lambda: test_item() == [("Show test alert", True)]),
                  f"after alert 2 went the item is {test_item()}")
            click("Show test alert")
            check(wait_for("test alert shown", lambda: visible() != ""), "no test alert shown")
            check(wait_for("test alert text",
                           lambda: "Text: Palisar test \u2014 Palisar Test In" in log_text()),
                  "the test alert does not name the port")
            check(wait_for("the test alert item disabled while it is up", lambda: test_item() == [
                ("Show test alert (the test alert is on screen)", False)]),
                f"while the test alert is up the item is {test_item()}")
            check(wait_for("the test alert item back once the test alert went",
                           lambda: not visible() and test_item() == [("Show test alert", True)]),
                  f"after the test alert the item is {test_item()}")

            # An OSC alert is listed with its sender's address and port (a
            # hide for another identity: recorded, nothing on screen changes).
            sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sender.bind(("127.0.0.1", 0))
            sender.sendto(b"/palisar/hide\0\0\0,i\0\0" + struct.pack(">i", 99),
                          ("127.0.0.1", osc_port))
            origin = f"127.0.0.1:{sender.getsockname()[1]}  H 99 "
            check(wait_for("the OSC alert in Recent",
                           lambda: any(origin in label for label in labels_of("Recent"))),
                  f"Recent lists {labels_of('Recent')}, not {origin!r}")
            sender.close()

            # Reload settings by hand, with nothing changed, says so.
            click("Reload settings")
            check(wait_for("reloaded", lambda: f"Palisar: settings read again from {settings}: "
                           "nothing changed" in log_text()), "Reload settings said nothing")

            # A choice that cannot be saved holds for this run, and says so
            # on stderr and in the tooltip.
            os.chmod(settings, 0o444)
            click("(none)", "MIDI input")
            check(wait_for("the choice taken", lambda: "no MIDI input port set" in log_text()),
                  "choosing (none) did not close the port:\n" + log_text())
            check(wait_for("not saved on stderr", lambda: "Palisar: the port choice \"\" was not saved in "
                           f"{settings}: the file is read-only" in log_text()),
                  "no line saying the choice was not saved")
            check(wait_for("not saved in the tooltip", lambda: str(props.Get(ITEM, "Title", timeout=CALL_LIMIT)).endswith(
                "\nPort choice not saved: the file is read-only")),
                f"tooltip {str(props.Get(ITEM, 'Title'))!r}")
            check(open(settings).read() == settings_text, "the read-only file changed")
            check(not title_props.get("enabled", True), "the title line is enabled")
            check(str(login_props.get("toggle-type", "")) == "checkmark", "Start at login has no check mark")
            check(int(login_props.get("toggle-state", -1)) == 0, "Start at login checked with no entry")

            # A run with a settings file has an entry of its own, named for it.
            entries = lambda: glob.glob(os.path.join(config, "autostart", "palisar-*.desktop"))
            click("Start at login")
            check(wait_for("autostart entry", lambda: len(entries()) == 1),
                  "Start at login wrote no entry")
            check(not os.path.exists(os.path.join(config, "autostart", "palisar.desktop")),
                  "the entry of a run without a settings file was written")
            if len(entries()) == 1:
                check(f"\nExec={os.path.realpath(exe)} {settings}\n" in open(entries()[0]).read(),
                      "the entry does not start this program with these settings")
            check(wait_for("check mark on", lambda: int(rows()[8][1].get("toggle-state", -1)) == 1),
                  "the check mark does not follow the entry")

            click("E_xit")
            if not wait_for("program ended", lambda: app.poll() is not None):
                check(False, "still running after Exit:\n" + log_text())
                return
            check(app.returncode == 0, f"Exit ended it with {app.returncode}:\n" + log_text())
            check("Closing Input" in log_text(), "the port was not closed on the way out")
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
            os.close(midi_in_fd)
            os.close(control_fd)


if __name__ == "__main__":
    main()
    if failures:
        sys.exit(1)
    print("StatusNotifierItem tray OK")
