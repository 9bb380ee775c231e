"""The program under test and its debuggee, as the window tests run them: a real
node with the inspector on, the program's window, the environment it gets."""

import json
import os
import subprocess
import tempfile
import threading
import time

from peers import EXE, free_port

TITLE = "vorpel \u2014 script inspector"
LOCALE_VARIABLES = ("LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def program_env(display, **changes):
    env = {k: v for k, v in os.environ.items()
           if k not in LOCALE_VARIABLES + ("DISPLAY", "WAYLAND_DISPLAY", "VORPEL_INSPECTOR_FRONTEND",
                                           "VORPEL_INSPECTOR_BACKTRACE")}
    if display:
        env["DISPLAY"] = display
    env.update({k: v for k, v in changes.items() if v is not None})
    return env


class Node:
    """node --inspect (or --inspect-brk) on a small script, `name` in a folder of
    its own; collects what it says on stderr. `files` are more files for that
    folder, by name; `args` follow the script; its standard input is a pipe."""

    def __init__(self, port=None, script="setInterval(() => {}, 1000);\n", name="idle.js", files=None, args=(),
                 brk=False):
        self.port = port or free_port()
        self.folder = tempfile.TemporaryDirectory()
        for file_name, text in dict(files or {}, **{name: script}).items():
            with open(self.path(file_name), "w") as f:
                f.write(text)
        option = "--inspect-brk" if brk else "--inspect"
        self.process = subprocess.Popen(["node", "%s=127.0.0.1:%d" % (option, self.port), self.path(name), *args],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            listening = self.wait_for("Debugger listening on ws://", timeout=30)
        except BaseException:
            self.close()
            raise
        self.ws_target = listening.split("ws://", 1)[1]
        self.address = "127.0.0.1:%d" % self.port

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def _read(self):
        for raw in self.process.stderr:
            with self.changed:
                self.lines.append(raw.decode().rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, text, timeout, count=1):
        """The `count`-th line that contains `text`."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                found = [line for line in self.lines if text in line]
                if len(found) >= count:
                    return found[count - 1]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("node did not print %r within %d s: %r" % (text, timeout, self.lines))
                self.changed.wait(left)

    def send_line(self, text):
        """One line on the script's standard input."""
        self.process.stdin.write(text.encode() + b"\n")
        self.process.stdin.flush()

    def close(self):
        self.process.kill()
        self.process.wait(timeout=30)
        self.process.stdin.close()
        self.process.stderr.close()
        self.folder.cleanup()


class Program:
    """The program under test, its output in files so that nothing blocks it."""

    def __init__(self, address, env, exe=EXE, options=(), stdout=None):
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen([exe, address, *options], stdout=stdout or self.out, stderr=self.err, env=env)

    def wait(self, timeout):
        status = self.process.wait(timeout=timeout)
        self.out.seek(0)
        self.err.seek(0)
        return status, self.out.read(), self.err.read()

    def report(self):
        """How the program stands, for a failure's message: its status so far and what it printed."""
        self.out.seek(0)
        self.err.seek(0)
        return "status %r, stdout %r, stderr %r" % (self.process.poll(), self.out.read(), self.err.read())

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        self.out.close()
        self.err.close()


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


class Home:
    """The program's per-user folders (home, settings, data, cache) in a temporary folder,
    and the file its page's errors go to."""

    def __init__(self):
        # The web processes of a killed program may still be writing their caches for a moment.
        self.folder = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)
        for name in ("home", "config", "data", "cache"):
            os.mkdir(self.path(name))

    def path(self, *names):
        return os.path.join(self.folder.name, *names)

    def env(self, display):
        # No session bus here: the file chooser's own settings stay in memory rather than fail to reach dconf.
        return program_env(display, HOME=self.path("home"), XDG_CONFIG_HOME=self.path("config"),
                           XDG_DATA_HOME=self.path("data"), XDG_CACHE_HOME=self.path("cache"),
                           GSETTINGS_BACKEND="memory", VORPEL_INSPECTOR_PAGE_ERRORS=self.path("page_errors.txt"))

    def settings(self, name):
        text = read_text(self.path("config", "vorpel_inspector", name))
        return json.loads(text) if text else None

    def page_errors(self):
        return read_text(self.path("page_errors.txt")) or "(none)"

    def close(self):
        self.folder.cleanup()
