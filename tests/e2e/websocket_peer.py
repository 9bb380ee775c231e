"""A stand-in for a Chromium DevTools server, for the relay's tests (here and
under Wine, tests/windows/test_relay.py) and bench: it names itself Chrome in
/json/version, lists one page (at its own address, or at `ws_host`), and takes WebSocket handshakes for it. A
handshake with "X-Echo" gets every message back; with "X-Flood: N" it is sent N
bytes it never asked for; any other (the window's frontend) is read and left
unanswered. Every handshake is kept, as received. Also the client side:
connections, handshakes and frames over a plain socket."""

import base64
import hashlib
import json
import os
import socket
import struct
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
FRONTEND_ORIGIN = "devtools://localhost"


def read_exactly(conn, count):
    buffer = bytearray(count)
    view, got = memoryview(buffer), 0
    while got < count:
        n = conn.recv_into(view[got:], count - got)
        if n == 0:
            raise ConnectionError("closed after %d of %d bytes" % (got, count))
        got += n
    return bytes(buffer)


def read_head(conn, limit=1 << 20):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = conn.recv(4096)
        if not chunk:
            return head
        head += chunk
        if len(head) > limit:
            break
    return head


def masked(payload, key):
    if not payload:
        return payload
    repeated = (key * (len(payload) // 4 + 1))[:len(payload)]
    value = int.from_bytes(payload, "little") ^ int.from_bytes(repeated, "little")
    return value.to_bytes(len(payload), "little")


def frame(payload, opcode=2, mask=True):
    length = len(payload)
    if length < 126:
        header = struct.pack("!BB", 0x80 | opcode, (0x80 if mask else 0) | length)
    elif length < 1 << 16:
        header = struct.pack("!BBH", 0x80 | opcode, (0x80 if mask else 0) | 126, length)
    else:
        header = struct.pack("!BBQ", 0x80 | opcode, (0x80 if mask else 0) | 127, length)
    if not mask:
        return header + payload
    key = os.urandom(4)
    return header + key + masked(payload, key)


def read_frame(conn):
    """(opcode, payload) of one whole frame."""
    first, second = read_exactly(conn, 2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack("!H", read_exactly(conn, 2))[0]
    elif length == 127:
        length = struct.unpack("!Q", read_exactly(conn, 8))[0]
    key = read_exactly(conn, 4) if second & 0x80 else None
    payload = read_exactly(conn, length)
    return first & 0x0F, masked(payload, key) if key else payload


def connect(address):
    host, port = address.rsplit(":", 1)
    return socket.create_connection((host, int(port)), timeout=30)


def handshake(address, path, origin=FRONTEND_ORIGIN, headers=(), upgrade=True, conn=None):
    """A connected socket (`conn`, or a new one) and the status line of the
    answer to its handshake ("" when the relay closed without one)."""
    conn = conn or connect(address)
    lines = ["GET %s HTTP/1.1" % path, "Host: %s" % address]
    if upgrade:
        lines += ["Upgrade: websocket", "Connection: Upgrade"]
    lines += ["Sec-WebSocket-Key: %s" % base64.b64encode(os.urandom(16)).decode(), "Sec-WebSocket-Version: 13"]
    if origin is not None:
        lines.append("Origin: " + origin)
    lines += list(headers)
    try:
        conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = read_head(conn)
    except (ConnectionError, socket.timeout):
        head = b""
    return conn, head.split(b"\r\n", 1)[0].decode(errors="replace")


class FakeChromium:
    def __init__(self, page_id="PAGE1"):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.address = "127.0.0.1:%d" % self.server.getsockname()[1]
        self.page_id = page_id
        self.ws_host = self.address  # where the list says the page is
        self.handshakes = []  # (path, {lower-case name: value}) of each
        self.flooded = 0      # bytes a flood has got into the socket so far
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def close(self):
        self.server.close()

    def _serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn:
            head = read_head(conn).decode(errors="replace")
            if not head:
                return
            lines = head.split("\r\n")
            path = lines[0].split(" ")[1] if len(lines[0].split(" ")) > 1 else ""
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    name, value = line.split(":", 1)
                    headers[name.strip().lower()] = value.strip()
            if path == "/json/version":
                return self._json(conn, {"Browser": "HeadlessChrome/140.0.0.0", "Protocol-Version": "1.3"})
            if path in ("/json", "/json/list"):
                return self._json(conn, [{"id": self.page_id, "type": "page", "title": "fake", "url": "about:blank",
                                          "webSocketDebuggerUrl": "ws://%s/devtools/page/%s" % (self.ws_host, self.page_id)}])
            with self.lock:
                self.handshakes.append((path, headers))
            accept = base64.b64encode(hashlib.sha1(headers.get("sec-websocket-key", "").encode() + GUID).digest())
            conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
            try:
                if "x-echo" in headers:
                    while True:
                        opcode, payload = read_frame(conn)
                        conn.sendall(frame(payload, opcode, mask=False))
                elif "x-flood" in headers:
                    chunk = frame(b"\0" * 65536, mask=False)
                    for _ in range(int(headers["x-flood"]) // len(chunk)):
                        conn.sendall(chunk)
                        self.flooded += len(chunk)
                while conn.recv(65536):
                    pass
            except OSError:
                pass

    def _json(self, conn, value):
        body = json.dumps(value).encode()
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                     % (len(body), body))
