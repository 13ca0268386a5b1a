#!/usr/bin/python3
"""How soon a saved settings file is in force, and what watching it costs.

    scripts/with-x.sh bench/settings-reload.py build/palisar [saves] [idle-seconds] [other-palisar]

Starts the real program on the PortMidi test double with an alert on
screen, then saves the settings file `saves` times (default 40), turning
WindowWidth between 400 and 640: half the saves as an editor that writes a
new file and renames it over the old one (sed -i, most editors), half
written in place (truncated and rewritten). Each is timed from the return
of the rename (or of the last write) to the program's stderr line "settings
changed in ...", which it writes once the new settings are in force (the
alert on screen redrawn), the log read every millisecond. A random pause of
100-300 ms comes before each save.

Idle: the program, and `other-palisar` if given (a build without the
watcher, such as main's), each started fresh with its settings file in a
folder of its own and left alone for `idle-seconds` (default 30): CPU time
of all threads from /proc/<pid>/task/*/schedstat over that time, side by
side in the same seconds, and the inotify watches the program holds.
Nothing is asserted: these are figures for the note.
"""
import glob
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

exe = os.path.abspath(sys.argv[1])
saves = int(sys.argv[2]) if len(sys.argv) > 2 else 40
idle_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30
other = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
random.seed(26)
fake = os.path.join(os.path.dirname(exe), "tests", "fakes", "lib")
if not os.path.isdir(fake):
    sys.exit("the PortMidi test double is not built beside " + exe)


def settings_text(width):
    return ("; bench\nMidiInPort=Palisar Bench In\nWindowWidth=%d\nWindowHeight=200\n"
            "SplashDuration=16\n" % width)


def start(program, tmp):
    settings = os.path.join(tmp, "palisar.ini")
    with open(settings, "w") as f:
        f.write(settings_text(400))
    fifo = os.path.join(tmp, "midi-in")
    os.mkfifo(fifo)
    keep = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    env = dict(os.environ, XDG_RUNTIME_DIR=tmp, XDG_CONFIG_HOME=os.path.join(tmp, "config"),
               PALISAR_LOG="debug", NO_AT_BRIDGE="1", LD_LIBRARY_PATH=fake,
               PALISAR_FAKE_MIDI_DEVICES="in:Palisar Bench In", PALISAR_FAKE_MIDI_INPUT=fifo,
               DBUS_SESSION_BUS_ADDRESS="")
    log = os.path.join(tmp, "palisar.log")
    with open(log, "w") as f:
        p = subprocess.Popen([program, settings], env=env, stderr=f)
    wait_for(p, log, "Starting MIDI Listening")
    return p, settings, log, keep


def log_size_has(log, text, since=0):
    with open(log, "rb") as f:
        f.seek(since)
        return text.encode() in f.read()


def wait_for(p, log, text, since=0, seconds=20):
    end = time.monotonic() + seconds
    while not log_size_has(log, text, since):
        if p.poll() is not None or time.monotonic() > end:
            sys.exit(f"no {text!r}:\n" + open(log, errors="replace").read()[-3000:])
        time.sleep(0.001)


def cpu_ns(pid):
    total = 0
    for stat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            total += int(open(stat).read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def inotify_watches(pid):
    count = 0
    for fdinfo in glob.glob(f"/proc/{pid}/fdinfo/*"):
        try:
            count += sum(1 for line in open(fdinfo) if line.startswith("inotify wd:"))
        except OSError:
            pass
    return count


# --- saved -> in force -------------------------------------------------
tmp = tempfile.mkdtemp()
app, settings, log, keep = start(exe, tmp)
wait_for(app, log, "Watching the settings file")
os.write(keep, bytes([0xF0, 0x7D, 0x50, 0x4C, 1, ord("S"), ord("B")]) + b"Bench" + bytes([0xF7]))
wait_for(app, log, "Text: Bench")
times = {"replaced by rename": [], "written in place": []}
width = 400
for n in range(saves):
    time.sleep(random.uniform(0.1, 0.3))
    width = 640 if width == 400 else 400
    since = os.path.getsize(log)
    how = "replaced by rename" if n % 2 == 0 else "written in place"
    if how == "replaced by rename":
        new = settings + ".new"
        with open(new, "w") as f:
            f.write(settings_text(width))
        os.rename(new, settings)
    else:
        with open(settings, "w") as f:
            f.write(settings_text(width))
    t0 = time.monotonic()
    wait_for(app, log, "Palisar: settings changed in", since)
    times[how].append((time.monotonic() - t0) * 1000)
app.terminate()
app.wait()

print("| settings file saved -> in force | p50 ms | worst ms | saves |")
print("|---|---|---|---|")
for how, samples in times.items():
    print(f"| {how} | {statistics.median(samples):.1f} | {max(samples):.1f} | {len(samples)} |")
both = times["replaced by rename"] + times["written in place"]
print(f"| all | {statistics.median(both):.1f} | {max(both):.1f} | {len(both)} |")

# --- idle --------------------------------------------------------------
programs = [("this build", exe)] + ([("other build", other)] if other else [])
running = []
for name, program in programs:
    t = tempfile.mkdtemp()
    p, _, plog, k = start(program, t)
    running.append((name, p, plog, k))
time.sleep(2)
before = [cpu_ns(p.pid) for _, p, _, _ in running]
time.sleep(idle_seconds)
after = [cpu_ns(p.pid) for _, p, _, _ in running]
print()
print(f"| idle {idle_seconds:.0f} s | CPU ms per minute | inotify watches |")
print("|---|---|---|")
for (name, p, plog, k), b, a in zip(running, before, after):
    per_minute = (a - b) / 1e6 * 60 / idle_seconds
    print(f"| {name} | {per_minute:.1f} | {inotify_watches(p.pid)} |")
    p.terminate()
    p.wait()
