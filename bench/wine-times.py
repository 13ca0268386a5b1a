#!/usr/bin/python3
"""The Windows build under Wine beside the Linux build, from outside.

    scripts/with-x.sh bench/wine-times.py build/palisar build-windows [runs]

On the private display of scripts/with-x.sh (trayer as the tray host), with
openbox as the window manager and a fresh Wine prefix of its own, runs each
program `runs` times (default 10) and prints median and worst of:
  start to tray icon   from just before the program is started to its icon
                       docked in trayer and viewable (Wine's icon is a window
                       of explorer.exe, the Linux one of the program)
  OSC to window        from the return of sendto() of an OSC show to the
                       alert window mapped; the same for the hide to unmapped
The Windows program is the stripped palisar.exe of build-windows/stage, run
straight from there. X is polled every millisecond. Nothing is asserted:
these are figures for the notes.
"""
import ctypes
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

linux_exe = os.path.abspath(sys.argv[1])
windows_dir = os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
windows_exe = os.path.join(windows_dir, "stage", "palisar.exe")

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                 ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_void_p)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XSetErrorHandler.argtypes = [ctypes.c_void_p]


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
# Windows come and go while they are looked at: errors are ignored.
IGNORE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x.XSetErrorHandler(IGNORE)
display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)
PID = x.XInternAtom(display, b"_NET_WM_PID", 0)
CLASS = x.XInternAtom(display, b"WM_CLASS", 0)


def prop(window, atom, count=64):
    kind, fmt = ctypes.c_ulong(), ctypes.c_int()
    n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(display, window, atom, 0, count, 0, 0, ctypes.byref(kind),
                            ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after),
                            ctypes.byref(data)) != 0 or not data.value:
        return None
    if fmt.value == 32:
        value = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0] if n.value else None
    else:
        value = ctypes.string_at(data, n.value)
    x.XFree(data)
    return value


def windows(window=None, parent=0, depth=0):
    window = window or root
    r, p = ctypes.c_ulong(), ctypes.c_ulong()
    children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(display, window, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children),
                        ctypes.byref(n)):
        return
    kids = [children[i] for i in range(n.value)]
    if children:
        x.XFree(children)
    for kid in kids:
        yield kid, window, depth
        yield from windows(kid, window, depth + 1)


def attributes(window):
    a = Attributes()
    return a if x.XGetWindowAttributes(display, window, ctypes.byref(a)) else None


def tray_icon(pid):
    """An embedded, viewable window: of `pid`, or of explorer.exe for Wine."""
    for window, parent, depth in windows():
        if depth < 2:
            continue
        a = attributes(window)
        if not a or a.map_state != 2 or a.width <= 1 or a.height <= 1:
            continue
        klass = prop(window, CLASS) or b""
        if prop(window, PID) == pid or klass.startswith(b"explorer.exe"):
            return window
    return None


def alert(pid):
    for window, parent, depth in windows():
        if prop(window, PID) != pid:
            continue
        a = attributes(window)
        if a and a.map_state == 2 and not a.override_redirect and a.width >= 100 and a.height >= 50:
            return window
    return None


def mapped(window):
    a = attributes(window)
    return bool(a) and a.map_state == 2


def until(what, done, limit=30):
    end = time.monotonic() + limit
    while not done():
        if time.monotonic() > end:
            sys.exit("timed out waiting for " + what)
        time.sleep(0.001)


tmp = tempfile.mkdtemp()
prefix = os.path.join(tmp, "prefix")
wine_env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d")
wm = subprocess.Popen(["openbox", "--sm-disable"], stderr=subprocess.DEVNULL)
subprocess.run(["wine", "wineboot", "-i"], env=wine_env, stderr=subprocess.DEVNULL, check=True)


def osc(port, *args):
    """An OSC message: address, then int32 and string arguments."""
    def pad(b):
        return b + b"\0" * (4 - len(b) % 4)
    tags = "," + "".join("i" if isinstance(a, int) else "s" for a in args[1:])
    data = pad(args[0].encode()) + pad(tags.encode())
    for a in args[1:]:
        data += a.to_bytes(4, "big") if isinstance(a, int) else pad(a.encode())
    sock.sendto(data, ("127.0.0.1", port))


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
results = {}


def measure(name, command, env, settings_path, port):
    with open(settings_path, "w") as f:
        f.write("MidiInPort=\nOscPort=%d\nOscBind=127.0.0.1\nWindowWidth=640\nWindowHeight=200\n"
                % port)
    for _ in range(runs):
        t0 = time.monotonic()
        p = subprocess.Popen(command + [settings_path if name == "Linux" else
                                        "Z:" + settings_path.replace("/", "\\")],
                             env=env, stderr=subprocess.DEVNULL)
        until("the tray icon", lambda: tray_icon(p.pid))
        results.setdefault((name, "start to tray icon"), []).append((time.monotonic() - t0) * 1000)
        # The OSC socket opens a moment after the icon: the first show is
        # sent until it is there, and not counted.
        until("the first alert", lambda: (osc(port, "/palisar/show", 1, "R", "Warm"),
                                          alert(p.pid))[1])
        first = alert(p.pid)
        osc(port, "/palisar/hide", 1)
        until("the first alert gone", lambda: not mapped(first))
        for i in range(5):
            time.sleep(0.05)
            t0 = time.monotonic()
            osc(port, "/palisar/show", 7, "R", "Bench")
            until("the alert", lambda: alert(p.pid))
            results.setdefault((name, "OSC show to window mapped"), []).append(
                (time.monotonic() - t0) * 1000)
            w = alert(p.pid)
            time.sleep(0.05)
            t0 = time.monotonic()
            osc(port, "/palisar/hide", 7)
            until("the alert gone", lambda: not mapped(w))
            results.setdefault((name, "OSC hide to window unmapped"), []).append(
                (time.monotonic() - t0) * 1000)
        subprocess.run(command + ["--quit", settings_path if name == "Linux" else
                                  "Z:" + settings_path.replace("/", "\\")],
                       env=env, stderr=subprocess.DEVNULL)
        p.wait(30)
        until("the icon gone", lambda: not tray_icon(p.pid))


linux_env = dict(os.environ, XDG_RUNTIME_DIR=tmp, XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                 NO_AT_BRIDGE="1")
measure("Linux", [linux_exe], linux_env, os.path.join(tmp, "linux.ini"), 47001)
measure("Wine", ["wine", windows_exe], wine_env, os.path.join(tmp, "wine.ini"), 47002)

print("| build | measure | median ms | worst ms | samples |")
print("|---|---|---|---|---|")
for (build, what), samples in results.items():
    print("| %s | %s | %.1f | %.1f | %d |" % (build, what, statistics.median(samples), max(samples),
                                            len(samples)))
subprocess.run(["wineserver", "-k"], env=wine_env)
wm.terminate()
shutil.rmtree(tmp, ignore_errors=True)
