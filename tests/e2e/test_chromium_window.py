"""The window on a real Chromium page, under Xvfb: Chromium's DevTools server
refuses our frontend's origin unless told otherwise, so the window attaches
through the relay either way; a page gets the full frontend."""

import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import hosts  # noqa: E402
from inspector_session import TITLE, Program, program_env  # noqa: E402
from peers import devtools_line, wait_for, ws_target, ws_target_line  # noqa: E402
from x11 import Xvfb  # noqa: E402

# The page counts in its title until a debugger attaches: its `debugger;` then stops it for good.
PAGE = "data:text/html," + urllib.parse.quote(
    "<title>run 0</title><script>let runs = 0;"
    "setInterval(() => { debugger; document.title = 'run ' + ++runs; }, 100);</script>")
SHOTS = os.environ.get("VORPEL_SCREENSHOT_FOLDER")


def page_title(chromium):
    return next(t["title"] for t in hosts.get_json(chromium.address) if t.get("type") == "page")


def stopped_title(chromium, timeout):
    """The page's title once it has not changed for two seconds: the page is paused."""
    deadline = time.monotonic() + timeout
    last, since = page_title(chromium), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.2)
        title = page_title(chromium)
        if title != last:
            last, since = title, time.monotonic()
        elif time.monotonic() - since >= 2:
            return title
    return None


class ChromiumWindowTest(unittest.TestCase):
    def test_window_attaches_to_a_page_with_or_without_allowed_origins(self):
        for extra_flags in ([], ["--remote-allow-origins=*"]):
            with self.subTest(flags=extra_flags), Xvfb() as xvfb:
                chromium = hosts.Chromium(PAGE, extra_flags=extra_flags)
                program = None
                try:
                    # The page runs on its own: its title moves.
                    wait_for(lambda: page_title(chromium) not in ("", "run 0", "run 1"), "the page's timer")
                    target = next(t for t in hosts.get_json(chromium.address) if t.get("type") == "page")
                    own = ws_target(target["webSocketDebuggerUrl"])
                    program = Program(chromium.address, program_env(xvfb.display))
                    # Generous: two windows may load side by side on a busy machine.
                    window = xvfb.wait_for_window(TITLE, timeout=120)
                    title = stopped_title(chromium, timeout=120)
                    self.assertIsNotNone(title, "the page never stopped: no debugger attached; " + program.report())
                    program.out.seek(0)
                    lines = program.out.read().decode().splitlines(True)
                    self.assertEqual(lines[0], ws_target_line(own))
                    # The frontend is given the relay, at a path of 128 random bits, and the full entry.
                    prefix = devtools_line("http://devtools.localhost/devtools_app.html?ws=").rstrip("\n")
                    self.assertTrue(lines[1].startswith(prefix), lines[1])
                    self.assertRegex(lines[1][len(prefix):], r"^127\.0\.0\.1:\d+/[0-9A-F]{32}\n$")
                    if SHOTS and not extra_flags:
                        time.sleep(3)
                        xvfb.screenshot(os.path.join(SHOTS, "chromium_page.png"))
                    self.assertIsNotNone(window)
                finally:
                    if program:
                        program.close()
                    chromium.close()


if __name__ == "__main__":
    unittest.main()
