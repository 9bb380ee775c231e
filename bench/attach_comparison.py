#!/usr/bin/env python3
"""Attach time of the program beside a Chromium app window, in one run under Xvfb.

Both load the same DevTools frontend against a fresh `node --inspect` target each
run, and the clock runs from the start of the process to node's
"Debugger attached.". The program serves the frontend from memory; Chromium
(Debian's package, `--app=` window, one profile reused across its runs) loads
the repository's frontend/ folder from a local threaded HTTP server. One warm-up
run each, then the two alternate; medians, the ratio, the load average and the
CPU time that all processes of each side had used by then (less sensitive to
other load on the machine than the wall clock).

The environment goes to both sides: WEBKIT_DISABLE_COMPOSITING_MODE=1 shows what
WebKit's compositing on Xvfb's software GL costs the program (Chromium ignores it).

Usage: bench/attach_comparison.py path/to/vorpel_inspector [runs per side, default 7]
"""

import functools
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
from test_frontend_in_chromium import stop  # noqa: E402
from test_inspector_window import Node, program_env  # noqa: E402
from window_timing import one_run, processes_cpu_seconds  # noqa: E402
from x11 import Xvfb  # noqa: E402

FRONTEND = os.path.join(here, "..", "frontend")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class FrontendServer:
    """frontend/ over HTTP on loopback, one thread per connection."""

    def __enter__(self):
        handler = functools.partial(QuietHandler, directory=FRONTEND)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def chromium_run(chromium, xvfb, server, profile):
    node = Node()
    page = "http://127.0.0.1:%d/js_app.html?ws=%s&experiments=true&v8only=true" % (server.port, node.ws_target)
    env = program_env(xvfb.display, LANG="C.UTF-8")
    started = time.perf_counter()
    browser = subprocess.Popen(
        [chromium, "--app=" + page, "--user-data-dir=" + profile, "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-sandbox"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        node.wait_for("Debugger attached.", timeout=90)
        seconds = time.perf_counter() - started
        # Every Chromium process is in the session that the browser started.
        return {"attach": seconds, "attach_cpu": processes_cpu_seconds(lambda p, fields: int(fields[3]) == browser.pid)}
    finally:
        stop(browser)  # SIGTERM: Chromium closes its profile cleanly for the next run
        wait_for_group_end(browser.pid)
        node.close()


def wait_for_group_end(group, timeout=10):
    """A helper left over from the last run still holds the profile's lock, and
    the next Chromium would hand its window to it and exit at once."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    os.killpg(group, signal.SIGKILL)


def summary(name, runs):
    ms = sorted(run["attach"] * 1000 for run in runs)
    cpu = statistics.median(run["attach_cpu"] for run in runs)
    print("%-18s median %7.1f ms   min %7.1f ms   max %7.1f ms   (n=%d)   CPU of all its processes %5.2f s"
          % (name, statistics.median(ms), ms[0], ms[-1], len(ms), cpu))
    print("%-18s runs in order: %s ms" % ("", " ".join("%.0f" % (run["attach"] * 1000) for run in runs)))
    return statistics.median(ms)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    chromium = shutil.which("chromium")
    if chromium is None:
        sys.exit("chromium is not installed (apt-get install chromium)")
    os.environ["LANG"] = "C.UTF-8"

    ours, theirs = [], []
    load_before = os.getloadavg()
    with Xvfb() as xvfb, FrontendServer() as server, tempfile.TemporaryDirectory() as temp:
        profile = os.path.join(temp, "profile")
        one_run(exe, xvfb, False)  # warm-up: file caches, WebKit's first start
        chromium_run(chromium, xvfb, server, profile)  # warm-up: and the profile is made
        for _ in range(runs):
            ours.append(one_run(exe, xvfb, False))
            theirs.append(chromium_run(chromium, xvfb, server, profile))
    load_after = os.getloadavg()

    print("start -> \"Debugger attached.\" under Xvfb, LANG=C.UTF-8, %d alternating runs each after a warm-up"
          % runs)
    mine = summary("vorpel_inspector", ours)
    chrome = summary("chromium --app", theirs)
    print("ratio vorpel_inspector / chromium (medians): %.2f" % (mine / chrome))
    print("load average (1, 5, 15 min): before %.2f %.2f %.2f   after %.2f %.2f %.2f   (%d cores)"
          % (load_before + load_after + (os.cpu_count(),)))


if __name__ == "__main__":
    main()
