#!/usr/bin/env python3
"""CPU of an idle Console holding many messages: the program's window beside a
Chromium app window on the same frontend, measured at the same time.

Each side gets a node of its own that waits for its debugger, then logs
MESSAGES object lines at once and one more line every second. Both windows
open on the Console panel (a fresh profile each), are left to settle, and the
CPU time of all their processes is read over the same quiet window of time.
With VORPEL_BENCH_SHOTS naming a folder, the screen is kept there: look
whether both consoles show the ticks (drawn all that was logged) by then. Printed: the share of one core each side used, and their ratio. Run it
again with a few message counts: 1000 and 10000 are the interesting ones.

Usage: bench/idle_console.py path/to/vorpel_inspector [messages, default 1000] [seconds, default 20]
                             [settle seconds, default 30]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
sys.path.insert(0, here)
from attach_comparison import FrontendServer, wait_for_group_end  # noqa: E402
from hosts import Node, stop  # noqa: E402
from inspector_session import TITLE, Program, program_env  # noqa: E402
from window_timing import processes_cpu_seconds, tree_cpu_seconds  # noqa: E402
from x11 import Xvfb  # noqa: E402

SCRIPT = """
const inspector = require('inspector');
inspector.waitForDebugger();
const count = Number(process.argv[2]);
setTimeout(() => {
  for (let i = 0; i < count; i++) console.log('line', i, {index: i, text: 'message ' + i, list: [i, i + 1, i + 2]});
  console.error('logged', count);
  let more = 0;
  setInterval(() => console.log('tick', ++more, {at: Date.now()}), 1000);
}, 3000);
"""


def xdotool(xvfb, *args):
    subprocess.run(["xdotool", *args], env=xvfb.env(), capture_output=True, timeout=60)


def window_named(xvfb, prefix, timeout=90):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window, name, _, _ in xvfb.top_level_windows():
            if name and name.startswith(prefix):
                return window
        time.sleep(0.2)
    raise AssertionError("no window named %r" % prefix)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    messages = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20
    settle = float(sys.argv[4]) if len(sys.argv) > 4 else 30
    chromium = shutil.which("chromium")
    if chromium is None:
        sys.exit("chromium is not installed (apt-get install chromium)")

    with Xvfb(1920, 1200) as xvfb, FrontendServer() as server, tempfile.TemporaryDirectory() as temp:
        ours_node = Node(script=SCRIPT, name="logger.js", args=(str(messages),))
        theirs_node = Node(script=SCRIPT, name="logger.js", args=(str(messages),))
        env = program_env(xvfb.display, LANG="C.UTF-8", HOME=temp, XDG_CONFIG_HOME=os.path.join(temp, "config"),
                          XDG_CACHE_HOME=os.path.join(temp, "cache"), XDG_DATA_HOME=os.path.join(temp, "data"))
        program = Program(ours_node.address, env, exe=exe)
        page = "http://127.0.0.1:%d/js_app.html?ws=%s&v8only=true" % (server.port, theirs_node.ws_target)
        browser = subprocess.Popen(
            [chromium, "--app=" + page, "--user-data-dir=" + os.path.join(temp, "profile"), "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-sandbox",
             "--window-size=800,600"],
            env=program_env(xvfb.display, LANG="C.UTF-8"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        try:
            ours_node.wait_for("Debugger attached.", timeout=120)
            theirs_node.wait_for("Debugger attached.", timeout=120)
            ours = xvfb.wait_for_window(TITLE)
            theirs = window_named(xvfb, "DevTools")
            # Side by side, neither covering the other (there is no window manager).
            xdotool(xvfb, "windowmove", str(theirs), "960", "0")
            ours_node.wait_for("logged", timeout=120)
            theirs_node.wait_for("logged", timeout=120)
            time.sleep(settle)  # both draw what was logged, then only the ticks come

            def cpu():
                return (tree_cpu_seconds(program.process.pid),
                        processes_cpu_seconds(lambda p, fields: int(fields[3]) == browser.pid))
            load_before = os.getloadavg()
            before, started = cpu(), time.monotonic()
            time.sleep(seconds)
            after, elapsed = cpu(), time.monotonic() - started
            load_after = os.getloadavg()
            if os.environ.get("VORPEL_BENCH_SHOTS"):
                xvfb.screenshot(os.path.join(os.environ["VORPEL_BENCH_SHOTS"], "idle_console_%d.png" % messages))
        finally:
            program.close()
            stop(browser)
            wait_for_group_end(browser.pid)
            ours_node.close()
            theirs_node.close()

    mine = (after[0] - before[0]) / elapsed * 100
    chrome = (after[1] - before[1]) / elapsed * 100
    print("idle Console, %d object lines then one a second, %.0f s settled, %.0f s measured side by side under Xvfb"
          % (messages, settle, elapsed))
    print("vorpel_inspector  %6.1f %% of a core (all its processes)" % mine)
    print("chromium --app    %6.1f %% of a core (all its processes)" % chrome)
    print("ratio             %6.2f" % (mine / chrome if chrome > 0 else float("inf")))
    print("load average before %.2f, after %.2f (%d cores)" % (load_before[0], load_after[0], os.cpu_count()))


if __name__ == "__main__":
    main()
