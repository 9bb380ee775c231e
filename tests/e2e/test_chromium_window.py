"""The window on a real Chromium page, under Xvfb: Chromium's DevTools server
refuses our frontend's origin unless told otherwise, so the window attaches
through the relay either way; a page gets the full frontend. When the tab shown
is closed, the window moves to no other page, only to the same page come back."""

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



def counting_page(name):
    """A page that counts in its title ("{name} N") until a debugger attaches: its `debugger;` then stops it for good."""
    return "data:text/html," + urllib.parse.quote(
        "<title>%s 0</title><script>let runs = 0;"
        "setInterval(() => { debugger; document.title = '%s ' + ++runs; }, 100);</script>" % (name, name))


PAGE = counting_page("run")
SHOTS = os.environ.get("VORPEL_SCREENSHOT_FOLDER")


def page_title(chromium, target_id=None):
    """The title of the page `target_id`, or of the first page; None once it is not listed."""
    return next((t["title"] for t in hosts.get_json(chromium.address)
                 if t.get("type") == "page" and target_id in (None, t["id"])), None)


def lines_so_far(program):
    return os.pread(program.out.fileno(), 1 << 20, 0).decode().splitlines(True)


def stopped_title(chromium, timeout, target_id=None):
    """The page's title once it has not changed for two seconds: the page is paused."""
    deadline = time.monotonic() + timeout
    last, since = page_title(chromium, target_id), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.2)
        title = page_title(chromium, target_id)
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


class ChromiumFollowTest(unittest.TestCase):
    def test_a_closed_tab_leaves_the_other_page_running_and_only_the_same_page_come_back_is_followed(self):
        with Xvfb() as xvfb:
            first, second = counting_page("first"), counting_page("second")
            chromium = hosts.Chromium(first)
            self.addCleanup(chromium.close)
            chromium.open_page(second)

            def both_pages():
                pages = [t for t in hosts.get_json(chromium.address) if t.get("type") == "page"]
                return pages if sorted(t["title"].split(" ")[0] for t in pages) == ["first", "second"] else None
            pages = wait_for(both_pages, "both pages counting")
            program = Program(chromium.address, program_env(xvfb.display))
            self.addCleanup(program.close)
            xvfb.wait_for_window(TITLE, timeout=120)
            # Whichever page Chromium lists first is shown; it stops at its `debugger;`.
            shown_line = wait_for(lambda: lines_so_far(program)[:1], "the ws target line")[0]
            shown = next(t for t in pages if ws_target_line(ws_target(t["webSocketDebuggerUrl"])) == shown_line)
            other = next(t for t in pages if t is not shown)
            self.assertIsNotNone(stopped_title(chromium, 120, shown["id"]), "the page shown never stopped; " + program.report())

            chromium.close_page(shown["id"])
            wait_for(lambda: page_title(chromium, shown["id"]) is None, "the closed tab gone from the list")
            # Several of the watch's checks later the other page still runs, and nothing was announced.
            before = page_title(chromium, other["id"])
            time.sleep(5)
            after = page_title(chromium, other["id"])
            self.assertNotEqual(before, after, "the other page stopped: the window attached to it")
            self.assertEqual(len(lines_so_far(program)), 3, program.report())

            # The same page opened again is the page the user chose: the window follows it there.
            again = chromium.open_page(shown["url"])
            announced = wait_for(lambda: lines_so_far(program)[3:], "the lines of the page come back", timeout=60)
            self.assertEqual(announced[0], ws_target_line(ws_target(again["webSocketDebuggerUrl"])))
            self.assertIsNotNone(stopped_title(chromium, 120, again["id"]), "the page come back never stopped")
            self.assertNotEqual(page_title(chromium, other["id"]), after, "the other page stopped")


if __name__ == "__main__":
    unittest.main()
