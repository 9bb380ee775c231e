"""The inspector window end to end under Xvfb: a real node --inspect target,
the program's window as the X server sees it, a window manager's close request."""

import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from peers import EXE, Peer, answer_and_close, free_port, http_response, report, target_list  # noqa: E402
from x11 import Xvfb  # noqa: E402

TITLE = "vorpel \u2014 script inspector"
LINE3 = b"vorpel_inspector: (frontend is embedded; override with VORPEL_INSPECTOR_FRONTEND)\n"
WINDOW_CONTEXT = "failed to create inspector window"
WEBVIEW_CONTEXT = "failed to create webview (is the WebKitGTK runtime installed?)"
LOCALE_VARIABLES = ("LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE")
xvfb = None


def setUpModule():
    global xvfb
    xvfb = Xvfb().__enter__()


def tearDownModule():
    xvfb.__exit__(None, None, None)


def three_lines(ws_target):
    devtools = "http://devtools.localhost/js_app.html?ws=%s&experiments=true&v8only=true" % ws_target
    return ("vorpel_inspector: ws target  = %s\nvorpel_inspector: devtools   = %s\n" % (ws_target, devtools)).encode() + LINE3


def program_env(display, **changes):
    env = {k: v for k, v in os.environ.items()
           if k not in LOCALE_VARIABLES + ("DISPLAY", "WAYLAND_DISPLAY", "VORPEL_INSPECTOR_FRONTEND",
                                           "VORPEL_INSPECTOR_BACKTRACE")}
    if display:
        env["DISPLAY"] = display
    env.update({k: v for k, v in changes.items() if v is not None})
    return env


class Node:
    """node --inspect on a small script; collects what it says on stderr."""

    def __init__(self, port=None):
        self.port = port or free_port()
        self.folder = tempfile.TemporaryDirectory()
        script = os.path.join(self.folder.name, "idle.js")
        with open(script, "w") as f:
            f.write("setInterval(() => {}, 1000);\n")
        self.process = subprocess.Popen(["node", "--inspect=127.0.0.1:%d" % self.port, script],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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

    def _read(self):
        for raw in self.process.stderr:
            with self.changed:
                self.lines.append(raw.decode().rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, text, timeout):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    if text in line:
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("node did not print %r within %d s: %r" % (text, timeout, self.lines))
                self.changed.wait(left)

    def close(self):
        self.process.kill()
        self.process.wait(timeout=30)
        self.process.stderr.close()
        self.folder.cleanup()


class Program:
    """The program under test, its output in files so that nothing blocks it."""

    def __init__(self, address, env, exe=EXE, options=()):
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen([exe, address, *options], stdout=self.out, stderr=self.err, env=env)

    def wait(self, timeout):
        status = self.process.wait(timeout=timeout)
        self.out.seek(0)
        self.err.seek(0)
        return status, self.out.read(), self.err.read()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        self.out.close()
        self.err.close()


def wait_until_drawn(window, timeout=60):
    """The colour count of the window once the page has drawn more than a blank sheet."""
    deadline = time.monotonic() + timeout
    colours = 0
    while time.monotonic() < deadline:
        colours = xvfb.colour_count(window)
        if colours > 50:
            break
        time.sleep(0.5)
    return colours


class InspectorWindowTest(unittest.TestCase):
    def test_attaches_shows_the_frontend_and_ends_on_close(self):
        # Under the C locale WebKit's own language tag would leave the page blank.
        for lang in ("C.UTF-8", None, "de_DE.UTF-8"):
            with self.subTest(LANG=lang):
                node = Node()
                program = Program(node.address, program_env(xvfb.display, LANG=lang))
                try:
                    node.wait_for("Debugger attached.", timeout=90)
                    window = xvfb.wait_for_window(TITLE)
                    self.assertEqual(xvfb.net_wm_name(window), TITLE)
                    self.assertEqual(xvfb.inner_size(window), (800, 600))
                    self.assertGreater(wait_until_drawn(window), 50, "the page stays blank")

                    xvfb.request_close(window)
                    status, out, err = program.wait(timeout=30)
                    self.assertEqual(status, 0)
                    self.assertEqual(out, three_lines(node.ws_target))
                    self.assertEqual(err, b"")
                    self.assertNotIn(TITLE, [w[1] for w in xvfb.top_level_windows()])
                finally:
                    program.close()
                    node.close()

    def test_close_request_while_the_page_is_loading(self):
        # A target nobody serves: the page never attaches, the close still ends the run at once.
        with Peer(answer_and_close(http_response(target_list("ws://127.0.0.1:1/none")))) as peer:
            program = Program(peer.address, program_env(xvfb.display))
            try:
                window = xvfb.wait_for_window(TITLE)
                xvfb.request_close(window)
                status, out, err = program.wait(timeout=30)
                self.assertEqual((status, out, err), (0, three_lines("127.0.0.1:1/none"), b""))
            finally:
                program.close()


class FailureTest(unittest.TestCase):
    def setUp(self):
        self.peer = Peer(answer_and_close(http_response(target_list("ws://127.0.0.1:9229/abc")))).__enter__()

    def tearDown(self):
        self.peer.__exit__(None, None, None)

    def run_program(self, env):
        program = Program(self.peer.address, env)
        try:
            return program.wait(timeout=60)
        finally:
            program.close()

    def test_no_display(self):
        unused = next(n for n in range(4000, 5000) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        cases = [
            (None, "Cannot open display: no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"),
            (":%d" % unused, 'Cannot open display: ":%d"' % unused),
        ]
        for display, cause in cases:
            with self.subTest(display=display):
                status, out, err = self.run_program(program_env(display))
                self.assertEqual(status, 1)
                self.assertEqual(out, three_lines("127.0.0.1:9229/abc"))
                self.assertEqual(err.decode(), report(WINDOW_CONTEXT, cause))

    def test_webview_refuses_the_address(self):
        env = program_env(xvfb.display, VORPEL_INSPECTOR_FRONTEND="not an address {ws}")
        status, out, err = self.run_program(env)
        self.assertEqual(status, 1)
        self.assertEqual(out[-len(LINE3):], LINE3)
        self.assertRegex(err.decode(), "^" + re.escape(report(
            WEBVIEW_CONTEXT, 'the initial address "not an address 127.0.0.1:9229/abc" is not a valid URI: ')[:-1]))
        # The window shown during the attempt is gone with the process.
        self.assertNotIn(TITLE, [w[1] for w in xvfb.top_level_windows()])


if __name__ == "__main__":
    unittest.main()
