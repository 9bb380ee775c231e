"""What a user does in each panel and what they then see, in the real window under
Xvfb with a real node: the Console follows new messages and stays where the user
scrolled to; the command menu and the main menu open inside the window and go
with Escape; a click after them reaches its target; a toolbar button's tooltip
comes with the pointer and goes with it. (The value popover while paused is
test_window_habits'.)

With VORPEL_E2E_SHOTS naming a folder, the screen is kept there at each step."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from frontend_user import User, screen_changes, taller_than, wait_until  # noqa: E402
from inspector_session import TITLE, Home, Node, Program  # noqa: E402
from x11 import Xvfb  # noqa: E402

xvfb = None

# Many lines at once, then one more every 700 ms.
LOGGER = """\
const inspector = require('inspector');
inspector.waitForDebugger();
setTimeout(() => {
  for (let i = 0; i < 300; i++) console.log('line', i, {index: i});
  console.error('logged');
  let tick = 0;
  setInterval(() => console.log('tick', ++tick), 700);
}, 1000);
"""


def setUpModule():
    global xvfb
    xvfb = Xvfb().__enter__()


def tearDownModule():
    xvfb.__exit__(None, None, None)


def changed(image, other, box):
    """What changed in `box` from `other` to `image`, or None."""
    return screen_changes(other, image, box)


class BehaviourTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.close)
        self.step = 0

    def shot(self, what):
        """With VORPEL_E2E_SHOTS naming a folder, the screen as it is now goes there."""
        folder = os.environ.get("VORPEL_E2E_SHOTS")
        if folder:
            self.step += 1
            name = "%s-%02d-%s.png" % (self.id().rsplit(".", 1)[1], self.step, what.replace(" ", "_"))
            xvfb.screenshot(os.path.join(folder, name))

    def open_window(self, node):
        program = Program(node.address, self.home.env(xvfb.display))
        self.addCleanup(program.close)
        node.wait_for("Debugger attached.", timeout=90)
        user = User(xvfb, xvfb.wait_for_window(TITLE))
        user.wait_until_drawn()
        return program, user

    def still(self, user, box):
        """The window once `box` shows the same in two captures half a second apart."""
        previous = [user.capture()]

        def same():
            time.sleep(0.5)
            image = user.capture()
            steady = changed(image, previous[0], box) is None
            previous[0] = image
            return image if steady else None
        return wait_until(same, 60, "the window comes to rest", interval=0)

    def assert_ends_quietly(self, user, program):
        user.key("ctrl+w")
        status, _, err = program.wait(timeout=60)
        self.assertEqual((status, err.decode()), (0, ""), "page errors: " + self.home.page_errors())


class ConsoleTest(BehaviourTest):
    def test_the_console_follows_new_messages_until_the_user_scrolls_up(self):
        node = Node(script=LOGGER, name="logger.js")
        self.addCleanup(node.close)
        program, user = self.open_window(node)
        node.wait_for("logged", timeout=90)
        image = user.capture()
        # The last messages, above the prompt (whose caret blinks) and left of the scroll bar.
        last = (0, image.height - 130, image.width - 40, image.height - 40)
        counted = [0, image]

        def moved_on(times):
            def check():
                now = user.capture()
                if changed(now, counted[1], last) is not None:
                    counted[0] += 1
                    counted[1] = now
                return counted[0] >= times
            return check
        wait_until(moved_on(3), 30, "new messages scroll into view")
        self.shot("following")

        # Scrolled up a little, the view stays where the user put it while messages come.
        user.xdotool("mousemove", "--window", str(user.window), str(image.width // 2), str(image.height // 2))
        user.xdotool("click", "--repeat", "5", "--delay", "50", "4")
        held = self.still(user, (0, 60, image.width - 40, image.height - 40))
        time.sleep(2.1)  # three more messages come meanwhile
        self.assertIsNone(changed(user.capture(), held, (0, 60, image.width - 40, image.height - 40)),
                          "the view stays where the user scrolled to")
        self.shot("scrolled up")

        # Back at the bottom, it follows again. On a busy machine one turn of the
        # wheel may not reach the bottom; the user turns it again, as one would.
        def follows_again():
            user.xdotool("click", "--repeat", "40", "--delay", "20", "5")
            time.sleep(1)  # the scroll is done before the count begins
            counted[:] = [0, user.capture()]
            deadline = time.monotonic() + 8
            while time.monotonic() < deadline:
                if moved_on(2)():
                    return True
                time.sleep(0.2)
            return False
        wait_until(follows_again, 40, "new messages scroll into view again", interval=0)
        self.shot("following again")
        self.assert_ends_quietly(user, program)


class MenusTest(BehaviourTest):
    def test_menus_open_inside_the_window_and_go_with_escape_and_clicks_land_after(self):
        node = Node()
        self.addCleanup(node.close)
        program, user = self.open_window(node)
        image = user.capture()
        width, height = image.width, image.height
        page = (0, 0, width, height)
        user.focus()
        parked = (width // 2, height - 100)
        user.xdotool("mousemove", "--window", str(user.window), *map(str, parked))
        before = self.still(user, page)

        # (what opens it, the least size of what opens: width, height, whether it stands clear of
        # the right edge; the main menu is drawn whole up to it, as in Chromium)
        for name, opening, least, clear in (("command menu", ("key", "ctrl+shift+p"), (300, 100), True),
                                            ("main menu", ("click", width - 12, 12), (150, 100), False)):
            with self.subTest(menu=name):
                if opening[0] == "key":
                    user.key(opening[1])
                else:
                    user.click(opening[1], opening[2])
                box = wait_until(lambda: taller_than(changed(user.capture(), before, page), least[1]), 30,
                                 "the %s opens" % name)
                box = changed(self.still(user, page), before, page)
                self.shot(name)
                self.assertGreaterEqual(box[2] - box[0], least[0], "%s: %r" % (name, box))
                if clear:
                    self.assertLess(box[2], width - 2, "%s: %r" % (name, box))
                user.key("Escape")
                user.xdotool("mousemove", "--window", str(user.window), *map(str, parked))
                # Below the tab strip, where the menu's button keeps the focus.
                below_tabs = (0, 30, width, height - 40)
                def gone():
                    return changed(user.capture(), before, below_tabs) is None
                try:
                    # On a loaded machine an Escape may come before the menu has taken the keys.
                    try:
                        wait_until(gone, 10, "the %s goes" % name)
                    except AssertionError:
                        user.key("Escape")
                        wait_until(gone, 30, "the %s goes" % name)
                except AssertionError:
                    self.shot(name + " stays")
                    raise AssertionError("the %s stays: %r" % (name, changed(user.capture(), before, below_tabs)))

        # A click after them reaches its target: the Sources tab shows its panel.
        tabs = image.band_height(width // 2)
        user.click(105, tabs // 2)
        try:
            wait_until(lambda: taller_than(changed(user.capture(), before, (0, tabs, width, height)), 200), 30,
                       "the Sources panel shows")
        finally:
            self.shot("sources")
        self.assert_ends_quietly(user, program)

    def test_a_toolbar_tooltip_comes_with_the_pointer_and_goes_with_it(self):
        node = Node()
        self.addCleanup(node.close)
        program, user = self.open_window(node)
        width = user.capture().width
        known = {window for window, _, _, _ in xvfb.top_level_windows()}

        def tooltips():
            return [(window, w, h) for window, _, w, h in xvfb.top_level_windows()
                    if window not in known and w > 20 and h > 10
                    and "IsViewable" in xvfb.run_tool("xwininfo", "-id", str(window)).stdout.decode()]
        # The main menu's button at the right edge, where the frontend names it in its title.
        user.xdotool("mousemove", "--window", str(user.window), str(width - 14), "10")
        user.xdotool("mousemove", "--window", str(user.window), str(width - 12), "12")
        shown = wait_until(tooltips, 30, "the button's tooltip shows")
        self.shot("tooltip")
        self.assertLess(shown[0][2], 100, "a tooltip of one line: %r" % (shown,))
        user.xdotool("mousemove", "--window", str(user.window), str(width // 2), "300")
        wait_until(lambda: not tooltips(), 30, "the tooltip goes with the pointer")
        self.assert_ends_quietly(user, program)


if __name__ == "__main__":
    unittest.main()
