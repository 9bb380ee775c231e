"""What a user does in each panel and what they then see, in the real window under
Xvfb with a real node: the Console follows new messages and stays where the user
scrolled to; the command menu and the main menu open inside the window and go
with Escape; a click after them reaches its target; a toolbar button's tooltip
comes with the pointer and goes with it; a search in all scripts lists its match
and a click on it opens the script, where a click on a line number sets a
breakpoint the sidebar lists and a second click takes it away; each heap
snapshot taken is one more entry in the Memory panel's list. On a Chromium page
(tests/e2e/chromium_page.py): a line typed fast into the Console runs in the
page as typed; the node a user inspects shows its rule in the Styles pane, a
value typed there fast, Enter right after, changes the page itself, whole (asked
through a DevTools session of the test's own), also while the page is too busy
to answer each change before the next key comes; a click on a colour swatch
opens the colour picker without the swatch's tooltip over it, as in Chromium,
and the tooltip is back once the pointer has left; a request the page makes is a
row in the Network panel, and a click on it opens its headers. (The value
popover while paused is test_window_habits'.)

With VORPEL_E2E_SHOTS naming a folder, the screen is kept there at each step."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import hosts  # noqa: E402
from chromium_page import PageSession, StyledSite, page_target  # noqa: E402
from frontend_user import User, screen_changes, taller_than, wait_until  # noqa: E402
from inspector_session import TITLE, Home, Node, Program  # noqa: E402
from peers import ws_target  # noqa: E402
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


def ink_rows(image, box):
    """How many lines of text (runs of rows holding ink) `box` shows."""
    x0, y0, x1, y1 = box
    lines, inked_before = 0, False
    for y in range(y0, y1):
        inked = any(image.is_ink(x, y) for x in range(x0, x1))
        lines += inked and not inked_before
        inked_before = inked
    return lines


def ink_lines(image, box):
    """The middle row of each line of text in `box`, from the top."""
    x0, y0, x1, y1 = box
    lines, start = [], None
    for y in range(y0, y1 + 1):
        inked = y < y1 and any(image.is_ink(x, y) for x in range(x0, x1))
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            lines.append((start + y - 1) // 2)
            start = None
    return lines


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
        self.addCleanup(self.shot, "end")
        node.wait_for("Debugger attached.", timeout=90)
        user = User(xvfb, xvfb.wait_for_window(TITLE))
        user.wait_until_drawn()
        return program, user

    def open_window_on_page(self):
        """The window on a Chromium page of our own, and a session of the test's own on that
        page: (program, user, session)."""
        site = StyledSite()
        self.addCleanup(site.close)
        chromium = hosts.Chromium(site.url)
        self.addCleanup(chromium.close)
        session = PageSession(chromium.address, ws_target(page_target(chromium)["webSocketDebuggerUrl"]))
        self.addCleanup(session.close)
        program = Program(chromium.address, self.home.env(xvfb.display))
        self.addCleanup(program.close)
        self.addCleanup(self.shot, "end")
        user = User(xvfb, xvfb.wait_for_window(TITLE, timeout=120))
        user.wait_until_drawn()
        # The frontend has taken the page in once its Elements panel shows the page's tree.
        wait_until(lambda: ink_rows(user.capture(), (0, 30, 300, 200)) >= 5, 90, "the page's DOM tree shows")
        return program, user, session

    def still(self, user, box, quiet=0.5):
        """The window once `box` shows the same in two captures `quiet` seconds apart."""
        previous = [user.capture()]

        def same():
            time.sleep(quiet)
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
        # At rest for longer than a message takes to come (0.7 s): held, not still following,
        # nor a page too busy to have drawn the scroll yet.
        held = self.still(user, (0, 60, image.width - 40, image.height - 40), quiet=1.5)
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


HAYSTACK = "function findMe() {\n  return 'needle' + 1;\n}\nsetInterval(findMe, 500);\n"


class SourcesTest(BehaviourTest):
    def test_a_search_result_opens_its_script_where_a_line_number_sets_and_clears_a_breakpoint(self):
        node = Node(script=HAYSTACK, name="haystack.js")
        self.addCleanup(node.close)
        program, user = self.open_window(node)
        image = user.capture()
        width, height = image.width, image.height
        # The search opens in the drawer, its results between its field and its status line.
        before = self.still(user, (0, 0, width, height))
        user.key("ctrl+shift+f")
        user.wait_for_change(before, "the search opens")
        time.sleep(1)
        user.type("needle")
        user.key("Return")
        results = (0, height - 140, width, height - 40)

        def match_listed():
            lines = ink_lines(user.capture(), results)
            return lines if len(lines) == 2 else None  # the file, then its matching line
        lines = wait_until(match_listed, 60, "the search lists the file and its match")
        self.shot("search")
        user.click(60, lines[1])
        numbers = user.wait_for_editor(line_count=5, timeout=60)
        self.shot("opened")

        # A click on line 2's number marks it, and the debugger's sidebar lists the breakpoint.
        image = self.still(user, (0, 0, width, height))
        editor = image.pane_around(width // 2, height // 2)
        x, y = numbers[1]
        gutter = (editor[0], y - 6, x + 14, y + 6)  # the number, left of the code's highlight
        sidebar = (editor[2] + 2, 40, width, height - 160)
        user.click(x, y)
        wait_until(lambda: changed(user.capture(), image, gutter), 30, "the line number shows a breakpoint")
        wait_until(lambda: changed(user.capture(), image, sidebar), 30, "the sidebar lists the breakpoint")
        self.shot("breakpoint")
        user.click(x, y)
        wait_until(lambda: changed(user.capture(), image, gutter) is None, 30, "the breakpoint goes from line 2")
        self.assert_ends_quietly(user, program)


class MemoryTest(BehaviourTest):
    def test_each_heap_snapshot_taken_is_one_more_entry_of_the_list(self):
        node = Node()
        self.addCleanup(node.close)
        program, user = self.open_window(node)
        image = user.capture()
        width, height = image.width, image.height
        # The list down the left, its entries' icons in a column of their own, below the
        # "Profiles" title and the group's; the snapshot itself right of it.
        icons, view = (12, 115, 32, height - 40), (205, 78, 490, 395)

        def entries(image):
            return ink_rows(image, icons)
        user.run_command("Show Memory")
        # Right of the list the panel offers its profiling types, each with a line or two
        # about it: until it does, Ctrl+E goes to the panel shown before.
        wait_until(lambda: ink_rows(user.capture(), view) >= 5 or None, 60, "the Memory panel offers its profiles")
        # Below them the JavaScript VM instances: the debuggee's heap size shows in the first
        # row's first cell once the frontend has asked for it (it asks every few seconds), and
        # until then Ctrl+E takes no snapshot.
        heap_size = (215, 384, 350, 404)
        wait_until(lambda: ink_rows(user.capture(), heap_size) >= 1 or None, 60, "the panel lists the debuggee's VM")
        self.shot("memory panel")
        wait_until(lambda: entries(self.still(user, (0, 0, width, height))) == 0 or None, 30,
                   "the Memory panel at rest, its list empty")
        for count in (1, 2):
            user.click(100, height - 100)  # the panel takes the keys, below the list
            user.key("ctrl+e")
            wait_until(lambda: entries(user.capture()) == count or None, 90, "%d snapshot(s) listed" % count)
            # While it loads, its icon is a spinner that turns.
            self.still(user, icons)
            # The new snapshot is the one shown: its summary, the names of the constructors below
            # the table's header, once it has loaded.
            wait_until(lambda: ink_rows(user.capture(), view) >= 5 or None, 60, "snapshot %d shows" % count)
            self.shot("snapshot %d" % count)
        self.assertEqual(entries(self.still(user, (0, 0, width, height))), 2)
        self.assert_ends_quietly(user, program)


# The Styles pane, right of the DOM tree, where the rule of the box shows.
STYLES = (460, 80, 800, 260)
RED, GREEN = (200, 30, 30), (0, 128, 0)


def painted(image, colour, box):
    x0, y0, x1, y1 = box
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1) if image.pixel(x, y) == colour]


# Values typed fast into the box's colour in the Styles pane, Enter right after the last key, and
# the colour the page then computes: a hex colour the prompt offers nothing to complete, and one
# with brackets (the prompt adds the closing one while the value is applied as it is typed).
STYLE_EDITS = (("#008000", "rgb(0, 128, 0)"), ("rgb(0, 0, 255)", "rgb(0, 0, 255)"))
# The page's main thread busy most of the time: it answers each change of the value some
# 100 ms late, later than the next key comes.
BUSY_PAGE = ("window.busy = setInterval(() => {"
             " const end = performance.now() + 100; while (performance.now() < end); }, 120)")


class ElementsTest(BehaviourTest):
    def edit_colour(self, user, session, value_at, typed, computed):
        """Types `typed` as the box's colour, a key every 10 ms and Enter right after, and
        waits for the page to compute `computed` from it."""
        user.click(*value_at)
        time.sleep(1)
        user.key("ctrl+a")
        user.type(typed, delay=10)
        user.key("Return")
        try:
            wait_until(lambda: session.evaluate("getComputedStyle(box).color") == computed, 30,
                       "the page's box turns %s" % computed)
        except AssertionError:
            raise AssertionError("%r typed, the page's rule has %r" % (
                typed, session.evaluate("document.styleSheets[0].cssRules[0].style.color")))
        # Enter moved the editor on to the next property's name.
        user.key("Escape")

    def test_an_inspected_node_shows_its_styles_and_a_value_typed_there_reaches_the_page_whole(self):
        program, user, session = self.open_window_on_page()
        self.assertEqual(session.evaluate("getComputedStyle(box).color"), "rgb(200, 30, 30)")
        user.run_command("Show Console")
        time.sleep(1)
        # A line the Console's editor closes brackets and quotes in as it is typed, a key every
        # 10 ms: the page runs it as typed.
        user.type("document.title = [1, 2, 3].map((n) => n * 7).join('-') + ' typed fast'", delay=10)
        user.key("Return")
        wait_until(lambda: session.evaluate("document.title") == "7-14-21 typed fast", 30,
                   "the page runs the line typed into the Console")
        user.type("inspect(document.getElementById('box'))")
        user.key("Return")
        swatch = wait_until(lambda: painted(user.capture(), RED, STYLES), 60, "the box's rule shows its colour")
        self.shot("styles")
        # The value right of the colour's swatch: a click edits it, ctrl+a chooses it whole.
        value_at = (max(x for x, _ in swatch) + 30,
                    (min(y for _, y in swatch) + max(y for _, y in swatch)) // 2)
        for busy in (False, True):
            if busy:
                session.evaluate(BUSY_PAGE)
            for typed, computed in STYLE_EDITS:
                with self.subTest(typed=typed, busy=busy):
                    self.edit_colour(user, session, value_at, typed, computed)
        session.evaluate("clearInterval(window.busy)")
        self.edit_colour(user, session, value_at, "#008000", "rgb(0, 128, 0)")
        wait_until(lambda: painted(user.capture(), GREEN, STYLES), 30, "the swatch turns green")
        self.shot("edited")
        self.assert_ends_quietly(user, program)


class SwatchTest(BehaviourTest):
    def tooltips(self, known):
        return [window for window, _, w, h in xvfb.top_level_windows()
                if window not in known and w > 20 and h > 10
                and "IsViewable" in xvfb.run_tool("xwininfo", "-id", str(window)).stdout.decode()]

    def test_a_click_on_a_swatch_opens_its_picker_without_the_swatch_tooltip_over_it(self):
        program, user, session = self.open_window_on_page()
        user.run_command("Show Console")
        time.sleep(1)
        user.type("inspect(document.getElementById('box'))")
        user.key("Return")
        swatch = wait_until(lambda: painted(user.capture(), RED, STYLES), 60, "the box's rule shows its colour")
        x, y = swatch[len(swatch) // 2]
        known = {window for window, _, _, _ in xvfb.top_level_windows()}
        image = user.capture()
        away = (200, image.height - 100)  # below the DOM tree

        # The pointer on the swatch: its title shows as a tooltip.
        user.xdotool("mousemove", "--window", str(user.window), str(x), str(y))
        wait_until(lambda: self.tooltips(known), 30, "the swatch's tooltip shows")
        user.xdotool("mousemove", "--window", str(user.window), *map(str, away))
        wait_until(lambda: not self.tooltips(known), 30, "the tooltip goes with the pointer")
        before = self.still(user, (0, 0, image.width, image.height))

        # A click opens the colour picker below the swatch, and the tooltip stays away while the
        # pointer stays on the swatch, as in Chromium.
        user.click(x, y)
        below = (STYLES[0] - 100, y + 12, image.width, image.height)
        wait_until(lambda: taller_than(changed(user.capture(), before, below), 200), 30, "the colour picker opens")
        self.still(user, (0, 0, image.width, image.height))
        time.sleep(3)  # longer than a tooltip takes to show
        self.shot("picker")
        self.assertEqual(self.tooltips(known), [], "a tooltip over the colour picker")
        # Nor when the pointer moves on within the swatch (which the pane has drawn anew).
        user.xdotool("mousemove", "--window", str(user.window), str(x + 1), str(y + 1))
        time.sleep(3)
        self.assertEqual(self.tooltips(known), [], "a tooltip over the colour picker after a move within the swatch")

        # The picker goes with Escape; once the pointer has left the swatch, its title is back.
        user.key("Escape")
        wait_until(lambda: not taller_than(changed(user.capture(), before, below), 200), 30, "the colour picker goes")
        user.xdotool("mousemove", "--window", str(user.window), *map(str, away))
        time.sleep(0.5)
        user.xdotool("mousemove", "--window", str(user.window), str(x), str(y))
        wait_until(lambda: self.tooltips(known), 30, "the swatch's tooltip shows again")
        self.assertEqual(session.evaluate("getComputedStyle(box).color"), "rgb(200, 30, 30)")
        self.assert_ends_quietly(user, program)


class NetworkTest(BehaviourTest):
    def test_a_request_of_the_page_is_a_row_and_a_click_opens_its_headers(self):
        program, user, session = self.open_window_on_page()
        user.run_command("Show Network")
        image = user.capture()
        width, height = image.width, image.height
        # The requests' names, below the list's header row, left of their status.
        names = (20, 229, 210, height - 60)
        wait_until(lambda: ink_rows(user.capture(), names) == 0 or None, 30, "the Network panel shows, no request")
        for count in (1, 2):
            self.assertEqual(session.evaluate("fetchData(%d).then((data) => data.name)" % count), "vorpel")
            wait_until(lambda: ink_rows(user.capture(), names) == count or None, 30, "%d request(s) listed" % count)
        self.shot("requests")
        rows = ink_lines(user.capture(), names)
        before = self.still(user, (0, 0, width, height))
        user.click(80, rows[0])
        # Its headers open beside the list, the list narrowed to the names: lines of text.
        details = (220, rows[0] - 10, width - 20, height - 40)
        wait_until(lambda: ink_rows(user.capture(), details) >= 10 or None, 30, "the request's headers show")
        self.assertIsNotNone(changed(user.capture(), before, details))
        self.shot("headers")
        self.assert_ends_quietly(user, program)


if __name__ == "__main__":
    unittest.main()
