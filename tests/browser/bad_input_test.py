#!/usr/bin/python3
"""Bad input on the station pages' port of the real program, as a table:
each row is said while a well-behaved page is connected. After each, the
program is alive, the row's connection has been closed, and the next
alert message shows in the window and on the page; at the end its memory
is back where it was."""

import os
import socket
import sys
import time
import unittest

from browser import time_scale, wait_for
from program import AlertWindow, Palisar, sysex
import wsclient
from wsclient import closed_by_server, connect, frame, read_head, request_head, status

# The server closes a connection that has not sent a whole request head
# within 10 s; a page silent for 5 s is cut. Waits are a little longer.
IDLE = 10
SILENT = 5


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def open_fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def said(port, data, then_wait=IDLE + 5):
    """Sends `data` on a new connection; whether the server then ends it."""
    s = connect(port)
    try:
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            return True  # ended while it was still being sent
        return closed_by_server(s, then_wait * time_scale())
    finally:
        s.close()


def upgraded(port, *frames):
    """Makes the handshake, sends `frames`; whether the server then ends it."""
    s = connect(port)
    try:
        s.sendall(request_head(port, query="station=Bad"))
        if status(read_head(s)) != 101:
            return False
        try:
            for f in frames:
                s.sendall(f)
        except (BrokenPipeError, ConnectionResetError):
            return True
        return closed_by_server(s, (SILENT + 5) * time_scale())
    finally:
        s.close()


