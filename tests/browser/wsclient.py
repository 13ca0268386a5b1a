"""A WebSocket client written out by hand, for saying to the station server
what no browser would: frames of any size and kind, bytes that are not a
frame at all. It also plays a well-behaved page (answers pings, keeps the
states it is sent) to check that the server still serves the others."""

import base64
import json
import os
import socket
import struct
import threading
import time


def request_head(port, path="/ws", query="station=FOH", origin=True, key=True, extra=""):
    """An upgrade request as a browser sends it, with parts left out."""
    lines = ["GET %s%s HTTP/1.1" % (path, "?" + query if query else ""),
             "Host: 127.0.0.1:%d" % port,
             "Upgrade: websocket",
             "Connection: Upgrade",
             "Sec-WebSocket-Version: 13"]
    if key:
        lines.append("Sec-WebSocket-Key: " + base64.b64encode(os.urandom(16)).decode())
    if origin:
        lines.append("Origin: http://127.0.0.1:%d" % port)
    return ("\r\n".join(lines) + "\r\n" + extra + "\r\n").encode()


def frame(payload, opcode=0x1, final=True, claimed=None):
    """One masked client frame; `claimed` is a length to announce instead of
    the payload's own."""
    length = len(payload) if claimed is None else claimed
    head = bytes([(0x80 if final else 0) | opcode])
    if length < 126:
        head += bytes([0x80 | length])
    elif length < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", length)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", length)
    mask = os.urandom(4)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def connect(port, timeout=10.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_head(s, rest=None):
    """The response head, up to its blank line; b'' if the server closed.
    What came after it (the first frames) goes to `rest` when given."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(4096)
        if not chunk:
            return data
        data += chunk
    end = data.index(b"\r\n\r\n") + 4
    if rest is not None:
        rest.append(data[end:])
    return data[:end]


def status(head):
    try:
        return int(head.split(b" ", 2)[1])
    except (IndexError, ValueError):
        return None


def closed_by_server(s, seconds):
    """Whether the server ends the connection within `seconds`, whatever it
    says first (an error status, a closing frame)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        s.settimeout(max(0.05, end - time.monotonic()))
        try:
            if not s.recv(65536):
                return True
        except socket.timeout:
            return False
        except (ConnectionResetError, BrokenPipeError):
            return True
    return False


class Page:
    """A page that behaves: it answers pings and keeps every state."""

    def __init__(self, port, query="station=FOH", answers=True):
        self.socket = connect(port)
        self.socket.sendall(request_head(port, query=query))
        rest = []
        head = read_head(self.socket, rest)
        if status(head) != 101:
            raise RuntimeError("no handshake: %r" % head[:80])
        self.states = []
        self.arrived = []  # when each state came, this machine's wall clock
        # A page that stops answering (a tablet that froze) says nothing.
        self.answers = answers
        self.lock = threading.Lock()
        self.open = True
        self.buffer = rest[0] if rest else b""
        threading.Thread(target=self._run, daemon=True).start()

    def _frame(self):
        while True:
            if len(self.buffer) >= 2:
                opcode = self.buffer[0] & 0x0F
                length = self.buffer[1] & 0x7F
                at = 2
                if length == 126:
                    if len(self.buffer) < 4:
                        length = None
                    else:
                        length = struct.unpack(">H", self.buffer[2:4])[0]
                        at = 4
                elif length == 127:
                    if len(self.buffer) < 10:
                        length = None
                    else:
                        length = struct.unpack(">Q", self.buffer[2:10])[0]
                        at = 10
                if length is not None and len(self.buffer) >= at + length:
                    payload = self.buffer[at:at + length]
                    self.buffer = self.buffer[at + length:]
                    return opcode, payload
            chunk = self.socket.recv(65536)
            if not chunk:
                return None, None
            self.buffer += chunk

    def _run(self):
        self.socket.settimeout(None)
        try:
            while True:
                opcode, payload = self._frame()
                if opcode is None or opcode == 0x8:
                    break
                if opcode == 0x9:
                    if self.answers:
                        self.socket.sendall(frame(payload, 0xA))
                elif opcode == 0x1:
                    message = json.loads(payload.decode())
                    if message.get("t") == "ping":
                        if not self.answers:
                            continue
                        self.socket.sendall(frame(b'{"t":"pong"}'))
                    elif message.get("t") == "state":
                        with self.lock:
                            self.states.append(message)
                            self.arrived.append(time.time())
        except OSError:
            pass
        self.open = False

    def last(self):
        with self.lock:
            return self.states[-1] if self.states else None

    def arrival(self, text, since):
        """When a state showing `text` came at or after `since`, or None."""
        with self.lock:
            for message, at in zip(self.states, self.arrived):
                if at >= since and message.get("shown") and message.get("text") == text:
                    return at
        return None

    def send(self, message):
        self.socket.sendall(frame(json.dumps(message).encode()))

    def close(self):
        try:
            self.socket.close()
        except OSError:
            pass
