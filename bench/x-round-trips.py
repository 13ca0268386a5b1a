#!/usr/bin/env python3
"""Counts the X requests palisar makes on each alert's way to the screen that
are answered with a reply, which is what makes a show wait on the X server.

    scripts/with-x.sh bench/x-round-trips.py <palisar> <fake PortMidi dir> [pairs]

The program runs on the PortMidi test double with its X connection through
xtrace (Debian's xtrace), a proxy that prints every request and reply; each
line is stamped as it arrives. Alerts are sent by OSC and as SysEx through
the double's FIFO, one show and one hide at a time with a pause between, and
each input's lines are those from its sending to the next input. Counted per
input: replies between the input and the window's MapWindow (or UnmapWindow
for a hide), and between the MapWindow and the first drawing onto the
window itself (the first paint: a copy of the toolkit's offscreen paint, or
a fill or text drawn on the window or on a RENDER picture of it). xtrace cannot tell a reply the program waits
for from one it takes later, so the figure is an upper bound; on this path
all of them were waited for (each was seen in gdb under _XReply).
"""
import collections
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time


def osc_pad(b):
    b += b"\0"
    while len(b) % 4:
        b += b"\0"
    return b


def osc(show, identity=7):
    if show:
        return (osc_pad(b"/palisar/show") + osc_pad(b",iss") + struct.pack(">i", identity) +
                osc_pad(b"R") + osc_pad(b"Bench"))
    return osc_pad(b"/palisar/hide") + osc_pad(b",i") + struct.pack(">i", identity)


def sysex(show, identity=7):
    return bytes([0xF0, 0x7D, 0x50, 0x4C, identity, ord("S" if show else "H"), ord("R")]) + \
        (b"Bench" if show else b"") + b"\xF7"


def free_display():
    for n in range(200, 400):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise SystemExit("no free display number for xtrace")


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


