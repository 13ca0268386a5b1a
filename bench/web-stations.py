#!/usr/bin/python3
"""Browser stations, measured end to end on the real program:

    scripts/with-x.sh bench/web-stations.py BUILD_DIR [--pairs N] [--pages N]
                      [--idle-pages N] [--idle-seconds S] [--only NAME]

BUILD_DIR holds palisar and the PortMidi test double (tests/fakes/lib);
scripts/bench.sh passes its Release tree. Prints rows of the benchmark
table (| measure | unit | n | median | p95 | p99 | target | met |):

- latency: an alert message written into the double's input FIFO, and an
  OSC datagram sent, to the page's pixels changing, beside the alert
  window's MapNotify in the same run, in Debian's headless Chromium;
- fan-out: with `--pages` pages (100) open in Chromium at once, the last
  of them to change after an alert;
- memory: the program's resident memory with no page, then per page;
- idle: the program's CPU with no page and with `--idle-pages` (50).

"The page's pixels changed" is the second animation frame after the page
changed its DOM (a MutationObserver the benchmark adds to the page, then
requestAnimationFrame twice): the frame that holds the change has been
produced by then. Its time is the page's performance.timeOrigin + now(),
the machine's wall clock, as is the time taken on this side. Nothing is
asserted; the one target, idle CPU with no page, is the program's own.
"""

import argparse
import os
import random
import socket
import statistics
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "browser"))

import browser  # noqa: E402
from browser import Browser, free_port, wait_for  # noqa: E402
from program import Palisar, osc_message, sysex  # noqa: E402
import wsclient  # noqa: E402

# Records when the frame holding each change of the page was produced.
WATCH = """
if (!window.__palisar) {
  window.__palisar = [];
  var note = function () {
    var up = document.body.classList.contains('up');
    var changed = performance.timeOrigin + performance.now();
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      window.__palisar.push([up, performance.timeOrigin + performance.now(), changed]);
    }); });
  };
  new MutationObserver(note).observe(document.body, {attributes: true,
                                                    attributeFilter: ['class']});
}
return true;
"""


