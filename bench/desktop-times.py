#!/usr/bin/python3
"""How long the desktop paths take, from outside, on the real program.

    scripts/with-x.sh bench/desktop-times.py build/palisar [runs]

Prints median and worst of: a second start with the same settings file
until it has exited; SIGTERM, SIGINT and SIGHUP until the program has
exited; `palisar --quit` until it returns (the instance then has gone).
Each start waits for the program's "Starting MIDI Listening" line first.
Runs on the PortMidi test double when build/tests/fakes/lib exists.
Nothing is asserted: these are figures for the README.
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

exe = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
tmp = tempfile.mkdtemp()
settings = os.path.join(tmp, "palisar.ini")
with open(settings, "w") as f:
    f.write("MidiInPort=Palisar Bench In\n")
env = dict(os.environ, XDG_RUNTIME_DIR=tmp, XDG_CONFIG_HOME=os.path.join(tmp, "config"),
           PALISAR_LOG="debug", NO_AT_BRIDGE="1")
fake = os.path.join(os.path.dirname(exe), "tests", "fakes", "lib")
if os.path.isdir(fake):
    fifo = os.path.join(tmp, "midi-in")
    os.mkfifo(fifo)
    keep = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    env.update(LD_LIBRARY_PATH=fake, PALISAR_FAKE_MIDI_DEVICES="in:Palisar Bench In",
               PALISAR_FAKE_MIDI_INPUT=fifo)
log = os.path.join(tmp, "palisar.log")


def start():
    with open(log, "w") as f:
        p = subprocess.Popen([exe, settings], env=env, stderr=f)
    while "Starting MIDI Listening" not in open(log).read():
        if p.poll() is not None:
            sys.exit("palisar ended at start:\n" + open(log).read())
        time.sleep(0.005)
    return p


def timed(action, done):
    t0 = time.monotonic()
    action()
    done()
    return (time.monotonic() - t0) * 1000


results = {}
for _ in range(runs):
    app = start()
    results.setdefault("second start, until it exits", []).append(timed(
        lambda: None,
        lambda: subprocess.run([exe, settings], env=env, stderr=subprocess.DEVNULL, check=True)))
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        app = app if app.poll() is None else start()
        results.setdefault(f"{signal.Signals(sig).name}, until it has exited", []).append(
            timed(lambda: app.send_signal(sig), lambda: app.wait()))
        if app.returncode != 0:
            sys.exit(f"{signal.Signals(sig).name} ended it with {app.returncode}")
    app = start()
    results.setdefault("palisar --quit, until it returns", []).append(timed(
        lambda: None,
        lambda: subprocess.run([exe, "--quit", settings], env=env, stderr=subprocess.DEVNULL,
                               check=True)))
    app.wait()

print(f"| path ({runs} runs) | median ms | worst ms |")
print("|---|---|---|")
for name, samples in results.items():
    print(f"| {name} | {statistics.median(samples):.0f} | {max(samples):.0f} |")
