#!/usr/bin/python3
"""The tray menu lists the station pages, as a tray host shows it: the
program's StatusNotifierItem menu read over D-Bus (the test owns the
watcher, as sni-tray-test.py does), with pages coming and going.

Run under a private session bus (dbus-run-session) and an X display.
Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing)."""

import os
import runpy
import sys
import tempfile
import types

here = os.path.dirname(os.path.abspath(__file__))
# The watcher and the waits of the StatusNotifierItem test; it exits with
# 77 itself where python3-dbus is missing.
sni = types.SimpleNamespace(
    **runpy.run_path(os.path.join(here, "..", "e2e", "tray", "sni-tray-test.py")))

import dbus  # noqa: E402
import dbus.service  # noqa: E402
from dbus.mainloop.glib import DBusGMainLoop  # noqa: E402

from program import Palisar  # noqa: E402
import wsclient  # noqa: E402


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(sni.WATCHER, bus)  # noqa: F841 (held for the run)
    watcher = sni.Watcher(bus)
    runtime = tempfile.mkdtemp(prefix="palisar-runtime-")
    program = Palisar("Station=Booth\n", env={"XDG_RUNTIME_DIR": runtime, "NO_AT_BRIDGE": "1"})
    page = None
    try:
        if not sni.wait_for("an item registered", lambda: watcher.items):
            sni.check(False, "no StatusNotifierItem registered:\n" + program.text())
            return
        service, path = watcher.items[0]
        props = dbus.Interface(bus.get_object(service, path), sni.PROPS)
        menu_path = props.Get(sni.ITEM, "Menu", timeout=sni.CALL_LIMIT)
        menu = dbus.Interface(bus.get_object(service, menu_path), sni.MENU)

        def pages():
            _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"),
                                                timeout=sni.CALL_LIMIT)
            found = [c for c in children if str(dict(c[1]).get("label", "")) == "Station pages"]
            if not found:
                return None
            return [str(dict(c[1]).get("label", "")) for c in found[0][2]
                    if dict(c[1]).get("visible", True)]

        address = "http://127.0.0.1:%d/?station=NAME" % program.web_port
        sni.check(sni.wait_for("the pages listed", lambda: pages() == [address, "", "No page open"]),
                  "Station pages lists %r" % (pages(),))
        page = wsclient.Page(program.web_port, "station=FOH")
        row = "FOH \u2014 127.0.0.1"
        sni.check(sni.wait_for("FOH listed", lambda: pages() == [address, "", row]),
                  "with FOH open, Station pages lists %r" % (pages(),))
        page.close()
        sni.check(sni.wait_for("FOH gone", lambda: pages() == [address, "", "No page open"]),
                  "FOH closed, Station pages lists %r" % (pages(),))
    finally:
        if page:
            page.close()
        program.close()


if __name__ == "__main__":
    main()
    if sni.failures:
        sys.exit(1)
    print("Station pages in the tray menu OK")
