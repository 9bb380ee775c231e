#!/usr/bin/env python3
"""From nothing to an app's first line running under the debugger, in the real
window under Xvfb: `vorpel_inspector -- node app.js` against the two steps a
user takes without launch mode, `node --inspect-wait app.js` and then
`vorpel_inspector <its address>` (with --inspect-brk node would pause at the
same moment, where the first line is about to run; --inspect-wait lets the
line run and leave its mark). In both the frontend lets the waiting process
run once it has attached and sent its breakpoints, so the first line runs when
a breakpoint on it would pause: the clock runs from the first process's start
to the first line's mark (Date.now(), written by app.js). Alternating runs
after one warm-up each; medians, the ratio and the load average.

Usage: bench/launch_first_line.py path/to/vorpel_inspector [runs per side, default 5]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
from inspector_session import Home  # noqa: E402
from x11 import Xvfb  # noqa: E402

APP = "require('fs').writeFileSync(require('path').join(__dirname, 'first_line'), String(Date.now()));\n" \
      "setInterval(() => {}, 1000);\n"


def wait_for_mark(path, processes, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(path) as file:
                text = file.read()
            if text:
                return int(text) / 1000.0
        except FileNotFoundError:
            pass
        for process in processes:
            if process.poll() is not None:
                raise RuntimeError("%s ended with status %d" % (process.args[0], process.returncode))
        time.sleep(0.005)
    raise RuntimeError("the first line did not run within %d s" % timeout)


def stop(processes):
    """Ends each process, asking first, killing what has not ended after 10 s."""
    processes = list(processes)
    for process in processes:
        if process.poll() is None:
            process.terminate()
    for process in processes:
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def one_run(exe, display, launch):
    home = Home()
    folder = tempfile.TemporaryDirectory()
    app = os.path.join(folder.name, "app.js")
    with open(app, "w") as file:
        file.write(APP)
    env = home.env(display)
    env.pop("NODE_OPTIONS", None)
    processes = []
    try:
        started = time.time()
        if launch:
            processes.append(subprocess.Popen([exe, "--", "node", app], env=env, cwd=folder.name,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        else:
            node = subprocess.Popen(["node", "--inspect-wait=127.0.0.1:0", app], env=env, cwd=folder.name,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            processes.append(node)
            # The user reads the address node prints, then starts the program on it.
            for raw in node.stderr:
                line = raw.decode()
                if "Debugger listening on ws://" in line:
                    address = line.split("ws://", 1)[1].split("/", 1)[0]
                    break
            processes.append(subprocess.Popen([exe, address], env=env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
        return wait_for_mark(os.path.join(folder.name, "first_line"), processes) - started
    finally:
        stop(reversed(processes))
        folder.cleanup()
        home.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    times = {True: [], False: []}
    print("load average at the start: %s" % " ".join(open("/proc/loadavg").read().split()[:3]), flush=True)
    with Xvfb() as xvfb:
        for launch in (True, False):
            one_run(exe, xvfb.display, launch)  # warm-up: caches, the frontend's first compile
        for _ in range(runs):
            for launch in (True, False):
                times[launch].append(one_run(exe, xvfb.display, launch))
    launch_median, attach_median = statistics.median(times[True]), statistics.median(times[False])
    print("launch mode  (-- node app.js):             median %.2f s  runs %s" %
          (launch_median, " ".join("%.2f" % t for t in times[True])))
    print("attach mode (node --inspect-wait + attach): median %.2f s  runs %s" %
          (attach_median, " ".join("%.2f" % t for t in times[False])))
    print("ratio launch / attach: %.2f" % (launch_median / attach_median))
    print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