ROWS = [
    # (what, how it is said, the status answered if any)
    ("a huge request line", lambda p: said(p, b"GET /" + b"A" * 100000 + b" HTTP/1.1\r\n\r\n")),
    ("thousands of headers", lambda p: said(
        p, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"X-A: b\r\n" * 5000 + b"\r\n")),
    ("garbage bytes", lambda p: said(p, bytes(range(256)) * 64)),
    ("binary zeros", lambda p: said(p, b"\0" * 20000)),
    ("a request line alone, never ended", lambda p: said(p, b"GET / HTTP/1.1\r\n")),
    ("a request with a body", lambda p: said(
        p, b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n" + b"x" * 1000)),
    ("a chunked body", lambda p: said(
        p, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")),
    ("an upgrade without a key", lambda p: said(p, request_head(p, key=False))),
    ("an upgrade without an origin", lambda p: said(p, request_head(p, origin=False))),
    ("an upgrade with a bad station", lambda p: said(p, request_head(p, query="station=%00"))),
    ("a frame over the limit", lambda p: upgraded(p, frame(b"x" * 5000))),
    ("a message over the limit in fragments", lambda p: upgraded(
        p, frame(b"x" * 3000, final=False), frame(b"x" * 3000, opcode=0x0))),
    ("a frame that claims 2 GB and never comes", lambda p: upgraded(
        p, frame(b"", claimed=0x7FFF0000))),
    ("a frame that claims more than there is", lambda p: upgraded(
        p, frame(b"", claimed=1 << 62))),
    ("a binary frame", lambda p: upgraded(p, frame(b"\x01\x02", opcode=0x2))),
    ("a continuation with nothing before it", lambda p: upgraded(p, frame(b"x", opcode=0x0))),
    ("text that is not JSON", lambda p: upgraded(p, frame(b"not json"))),
    ("JSON that is not flat", lambda p: upgraded(p, frame(b'{"t":{"t":"ack"}}'))),
    ("text that is not UTF-8", lambda p: upgraded(p, frame(b'{"t":"\xff"}'))),
    ("a flood of pongs", lambda p: upgraded(p, *[frame(b'{"t":"pong"}')] * 500)),
    ("an unmasked frame", lambda p: upgraded(p, b"\x81\x05hello")),
    ("a page that says nothing after its handshake", lambda p: upgraded(p)),
]


class BadInputTest(unittest.TestCase):
    def setUp(self):
        self.program = Palisar("WebMaxPages=8\n")
        self.port = self.program.web_port
        self.pid = self.program.pid
        self.window = AlertWindow(self.pid)
        self.page = wsclient.Page(self.port)
        self.shown = 0

    def tearDown(self):
        self.page.close()
        self.window.close()
        self.program.close()

    def alive(self):
        return self.program.alive()

    def next_alert_arrives(self):
        """An alert message shows in the window and on the page, and goes."""
        self.shown += 1
        text = "Alert %d" % self.shown
        identity = self.shown % 128
        self.program.send(sysex(identity, "S", "R", text.encode()))
        shown = wait_for(text, lambda: (self.page.last() or {}).get("text") == text) and \
            wait_for("the window", self.window.shown)
        self.program.send(sysex(identity, "H", "R"))
        return shown and wait_for("hidden", lambda: not self.window.shown() and
                                  not self.page.last()["shown"])

    def test_each_bad_input_is_closed_and_the_next_alert_still_arrives(self):
        pid = self.pid
        self.assertTrue(self.next_alert_arrives())
        fds = open_fds(pid)
        for what, say in ROWS:
            with self.subTest(what):
                self.assertTrue(say(self.port), "closed: " + what)
                self.assertTrue(self.alive(), "alive after " + what)
                self.assertTrue(self.page.open, "the good page kept after " + what)
                self.assertTrue(self.next_alert_arrives(), "next alert after " + what)
        self.assertTrue(wait_for("connections gone", lambda: open_fds(pid) <= fds, 20))

    def test_memory_returns_after_rounds_of_bad_input(self):
        pid = self.pid
        self.assertTrue(self.next_alert_arrives())
        fds = open_fds(pid)
        # A first round warms up what the server keeps whatever comes.
        for _, say in ROWS:
            say(self.port)
        self.assertTrue(wait_for("connections gone", lambda: open_fds(pid) <= fds, 20))
        before = rss_kib(pid)
        for _ in range(2):
            for _, say in ROWS:
                say(self.port)
        self.assertTrue(wait_for("connections gone", lambda: open_fds(pid) <= fds, 20))
        after = rss_kib(pid)
        sys.stderr.write("resident: %d KiB after warm-up, %d KiB after two rounds\n" %
                         (before, after))
        # A sanitizer's shadow memory makes the figure meaningless.
        if not os.environ.get("PALISAR_SOAK_SKIP_RSS"):
            self.assertLess(after - before, 2048)
        self.assertTrue(self.next_alert_arrives())

    def test_a_thousand_silent_connections_hold_nobody_up(self):
        pid = self.pid
        # The first alert opens what the window keeps open (fonts and the like).
        self.assertTrue(self.next_alert_arrives())
        fds = open_fds(pid)
        before = rss_kib(pid)
        silent = []
        for _ in range(1000):
            try:
                silent.append(socket.create_connection(("127.0.0.1", self.port), timeout=5))
            except OSError:
                break  # the backlog is full: later ones wait in the kernel
        self.assertGreater(len(silent), 100)
        self.assertTrue(self.next_alert_arrives(), "the connected page is served meanwhile")
        self.assertTrue(self.alive())
        # Each is closed once it has been idle too long.
        self.assertTrue(wait_for("silent ones closed", lambda: all(
            closed_by_server(s, 0.01) for s in silent[:20]), 3 * IDLE))
        for s in silent:
            s.close()
        self.assertTrue(wait_for("connections gone", lambda: open_fds(pid) <= fds, 200))
        # And a new page is taken again.
        again = wsclient.Page(self.port, "station=Again")
        self.assertTrue(wait_for("state", lambda: again.last() is not None))
        again.close()
        if not os.environ.get("PALISAR_SOAK_SKIP_RSS"):
            self.assertLess(rss_kib(pid) - before, 2048)


if __name__ == "__main__":
    unittest.main(verbosity=2)
