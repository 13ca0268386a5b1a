"""The real palisar for the browser tests and benchmarks: started on the
PortMidi test double with a settings file of the test's, alerts written
into its input FIFO, OSC read and sent by hand, and its alert window seen
from outside on the X server the tests run under."""

import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

from browser import free_port, time_scale, wait_for


def sysex(identity, command, colour, text=b""):
    return bytes([0xF0, 0x7D, 0x50, 0x4C, identity, ord(command), ord(colour)]) + text + b"\xF7"


def osc_string(text):
    data = text.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc_message(address, *args):
    """One OSC message of ints, floats and strings."""
    tags = "," + "".join("i" if isinstance(a, int) else "f" if isinstance(a, float) else "s"
                         for a in args)
    data = osc_string(address) + osc_string(tags)
    for a in args:
        if isinstance(a, int):
            data += struct.pack(">i", a)
        elif isinstance(a, float):
            data += struct.pack(">f", a)
        else:
            data += osc_string(a)
    return data


def read_osc(data):
    """(address, [args]) of one plain OSC message of i/s/f, or None."""
    def string(at):
        end = data.index(b"\0", at)
        return data[at:end].decode("utf-8", "replace"), (end + 4) & ~3
    try:
        address, at = string(0)
        tags, at = string(at)
        args = []
        for tag in tags[1:]:
            if tag == "i":
                args.append(struct.unpack(">i", data[at:at + 4])[0])
                at += 4
            elif tag == "f":
                args.append(struct.unpack(">f", data[at:at + 4])[0])
                at += 4
            elif tag == "s":
                value, at = string(at)
                args.append(value)
            else:
                return None
        return address, args
    except (ValueError, struct.error):
        return None


class OscPeer:
    """A UDP socket on a free port that keeps every OSC message it gets:
    the feedback address, or the sender of alerts that waits for acks."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.messages = []
        self.lock = threading.Lock()
        self.open = True
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while self.open:
            try:
                data, _ = self.socket.recvfrom(65536)
            except OSError:
                break
            message = read_osc(data)
            if message:
                with self.lock:
                    self.messages.append(message)

    def send(self, port, data):
        self.socket.sendto(data, ("127.0.0.1", port))

    def has(self, address, *args):
        with self.lock:
            return any(a == address and tuple(m[:len(args)]) == args for a, m in self.messages)

    def close(self):
        self.open = False
        self.socket.close()


class Palisar:
    """The program, with its own settings file, FIFOs and log."""

    def __init__(self, settings, devices="in:Palisar Test In", web_port=None, keep_dir=None,
                 env=None):
        self.dir = keep_dir or tempfile.mkdtemp(prefix="palisar-web-")
        self.web_port = web_port or free_port()
        self.settings_path = os.path.join(self.dir, "palisar.ini")
        if settings is not None:
            with open(self.settings_path, "w") as f:
                f.write("MidiInPort=Palisar Test In\nWebPort=%d\n" % self.web_port + settings)
        self.fifo = os.path.join(self.dir, "midi-in")
        self.control = os.path.join(self.dir, "midi-control")
        self.midi_out = os.path.join(self.dir, "midi-out")
        for path in (self.fifo, self.control):
            if not os.path.exists(path):
                os.mkfifo(path)
        # Held open both ways, so that neither side ever sees the end.
        self.fifo_fd = os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK)
        self.control_fd = os.open(self.control, os.O_RDWR | os.O_NONBLOCK)
        extra_env = env
        env = dict(os.environ)
        env.update({
            "LD_LIBRARY_PATH": os.environ["PALISAR_FAKE_MIDI_DIR"],
            "PALISAR_FAKE_MIDI_DEVICES": devices,
            "PALISAR_FAKE_MIDI_INPUT": self.fifo,
            "PALISAR_FAKE_MIDI_CONTROL": self.control,
            "PALISAR_FAKE_MIDI_OUTPUT": self.midi_out,
            "PALISAR_LOG": "debug",
        })
        env.update(extra_env or {})
        self.log_path = os.path.join(self.dir, "palisar.log")
        self.log = open(self.log_path, "ab")
        self.process = subprocess.Popen([os.environ["PALISAR_EXE"], self.settings_path],
                                        cwd=self.dir, env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.log)
        self.pid = self.process.pid
        if not wait_for("station pages served", lambda: "station pages at" in self.text(), 30):
            raise RuntimeError("palisar did not serve its pages:\n" + self.text())

    def text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def send(self, data):
        os.write(self.fifo_fd, data)

    def midi_sent(self):
        try:
            with open(self.midi_out, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def url(self, query=""):
        return "http://127.0.0.1:%d/%s" % (self.web_port, query)

    def alive(self):
        return self.process.poll() is None

    def rss_kib(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def open_fds(self):
        return len(os.listdir("/proc/%d/fd" % self.pid))

    def stop(self):
        if self.alive():
            self.process.terminate()
            try:
                self.process.wait(timeout=20 * time_scale())
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        return self.process.returncode

    def close(self, keep_dir=False):
        self.stop()
        os.close(self.fifo_fd)
        os.close(self.control_fd)
        if not keep_dir:
            shutil.rmtree(self.dir, ignore_errors=True)


class AlertWindow:
    """The program's alert window as the X server has it: whether a
    top-level window of the process is viewable."""

    def __init__(self, pid):
        from Xlib import X, display
        self.X = X
        self.display = display.Display()
        self.pid = pid
        self.pid_atom = self.display.intern_atom("_NET_WM_PID")

    def shown(self):
        root = self.display.screen().root
        for window in root.query_tree().children:
            try:
                attributes = window.get_attributes()
                if attributes.map_state != self.X.IsViewable or attributes.override_redirect:
                    continue
                prop = window.get_full_property(self.pid_atom, self.X.AnyPropertyType)
                if prop and prop.value and prop.value[0] == self.pid:
                    return True
            except Exception:  # gone meanwhile
                continue
        return False

    def close(self):
        self.display.close()
