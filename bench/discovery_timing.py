#!/usr/bin/env python3
"""Whole-run timings of discovery.

1. `--print-url` against a live `node --inspect` endpoint, side by side with
   `curl -s http://ADDR/json` in the same run.
2. Discovery latency: from a late endpoint starting to listen to the program's exit
   (the goal is at most the retry pause, 150 ms, plus a few milliseconds).

Usage: bench/discovery_timing.py path/to/vorpel_inspector [runs]
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "integration"))
from peers import free_port, http_response, target_list  # noqa: E402


def timed(command):
    started = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started


def summary(name, seconds):
    ms = sorted(s * 1000 for s in seconds)
    print("%-34s median %7.2f ms   min %7.2f ms   max %7.2f ms   (n=%d)"
          % (name, statistics.median(ms), ms[0], ms[-1], len(ms)))


def against_node(exe, runs):
    port = free_port()
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as script:
        script.write("setInterval(() => {}, 1000);\n")
    node = subprocess.Popen(["node", "--inspect=127.0.0.1:%d" % port, script.name],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        address = "127.0.0.1:%d" % port
        timed([exe, "--print-url", address])  # waits for node to listen
        ours, curls = [], []
        for _ in range(runs):  # interleaved so both see the same machine load
            ours.append(timed([exe, "--print-url", address]))
            if shutil.which("curl"):
                curls.append(timed(["curl", "-s", "http://%s/json" % address]))
        summary("vorpel_inspector --print-url", ours)
        if curls:
            summary("curl -s http://ADDR/json", curls)
    finally:
        node.kill()
        node.wait()
        os.unlink(script.name)


def late_endpoint_latency(exe, runs):
    payload = http_response(target_list())
    latencies = []
    for _ in range(runs):
        port = free_port()
        program = subprocess.Popen([exe, "--print-url", "127.0.0.1:%d" % port],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", port))
        server.listen(4)
        listening = time.perf_counter()

        def answer():
            conn, _ = server.accept()
            conn.recv(4096)
            conn.sendall(payload)
            conn.close()

        thread = threading.Thread(target=answer, daemon=True)
        thread.start()
        program.wait()
        latencies.append(time.perf_counter() - listening)
        server.close()
    summary("late endpoint: listen -> exit", latencies)


def main():
    exe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    against_node(exe, runs)
    late_endpoint_latency(exe, max(5, runs // 2))


if __name__ == "__main__":
    main()
