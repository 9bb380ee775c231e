#!/usr/bin/env python3
"""Saving a large heap snapshot through the window, as a user does it.

A node process holds about HELD_MB of live strings and one marker string;
under Xvfb the program is opened on it, Memory -> Ctrl+E takes a snapshot (again
until the panel lists it), Ctrl+S opens the Save dialog (the frontend opens it
once the snapshot has loaded in its worker), a file name is typed. The saved
file must be whole JSON holding the marker.

Printed, each with the load average: the snapshot's size on disk; the time from
Ctrl+E until the Save dialog opens (node takes the snapshot, the chunks reach
the page, its worker loads them), the time from Enter in the dialog to the file
under its name, and from Ctrl+E to the file; the peak resident memory (VmHWM)
of the program's own process and of WebKit's web process, which holds the
snapshot. While it waits it says every 30 s how far it has come and whether
the window's processes still work (their CPU time), so that a slow run and a
stuck one look different.

With --launch the program starts node itself (`vorpel_inspector -- node
held.js`), so the snapshot comes through the program's hub rather than
straight from node to the page.

Usage: bench/heap_snapshot_save.py path/to/vorpel_inspector [held MB, default 200] [--launch]
"""

import glob
import json
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
from frontend_user import User  # noqa: E402
from inspector_session import TITLE, Home, Node  # noqa: E402
from x11 import Xvfb  # noqa: E402

FILE_NAME = "big.heapsnapshot"
WAIT = 600  # seconds for the dialog, and again for the file