def nearest_rank(samples, p):
    ordered = sorted(samples)
    rank = max(1, min(len(ordered), -(-len(ordered) * p // 100)))
    return ordered[int(rank) - 1]


def row(measure, unit, samples, decimals=1, target="-", met="-"):
    if not samples:
        print("| %s | %s | 0 | - | - | - | %s | %s |" % (measure, unit, target, met))
        return
    f = "%%.%df" % decimals
    print("| %s | %s | %d | %s | %s | %s | %s | %s |" % (
        measure, unit, len(samples), f % nearest_rank(samples, 50), f % nearest_rank(samples, 95),
        f % nearest_rank(samples, 99), target, met))
    sys.stdout.flush()


def one(measure, unit, value, decimals=1, target="-", met="-"):
    f = "%%.%df" % decimals
    print("| %s | %s | 1 | %s | - | - | %s | %s |" % (measure, unit, f % value, target, met))
    sys.stdout.flush()


class MapWatch:
    """MapNotify / UnmapNotify of the program's alert window, timestamped
    as they come off this process's own X connection."""

    def __init__(self, pid):
        from Xlib import X, display
        self.X = X
        self.display = display.Display()
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.display.sync()
        self.pid = pid
        self.pid_atom = self.display.intern_atom("_NET_WM_PID")
        self.events = []
        self.lock = threading.Lock()
        self.windows = {}
        threading.Thread(target=self._run, daemon=True).start()

    def _ours(self, window):
        if window.id not in self.windows:
            try:
                prop = window.get_full_property(self.pid_atom, self.X.AnyPropertyType)
                attributes = window.get_attributes()
                self.windows[window.id] = bool(prop and prop.value and
                                               prop.value[0] == self.pid and
                                               not attributes.override_redirect)
            except Exception:
                return False
        return self.windows[window.id]

    def _run(self):
        while True:
            event = self.display.next_event()
            now = time.time()
            if event.type in (self.X.MapNotify, self.X.UnmapNotify) and \
                    self._ours(event.window):
                with self.lock:
                    self.events.append((event.type == self.X.MapNotify, now))

    def after(self, mapped, since):
        with self.lock:
            for is_map, at in self.events:
                if is_map == mapped and at >= since:
                    return at
        return None


def painted(b, up, since, changed=False):
    """When the page produced the frame that shows (or no longer shows)
    the alert, at or after `since` (or, `changed`, when it changed its
    page for it); None if it has not yet."""
    marks = b.js("return window.__palisar || []")
    for is_up, at, dom in marks:
        if is_up == up and dom / 1000.0 >= since:
            return (dom if changed else at) / 1000.0
    return None


def latency(args, build):
    osc = free_port()
    program = Palisar("Station=Booth\nOscPort=%d\n" % osc)
    b = Browser()
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        b.open(program.url("?station=FOH"))
        wait_for("connected", lambda: b.status_text() == "FOH \u00b7 connected")
        b.js(WATCH)
        watch = MapWatch(program.pid)
        rnd = random.Random(20261231)
        page = {"sysex": [], "osc": []}
        dom = {"sysex": [], "osc": []}
        window = {"sysex": [], "osc": []}
        for road in ("sysex", "osc"):
            for n in range(args.pairs + 5):
                for up in (True, False):
                    time.sleep(rnd.uniform(0.010, 0.035))
                    if road == "sysex":
                        data = sysex(7, "S" if up else "H", "R", b"Bench" if up else b"")
                        program.send(data)
                    else:
                        data = osc_message("/palisar/show", 7, "R", "Bench") if up else \
                            osc_message("/palisar/hide", 7)
                        sender.sendto(data, ("127.0.0.1", osc))
                    start = time.time()
                    if not wait_for("page", lambda: painted(b, up, start) is not None, 10):
                        raise RuntimeError("the page did not change")
                    if not wait_for("window", lambda: watch.after(up, start) is not None, 10):
                        raise RuntimeError("the window did not follow")
                    if n >= 5 and up:
                        page[road].append((painted(b, up, start) - start) * 1000)
                        dom[road].append((painted(b, up, start, True) - start) * 1000)
                        window[road].append((watch.after(up, start) - start) * 1000)
        row("Station page: alert message written to the page's pixels changed", "ms",
            page["sysex"], 1)
        row("  of it, to the page's state applied (before its frames)", "ms", dom["sysex"], 1)
        row("  beside it, the same alerts: written to the window's MapNotify", "ms",
            window["sysex"], 1)
        row("Station page: OSC sent to the page's pixels changed", "ms", page["osc"], 1)
        row("  of it, to the page's state applied (before its frames)", "ms", dom["osc"], 1)
        row("  beside it, the same alerts: sent to the window's MapNotify", "ms",
            window["osc"], 1)
    finally:
        sender.close()
        b.close()
        program.close()


def fan_out(args, build):
    program = Palisar("Station=Booth\nWebMaxPages=%d\n" % (args.pages + 8))
    # One renderer for many pages: a hundred tabs of their own would be a
    # hundred renderer processes.
    b = Browser(extra=["--renderer-process-limit=4"])
    try:
        windows = []
        for i in range(args.pages):
            if i:
                b.driver.switch_to.new_window("window")
            b.driver.get(program.url("?station=S%d" % i))
            windows.append(b.driver.current_window_handle)
        for i, handle in enumerate(windows):
            b.driver.switch_to.window(handle)
            wait_for("connected", lambda: b.status_text() == "S%d \u00b7 connected" % i, 30)
            b.js(WATCH)
        rss = program.rss_kib()
        last = []
        rnd = random.Random(7)
        for n in range(args.fan_rounds + 2):
            time.sleep(rnd.uniform(0.2, 0.4))
            program.send(sysex(9, "S", "R", b"Everyone"))
            start = time.time()
            times = []
            for handle in windows:
                b.driver.switch_to.window(handle)
                if not wait_for("page", lambda: painted(b, True, start) is not None, 20):
                    raise RuntimeError("a page did not change")
                times.append(painted(b, True, start))
            program.send(sysex(9, "H", "R"))
            for handle in windows:
                b.driver.switch_to.window(handle)
                wait_for("page", lambda: painted(b, False, start) is not None, 20)
            if n >= 2:
                last.append((max(times) - start) * 1000)
        row("%d station pages in Chromium: alert message written to the last page changed"
            % args.pages, "ms", last, 1)
        one("  the program's resident memory with them open", "MiB", rss / 1024.0)
    finally:
        b.close()
        program.close()


def cpu_ns(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def idle_windows(pid, seconds, window):
    samples = []
    for _ in range(max(1, int(seconds // window))):
        before = cpu_ns(pid)
        time.sleep(window)
        samples.append((cpu_ns(pid) - before) / 1e6 * 60.0 / window)
    return samples


def memory_and_idle(args, build):
    program = Palisar("Station=Booth\nWebMaxPages=%d\n" % (max(args.idle_pages, 100) + 8))
    pages = []
    try:
        # Warm up what the first page and alert open, then settle.
        first = wsclient.Page(program.web_port, "station=Warm")
        program.send(sysex(1, "S", "R", b"Warm"))
        wait_for("state", lambda: (first.last() or {}).get("shown"))
        program.send(sysex(1, "H", "R"))
        first.close()
        time.sleep(6)
        alone = program.rss_kib()
        idle0 = idle_windows(program.pid, args.idle_seconds, args.idle_window)
        for i in range(100):
            pages.append(wsclient.Page(program.web_port, "station=M%d" % i))
        wait_for("states", lambda: all(p.last() for p in pages), 30)
        time.sleep(3)
        hundred = program.rss_kib()
        # What the program itself takes to tell them all, without a
        # browser's rendering: the last state in after an alert.
        last = []
        for n in range(args.fan_rounds + 2):
            time.sleep(0.3)
            text = "Fan %d" % n
            program.send(sysex(2, "S", "R", text.encode()))
            start = time.time()
            wait_for("all", lambda: all(p.arrival(text, start) for p in pages), 20)
            if n >= 2:
                last.append((max(p.arrival(text, start) for p in pages) - start) * 1000)
            program.send(sysex(2, "H", "R"))
        for p in pages[args.idle_pages:]:
            p.close()
        pages = pages[:args.idle_pages]
        time.sleep(8)
        idle50 = idle_windows(program.pid, args.idle_seconds, args.idle_window)
        row("100 pages as plain WebSocket clients: alert message written to the last state in",
            "ms", last, 1)
        one("Memory per station page (resident, 100 pages open minus none)", "KiB",
            (hundred - alone) / 100.0, 0)
        one("  the program's resident memory with no page", "MiB", alone / 1024.0)
        window = "%g s windows" % args.idle_window
        row("Idle CPU, station pages served, no page (schedstat, %s)" % window,
            "ms CPU per min", idle0, 1, "<= 180 (0.3 %)",
            "yes" if statistics.median(idle0) <= 180 else "no")
        row("Idle CPU, %d pages open, pinged every second (%s)" % (args.idle_pages, window),
            "ms CPU per min", idle50, 1)
    finally:
        for p in pages:
            p.close()
        program.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--pairs", type=int, default=200)
    parser.add_argument("--pages", type=int, default=100)
    parser.add_argument("--fan-rounds", type=int, default=20)
    parser.add_argument("--idle-pages", type=int, default=50)
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--idle-window", type=float, default=5)
    parser.add_argument("--only", choices=["latency", "fan-out", "idle"])
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ.setdefault("PALISAR_EXE", os.path.join(build, "palisar"))
    os.environ.setdefault("PALISAR_FAKE_MIDI_DIR", os.path.join(build, "tests", "fakes", "lib"))
    why = browser.missing()
    if why:
        print("| Station pages | - | 0 | - | - | - | - | not measured: %s |" % why)
        return
    if args.only in (None, "latency"):
        latency(args, build)
    if args.only in (None, "fan-out"):
        fan_out(args, build)
    if args.only in (None, "idle"):
        memory_and_idle(args, build)


if __name__ == "__main__":
    main()
