"""The window as a user lives in it, under Xvfb with a real node: a value's
popover while paused is as large as the value and goes when the pointer
leaves, after which clicks land; Ctrl+W and Ctrl+Q close the window; its size
and place come back in the next run, kept beside the zoom."""

import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from frontend_user import User, taller_than, wait_until  # noqa: E402
from inspector_session import TITLE, Home, Node, Program  # noqa: E402
from x11 import Xvfb  # noqa: E402

xvfb = None
LONG_TEXT = "a string long enough to be cut off by a small box"
# Paused on line 2; lines 3 and 4 begin with the two values to hover.
PAUSING = """\
function show(text, count) {
  debugger;
  text;
  count;
  return 0;
}
setInterval(() => show('%s', 42), 300);
""" % LONG_TEXT


def setUpModule():
    global xvfb
    xvfb = Xvfb().__enter__()


def tearDownModule():
    xvfb.__exit__(None, None, None)


def changed_box(image, other, box, tolerance=24):
    """The smallest box within `box` holding every pixel that differs from `other` by more than
    `tolerance` in a channel: text drawn again (a layer come and gone) may differ by a shade."""
    x0, y0, x1, y1 = box
    changed = [(x, y) for y in range(y0, y1) for x in range(x0, x1)
               if any(abs(a - b) > tolerance for a, b in zip(image.pixel(x, y), other.pixel(x, y)))]
    if not changed:
        return None
    return (min(x for x, _ in changed), min(y for _, y in changed),
            max(x for x, _ in changed) + 1, max(y for _, y in changed) + 1)


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.close)

    def keep_screenshot(self):
        """With VORPEL_E2E_SHOTS naming a folder, the screen as the test left it goes there."""
        folder = os.environ.get("VORPEL_E2E_SHOTS")
        if folder:
            xvfb.screenshot(os.path.join(folder, "%s-%d.png" % (self.id().rsplit(".", 1)[1], time.monotonic_ns())))

    def env(self):
        # As on a desktop without a session bus: nothing chosen for GSettings or GIO.
        env = self.home.env(xvfb.display)
        for name in ("GSETTINGS_BACKEND", "GIO_USE_VFS", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        return env

    def open_window(self, node):
        program = Program(node.address, self.env())
        self.addCleanup(program.close)
        self.addCleanup(self.keep_screenshot)
        node.wait_for("Debugger attached.", timeout=90)
        user = User(xvfb, xvfb.wait_for_window(TITLE))
        user.wait_until_drawn()
        return program, user

    def assert_ends_quietly(self, program):
        status, out, err = program.wait(timeout=60)
        self.assertEqual((status, err.decode()), (0, ""), "page errors: " + self.home.page_errors())
        self.assertEqual(len(out.decode().splitlines()), 3)

    def state(self):
        return self.home.settings("window.json") or {}


class PopoverTest(WindowTest):
    def code_start(self, image, number, pane):
        """The first column of code ink on the row of a line number's centre."""
        x, y = number
        for column in range(x + 12, pane[2]):
            if any(image.is_ink(column, row) for row in range(y - 2, y + 3)):
                return column
        raise AssertionError("line at y=%d shows no code" % y)

    def still(self, user):
        """The window's picture once two in a row, half a second apart, agree (inline values,
        a popover and the pointer's own highlights drawn)."""
        previous = [user.capture()]

        def same():
            time.sleep(0.5)
            image = user.capture()
            steady = image.rgb == previous[0].rgb
            previous[0] = image
            return image if steady else None
        return wait_until(same, 60, "the window stays still", interval=0)

    def test_a_value_popover_fits_its_value_goes_with_the_pointer_and_clicks_land_after(self):
        node = Node(script=PAUSING, name="values.js")
        self.addCleanup(node.close)
        program, user = self.open_window(node)
        numbers = user.wait_for_editor(line_count=8)
        wait_until(user.debugger_shows_paused, 60, "the debugger shows the pause")
        image = user.capture()
        pane = image.pane_around(image.width // 2, image.height // 2)
        parked = (pane[2] - 40, pane[3] - 20)  # an empty corner of the editor
        # The blinking caret goes to the last line, below the lines looked at.
        user.click(numbers[7][0] + 60, numbers[7][1])

        # (line, the least width of a popover that shows the whole value)
        for line, least_width in ((3, 100), (4, 12)):
            with self.subTest(line=line):
                user.xdotool("mousemove", "--window", str(user.window), *map(str, parked))
                before = self.still(user)
                x = self.code_start(before, numbers[line - 1], pane) + 4
                y = numbers[line - 1][1]
                user.xdotool("mousemove", "--window", str(user.window), str(x), str(y))
                # Above the line, right of the gutter (its fold marks come with the pointer) and left
                # of where the editor's scroll bar shows when the pointer moves.
                above = (x - 14, pane[1], pane[2] - 20, y - 8)
                wait_until(lambda: taller_than(changed_box(user.capture(), before, above), 8), 30,
                           "the popover of line %d" % line)
                box = changed_box(self.still(user), before, above)
                width, height = box[2] - box[0], box[3] - box[1]
                self.assertGreaterEqual(height, 20, "a box too low for its value: %r" % (box,))
                self.assertGreaterEqual(width, least_width, "a box too narrow for its value: %r" % (box,))
                self.assertLessEqual(box[3], y, "the popover stands above its value")

                user.xdotool("mousemove", "--window", str(user.window), *map(str, parked))
                wait_until(lambda: changed_box(user.capture(), before, above) is None, 30,
                           "the popover goes when the pointer leaves")

        # A click now reaches the editor: a breakpoint appears in the gutter of line 5.
        before = user.capture()
        user.click(*numbers[5 - 1])
        gutter = (pane[0], numbers[4][1] - 8, numbers[4][0] + 30, numbers[4][1] + 8)
        user.wait_for_change(before, "a breakpoint on line 5", box=gutter, timeout=30)
        user.key("ctrl+w")
        self.assert_ends_quietly(program)


class KeysAndBoundsTest(WindowTest):
    def test_ctrl_w_and_ctrl_q_close_the_window(self):
        for key in ("ctrl+w", "ctrl+q"):
            with self.subTest(key=key):
                node = Node()
                self.addCleanup(node.close)
                program, user = self.open_window(node)
                user.key(key)
                self.assert_ends_quietly(program)

    def position(self, window):
        out = xvfb.run_tool("xwininfo", "-id", str(window)).stdout.decode()
        return (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1)),
                int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1)))

    def test_size_and_place_come_back_and_the_zoom_stays_beside_them(self):
        node = Node()
        self.addCleanup(node.close)
        program, user = self.open_window(node)
        self.assertEqual(xvfb.inner_size(user.window), (800, 600))
        user.key("ctrl+plus")
        wait_until(lambda: self.state().get("zoomFactor") == 1.1, 30, "the zoom is kept")
        user.xdotool("windowsize", str(user.window), "900", "650")
        user.xdotool("windowmove", str(user.window), "60", "40")
        bounds = {"x": 60, "y": 40, "width": 900, "height": 650}
        wait_until(lambda: self.state().get("bounds") == bounds, 30, "the bounds are kept")
        self.assertEqual(self.state(), {"bounds": bounds, "zoomFactor": 1.1})
        user.key("ctrl+q")
        self.assert_ends_quietly(program)

        program, user = self.open_window(node)
        self.assertEqual(xvfb.inner_size(user.window), (900, 650))
        self.assertEqual(self.position(user.window), (60, 40))
        # Bounds beyond the screen are brought back onto it (the screen is 1280 x 1024).
        user.key("ctrl+minus")
        wait_until(lambda: self.state().get("zoomFactor") == 1.0, 30, "the zoom is kept")
        user.key("ctrl+w")
        self.assert_ends_quietly(program)
        with open(self.home.path("config", "vorpel_inspector", "window.json"), "w") as f:
            json.dump({"bounds": {"x": 5000, "y": -300, "width": 3000, "height": 700}, "zoomFactor": 1.0}, f)
        program, user = self.open_window(node)
        self.assertEqual(xvfb.inner_size(user.window), (1280, 700))
        self.assertEqual(self.position(user.window), (0, 0))
        user.key("ctrl+w")
        self.assert_ends_quietly(program)


if __name__ == "__main__":
    unittest.main()
