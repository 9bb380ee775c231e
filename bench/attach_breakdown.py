#!/usr/bin/env python3
"""Where the time to attach goes, seen from outside the program under Xvfb.

A loopback proxy stands between the program and a fresh `node --inspect`: it
rewrites the target list so that the frontend's WebSocket comes through it too,
and notes when the target list is asked for, when the WebSocket handshake comes,
the frontend's first message and its `Debugger.enable`. A watcher notes when
WebKit's network and web processes start. Each moment is printed from the
program's start, as the median of RUNS runs (after a warm-up), with node's
"Debugger attached." for comparison with bench/attach_comparison.py.

Usage: bench/attach_breakdown.py path/to/vorpel_inspector [runs, default 5]
"""

import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
from hosts import Node  # noqa: E402
from inspector_session import Home  # noqa: E402
from x11 import Xvfb  # noqa: E402

MOMENTS = ["target list asked for", "network process started", "web process started", "WebSocket handshake",
           "first message", "Debugger.enable", "\"Debugger attached.\""]


class Timeline:
    def __init__(self):
        self.start = time.perf_counter()
        self.seen = {}
        self.lock = threading.Lock()

    def note(self, moment):
        with self.lock:
            self.seen.setdefault(moment, time.perf_counter() - self.start)


class Proxy:
    """Forwards each connection to node; the target list's addresses are rewritten to the proxy's."""

    def __init__(self, node_port, timeline):
        self.node_port, self.timeline = node_port, timeline
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        upstream = socket.create_connection(("127.0.0.1", self.node_port))
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = client.recv(65536)
            if not chunk:
                return
            head += chunk
        if head.startswith(b"GET /json"):
            self.timeline.note("target list asked for")
            upstream.sendall(head)
            answer = b""
            while chunk := upstream.recv(65536):
                answer += chunk
                header, _, body = answer.partition(b"\r\n\r\n")
                length = re.search(rb"(?i)content-length: *(\d+)", header)
                if length and len(body) >= int(length.group(1)):
                    break  # node may keep the connection open
            header, _, body = answer.partition(b"\r\n\r\n")
            body = body.replace(b"127.0.0.1:%d" % self.node_port, b"127.0.0.1:%d" % self.port)
            header = re.sub(rb"(?i)content-length: *\d+", b"Content-Length: %d" % len(body), header)
            client.sendall(header + b"\r\n\r\n" + body)
            client.close()
            upstream.close()
            return
        self.timeline.note("WebSocket handshake")
        upstream.sendall(head)
        threading.Thread(target=self._pipe, args=(upstream, client), daemon=True).start()
        self._watch_frames(client, upstream)

    @staticmethod
    def _pipe(source, sink):
        try:
            while chunk := source.recv(65536):
                sink.sendall(chunk)
        except OSError:
            pass

    def _watch_frames(self, client, upstream):
        """Forwards what the frontend sends, reading its (masked) frames on the way."""
        pending = b""
        try:
            while chunk := client.recv(65536):
                upstream.sendall(chunk)
                pending += chunk
                while len(pending) >= 6:
                    length, at = pending[1] & 0x7F, 2
                    if length == 126:
                        length, at = int.from_bytes(pending[2:4], "big"), 4
                    elif length == 127:
                        length, at = int.from_bytes(pending[2:10], "big"), 10
                    if len(pending) < at + 4 + length:
                        break
                    mask = pending[at:at + 4]
                    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(pending[at + 4:at + 4 + length]))
                    pending = pending[at + 4 + length:]
                    self.timeline.note("first message")
                    if b'"method":"Debugger.enable"' in payload:
                        self.timeline.note("Debugger.enable")
        except OSError:
            pass


def watch_helpers(pid, timeline, stop):
    # /proc/<pid>/stat holds the first 15 characters of a program's name.
    names = {"WebKitNetworkPr": "network process started", "WebKitWebProces": "web process started"}
    while not stop.is_set():
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as file:
                    fields = file.read()
            except OSError:
                continue
            name = fields[fields.find("(") + 1:fields.rfind(")")]
            if int(fields.rsplit(")", 1)[1].split()[1]) == pid and name in names:
                timeline.note(names[name])
        time.sleep(0.005)


def one_run(exe, display):
    node = Node()
    home = Home()
    timeline = Timeline()
    proxy = Proxy(node.port, timeline)
    program = subprocess.Popen([exe, "127.0.0.1:%d" % proxy.port], env=home.env(display), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    stop = threading.Event()
    threading.Thread(target=watch_helpers, args=(program.pid, timeline, stop), daemon=True).start()
    try:
        node.wait_for("Debugger attached.", timeout=120)
        timeline.note("\"Debugger attached.\"")
        deadline = time.monotonic() + 30
        while "Debugger.enable" not in timeline.seen and time.monotonic() < deadline:
            time.sleep(0.01)
        return timeline.seen
    finally:
        stop.set()
        program.terminate()
        program.wait(timeout=30)
        proxy.listener.close()
        node.close()
        home.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with Xvfb() as xvfb:
        one_run(exe, xvfb.display)  # warm-up: file caches, WebKit's first start
        results = [one_run(exe, xvfb.display) for _ in range(runs)]
    print("from the program's start, median of %d runs (ms):" % runs)
    for moment in MOMENTS:
        times = [r[moment] * 1000 for r in results if moment in r]
        if times:
            print("  %-28s %7.0f   (runs: %s)" % (moment, statistics.median(times), " ".join("%.0f" % t for t in times)))
        else:
            print("  %-28s    never seen" % moment)
    print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
