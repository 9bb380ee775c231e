"""Real inspector hosts for the black-box tests: node, headless Chromium from Debian,
and deno from the npm registry (installed on first use into a cache folder)."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse
import urllib.request

from peers import wait_for

CHROMIUM_FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-crash-reporter"]
DENO_PACKAGE = "@deno/linux-x64-glibc"


def stop(process):
    """Ends a process started in its own session, with everything it started."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        except ProcessLookupError:
            process.wait()


def get_json(address, path="/json", method="GET"):
    # Python's client speaks HTTP/1.1, which every host here answers.
    request = urllib.request.Request("http://%s%s" % (address, path), method=method)
    with urllib.request.urlopen(request, timeout=5) as answer:
        return json.loads(answer.read())


class Node:
    """node --inspect (or --inspect-brk) on a small script, `name` in a folder of its own, on
    `port` or, without one, on a port node picks itself; `port` and `address` say which once
    it listens. It collects what node says on stderr. `files` are more files for that folder,
    by name; `args` follow the script; its standard input is a pipe."""

    def __init__(self, port=0, script="setInterval(() => {}, 1000);\n", name="idle.js", files=None, args=(),
                 brk=False):
        self.folder = tempfile.TemporaryDirectory()
        for file_name, text in dict(files or {}, **{name: script}).items():
            with open(self.path(file_name), "w") as f:
                f.write(text)
        option = "--inspect-brk" if brk else "--inspect"
        self.process = subprocess.Popen(["node", "%s=127.0.0.1:%d" % (option, port), self.path(name), *args],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            listening = self.wait_for("Debugger listening on ws://", timeout=30)
        except BaseException:
            self.close()
            raise
        # "Debugger listening on ws://127.0.0.1:PORT/ID"
        self.ws_target = listening.split("ws://", 1)[1]
        self.address = self.ws_target.split("/", 1)[0]
        self.port = int(self.address.rsplit(":", 1)[1])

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

    def count(self, text):
        """How many lines so far contain `text`."""
        with self.changed:
            return sum(text in line for line in self.lines)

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


class Chromium:
    """Headless Chromium with its DevTools endpoint on a port it picks itself."""

    def __init__(self, first_page, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="vorpel_chromium.")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(
            ["chromium", *CHROMIUM_FLAGS, *extra_flags, "--user-data-dir=" + self.profile, "--remote-debugging-port=0", first_page],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            port = wait_for(self._active_port, "Chromium's DevToolsActivePort")
        except AssertionError:
            self.close()
            raise
        self.address = "127.0.0.1:%d" % port

    def _active_port(self):
        try:
            with open(os.path.join(self.profile, "DevToolsActivePort")) as file:
                return int(file.read().split()[0])
        except (OSError, ValueError, IndexError):
            return None

    def open_page(self, url):
        """Opens a further page through the endpoint; returns its target."""
        return get_json(self.address, "/json/new?" + urllib.parse.quote(url, safe=":/,"), method="PUT")

    def close_page(self, target_id):
        """Closes a page as its tab's close button would (the answer is text, not JSON)."""
        with urllib.request.urlopen("http://%s/json/close/%s" % (self.address, target_id), timeout=5) as answer:
            answer.read()

    def pages_titled(self, *titles):
        """The page targets once every title in `titles` shows in the list."""
        def probe():
            pages = [t for t in get_json(self.address) if t.get("type") == "page"]
            return pages if sorted(t.get("title") for t in pages) == sorted(titles) else None
        return wait_for(probe, "pages titled %r" % (titles,))

    def close(self):
        stop(self.process)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def deno_executable():
    """deno from the npm registry, installed on first use into a cache folder."""
    # The test runner gives each test a cache folder of its own; the download is kept in the user's.
    user_cache = os.environ.get("VORPEL_TEST_CACHE") or os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
    cache = os.path.join(user_cache, "vorpel_inspector", "npm")
    deno = os.path.join(cache, "node_modules", *DENO_PACKAGE.split("/"), "deno")
    if not os.access(deno, os.X_OK):
        os.makedirs(cache, exist_ok=True)
        subprocess.run(["npm", "install", "--prefix", cache, "--no-audit", "--no-fund", "--no-save", DENO_PACKAGE],
                       check=True, stdout=subprocess.DEVNULL, timeout=600)
    return deno
