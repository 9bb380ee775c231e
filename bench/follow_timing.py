#!/usr/bin/env python3
"""Following the debuggee, measured from outside under Xvfb.

1. Restart latency: node is killed and started again on the same port while
   the window shows it; the time from the new node's "Debugger listening" line
   to its "Debugger attached." (median of restarts, one program throughout).
2. Idle CPU: the CPU time of the program's main thread (which runs the event
   loop and the watch) over 10 s, with the frontend attached to node and with
   a static page (an override address, so that no caret blinks and what is
   left is the loop's own cost), each with the watch on and with --no-follow.
   /proc counts in ticks of 10 ms.
3. Request rate: a loopback endpoint that answers like node (HTTP/1.0,
   Content-Length, connection left open) counts the target list requests over
   10 s and the most connections the program held open at once.

Usage: bench/follow_timing.py path/to/vorpel_inspector [restarts]
"""

import os
import socket
import statistics
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
from peers import free_port, http_response, target_list  # noqa: E402
from test_inspector_window import TITLE, Node, Program, program_env  # noqa: E402
from window_timing import one_run  # noqa: E402
from x11 import Xvfb  # noqa: E402


STATIC_PAGE = "devtools://localhost/Images/3d-center.svg?ws={ws}"


class TimedNode(Node):
    """node --inspect whose stderr lines carry the time they arrived."""

    def _read(self):
        self.times = []
        for raw in self.process.stderr:
            with self.changed:
                self.times.append((time.perf_counter(), raw.decode().rstrip("\n")))
                self.lines.append(self.times[-1][1])
                self.changed.notify_all()

    def time_of(self, text):
        return next(t for t, line in self.times if text in line)


def restart_latencies(exe, xvfb, restarts):
    node = TimedNode()
    program = Program(node.address, program_env(xvfb.display, LANG="C.UTF-8"), exe=exe)
    latencies = []
    try:
        node.wait_for("Debugger attached.", timeout=90)
        time.sleep(2)
        for _ in range(restarts):
            port = node.port
            node.close()
            node = TimedNode(port=port)
            node.wait_for("Debugger attached.", timeout=60)
            latencies.append(node.time_of("Debugger attached.") - node.time_of("Debugger listening"))
            time.sleep(2)  # let the frontend settle before the next restart
        xvfb.request_close(xvfb.wait_for_window(TITLE))
        program.wait(timeout=30)
    finally:
        program.close()
        node.close()
    return latencies


class CountingEndpoint:
    """Answers /json like node and keeps each connection until the client closes it."""

    def __init__(self):
        self.port = free_port()
        self.request_times = []
        self.open = 0
        self.most_open = 0
        self.lock = threading.Lock()
        self.server = socket.create_server(("127.0.0.1", self.port))
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.open += 1
                self.most_open = max(self.most_open, self.open)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                request += chunk
            self.request_times.append(time.perf_counter())
            conn.sendall(http_response(target_list("ws://127.0.0.1:1/none")))
            while conn.recv(4096):
                pass
        with self.lock:
            self.open -= 1

    def close(self):
        self.server.close()


def request_rate(exe, xvfb):
    endpoint = CountingEndpoint()
    program = Program("127.0.0.1:%d" % endpoint.port, program_env(xvfb.display, LANG="C.UTF-8"), exe=exe)
    try:
        window = xvfb.wait_for_window(TITLE)
        time.sleep(2)
        start = time.perf_counter()
        time.sleep(10)
        count = sum(start <= t < start + 10 for t in endpoint.request_times)
        xvfb.request_close(window)
        program.wait(timeout=30)
        return count / 10, endpoint.most_open
    finally:
        program.close()
        endpoint.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    restarts = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with Xvfb() as xvfb:
        ms = sorted(s * 1000 for s in restart_latencies(exe, xvfb, restarts))
        cpu = {}
        for page, frontend in (("frontend attached", None), ("static page", STATIC_PAGE)):
            cpu[page] = [one_run(exe, xvfb, True, frontend, options)["idle_cpu_main"] for options in ([], ["--no-follow"])]
        rate, most_open = request_rate(exe, xvfb)
    print("restart: \"Debugger listening\" -> \"Debugger attached.\"   median %7.1f ms   min %7.1f ms   max %7.1f ms   (n=%d)"
          % (statistics.median(ms), ms[0], ms[-1], len(ms)))
    for page, (follow_cpu, no_follow_cpu) in cpu.items():
        print("main-thread CPU over 10 idle seconds, %-18s %6.3f s with the watch   %6.3f s with --no-follow"
              % (page + ":", follow_cpu, no_follow_cpu))
    print("target list requests seen by a loopback endpoint:          %6.2f per second, at most %d connection(s) at once"
          % (rate, most_open))


if __name__ == "__main__":
    main()
