#!/usr/bin/env python3
"""Saving a large heap snapshot through the window, as a user does it.

A node process holds about HELD_MB of live objects; under Xvfb the program is
opened on it, Memory → Ctrl+E takes a snapshot, Ctrl+S opens the Save dialog, a
path is typed. Printed: the snapshot's size on disk, the time from Enter in the
dialog to the file under its name, and the program's peak resident memory
(VmHWM of its own process; the web process that holds the snapshot is WebKit's).
With --launch the program starts node itself (`vorpel_inspector -- node
held.js`), so the snapshot comes through the program's hub rather than
straight from node to the page; the time from Ctrl+E until the Save dialog can
open (the snapshot taken, to within 5 s) is printed too.

Usage: bench/heap_snapshot_save.py path/to/vorpel_inspector [held MB, default 200] [--launch]
"""

import subprocess
import tempfile

import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
from frontend_user import User, wait_until  # noqa: E402
from inspector_session import TITLE, Home, Node, Program  # noqa: E402
from x11 import Xvfb  # noqa: E402


def peak_resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    launch = "--launch" in sys.argv
    arguments = [a for a in sys.argv[1:] if a != "--launch"]
    exe = os.path.abspath(arguments[0])
    held_mb = int(arguments[1]) if len(arguments) > 1 else 200
    # Strings of 1 KiB in an array: about held_mb of live data.
    script = ("const held = [];\nfor (let i = 0; i < %d * 1024; i++) held.push(String(i).padEnd(1024, 'x') + i);\n"
              "setInterval(() => held.length, 1000);\n" % held_mb)
    with Xvfb() as xvfb:
        home = Home()
        if launch:
            node = None
            folder = tempfile.TemporaryDirectory()
            with open(os.path.join(folder.name, "held.js"), "w") as file:
                file.write(script)
            env = home.env(xvfb.display)
            env.pop("NODE_OPTIONS", None)
            launched = subprocess.Popen([exe, "--", "node", os.path.join(folder.name, "held.js")], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            node = Node(script=script)
            program = Program(node.address, home.env(xvfb.display), exe=exe)
        pid = launched.pid if launch else program.process.pid
        try:
            if not launch:
                node.wait_for("Debugger attached.", timeout=120)
            user = User(xvfb, xvfb.wait_for_window(TITLE))
            user.wait_until_drawn()
            user.focus()
            user.run_command("Show Memory")
            time.sleep(3)
            user.key("ctrl+e")
            snapshot_start = time.monotonic()

            def dialog():
                found = next((w for w, name, _, _ in xvfb.top_level_windows() if name == "Save File"), None)
                if not found:
                    user.key("ctrl+s")
                return found
            save = wait_until(dialog, 600, "the Save dialog opens", interval=5)
            taken = time.monotonic() - snapshot_start
            chosen = home.path("home", "big.heapsnapshot")
            dialog_user = User(xvfb, save)
            dialog_user.key("ctrl+a")
            dialog_user.type(chosen)
            start = time.monotonic()
            dialog_user.key("Return")
            wait_until(lambda: os.path.exists(chosen) and not os.path.exists(chosen + ".partial"), 600,
                       "the snapshot is saved", interval=0.05)
            elapsed = time.monotonic() - start
            size_mb = os.path.getsize(chosen) / (1 << 20)
            peak = peak_resident_mb(pid)
            print("heap snapshot of a node holding ~%d MB%s: %.1f MB on disk" %
                  (held_mb, " (launch mode, through the hub)" if launch else "", size_mb))
            print("taken (Ctrl+E -> the Save dialog opens, tried every 5 s): %.1f s" % taken)
            print("save (Enter in the dialog -> file under its name): %.1f s, %.1f MB/s" % (elapsed, size_mb / elapsed))
            print("program's peak resident memory (VmHWM): %.0f MB" % peak)
        finally:
            if launch:
                launched.terminate()
                launched.wait(timeout=30)
                folder.cleanup()
            else:
                program.close()
                node.close()
            home.close()


if __name__ == "__main__":
    main()
