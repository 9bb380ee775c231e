"""The inspector window end to end under Xvfb: a real node --inspect target,
the program's window as the X server sees it, a window manager's close request."""

import os
import re
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from inspector_session import TITLE, Node, Program, program_env  # noqa: E402
from peers import (EMBEDDED_LINE, PageServer, Peer, answer_and_close, console_lines, http_response,  # noqa: E402
                   never_answer, target_list)
from x11 import Xvfb  # noqa: E402

xvfb = None


def setUpModule():
    global xvfb
    xvfb = Xvfb().__enter__()


def tearDownModule():
    xvfb.__exit__(None, None, None)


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
                    self.assertEqual(out, console_lines(node.ws_target))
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
                self.assertEqual((status, out, err), (0, console_lines("127.0.0.1:1/none"), b""))
            finally:
                program.close()


def web_processes(pid):
    """The WebKit web processes among the descendants of `pid`."""
    children = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            todo.append(child)
            try:
                with open("/proc/%d/cmdline" % child, "rb") as cmdline:
                    if b"WebKitWebProcess" in cmdline.read():
                        found.append(child)
            except OSError:
                pass
    return found


class Listener:
    """A TCP port that counts the connections made to it, and answers none."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            conn.close()

    def close(self):
        self.socket.close()


def default_browser_env(folder):
    """XDG settings in `folder` that make a recording script the default browser;
    the addresses it is started with go to folder/opened.txt, one a line, and
    its environment to folder/environment.txt."""
    script = os.path.join(folder, "record-browser")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nenv > "%s"\nprintf "%%s\\n" "$*" >> "%s"\n'
                % (os.path.join(folder, "environment.txt"), os.path.join(folder, "opened.txt")))
    os.chmod(script, 0o755)
    applications = os.path.join(folder, "data", "applications")
    os.makedirs(applications)
    with open(os.path.join(applications, "record-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recording browser\nExec=%s %%u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
    config = os.path.join(folder, "config")
    os.makedirs(config)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=record-browser.desktop\n"
                "x-scheme-handler/https=record-browser.desktop\n")
    return {"XDG_DATA_HOME": os.path.join(folder, "data"), "XDG_CONFIG_HOME": config}


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


class RecoveryTest(unittest.TestCase):
    def test_a_killed_web_process_brings_the_frontend_back(self):
        node = Node()
        program = Program(node.address, program_env(xvfb.display))
        try:
            node.wait_for("Debugger attached.", timeout=90)
            window = xvfb.wait_for_window(TITLE)
            victims = web_processes(program.process.pid)
            self.assertNotEqual(victims, [])
            for pid in victims:
                os.kill(pid, signal.SIGKILL)
            # The frontend is loaded again and attaches once more.
            node.wait_for("Debugger attached.", timeout=90, count=2)
            self.assertTrue(set(web_processes(program.process.pid)).isdisjoint(victims))

            xvfb.request_close(window)
            status, out, err = program.wait(timeout=30)
            self.assertEqual((status, out, err), (0, console_lines(node.ws_target), b""))
        finally:
            program.close()
            node.close()


def process_environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as file:
        return dict(item.split(b"=", 1) for item in file.read().split(b"\0") if b"=" in item)


def has_render_node():
    return any(name.startswith("renderD") for name in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []))


class WebKitEnvironmentTest(unittest.TestCase):
    """What the program tells WebKit's processes through their environment, as the web process has it."""

    # (what the user set, what the web process must have, what it must not have)
    CASES = [
        ({}, {b"WEBKIT_DISABLE_COMPOSITING_MODE": b"1", b"WEBKIT_DISABLE_DMABUF_RENDERER": b"1", b"NO_AT_BRIDGE": b"1",
              b"DBUS_SESSION_BUS_ADDRESS": b"disabled:"}, ()),
        ({"WEBKIT_FORCE_COMPOSITING_MODE": "1"}, {}, (b"WEBKIT_DISABLE_COMPOSITING_MODE", b"WEBKIT_DISABLE_DMABUF_RENDERER")),
        ({"WEBKIT_FORCE_DMABUF_RENDERER": "1"}, {b"WEBKIT_DISABLE_COMPOSITING_MODE": b"1"},
         (b"WEBKIT_DISABLE_DMABUF_RENDERER",)),
        ({"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}, {b"WEBKIT_DISABLE_DMABUF_RENDERER": b"0"}, ()),
        ({"AT_SPI_BUS_ADDRESS": "unix:path=/nonexistent/at-spi"}, {}, (b"NO_AT_BRIDGE",)),
        ({"NO_AT_BRIDGE": "0"}, {b"NO_AT_BRIDGE": b"0"}, ()),
        ({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"},
         {b"DBUS_SESSION_BUS_ADDRESS": b"unix:path=/nonexistent/bus"}, (b"NO_AT_BRIDGE",)),
    ]

    def test_without_gpu_or_session_bus(self):
        if has_render_node():
            self.skipTest("this machine has a GPU render node")
        for changes, present, absent in self.CASES:
            with self.subTest(**changes):
                node = Node()
                env = program_env(xvfb.display, **changes)
                for name in ("DBUS_SESSION_BUS_ADDRESS", "WEBKIT_DISABLE_COMPOSITING_MODE", "NO_AT_BRIDGE",
                             "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_FORCE_DMABUF_RENDERER", "AT_SPI_BUS_ADDRESS",
                             "WEBKIT_FORCE_COMPOSITING_MODE"):
                    if name not in changes:
                        env.pop(name, None)
                env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp()  # no bus there
                program = Program(node.address, env)
                try:
                    node.wait_for("Debugger attached.", timeout=90)
                    [web_process] = web_processes(program.process.pid)
                    seen = process_environment(web_process)
                    self.assertEqual({name: seen.get(name) for name in present}, present)
                    self.assertEqual([name for name in absent if name in seen], [])
                    window = xvfb.wait_for_window(TITLE)
                    self.assertGreater(wait_until_drawn(window), 50, "the page stays blank")
                    xvfb.request_close(window)
                    status, out, _ = program.wait(timeout=30)
                    self.assertEqual((status, out), (0, console_lines(node.ws_target)))
                finally:
                    program.close()
                    node.close()
                    shutil.rmtree(env["XDG_RUNTIME_DIR"])  # dconf keeps its files there when a bus is named


class ProxyTest(unittest.TestCase):
    """A proxy the user set for the web is not used for the debuggee on this machine: the frontend's
    WebSocket to node goes there directly, and the proxy, which answers nothing, sees no request."""

    def test_a_proxy_in_the_environment_leaves_loopback_alone(self):
        for no_proxy in (None, "example.com"):
            with self.subTest(no_proxy=no_proxy):
                node = Node()
                with Peer(never_answer) as proxy:
                    address = "http://127.0.0.1:%d" % proxy.port
                    env = program_env(xvfb.display, http_proxy=address, https_proxy=address, all_proxy=address)
                    env.pop("no_proxy", None)
                    env.pop("NO_PROXY", None)
                    if no_proxy is not None:
                        env["no_proxy"] = no_proxy
                    program = Program(node.address, env)
                    try:
                        node.wait_for("Debugger attached.", timeout=90)
                        self.assertEqual(proxy.requests, [])
                        xvfb.request_close(xvfb.wait_for_window(TITLE))
                        status, out, _ = program.wait(timeout=30)
                        self.assertEqual((status, out), (0, console_lines(node.ws_target)))
                    finally:
                        program.close()
                        node.close()


class MomentsTest(unittest.TestCase):
    def test_moments_are_written_where_the_variable_says_and_the_output_stays(self):
        node = Node()
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "moments.txt")
            program = Program(node.address, program_env(xvfb.display, VORPEL_INSPECTOR_MOMENTS=path))
            try:
                node.wait_for("Debugger attached.", timeout=90)
                window = xvfb.wait_for_window(TITLE)
                xvfb.request_close(window)
                status, out, err = program.wait(timeout=30)
                self.assertEqual((status, out, err), (0, console_lines(node.ws_target), b""))
                with open(path) as file:
                    lines = file.read().splitlines()
            finally:
                program.close()
                node.close()
        moments = []
        for line in lines:
            stamp, _, what = line.partition(" ")
            self.assertRegex(stamp, r"^[0-9]+$", line)
            moments.append((int(stamp), what))
        self.assertEqual(moments, sorted(moments), "the moments are in the order they came")
        whats = [what for _, what in moments]
        for expected in ("started", "target found", "lines printed", "gtk ready", "window shown", "webkit loaded",
                         "load asked", "load committed", "scheme request devtools://localhost/js_app.html",
                         "embedder getPreferences"):
            self.assertIn(expected, whats)
        self.assertLess(whats.index("started"), whats.index("target found"))
        self.assertLess(whats.index("load asked"), whats.index("scheme request devtools://localhost/js_app.html"))
        # The entry page's answer: its address without the query, its bytes, the microseconds until answered.
        entry = [w for w in whats if w.startswith("scheme answered devtools://localhost/js_app.html ")]
        self.assertEqual(len(entry), 1, whats[:20])
        size = os.path.getsize(os.path.join(os.path.dirname(__file__), "..", "..", "frontend", "js_app.html"))
        self.assertRegex(entry[0], r"^scheme answered devtools://localhost/js_app.html %d [0-9]+$" % size)


class LanguageTest(unittest.TestCase):
    def test_the_page_gets_the_language_the_environment_names(self):
        # de_DE.UTF-8 is named but not installed: the web process then runs under "C",
        # and still the page is offered German, as the user asked.
        page = PageServer("<!doctype html><script>fetch('/language/' + navigator.language)</script>")
        self.addCleanup(page.close)
        for lang, language in (("de_DE.UTF-8", "de-DE"), ("C.UTF-8", "en-US")):
            with self.subTest(LANG=lang), Peer(answer_and_close(http_response(target_list("ws://127.0.0.1:1/x")))) as peer:
                env = program_env(xvfb.display, LANG=lang,
                                  VORPEL_INSPECTOR_FRONTEND="http://127.0.0.1:%d/page.html?ws={ws}" % page.port)
                program = Program(peer.address, env)
                try:
                    page.wait_for_path("/language/" + language)
                    xvfb.request_close(xvfb.wait_for_window(TITLE))
                    self.assertEqual(program.wait(timeout=30)[0], 0)
                finally:
                    program.close()


class LinksTest(unittest.TestCase):
    def test_links_open_in_the_default_browser_and_the_view_stays(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        elsewhere = Listener()
        self.addCleanup(elsewhere.close)
        # A click in the page opens a window and sends the view elsewhere.
        page = PageServer("""<!doctype html><meta charset="utf-8">
<body style="margin:0;height:100vh" onclick="
  window.open('https://127.0.0.1:%d/opened-as-window');
  location.href = 'http://127.0.0.1:%d/navigated-to';
  fetch('/clicked');
"><script>fetch('/loaded')</script>""" % (elsewhere.port, elsewhere.port))
        self.addCleanup(page.close)
        env = program_env(xvfb.display, VORPEL_INSPECTOR_FRONTEND="http://127.0.0.1:%d/page.html?ws={ws}" % page.port,
                          BROWSER="true", VORPEL_TEST_OWN="the user's", **default_browser_env(folder.name))
        # Without a session bus or a GPU: the program sets these for its toolkit and WebKit's processes only.
        toolkit_only = ("DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE", "GSETTINGS_BACKEND", "GIO_USE_VFS",
                        "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER")
        for name in toolkit_only:
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = folder.name  # no bus there
        with Peer(answer_and_close(http_response(target_list("ws://127.0.0.1:1/links")))) as peer:
            program = Program(peer.address, env)
            try:
                window = xvfb.wait_for_window(TITLE)
                page.wait_for_path("/loaded")
                xvfb.run_tool("xdotool", "mousemove", "--window", str(window), "400", "300", "click", "1")
                page.wait_for_path("/clicked")
                opened = os.path.join(folder.name, "opened.txt")
                deadline = time.monotonic() + 60
                while len(read_lines(opened)) < 2 and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(sorted(read_lines(opened)), [
                    "http://127.0.0.1:%d/navigated-to" % elsewhere.port,
                    "https://127.0.0.1:%d/opened-as-window" % elsewhere.port])
                # The browser is started with the user's environment.
                with open(os.path.join(folder.name, "environment.txt")) as f:
                    browser_env = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
                self.assertEqual(browser_env.get("VORPEL_TEST_OWN"), "the user's")
                self.assertEqual({name: browser_env[name] for name in toolkit_only if name in browser_env}, {})
                # Nothing went there from inside the program, and the page is still the frontend's.
                self.assertEqual(elsewhere.connections, 0)
                self.assertEqual([path for path in page.paths if path.startswith("/page.html")][1:], [])

                xvfb.request_close(window)
                status, out, err = program.wait(timeout=30)
                self.assertEqual((status, err), (0, b""))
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
        wayland = "wayland-vorpel-none"
        cases = [
            (None, {}, "Cannot open display: no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"),
            (":%d" % unused, {}, 'Cannot open display: ":%d"' % unused),
            (None, {"WAYLAND_DISPLAY": wayland}, 'Cannot open display: "%s" (WAYLAND_DISPLAY)' % wayland),
            (":%d" % unused, {"WAYLAND_DISPLAY": wayland},
             'Cannot open display: "%s" (WAYLAND_DISPLAY) or ":%d"' % (wayland, unused)),
        ]
        for display, more, cause in cases:
            with self.subTest(display=display, **more):
                status, out, err = self.run_program(program_env(display, **more))
                self.assertEqual(status, 1)
                self.assertEqual(out, console_lines("127.0.0.1:9229/abc"))
                self.assertEqual(err.decode(), "Error: failed to create inspector window\n\nCaused by:\n    %s\n" % cause)

    def test_webview_refuses_the_address(self):
        env = program_env(xvfb.display, VORPEL_INSPECTOR_FRONTEND="not an address {ws}")
        status, out, err = self.run_program(env)
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith(EMBEDDED_LINE.encode()), out)
        self.assertRegex(err.decode(), "^" + re.escape(
            "Error: failed to create webview (is the WebKitGTK runtime installed?)\n\nCaused by:\n"
            '    the initial address "not an address 127.0.0.1:9229/abc" is not a valid URI: '))
        # The window shown during the attempt is gone with the process.
        self.assertNotIn(TITLE, [w[1] for w in xvfb.top_level_windows()])


if __name__ == "__main__":
    unittest.main()
