#!/usr/bin/env python3
"""Launch mode's traffic and memory in the real window under Xvfb.

1. A console flood through the program's hub against the same flood attached
   directly: node logs 2,000 object lines a second for FLOOD seconds, once
   under `vorpel_inspector -- node flood.js` (the frontend's Node entry, the hub
   and one WebSocket client per process) and once as `node --inspect-wait
   flood.js` with `vorpel_inspector <address>` (the frontend talks to node
   itself). Both show the Console panel before the flood begins. Printed for each: the CPU time of the program and its web processes
   during the flood, how long they stay busy after it (until a second of less
   than 10 % of a core), and the program's own peak resident memory.
2. Memory per extra attached process: a parent alone, then a parent with
   EXTRA children, each attached; the resident memory of the program's own
   process (the hub) and of the whole window (program and web processes).

Usage: bench/launch_traffic.py path/to/vorpel_inspector [flood seconds, default 30] [extra children, default 8]
"""

import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
sys.path.insert(0, here)
from frontend_user import User  # noqa: E402
from inspector_session import TITLE, Home  # noqa: E402
from launch_first_line import stop  # noqa: E402
from window_timing import memory_kib, tree_cpu_seconds  # noqa: E402
from x11 import Xvfb  # noqa: E402

FLOOD = r"""
const fs = require('fs');
const path = require('path');
const seconds = Number(process.argv[2]);
const mark = (name) => fs.writeFileSync(path.join(__dirname, name), String(Date.now()));
// The flood begins once the bench has shown the Console ('go').
const waiting = setInterval(() => {
  if (!fs.existsSync(path.join(__dirname, 'go'))) return;
  clearInterval(waiting);
  mark('flood_start');
  let ticks = 0;
  const timer = setInterval(() => {
    for (let i = 0; i < 20; i++) console.log('flood', ticks, i, {tick: ticks, index: i, text: 'message ' + i, list: [1, 2, 3]});
    if (++ticks === seconds * 100) { clearInterval(timer); mark('flood_end'); setInterval(() => {}, 1000); }
  }, 10);
}, 100);
"""

TREE = r"""
const count = Number(process.argv[2] || 0);
if (process.argv[3] !== 'child') {
  for (let i = 0; i < count; i++) require('child_process').fork(__filename, ['0', 'child']);
}
setInterval(() => {}, 1000);
"""


def load_average():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def wait_for_file(path, process, timeout):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if process.poll() is not None:
            raise RuntimeError("the program ended with status %d" % process.returncode)
        if time.monotonic() > deadline:
            raise RuntimeError("no %s within %d s" % (os.path.basename(path), timeout))
        time.sleep(0.02)


def whole_window_rss_kib(pid):
    """Resident memory of the program and its direct children (WebKit's processes)."""
    total = 0
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as file:
                parent = int(file.read().rsplit(")", 1)[1].split()[1])
            if int(name) == pid or parent == pid:
                total += memory_kib(int(name))["VmRSS"]
        except (OSError, KeyError):
            continue
    return total


def flood_run(exe, xvfb, through_hub, seconds):
    display = xvfb.display
    home, folder = Home(), tempfile.TemporaryDirectory()
    script = os.path.join(folder.name, "flood.js")
    with open(script, "w") as file:
        file.write(FLOOD)
    env = home.env(display)
    env.pop("NODE_OPTIONS", None)
    processes = []
    try:
        if through_hub:
            program = subprocess.Popen([exe, "--", "node", script, str(seconds)], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            node = subprocess.Popen(["node", "--inspect-wait=127.0.0.1:0", script, str(seconds)], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            processes.append(node)
            for raw in node.stderr:
                if b"Debugger listening on ws://" in raw:
                    address = raw.decode().split("ws://", 1)[1].split("/", 1)[0]
                    break
            program = subprocess.Popen([exe, address], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.insert(0, program)
        user = User(xvfb, xvfb.wait_for_window(TITLE))
        user.wait_until_drawn()
        time.sleep(3)  # the frontend's start-up work
        user.focus()
        user.run_command("Show Console")
        time.sleep(2)
        open(os.path.join(folder.name, "go"), "w").close()
        wait_for_file(os.path.join(folder.name, "flood_start"), program, 120)
        before, began = tree_cpu_seconds(program.pid), time.monotonic()
        wait_for_file(os.path.join(folder.name, "flood_end"), program, seconds * 10 + 60)
        during = tree_cpu_seconds(program.pid) - before
        ended = time.monotonic()
        # Busy until a whole second passes with less than a tenth of a core used.
        last = tree_cpu_seconds(program.pid)
        busy_after = None
        while time.monotonic() - ended < 300:
            time.sleep(1)
            now = tree_cpu_seconds(program.pid)
            if now - last < 0.1:
                busy_after = time.monotonic() - ended - 1
                break
            last = now
        return {"cpu": during, "wall": ended - began, "busy_after": busy_after, "peak_kib": memory_kib(program.pid)["VmHWM"]}
    finally:
        stop(processes)
        folder.cleanup()
        home.close()


def tree_memory(exe, display, children):
    home, folder = Home(), tempfile.TemporaryDirectory()
    script = os.path.join(folder.name, "tree.js")
    with open(script, "w") as file:
        file.write(TREE)
    env = home.env(display)
    env.pop("NODE_OPTIONS", None)
    errors = os.path.join(folder.name, "stderr.txt")
    with open(errors, "wb") as err:
        program = subprocess.Popen([exe, "--", "node", script, str(children)], env=env, stdout=subprocess.DEVNULL,
                                   stderr=err)
    try:
        deadline = time.monotonic() + 180
        while open(errors, "rb").read().count(b"Debugger attached.") < children + 1:
            if time.monotonic() > deadline or program.poll() is not None:
                raise RuntimeError("not every process attached: %r" % open(errors, "rb").read())
            time.sleep(0.2)
        time.sleep(10)  # the frontend's models for each target settle
        return memory_kib(program.pid)["VmRSS"], whole_window_rss_kib(program.pid)
    finally:
        stop([program])
        folder.cleanup()
        home.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    extra = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    print("load at the start: %s" % load_average(), flush=True)
    with Xvfb() as xvfb:
        for through_hub, name in ((True, "through the hub (-- node)"), (False, "attached directly      ")):
            figures = flood_run(exe, xvfb, through_hub, seconds)
            busy = "%.1f s" % figures["busy_after"] if figures["busy_after"] is not None else "> 300 s"
            print("flood %s: %5.1f s long, CPU during %5.1f s (%3.0f %% of a core), busy after %s, program peak %.0f MiB; "
                  "load %s" % (name, figures["wall"], figures["cpu"], 100 * figures["cpu"] / figures["wall"], busy,
                               figures["peak_kib"] / 1024, load_average()), flush=True)
        if extra == 0:
            return
        alone = tree_memory(exe, xvfb.display, 0)
        many = tree_memory(exe, xvfb.display, extra)
    print("memory per extra attached process: program %.1f MiB, whole window %.1f MiB (1 process: %.0f / %.0f MiB, "
          "%d: %.0f / %.0f MiB); load %s" % ((many[0] - alone[0]) / 1024 / extra, (many[1] - alone[1]) / 1024 / extra,
                                             alone[0] / 1024, alone[1] / 1024, extra + 1, many[0] / 1024,
                                             many[1] / 1024, load_average()))


if __name__ == "__main__":
    main()
