"""The program under test and its debuggee, as the window tests run them: a real
node with the inspector on, the program's window, the environment it gets."""

import json
import os
import subprocess
import tempfile

from hosts import Node  # noqa: F401  (the debuggee the window tests run)
from peers import EXE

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
        # No session bus here: the program itself keeps GSettings in memory then, so the
        # file chooser's settings do not fail to reach dconf on standard error.
        return program_env(display, HOME=self.path("home"), XDG_CONFIG_HOME=self.path("config"),
                           XDG_DATA_HOME=self.path("data"), XDG_CACHE_HOME=self.path("cache"),
                           VORPEL_INSPECTOR_PAGE_ERRORS=self.path("page_errors.txt"))

    def settings(self, name):
        text = read_text(self.path("config", "vorpel_inspector", name))
        return json.loads(text) if text else None

    def page_errors(self):
        return read_text(self.path("page_errors.txt")) or "(none)"

    def close(self):
        self.folder.cleanup()