REQUEST = re.compile(r"^\d+:<:([0-9a-f]+):\s*\d+: (?:([\w-]+)-)?Request\(\d+(?:,\d+)?\): (\w+)(.*)")
REPLY = re.compile(r"^\d+:>:([0-9a-f]+):\d+: Reply to (\w+)")


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    exe, fake_dir = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    work = tempfile.mkdtemp(prefix="palisar-xtrace-")
    port = free_udp_port()
    with open(os.path.join(work, "palisar.ini"), "w") as ini:
        ini.write("OscPort=%d\nMidiInPort=Palisar Bench In\nWindowWidth=600\nWindowHeight=300\n"
                  "TextSize=48\nSplashDuration=5\n" % port)
    fifo = os.path.join(work, "midi-in")
    control = os.path.join(work, "midi-control")
    os.mkfifo(fifo)
    os.mkfifo(control)
    fifo_fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    control_fd = os.open(control, os.O_RDWR | os.O_NONBLOCK)

    number = free_display()
    proxy = subprocess.Popen(["xtrace", "-n", "-k", "-D", ":%d" % number, "-d", os.environ["DISPLAY"]],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    lines = []

    def read():
        for line in proxy.stdout:
            lines.append((time.monotonic(), line.rstrip("\n")))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    deadline = time.monotonic() + 10
    while not os.path.exists("/tmp/.X11-unix/X%d" % number):
        if time.monotonic() > deadline:
            raise SystemExit("xtrace did not start")
        time.sleep(0.05)

    env = dict(os.environ, DISPLAY=":%d" % number, LD_LIBRARY_PATH=fake_dir,
               PALISAR_FAKE_MIDI_DEVICES="in:Palisar Bench In", PALISAR_FAKE_MIDI_INPUT=fifo,
               PALISAR_FAKE_MIDI_CONTROL=control)
    env.pop("PALISAR_LOG", None)
    program = subprocess.Popen([exe, os.path.join(work, "palisar.ini")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    inputs = []
    try:
        time.sleep(3)  # start-up, the tray's handshake
        # One pair of each road that is not counted: the first show realizes
        # the window and loads the font.
        for road in ("warm-osc", "warm-sysex") + ("osc", "sysex") * pairs:
            for show in (True, False):
                t = time.monotonic()
                if road.endswith("osc"):
                    sender.sendto(osc(show), ("127.0.0.1", port))
                else:
                    os.write(fifo_fd, sysex(show))
                inputs.append((t, road, show))
                time.sleep(0.3)
    finally:
        program.terminate()
        program.wait(10)
        proxy.terminate()
        proxy.wait(10)
        reader.join(5)
        os.close(fifo_fd)
        os.close(control_fd)

    # The alert window is the one mapped at every show; RENDER draws on it
    # through pictures made of it, perhaps long before.
    mapped = collections.Counter()
    pictures = collections.defaultdict(set)
    first_show = min(t0 for t0, _, show in inputs if show)
    for t, line in lines:
        m = REQUEST.match(line)
        if not m:
            continue
        rest = m.group(4)
        if m.group(3) == "CreatePicture":
            made = re.search(r"pid=(0x[0-9a-f]+) drawable=(0x[0-9a-f]+)", rest)
            if made:
                pictures[made.group(2)].add(made.group(1))
        elif m.group(3) == "MapWindow" and t >= first_show:
            mapped[re.search(r"window=(0x[0-9a-f]+)", rest).group(1)] += 1
    window = mapped.most_common(1)[0][0]

    def draws_on_window(name, rest):
        # The first drawing that lands on the window itself: a copy of the
        # toolkit's offscreen paint, or a fill or text drawn on it directly.
        if name in ("CopyArea", "PutImage", "PolyFillRectangle"):
            return re.search(r"(dst-drawable|drawable)=" + window + r"\b", rest) is not None
        if name in ("FillRectangles", "Composite", "CompositeGlyphs8", "CompositeGlyphs16",
                    "CompositeGlyphs32"):
            dst = re.search(r"dst=(0x[0-9a-f]+)", rest)
            return dst is not None and dst.group(1) in pictures[window]
        return False

    counts = collections.defaultdict(list)
    names = collections.defaultdict(collections.Counter)
    for k, (t0, road, show) in enumerate(inputs):
        t1 = inputs[k + 1][0] if k + 1 < len(inputs) else float("inf")
        part = "before the map" if show else "before the unmap"
        waiting = {"before the map": 0, "map to first paint": 0, "before the unmap": 0}
        seen = collections.Counter()
        requests = {}
        for t, line in lines:
            if not t0 <= t < t1:
                continue
            m = REQUEST.match(line)
            if m:
                seq, extension, name, rest = m.groups()
                requests[seq] = (extension + "-" if extension else "") + name
                if show and part == "before the map" and name == "MapWindow":
                    part = "map to first paint"
                elif show and part == "map to first paint" and draws_on_window(name, rest):
                    part = None
                elif not show and part == "before the unmap" and name == "UnmapWindow":
                    part = None
                continue
            m = REPLY.match(line)
            if m and part:
                waiting[part] += 1
                seen[(part, m.group(2))] += 1
        if road.startswith("warm"):
            continue
        for key in (("before the map", "map to first paint") if show else ("before the unmap",)):
            counts[(road, key)].append(waiting[key])
        for (key, name), n in seen.items():
            names[(road, key)][name] += n

    print("| road | span | requests with a reply per alert (min-max) | which, per alert |")
    print("|---|---|---|---|")
    for road in ("osc", "sysex"):
        for key in ("before the map", "map to first paint", "before the unmap"):
            c = sorted(counts[(road, key)])
            if not c:
                continue
            median = c[len(c) // 2]
            which = ", ".join("%s %.1f" % (n, v / len(c)) for n, v in names[(road, key)].most_common())
            print("| %s | %s | %d (%d-%d), n=%d | %s |" % (
                "OSC" if road == "osc" else "SysEx", "input -> " + key.replace("before the ", "")
                if key.startswith("before") else key, median, c[0], c[-1], len(c), which or "-"))


if __name__ == "__main__":
    main()
