#!/usr/bin/env python3
"""How much of the time to attach is the web process's own work, under Xvfb.

1. From bench/attach_breakdown.py's runs (after a warm-up): when WebKit's web
   process started, the CPU time of its main thread by the frontend's WebSocket
   handshake, and the handshake itself. Their sum beside the handshake tells
   whether that thread ever waits (for the program, for the network, for a
   reply of the embedder) or works from its start to the handshake.
2. One more run with JavaScriptCore's own timing reports (JSC_reportParseTimes,
   JSC_reportBytecodeCompileTimes, given to the program's environment here and
   so to its web process): the time spent parsing the frontend's scripts and
   generating their bytecode, all together. The reports cost time of their own,
   so this run's clock is not compared with the others.
3. With --chromium: a Chromium app window (bench/attach_comparison.py's) on the
   same frontend, alternately with its profile's code cache as it is and with
   the cache removed before the run, to show what compiled code kept on disk
   gives Chromium.

Usage: bench/attach_floor.py path/to/vorpel_inspector [runs, default 5] [--chromium]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import attach_breakdown  # noqa: E402  (puts the test folders on the path)
from hosts import Node  # noqa: E402
from inspector_session import Home  # noqa: E402
from x11 import Xvfb  # noqa: E402


def engine_report(exe, display):
    """Parse and bytecode times that JavaScriptCore reports in the web process, up to the attach."""
    node = Node()
    home = Home()
    with tempfile.TemporaryFile(mode="w+") as errors:
        env = dict(home.env(display), JSC_reportParseTimes="1", JSC_reportBytecodeCompileTimes="1")
        program = subprocess.Popen([exe, node.address], env=env, stdout=subprocess.DEVNULL, stderr=errors)
        try:
            node.wait_for("Debugger attached.", timeout=120)
        finally:
            program.terminate()
            program.wait(timeout=30)
            node.close()
            home.close()
        errors.seek(0)
        totals = {"Parsed": [0, 0.0], "Compiled": [0, 0.0]}
        for line in errors:
            # "Parsed #<hash>/#<hash> in 0.2 ms." and "Compiled #<hash> into bytecode N instructions in 0.1 ms."
            words = line.split()
            if len(words) > 3 and words[0] in totals and words[-1] == "ms.":
                totals[words[0]][0] += 1
                totals[words[0]][1] += float(words[-2])
        return totals


def chromium_cache_runs(runs, display_server):
    import attach_comparison
    chromium = shutil.which("chromium")
    if chromium is None:
        sys.exit("chromium is not installed (apt-get install chromium)")
    kept, removed = [], []
    with attach_comparison.FrontendServer() as server, tempfile.TemporaryDirectory() as temp:
        profile = os.path.join(temp, "profile")
        cache = os.path.join(profile, "Default", "Code Cache")
        for _ in range(2):  # the profile is made, and the code cache written on the second load
            attach_comparison.chromium_run(chromium, display_server, server, profile)
        for _ in range(runs):
            kept.append(attach_comparison.chromium_run(chromium, display_server, server, profile)["attach"] * 1000)
            shutil.rmtree(cache, ignore_errors=True)
            removed.append(attach_comparison.chromium_run(chromium, display_server, server, profile)["attach"] * 1000)
            attach_comparison.chromium_run(chromium, display_server, server, profile)  # the cache is written again
    return kept, removed


def runs_text(values):
    return "median %5.0f ms   (runs: %s)" % (statistics.median(values), " ".join("%.0f" % v for v in values))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if not args:
        sys.exit(__doc__)
    exe = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 5
    os.environ["LANG"] = "C.UTF-8"
    load_before = " ".join(open("/proc/loadavg").read().split()[:3])
    with Xvfb() as xvfb:
        attach_breakdown.one_run(exe, xvfb.display)  # warm-up: file caches, WebKit's first start
        results = [attach_breakdown.one_run(exe, xvfb.display) for _ in range(runs)]
        report = engine_report(exe, xvfb.display)
        chromium = chromium_cache_runs(runs, xvfb) if "--chromium" in sys.argv else None

    started = [seen["web process started"] * 1000 for seen, figures in results
               if "web process started" in seen and "cpu web" in figures]
    cpu = [figures["cpu web"] * 1000 for seen, figures in results if "web process started" in seen and "cpu web" in figures]
    handshake = [seen["WebSocket handshake"] * 1000 for seen, figures in results
                 if "web process started" in seen and "cpu web" in figures]
    print("from the program's start, %d runs after a warm-up:" % runs)
    print("  web process started                         %s" % runs_text(started))
    print("  its main thread's CPU time by the handshake %s" % runs_text(cpu))
    print("  the two added                               %s" % runs_text([s + c for s, c in zip(started, cpu)]))
    print("  WebSocket handshake                         %s" % runs_text(handshake))
    parsed, compiled = report["Parsed"], report["Compiled"]
    print("JavaScriptCore in the web process, one run with its timing reports on (they slow it):")
    print("  parsing: %d times, %.0f ms; bytecode generation: %d times, %.0f ms; together %.0f ms"
          % (parsed[0], parsed[1], compiled[0], compiled[1], parsed[1] + compiled[1]))
    if chromium is not None:
        kept, removed = chromium
        print("chromium --app, start -> \"Debugger attached.\":")
        print("  code cache kept     %s" % runs_text(kept))
        print("  code cache removed  %s" % runs_text(removed))
    print("load average (1, 5, 15 min): before %s   after %s   (%d cores)"
          % (load_before, " ".join(open("/proc/loadavg").read().split()[:3]), os.cpu_count()))


if __name__ == "__main__":
    main()
