#!/usr/bin/env python3
"""The relay's cost, measured from outside under Xvfb against a loopback peer
that names itself Chrome (tests/e2e/websocket_peer.py), with the window open:

1. A 100 MB protocol message echoed by the target, through the relay and
   directly: the time of each round trip (best of 3) and their ratio; the
   program's peak resident memory (VmHWM) before and after.
2. Small messages (100 bytes) echoed one at a time, through the relay and
   directly: median and 99th percentile of the round trip, and the relay's
   added latency (through minus direct, per percentile), in microseconds.

Usage: bench/relay_figures.py path/to/vorpel_inspector [small_messages]
"""

import os
import re
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
from inspector_session import TITLE, Program, program_env  # noqa: E402
from websocket_peer import FakeChromium, frame, handshake, read_frame  # noqa: E402
from x11 import Xvfb  # noqa: E402


def kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        return int(re.search(r"^%s:\s+(\d+) kB" % field, status.read(), re.M).group(1))


def echo_session(address, path):
    conn, status = handshake(address, path, headers=["X-Echo: 1"])
    assert status.startswith("HTTP/1.1 101"), status
    return conn


def round_trip(conn, payload, framed=None):
    # The client's masking is done before the clock starts: it is the client's cost, not the relay's.
    framed = framed or frame(payload)
    start = time.perf_counter()
    conn.sendall(framed)
    answer = read_frame(conn)
    elapsed = time.perf_counter() - start
    assert answer == (2, payload)
    return elapsed


def main():
    exe = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    with Xvfb() as xvfb:
        peer = FakeChromium()
        program = Program(peer.address, program_env(xvfb.display), exe=exe)
        try:
            xvfb.wait_for_window(TITLE, timeout=60)
            deadline = time.monotonic() + 30
            while True:
                program.out.seek(0)
                found = re.search(rb"ws=(127\.0\.0\.1:\d+)(/[0-9A-F]{32})", program.out.read())
                if found or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            relay = (found.group(1).decode(), found.group(2).decode())
            direct = (peer.address, "/devtools/page/" + peer.page_id)
            time.sleep(3)  # the frontend settles
            pid = program.process.pid
            peak_before = kib(pid, "VmHWM")

            big = os.urandom(100 << 20)
            times = {}
            for name, (address, path) in (("direct", direct), ("relay", relay)):
                conn = echo_session(address, path)
                framed = frame(big)
                times[name] = min(round_trip(conn, big, framed) for _ in range(3))
                conn.close()
            peak_after = kib(pid, "VmHWM")
            print("100 MB message, echoed (best of 3): direct %.3f s, through the relay %.3f s, ratio %.2f"
                  % (times["direct"], times["relay"], times["relay"] / times["direct"]))
            print("program peak memory (VmHWM): %.1f MiB before, %.1f MiB after"
                  % (peak_before / 1024, peak_after / 1024))

            small = b"x" * 100
            samples = {}
            for name, (address, path) in (("direct", direct), ("relay", relay)):
                conn = echo_session(address, path)
                for _ in range(100):
                    round_trip(conn, small)  # warm up
                samples[name] = sorted(round_trip(conn, small) * 1e6 for _ in range(count))
                conn.close()

            def p99(values):
                return values[int(len(values) * 0.99) - 1]
            for name in ("direct", "relay"):
                print("%d small messages, %s: round trip median %.0f us, p99 %.0f us"
                      % (count, name, statistics.median(samples[name]), p99(samples[name])))
            print("added by the relay: median %.0f us, p99 %.0f us"
                  % (statistics.median(samples["relay"]) - statistics.median(samples["direct"]),
                     p99(samples["relay"]) - p99(samples["direct"])))
        finally:
            program.close()
            peer.close()


if __name__ == "__main__":
    main()