def load_average():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def status_kib(pid, name):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    """(pid, command name) of each direct child of `pid`."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        command, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        if int(rest[1]) == pid:
            found.append((int(name), command))
    return found


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


class Watch:
    """The program and its web process: CPU time, peaks, and a web process that was replaced (a crash)."""

    def __init__(self, program):
        self.program = program
        self.web_pids = []
        self.web_peak_kib = 0
        self.last_note = time.monotonic()

    def web_process(self):
        pid = next((p for p, name in children(self.program.pid) if name.startswith("WebKitWebProces")), None)
        if pid is not None and pid not in self.web_pids:
            self.web_pids.append(pid)
        return pid

    def sample(self):
        web = self.web_process()
        if web is not None:
            self.web_peak_kib = max(self.web_peak_kib, status_kib(web, "VmHWM"))
        return web

    def check(self, what, since, extra=""):
        """Fails at once when the program has ended; every 30 s, a line on how things stand."""
        if self.program.poll() is not None:
            raise RuntimeError("the program ended with status %d while %s" % (self.program.returncode, what))
        web = self.sample()
        if time.monotonic() - self.last_note < 30:
            return
        self.last_note = time.monotonic()
        crashes = " (web process replaced %d times: it crashed?)" % (len(self.web_pids) - 1) if len(self.web_pids) > 1 else ""
        print("  ... %s for %.0f s: CPU program %.1f s, web process %.1f s%s%s; load %s" %
              (what, time.monotonic() - since, cpu_seconds(self.program.pid), cpu_seconds(web) if web else 0,
               extra, crashes, load_average()), file=sys.stderr, flush=True)


def until(condition, what, watch, timeout=WAIT, interval=0.1, extra=lambda: ""):
    since = time.monotonic()
    while True:
        found = condition()
        if found:
            return found
        if time.monotonic() - since > timeout:
            raise RuntimeError("%s: not within %d s" % (what, timeout))
        watch.check(what, since, extra())
        time.sleep(interval)


def window_titled(xvfb, title):
    return next((window for window, name, _, _ in xvfb.top_level_windows() if name == title), None)


def save_dialogs(xvfb):
    return [window for window, name, _, _ in xvfb.top_level_windows() if name == "Save File"]


def narrow(pane):
    return pane if pane[2] - pane[0] < 300 else None


def save_snapshot(xvfb, program, home, marker):
    watch = Watch(program)
    user = User(xvfb, until(lambda: window_titled(xvfb, TITLE), "the window opens", watch))
    user.wait_until_drawn()
    user.focus()
    user.run_command("Show Memory")
    # The panel is there once its list of profiles stands at the left: a key before then is lost.
    profiles = until(lambda: narrow(user.capture().pane_around(20, 300)), "the Memory panel shows", watch, 120, 0.2)

    start = time.monotonic()
    listed = None
    while listed is None:
        before = user.capture()
        user.key("ctrl+e")
        deadline = time.monotonic() + 5
        while listed is None and time.monotonic() < deadline:
            listed = user.capture().changed_box(before, profiles)
            time.sleep(0.1)
        if listed is None and time.monotonic() - start > 60:
            raise RuntimeError("Ctrl+E listed no snapshot within 60 s")
        watch.check("taking the snapshot", start)
    # Ctrl+S is taken only once every chunk of the snapshot has come (the frontend
    # shows the profile then; a key before is lost); a press that is taken waits
    # for the snapshot to load in the frontend's worker, then opens a dialog. So it
    # is pressed each second until one opens (the time is right to within that),
    # and the dialogs of the other presses taken meanwhile are cancelled once the
    # file is saved (a cancel before the chosen one would end the save).
    pressed = [0.0]

    def dialog():
        found = window_titled(xvfb, "Save File")
        if not found and time.monotonic() - pressed[0] > 1:
            user.key("ctrl+s")
            pressed[0] = time.monotonic()
        return found
    save = until(dialog, "the Save dialog opens after Ctrl+S", watch)
    taken = time.monotonic() - start
    print("taken (Ctrl+E -> the Save dialog opens): %.1f s; load %s" % (taken, load_average()), flush=True)
    time.sleep(1)  # the dialogs of other presses come at the same moment
    dialogs = save_dialogs(xvfb)

    # The dialog's folder is the home folder; the name alone, so that nothing is completed as it is typed.
    dialog_user = User(xvfb, dialogs[0])
    dialog_user.key("ctrl+a")
    dialog_user.type(FILE_NAME)
    enter = time.monotonic()
    dialog_user.key("Return")
    until(lambda: dialogs[0] not in save_dialogs(xvfb), "the Save dialog closes after Enter", watch, 60)

    def partial_mb():
        sizes = [os.path.getsize(p) for p in glob.glob(home.path("home", "**", FILE_NAME + ".*.partial"), recursive=True)]
        return " (written so far: %.1f MB)" % (max(sizes) / (1 << 20)) if sizes else " (no partial file)"

    def saved():
        found = glob.glob(home.path("home", "**", FILE_NAME), recursive=True)
        if found and not glob.glob(found[0] + ".*.partial"):
            return found[0]
        return None
    chosen = until(saved, "the snapshot is saved", watch, interval=0.05, extra=partial_mb)
    done = time.monotonic()
    watch.sample()

    size_mb = os.path.getsize(chosen) / (1 << 20)
    with open(chosen) as f:
        snapshot = json.load(f)
    missing = {"snapshot", "nodes", "edges", "strings"} - set(snapshot)
    if missing:
        raise RuntimeError("the saved file lacks %s" % ", ".join(sorted(missing)))
    if marker not in snapshot["strings"]:
        raise RuntimeError("the saved snapshot lacks the marker string")
    for other in save_dialogs(xvfb):
        User(xvfb, other).key("Escape")
    left = [name for name in os.listdir(os.path.dirname(chosen)) if name != FILE_NAME]
    if left:
        raise RuntimeError("left beside the snapshot: %s" % ", ".join(left))
    return {"size_mb": size_mb, "taken": taken, "save": done - enter, "total": done - start,
            "program_peak_mb": status_kib(program.pid, "VmHWM") / 1024, "web_peak_mb": watch.web_peak_kib / 1024,
            "crashes": len(watch.web_pids) - 1, "dialogs": len(dialogs)}


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    launch = "--launch" in sys.argv
    arguments = [a for a in sys.argv[1:] if a != "--launch"]
    if not arguments:
        sys.exit(__doc__)
    exe = os.path.abspath(arguments[0])
    held_mb = int(arguments[1]) if len(arguments) > 1 else 200
    marker = "heap-marker-%d" % os.getpid()
    # Strings of 1 KiB in an array: about held_mb of live data; the marker is kept beside them.
    script = ("const held = [process.argv[2]];\n"
              "for (let i = 0; i < %d * 1024; i++) held.push(String(i).padEnd(1024, 'x') + i);\n"
              "setInterval(() => held.length, 1000);\n" % held_mb)
    print("heap snapshot of a node holding ~%d MB, %s; load %s" %
          (held_mb, "launch mode (through the hub)" if launch else "attached directly", load_average()), flush=True)
    folder = tempfile.TemporaryDirectory()
    errors = open(os.path.join(folder.name, "stderr.txt"), "w+b")
    node = None
    with Xvfb() as xvfb:
        home = Home()
        try:
            env = home.env(xvfb.display)
            if launch:
                with open(os.path.join(folder.name, "held.js"), "w") as file:
                    file.write(script)
                env.pop("NODE_OPTIONS", None)
                program = subprocess.Popen([exe, "--", "node", os.path.join(folder.name, "held.js"), marker], env=env,
                                           stdout=subprocess.DEVNULL, stderr=errors)
            else:
                node = Node(script=script, args=(marker,))
                program = subprocess.Popen([exe, node.address], env=env, stdout=subprocess.DEVNULL, stderr=errors)
            try:
                figures = save_snapshot(xvfb, program, home, marker)
            except Exception:
                shot = os.path.join(tempfile.gettempdir(), "heap_snapshot_save_failure.png")
                xvfb.screenshot(shot)
                errors.seek(0)
                print("the screen: %s; the program's standard error:\n%s" %
                      (shot, errors.read()[-4000:].decode("utf-8", "replace")), file=sys.stderr)
                raise
            finally:
                stop(program)
        finally:
            if node is not None:
                node.close()
            home.close()
            errors.close()
            folder.cleanup()
    print("saved: %.1f MB on disk, whole JSON with the marker" % figures["size_mb"])
    print("save (Enter in the dialog -> file under its name): %.1f s, %.1f MB/s; load %s" %
          (figures["save"], figures["size_mb"] / figures["save"], load_average()))
    print("Ctrl+E -> file saved: %.1f s (Save dialogs opened: %d)" % (figures["total"], figures["dialogs"]))
    print("peak resident memory (VmHWM): program %.0f MB, web process %.0f MB%s" %
          (figures["program_peak_mb"], figures["web_peak_mb"],
           ", the web process was replaced %d times" % figures["crashes"] if figures["crashes"] else ""))


if __name__ == "__main__":
    main()
