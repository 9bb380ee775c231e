#!/usr/bin/env python3
"""The inspector window under Xvfb, measured from outside.

1. Time from the program's start to node's "Debugger attached." (median of runs).
2. CPU time of the program's own process (not WebKit's helper processes) over
   10 idle seconds with the window open, from /proc/<pid>/stat: with the
   frontend attached (its console caret blinks, so WebKit repaints), and with a
   static page (an override address) for the cost of the loop itself. The main
   thread, which runs the event loop, is shown on its own.
3. Resident memory (VmRSS, VmHWM) of the program's own process with the
   frontend attached.

Usage: bench/window_timing.py path/to/vorpel_inspector [runs]
"""

import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
from test_inspector_window import TITLE, Node, Program, program_env  # noqa: E402
from x11 import Xvfb  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid, task=None):
    path = "/proc/%d/stat" % pid if task is None else "/proc/%d/task/%d/stat" % (pid, task)
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def processes_cpu_seconds(belongs):
    """CPU time of every live process for which belongs(pid, stat fields) holds."""
    total = 0.0
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        if belongs(int(name), fields):
            total += (int(fields[11]) + int(fields[12])) / TICKS
    return total


def tree_cpu_seconds(pid):
    """CPU time of a process and its children (WebKit's helper processes)."""
    return processes_cpu_seconds(lambda p, fields: p == pid or int(fields[1]) == pid)


def memory_kib(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(rest.split()[0])
    return values


def one_run(exe, xvfb, measure_idle, frontend=None, options=()):
    node = Node()
    started = time.perf_counter()
    env = program_env(xvfb.display, LANG="C.UTF-8", VORPEL_INSPECTOR_FRONTEND=frontend)
    program = Program(node.address, env, exe=exe, options=options)
    try:
        figures = {}
        if frontend is None:
            node.wait_for("Debugger attached.", timeout=90)
            figures["attach"] = time.perf_counter() - started
            figures["attach_cpu"] = tree_cpu_seconds(program.process.pid)
        if measure_idle:
            window = xvfb.wait_for_window(TITLE)
            time.sleep(5)  # let the frontend finish its start-up work
            pid = program.process.pid
            before, main_before = cpu_seconds(pid), cpu_seconds(pid, pid)
            time.sleep(10)
            figures["idle_cpu"] = cpu_seconds(pid) - before
            figures["idle_cpu_main"] = cpu_seconds(pid, pid) - main_before
            figures.update(memory_kib(pid))
            xvfb.request_close(window)
            program.wait(timeout=30)
        return figures
    finally:
        program.close()
        node.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with Xvfb() as xvfb:
        one_run(exe, xvfb, False)  # warm-up: file caches, WebKit's first start
        attach = [one_run(exe, xvfb, False)["attach"] for _ in range(runs)]
        idle = one_run(exe, xvfb, True)
        static = one_run(exe, xvfb, True, frontend="devtools://localhost/Images/3d-center.svg?ws={ws}")
    ms = sorted(a * 1000 for a in attach)
    print("start -> \"Debugger attached.\"   median %7.1f ms   min %7.1f ms   max %7.1f ms   (n=%d)"
          % (statistics.median(ms), ms[0], ms[-1], len(ms)))
    for name, figures in (("frontend attached", idle), ("static page", static)):
        print("CPU time over 10 idle seconds, %-18s %6.3f s (whole process)   %6.3f s (main thread)"
              % (name, figures["idle_cpu"], figures["idle_cpu_main"]))
    print("resident memory, frontend attached %7.1f MiB (VmRSS)   peak %7.1f MiB (VmHWM)"
          % (idle["VmRSS"] / 1024, idle["VmHWM"] / 1024))


if __name__ == "__main__":
    main()
