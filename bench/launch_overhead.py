#!/usr/bin/env python3
"""What launching adds before a node process's first line: from the start of
`launch_probe -- node app.js` to the process's report (inspector open, report
taken), and from the debugger's "run" to the first line; against
`node --inspect-brk app.js` to its "Debugger listening" line and from the "run"
to the first line. Median of RUNS runs each.

usage: VORPEL_LAUNCH_PROBE=build/tests/launch_probe bench/launch_overhead.py [RUNS]"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from launch_peers import Inspector, Probe, stop_probe  # noqa: E402
from peers import wait_for  # noqa: E402

APP = "console.log('first line');\nsetInterval(() => {}, 1000);\n"


def launched(folder):
    start = time.monotonic()
    probe = Probe(["node", "app.js"], folder)
    try:
        report = probe.wait_report(lambda r: True, "the report")
        reported = time.monotonic()
        inspector = Inspector(report["ws_url"])
        released = time.monotonic()
        inspector.send("Runtime.runIfWaitingForDebugger")
        probe.wait_output("first line", timeout=30)
        ran = time.monotonic()
        inspector.close()
        return reported - start, ran - released
    finally:
        stop_probe(probe)


def inspect_brk(folder):
    start = time.monotonic()
    node = subprocess.Popen(["node", "--inspect-brk=127.0.0.1:0", "app.js"], cwd=folder, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        url = re.search(rb"ws://\S+", node.stderr.readline()).group(0).decode()
        listening = time.monotonic()
        inspector = Inspector(url)
        released = time.monotonic()
        inspector.send("Runtime.runIfWaitingForDebugger")
        wait_for(lambda: node.stdout.readline(), "the first line")
        ran = time.monotonic()
        inspector.close()
        return listening - start, ran - released
    finally:
        node.kill()
        node.wait()
        node.stdout.close()
        node.stderr.close()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "app.js"), "w") as f:
            f.write(APP)
        for name, measure in (("launch_probe -- node app.js", launched), ("node --inspect-brk app.js", inspect_brk)):
            samples = [measure(folder) for _ in range(runs)]
            ready = statistics.median(s[0] for s in samples) * 1000
            first = statistics.median(s[1] for s in samples) * 1000
            print("%-30s start to waiting: %6.0f ms   run to first line: %5.0f ms   (median of %d)"
                  % (name, ready, first, runs))


if __name__ == "__main__":
    main()
