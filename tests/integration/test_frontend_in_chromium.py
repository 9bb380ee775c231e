"""The embedded frontend in a real browser.

A loopback bridge (tests/bridge/frontend_bridge.cpp) answers HTTP requests
through serve_frontend_request. Headless Chromium, of the engine family of
WebView2, opens js_app.html from it against a `node --inspect` process. The
frontend works when node reports "Debugger attached." and no request that the
page made was answered 404.
"""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from hosts import Node, stop
from peers import frontend_address

BRIDGE = os.environ.get("VORPEL_FRONTEND_BRIDGE", "")
ATTACH_TIMEOUT = 120  # seconds; generous, only there to catch a hang
QUIET_PERIOD = 3  # seconds without a request before the page counts as loaded


class Lines:
    """Collects the lines of a pipe on a thread; lets the test wait for one."""

    def __init__(self, stream):
        self.lines = []
        self._changed = threading.Condition()
        self.last_line_at = time.monotonic()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for raw in stream:
            with self._changed:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                self.last_line_at = time.monotonic()
                self._changed.notify_all()

    def wait_for(self, pattern, timeout):
        """The first line matching `pattern`, or None after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for line in self.lines:
                    match = re.search(pattern, line)
                    if match:
                        return match
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self._changed.wait(remaining)

    def snapshot(self):
        with self._changed:
            return list(self.lines)


@unittest.skipUnless(BRIDGE, "VORPEL_FRONTEND_BRIDGE is not set (run through CTest)")
class FrontendInChromiumTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="frontend_in_chromium.")
        self.addCleanup(shutil.rmtree, self.temp, ignore_errors=True)

    def start(self, args, **options):
        process = subprocess.Popen(args, start_new_session=True, **options)
        self.addCleanup(stop, process)
        return process

    def test_frontend_attaches_to_node(self):
        chromium = shutil.which("chromium")
        self.assertIsNotNone(chromium, "chromium is not installed (tools/install_deps test)")

        node = Node()
        self.addCleanup(node.close)
        ws = node.ws_target

        bridge = self.start([BRIDGE], stdout=subprocess.PIPE)
        requests = Lines(bridge.stdout)
        listening = requests.wait_for(r"^listening on (\d+)$", 10)
        self.assertIsNotNone(listening, "the bridge did not start")
        # The embedded frontend's own address, on the bridge instead of the webview's scheme.
        page_path = frontend_address(ws).replace("http://devtools.localhost", "")
        page = "http://127.0.0.1:%s%s" % (listening.group(1), page_path)

        browser_log = open(os.path.join(self.temp, "chromium.log"), "wb")
        self.addCleanup(browser_log.close)
        self.start([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--user-data-dir=" + os.path.join(self.temp, "profile"), page],
                   stdout=browser_log, stderr=subprocess.STDOUT)

        try:
            attached = node.wait_for("Debugger attached.", ATTACH_TIMEOUT)
        except AssertionError:
            attached = None
        # Let the frontend finish loading what it loads after attaching.
        settle_deadline = time.monotonic() + 30
        while time.monotonic() - requests.last_line_at < QUIET_PERIOD and time.monotonic() < settle_deadline:
            time.sleep(0.2)

        # The browser asks for the site's icon on its own; the page names none.
        served = [line for line in requests.snapshot()
                  if not line.startswith("listening on ") and not line.startswith("GET /favicon.ico ")]
        diagnostics = "\nnode:\n  " + "\n  ".join(node.lines) + \
                      "\nbridge:\n  " + "\n  ".join(served)
        self.assertIsNotNone(attached, "node never reported a debugger attached" + diagnostics)
        self.assertEqual([line for line in served if not line.endswith(" 200")], [], diagnostics)
        self.assertIn("GET %s 200" % page_path, served)
        self.assertIn("GET /entrypoints/js_app/js_app.js 200", served)


if __name__ == "__main__":
    unittest.main()
