#!/usr/bin/env python3
"""Whole-run timings of discovery.

1. `--print-url` against a live `node --inspect` endpoint, side by side with
   `curl -s http://ADDR/json` in the same run.
2. Discovery latency: from a late endpoint starting to listen to the program's exit
   (the goal is at most the retry pause, 150 ms, plus a few milliseconds).
3. Failed runs, which the tests check only by what the peer saw: nothing listening
   (ends just after the 5-second deadline), a silent peer (two attempts of one
   3-second receive timeout each, about 6.2 s), and the pause between attempts
   that a peer answering 404 sees (150 ms plus the attempt).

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
from peers import (Peer, answer_and_close, free_port, gaps, http_response, never_answer,  # noqa: E402
                   target_list)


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


def timed_failure(exe, address):
    started = time.perf_counter()
    subprocess.run([exe, "--print-url", address], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def failed_runs(exe, runs):
    summary("nothing listening: whole run", [timed_failure(exe, "127.0.0.1:%d" % free_port()) for _ in range(runs)])
    silent = []
    for _ in range(runs):
        with Peer(never_answer) as peer:
            silent.append(timed_failure(exe, peer.address))
    summary("silent peer: whole run", silent)
    with Peer(answer_and_close(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")) as peer:
        timed_failure(exe, peer.address)
    summary("404 peer: between attempts", gaps(peer.accepted_at))


def main():
    exe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    against_node(exe, runs)
    late_endpoint_latency(exe, max(5, runs // 2))
    failed_runs(exe, 3)


if __name__ == "__main__":
    main()
