#!/usr/bin/env python3
"""Where the time to attach goes, seen from outside the program under Xvfb.

A loopback proxy stands between the program and a fresh `node --inspect`: it
rewrites the target list so that the frontend's WebSocket comes through it too,
and notes when the target list is asked for, when the WebSocket handshake comes,
the frontend's first message and its `Debugger.enable`. A watcher notes when
WebKit's network and web processes start. Each moment is printed from the
program's start, as the median of RUNS runs (after a warm-up), with node's
"Debugger attached." for comparison with bench/attach_comparison.py.

The program itself notes its own moments when VORPEL_INSPECTOR_MOMENTS names a
file (see src/platform/moment_log.hpp): its own start, the target found, the
toolkit ready, the window shown, WebKit loaded, the page's load started,
committed and finished, each request under the `devtools` scheme (when it
came, its bytes and the time until our handler answered it) and the first
message of each kind the frontend posts to its embedder (`getPreferences` is
among the first things the frontend's main does). Requests are counted up to
the WebSocket handshake. The CPU time that the main threads of the program and
of WebKit's processes had used by the handshake tells waiting from working.

Usage: bench/attach_breakdown.py path/to/vorpel_inspector [runs, default 5]
"""

import os
import re
import tempfile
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

TICKS = os.sysconf("SC_CLK_TCK")
MOMENTS = ["target list asked for", "network process started", "web process started", "WebSocket handshake",
           "first message", "Debugger.enable", "\"Debugger attached.\""]
# The program's own moments, by the name in its file.
OWN_MOMENTS = {"started": "program: main entered", "target found": "program: target found",
               "lines printed": "program: three lines printed", "gtk ready": "program: GTK initialised",
               "window shown": "program: window shown", "webkit loaded": "program: WebKit loaded",
               "load asked": "program: page load asked for", "load committed": "page: load committed",
               "load finished": "page: load finished", "embedder getPreferences": "frontend: getPreferences",
               "embedder loadCompleted": "frontend: loadCompleted"}
REQUEST_MOMENTS = ["first scheme request", "entry page answered", "last request before the WebSocket"]


class Timeline:
    def __init__(self):
        self.start = time.monotonic()  # CLOCK_MONOTONIC, the program's steady clock
        self.seen = {}
        self.lock = threading.Lock()
        self.pids = {}  # what: pid, of the program and WebKit's helpers
        self.cpu_at_handshake = {}  # what: CPU seconds of its main thread when the WebSocket handshake came

    def note(self, moment):
        with self.lock:
            self.seen.setdefault(moment, time.monotonic() - self.start)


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
        for what, pid in list(self.timeline.pids.items()):
            try:
                with open("/proc/%d/task/%d/stat" % (pid, pid)) as file:
                    fields = file.read().rsplit(")", 1)[1].split()
                self.timeline.cpu_at_handshake.setdefault(what, (int(fields[11]) + int(fields[12])) / TICKS)
            except OSError:
                pass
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
                timeline.pids.setdefault(names[name].split()[0], int(entry))
        time.sleep(0.005)


def read_own_moments(path, timeline):
    """The program's moments, and its scheme requests up to the WebSocket handshake."""
    requests = []  # (arrived, answered, bytes, microseconds in our handler)
    arrivals = {}
    with open(path) as file:
        for line in file:
            stamp, _, what = line.rstrip("\n").partition(" ")
            at = int(stamp) / 1e9 - timeline.start
            if what in OWN_MOMENTS:
                timeline.seen.setdefault(OWN_MOMENTS[what], at)
            elif what.startswith("scheme request "):
                arrivals.setdefault(what[len("scheme request "):], []).append(at)
            elif what.startswith("scheme answered "):
                address, size, spent = what[len("scheme answered "):].rsplit(" ", 2)
                arrived = arrivals[address].pop(0) if arrivals.get(address) else at
                requests.append((arrived, at, int(size), int(spent), address))
    handshake = timeline.seen.get("WebSocket handshake", float("inf"))
    before = [r for r in requests if r[0] < handshake]
    figures = {}
    if before:
        timeline.seen["first scheme request"] = min(r[0] for r in before)
        entry = [r[1] for r in before if r[4].endswith(".html")]
        if entry:
            timeline.seen["entry page answered"] = min(entry)
        timeline.seen["last request before the WebSocket"] = max(r[1] for r in before)
        spent = [r[3] for r in before]
        figures = {"requests": len(before), "bytes": sum(r[2] for r in before), "handler_total_us": sum(spent),
                   "handler_max_us": max(spent), "handler_median_us": statistics.median(spent)}
    return figures


def one_run(exe, display):
    node = Node()
    home = Home()
    timeline = Timeline()
    proxy = Proxy(node.port, timeline)
    moments = tempfile.NamedTemporaryFile(prefix="moments-", delete=False)
    moments.close()
    env = dict(home.env(display), VORPEL_INSPECTOR_MOMENTS=moments.name)
    program = subprocess.Popen([exe, "127.0.0.1:%d" % proxy.port], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    timeline.pids["program"] = program.pid
    stop = threading.Event()
    threading.Thread(target=watch_helpers, args=(program.pid, timeline, stop), daemon=True).start()
    try:
        node.wait_for("Debugger attached.", timeout=120)
        timeline.note("\"Debugger attached.\"")
        deadline = time.monotonic() + 30
        while "Debugger.enable" not in timeline.seen and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.2)  # the frontend's loadCompleted may come a little after
        figures = read_own_moments(moments.name, timeline)
        for what, seconds in timeline.cpu_at_handshake.items():
            figures["cpu " + what] = seconds
        return timeline.seen, figures
    finally:
        os.unlink(moments.name)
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
    load_before = " ".join(open("/proc/loadavg").read().split()[:3])
    with Xvfb() as xvfb:
        one_run(exe, xvfb.display)  # warm-up: file caches, WebKit's first start
        results = [one_run(exe, xvfb.display) for _ in range(runs)]
    print("from the program's start, median of %d runs (ms), in order of the medians:" % runs)
    names = MOMENTS + list(OWN_MOMENTS.values()) + REQUEST_MOMENTS
    rows = []
    for moment in names:
        times = [seen[moment] * 1000 for seen, _ in results if moment in seen]
        rows.append((statistics.median(times) if times else float("inf"), moment, times))
    for median, moment, times in sorted(rows, key=lambda row: row[0]):
        if times:
            print("  %-36s %7.0f   (runs: %s)" % (moment, median, " ".join("%.0f" % t for t in times)))
        else:
            print("  %-36s    never seen" % moment)
    figures = [f for _, f in results]
    with_requests = [f for f in figures if "requests" in f]
    if with_requests:
        def median_of(key):
            return statistics.median(f[key] for f in with_requests)
        print("scheme requests before the WebSocket handshake: %d, %.0f KiB; time in our handler per request: median"
              " %.0f us, max %.0f us, all together %.1f ms (medians of the runs)"
              % (median_of("requests"), median_of("bytes") / 1024, median_of("handler_median_us"),
                 median_of("handler_max_us"), median_of("handler_total_us") / 1000))
    for what in ("program", "web", "network"):
        cpu = [f["cpu " + what] * 1000 for f in figures if "cpu " + what in f]
        if cpu:
            print("CPU time of the %s process's main thread by the WebSocket handshake: median %.0f ms"
                  % (what, statistics.median(cpu)))
    print("load average (1, 5, 15 min): before %s   after %s   (%d cores)"
          % (load_before, " ".join(open("/proc/loadavg").read().split()[:3]), os.cpu_count()))


if __name__ == "__main__":
    main()
