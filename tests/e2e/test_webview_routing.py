"""The webview host's routing of the devtools scheme, request by request, seen
through webview_probe (the real shell and host with a recording handler)."""

import contextlib
import os
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from peers import PageServer, frontend_address  # noqa: E402
from x11 import Xvfb  # noqa: E402

PROBE = os.environ.get("VORPEL_WEBVIEW_PROBE", "")
WS = "127.0.0.1:1/probe-target"
LOCALE_FILE = "core/i18n/locales/en-US.json"  # fetched once the frontend's modules run
xvfb = None


def setUpModule():
    global xvfb
    xvfb = Xvfb(2048, 1536).__enter__()  # room for the window at scale 2


def tearDownModule():
    xvfb.__exit__(None, None, None)


def probe(address, stop_text):
    """The probe's record: (requests as (method, uri, body), responses as (status, type, uri), header lines)."""
    result = subprocess.run([PROBE, address, stop_text], env=xvfb.env(), capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError("probe ended with %d: %r" % (result.returncode, result.stderr[-2000:]))
    requests, responses, headers = [], [], []
    for line in result.stdout.decode().splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "request":
            method, uri, body = rest.split(" ", 2)
            requests.append((method, uri, body.removeprefix("body=")))
        elif kind == "response":
            status, rest = rest.split(" ", 1)
            content_type, uri = rest.rsplit(" ", 1)
            responses.append((int(status), content_type, uri))
        elif kind == "header":
            headers.append(rest)
    return requests, responses, headers


@contextlib.contextmanager
def running_probe(address, stop_text, env=None):
    """The probe as a running process whose record is read line by line from its stdout."""
    process = subprocess.Popen([PROBE, address, stop_text], env=env or xvfb.env(), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    watchdog = threading.Timer(120, process.kill)  # a page that never reports must not hang the test
    watchdog.start()
    try:
        yield process
    finally:
        watchdog.cancel()
        process.kill()
        process.wait(timeout=30)
        process.stdout.close()


class RoutingTest(unittest.TestCase):
    def assert_frontend_loads(self, address, first_uri):
        requests, responses, _ = probe(address, LOCALE_FILE)
        self.assertEqual(requests[0], ("GET", first_uri, ""))
        self.assertEqual(responses[0], (200, "text/html; charset=utf-8", first_uri))
        # The page's ES modules come through the handler and run: the locale file is asked for.
        self.assertIn((200, "text/javascript; charset=utf-8", "devtools://localhost/entrypoints/js_app/js_app.js"),
                      responses)
        self.assertIn((200, "application/json; charset=utf-8", "devtools://localhost/" + LOCALE_FILE), responses)
        for method, uri, _ in requests:
            self.assertTrue(uri.startswith("devtools://localhost/"), uri)
        self.assertEqual([r for r in responses if r[0] != 200], [])

    def test_built_in_address_reaches_the_handler_rewritten(self):
        self.assert_frontend_loads(frontend_address(WS),
                                   frontend_address(WS).replace("http://devtools.localhost/", "devtools://localhost/"))

    def test_override_in_the_devtools_form_loads_like_the_built_in_address(self):
        self.assert_frontend_loads("devtools://localhost/js_app.html?ws=" + WS,
                                   "devtools://localhost/js_app.html?ws=" + WS)

    def test_missing_asset_post_body_and_headers(self):
        requests, responses, headers = probe("devtools://localhost/__probe/page.html", "/__probe/report")
        self.assertIn((404, "text/plain; charset=utf-8", "devtools://localhost/no/such/asset.png"), responses)
        # What the page itself saw of the 404: status, header and body came back through WebKitGTK.
        self.assertEqual(requests[-1][1], "devtools://localhost/__probe/report?status=404"
                                          "&type=text%2Fplain%3B%20charset%3Dutf-8&body=Not%20Found")
        self.assertIn(("POST", "devtools://localhost/__probe/echo", "hello body"), requests)
        self.assertIn("X-Probe: yes", headers)


@unittest.skipUnless(os.environ.get("VORPEL_LEAK_CHECK") == "1", "built without the leak check")
class LeakCheckTest(unittest.TestCase):
    """The run of the window ends with the leak check: a leak in a scheme handler, called from WebKit's and
    GLib's frames, is reported, and nothing of the toolkits' own besides (they are suppressed)."""

    def test_a_leak_in_the_handler_is_reported_when_the_window_ends(self):
        result = subprocess.run([PROBE, "devtools://localhost/__probe/page.html", "/__probe/report", "leak"],
                                env=xvfb.env(), capture_output=True, timeout=120)
        errors = result.stderr.decode(errors="replace")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Direct leak of 100 byte(s) in 1 object(s) allocated from:", errors)
        self.assertIn("recording_handler", errors)
        self.assertEqual(errors.count(" leak of "), 1, errors[-3000:])


class SizeTest(unittest.TestCase):
    """The webview fills the window's client area, 800 x 600 at 96 DPI scaled with the monitor, and follows resizes."""

    def test_fills_the_window_and_follows_resizes(self):
        for scale in (1, 2):
            with self.subTest(GDK_SCALE=scale):
                env = dict(xvfb.env(), GDK_SCALE=str(scale))
                with running_probe("devtools://localhost/__probe/size.html",
                                   "w=%d&h=%d" % (1000 // scale, 700 // scale), env) as process:
                    first = "devtools://localhost/__probe/size?w=800&h=600&ratio=%d" % scale
                    for line in process.stdout:
                        if line.decode().startswith("request GET " + first):
                            break
                    window = xvfb.wait_for_window("webview probe")
                    self.assertEqual(xvfb.inner_size(window), (800 * scale, 600 * scale))
                    xvfb.run_tool("xdotool", "windowsize", str(window), "1000", "700")
                    # The probe ends once the page reports the new size (its stop text).
                    self.assertEqual(process.wait(timeout=60), 0)


class InputTest(unittest.TestCase):
    """Keys go to the page without a click (the focus is in the webview); Ctrl with +, -, = or the wheel does not zoom."""

    def test_focus_in_the_webview_and_no_zoom(self):
        requests = []
        with running_probe("devtools://localhost/__probe/size.html", "w=1000&h=700") as process:
            def read_until(text):
                if any(text in uri for uri in requests):
                    return
                for line in process.stdout:
                    line = line.decode()
                    if line.startswith("request GET "):
                        requests.append(line.split()[2])
                        if text in line:
                            return
                raise AssertionError("the page never asked for %r: %r" % (text, requests))

            read_until("/__probe/size?w=800&h=600&ratio=1")
            window = xvfb.wait_for_window("webview probe")
            xvfb.run_tool("xdotool", "mousemove", "200", "200")
            xvfb.run_tool("xdotool", "key", "ctrl+plus", "ctrl+minus", "ctrl+equal")
            xvfb.run_tool("xdotool", "keydown", "ctrl", "click", "4", "click", "4", "click", "5", "keyup", "ctrl")
            # Every key and wheel turn reached the page (the fetches may come in any order).
            for text in ("key=%2B&ctrl=true", "key=-&ctrl=true", "key=%3D&ctrl=true", "wheel?ctrl=true"):
                read_until(text)
            # Zoom would change the page's CSS size and ratio; a resize shows them unchanged.
            xvfb.run_tool("xdotool", "windowsize", str(window), "1000", "700")
            read_until("/__probe/size?w=1000&h=700")
            self.assertEqual(requests[-1], "devtools://localhost/__probe/size?w=1000&h=700&ratio=1")
            for uri in requests:
                if "/__probe/size?" in uri:
                    self.assertTrue(uri.endswith("&ratio=1"), uri)

    def test_a_key_held_past_the_repeat_delay_reaches_the_page_once(self):
        # Under load a test's key release can come late; the X server must not repeat the key.
        with running_probe("devtools://localhost/__probe/size.html", "key=b") as process:
            requests = []
            for line in process.stdout:
                if line.startswith(b"request GET "):
                    requests.append(line.decode().split()[2])
                    if "/__probe/size?" in requests[-1]:
                        break  # the page is there
            xvfb.wait_for_window("webview probe")
            xvfb.run_tool("xdotool", "mousemove", "200", "200")
            xvfb.run_tool("xdotool", "keydown", "a", "sleep", "1.5", "keyup", "a", "key", "b")
            for line in process.stdout:  # up to the probe's end, at the "b"
                if line.startswith(b"request GET "):
                    requests.append(line.decode().split()[2])
            self.assertEqual([uri for uri in requests if "key=a&" in uri],
                             ["devtools://localhost/__probe/key?key=a&ctrl=false"])


class UserServerTest(unittest.TestCase):
    """An override pointing at a server of the user's: loaded from there, the scheme still registered."""

    def setUp(self):
        self.server = PageServer('<!doctype html><img src="devtools://localhost/__probe/report?from=user-page">')
        self.addCleanup(self.server.close)

    def test_page_from_elsewhere_still_reaches_the_scheme(self):
        address = "http://%s/page.html" % self.server.address
        requests, _, _ = probe(address, "from=user-page")
        self.assertEqual([r[1] for r in requests], ["devtools://localhost/__probe/report?from=user-page"])


if __name__ == "__main__":
    unittest.main()
