"""A user at the inspector window: keys, clicks and the clipboard through the X
server, and the few things the tests look for on the screen (the frontend's
panes, the line numbers of its editor, a part that changed)."""

import os
import time

from peers import wait_for

# The frontend's 1 px lines between panes (light theme).
DIVIDER = (211, 227, 253)
# Darker than this is text or a mark, lighter is a background.
INK_LUMA = 215
# The editor's background on the line where the debuggee is paused (light theme).
EXECUTION_LINE = (253, 243, 170)


# How many times longer than in the plain build the window may take to show
# anything: the sanitized build runs its UI several times slower.
PACE = float(os.environ.get("VORPEL_TEST_PACE") or 1)


def wait_until(condition, timeout, what, interval=0.2):
    """The first true value `condition()` returns; fails with `what` at the deadline
    (`timeout` seconds at the plain build's pace)."""
    return wait_for(condition, what, timeout * PACE, interval)


def taller_than(box, height):
    return box if box is not None and box[3] - box[1] > height else None


def wider_than(box, width):
    return box if box is not None and box[2] - box[0] > width else None


def _common_prefix(a, b):
    """How many leading bytes `a` and `b` (of one length) share; compared in halves, not byte by byte."""
    low, high = 0, len(a)
    while low < high:
        middle = (low + high + 1) // 2
        if a[low:middle] == b[low:middle]:
            low = middle
        else:
            high = middle - 1
    return low


class Image:
    """A screenshot of one window: RGB rows, origin at its top left corner."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def capture(cls, xvfb, window):
        shot = xvfb.run_tool("import", "-window", str(window), "-depth", "8", "ppm:-")
        if shot.returncode != 0:
            raise AssertionError("no screenshot of window %#x: %r" % (window, shot.stderr))
        magic, width, height, depth, rgb = shot.stdout.split(maxsplit=4)
        if magic != b"P6" or depth != b"255":
            raise AssertionError("unexpected screenshot format %r" % shot.stdout[:20])
        return cls(int(width), int(height), rgb)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def is_ink(self, x, y):
        r, g, b = self.pixel(x, y)
        return (299 * r + 587 * g + 114 * b) // 1000 < INK_LUMA

    def part(self, box):
        """The bytes of the rows of `box` (x0, y0, x1, y1, ends excluded), for comparisons."""
        x0, y0, x1, y1 = box
        return b"".join(self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3] for y in range(y0, y1))

    def changed_box(self, other, box=None):
        """The smallest box holding every pixel that differs from `other` (within `box`), or None."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        rows = [(y, self.part((x0, y, x1, y + 1)), other.part((x0, y, x1, y + 1))) for y in range(y0, y1)]
        rows = [row for row in rows if row[1] != row[2]]
        if not rows:
            return None
        first = min(_common_prefix(mine, theirs) for _, mine, theirs in rows) // 3
        last = max(len(mine) - _common_prefix(mine[::-1], theirs[::-1]) for _, mine, theirs in rows)
        return x0 + first, rows[0][0], x0 + (last + 2) // 3, rows[-1][0] + 1

    def band_height(self, x):
        """How many rows from the top keep, at column x, the colour of the first row: the
        height of the frontend's tab strip where no tab stands, which grows with the zoom."""
        first = self.pixel(x, 0)
        y = 1
        while y < self.height and all(abs(a - b) <= 8 for a, b in zip(self.pixel(x, y), first)):
            y += 1
        return y

    def is_divider(self, x, y, horizontal):
        """Whether (x, y) lies on one of the frontend's divider lines running that way."""
        step = (3, 0) if horizontal else (0, 3)
        return all(0 <= x + k * step[0] < self.width and 0 <= y + k * step[1] < self.height
                   and self.pixel(x + k * step[0], y + k * step[1]) == DIVIDER for k in (-1, 0, 1))

    def pane_around(self, x, y):
        """The pane holding (x, y), up to the divider lines around it (or the window's edge):
        (x0, y0, x1, y1), ends excluded."""
        left, right, top, bottom = x, x, y, y
        while left > 0 and not self.is_divider(left - 1, y, horizontal=False):
            left -= 1
        while right < self.width and not self.is_divider(right, y, horizontal=False):
            right += 1
        while top > 0 and not self.is_divider(x, top - 1, horizontal=True):
            top -= 1
        while bottom < self.height and not self.is_divider(x, bottom, horizontal=True):
            bottom += 1
        return left, top, right, bottom

    def line_numbers(self, pane):
        """The centres of the line numbers down the left edge of an editor pane, from the top:
        the leftmost column of text in the pane, cut into its lines."""
        x0, y0, x1, y1 = pane
        inked = [x for x in range(x0, x1) if any(self.is_ink(x, y) for y in range(y0, y1))]
        if not inked:
            return []
        # The numbers end where a few empty columns part them from the code.
        start = end = inked[0]
        for x in inked[1:]:
            if x - end > 3:
                break
            end = x
        rows = [y for y in range(y0, y1) if any(self.is_ink(x, y) for x in range(start, end + 1))]
        lines = []
        for y in rows:
            # A faint digit (a line no code maps to) may miss a row of ink in its middle.
            if lines and y - lines[-1][1] <= 3:
                lines[-1][1] = y
            else:
                lines.append([y, y])
        return [((start + end) // 2, (first + last) // 2) for first, last in lines]


class User:
    """Keys, clicks and the clipboard at one window of an Xvfb without a window manager."""

    def __init__(self, xvfb, window):
        self.xvfb, self.window = xvfb, window

    def xdotool(self, *args):
        done = self.xvfb.run_tool("xdotool", *args)
        if done.returncode != 0:
            raise AssertionError("xdotool %s failed: %r" % (" ".join(args), done.stderr))

    def capture(self):
        return Image.capture(self.xvfb, self.window)

    def focus(self):
        # Only when elsewhere: taking the focus again would close an open menu in the page.
        focused = self.xvfb.run_tool("xdotool", "getwindowfocus").stdout.strip()
        if focused == str(self.window).encode():
            return
        # A window just created (the Save dialog) takes the focus only once it is
        # mapped; until then X answers BadMatch.
        deadline = time.monotonic() + 30
        while True:
            done = self.xvfb.run_tool("xdotool", "windowfocus", "--sync", str(self.window))
            if done.returncode == 0:
                return
            if b"BadMatch" not in done.stderr or time.monotonic() > deadline:
                raise AssertionError("xdotool windowfocus failed: %r" % done.stderr)
            time.sleep(0.1)

    def key(self, *keys):
        self.focus()
        self.xdotool("key", "--delay", "50", *keys)

    def type(self, text, delay=30):
        """Types `text`, a key every `delay` ms."""
        self.focus()
        self.xdotool("type", "--delay", str(delay), text)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--window", str(self.window), str(x), str(y), "click", str(button))

    def choose_from_menu(self, x, y, downs):
        """Right-clicks (x, y) and takes the `downs`-th entry of the frontend's menu that opens there.
        The page may still be laying out what was clicked: the click is made again until a menu opens."""
        # What an earlier key or click started is drawn first, so that no change of its own
        # is taken for the menu.
        shown = self.wait_until_still()
        menu = (x, y, min(x + 150, shown.width), min(y + 60, shown.height))
        # The pointer first, so that what lights up under it is not taken for the menu;
        # the menu is taller than the row it opens on.
        self.xdotool("mousemove", "--window", str(self.window), str(x), str(y))

        # Measured against the window at rest: under load a menu can come after its click's
        # wait is over, and a click made on it then would not open another.
        def menu_shown():
            return taller_than(self.capture().changed_box(shown, menu), 40)

        def open_menu():
            if menu_shown():
                return True
            self.click(x, y, button=3)
            try:
                return wait_until(menu_shown, 10, "a menu opens")
            except AssertionError:
                return None
        wait_until(open_menu, 60, "a menu opens at (%d, %d)" % (x, y), interval=0)
        before = self.capture()
        self.key(*["Down"] * downs)
        self.wait_for_change(before, "the menu marks its entry", box=menu)
        self.key("Return")

    def wait_until_still(self, quiet=0.5, timeout=30):
        """The window once it has shown the same for `quiet` seconds; a blinking caret
        (a change at most 3 px wide) does not count."""
        last = self.capture()
        since = time.monotonic()
        deadline = since + timeout * PACE
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                raise AssertionError("the window did not come to rest in %d s" % (timeout * PACE))
            time.sleep(0.1)
            now = self.capture()
            changed = now.changed_box(last)
            if changed is not None and changed[2] - changed[0] > 3:
                since = time.monotonic()
            last = now
        return last

    def wait_for_change(self, before, what, box=None, timeout=60):
        """The box that changed from `before`, once something has."""
        return wait_until(lambda: self.capture().changed_box(before, box), timeout, what)

    def wait_until_drawn(self, timeout=90):
        """Once the window shows more than a blank page."""
        def drawn():
            image = self.capture()
            return len({image.rgb[at:at + 3] for at in range(0, len(image.rgb), 3)}) > 50
        wait_until(drawn, timeout, "the page is drawn", interval=0.5)

    def run_command(self, name):
        """Runs one entry of the frontend's command menu (Ctrl+Shift+P) by its name.
        A page just drawn may still be laying out, or not take its shortcuts yet (the keys
        then go to the Console's prompt): the menu is asked for again until it opens."""
        def open_menu():
            before = self.wait_until_still()
            self.key("ctrl+shift+p")
            try:
                # The menu is a wide box over the page, not a caret or a changed row of text.
                return wait_until(lambda: wider_than(taller_than(self.capture().changed_box(before), 20), 200),
                                  5, "the command menu opens")
            except AssertionError:
                return None
        wait_until(open_menu, 60, "the command menu opens", interval=0)
        self.type(name)
        self.key("Return")

    def editor_line_numbers(self):
        """The line numbers of the editor in the middle of the window, as in the Sources panel."""
        image = self.capture()
        return image.line_numbers(image.pane_around(image.width // 2, image.height // 2))

    def debugger_shows_paused(self):
        """Whether the debugger's toolbar, beside the editor in the middle of the window,
        offers Resume: the one button drawn in the accent blue, and only while paused."""
        image = self.capture()
        editor = image.pane_around(image.width // 2, image.height // 2)
        x0, y0, x1, y1 = image.pane_around(editor[2] + 10, editor[1] - 5)
        return any(r < 120 and b > 180 for r, g, b in
                   (image.pixel(x, y) for x in range(max(x0, editor[2]), x1) for y in range(y0, y1)))

    def paused_at(self, line_numbers):
        """The line (from 1) the editor marks as the one the debuggee is paused at, or None;
        `line_numbers` are the centres of the editor's line numbers (wait_for_editor)."""
        image = self.capture()
        right = image.pane_around(image.width // 2, image.height // 2)[2]
        # The code covers much of its line: count the background that shows between.
        marked = {number: sum(all(abs(a - b) <= 6 for a, b in zip(image.pixel(column, y), EXECUTION_LINE))
                              for column in range(x + 20, right))
                  for number, (x, y) in enumerate(line_numbers, 1)}
        number = max(marked, key=marked.get, default=None)
        return number if number is not None and marked[number] >= 20 else None

    def wait_for_editor(self, line_count, timeout=60):
        """The centres of the editor's line numbers once it shows `line_count` of them, still."""
        previous = []

        def settled():
            nonlocal previous
            numbers = self.editor_line_numbers()
            steady = len(numbers) == line_count and numbers == previous
            previous = numbers
            return numbers if steady else None
        return wait_until(settled, timeout, "the editor shows %d numbered lines" % line_count, interval=0.3)

    def open_file(self, name, line_count, timeout=90):
        """Opens a file of the debuggee with Ctrl+P, as soon as the frontend knows it; a file of
        `line_count` lines (the last one empty, after the final newline) is taken for it."""
        deadline = time.monotonic() + timeout
        while True:
            before = self.capture()
            self.key("ctrl+p")
            self.wait_for_change(before, "the file menu opens")
            self.type(name)
            self.key("Return")
            try:
                return self.wait_for_editor(line_count, timeout=10)
            except AssertionError:
                if time.monotonic() > deadline:
                    raise AssertionError("%s does not open in the editor within %d s" % (name, timeout))
                self.key("Escape")

    def clipboard(self):
        return self.xvfb.run_tool("xclip", "-o", "-selection", "clipboard").stdout.decode()


def screen_changes(before, after, box, tolerance=24):
    """The smallest box within `box` whose pixels changed from `before` to `after` by more
    than a shade (text painted again may differ by one), or None; a blinking caret is no change."""
    x0, y0, x1, y1 = box
    rows = [y for y in range(y0, y1) if after.part((x0, y, x1, y + 1)) != before.part((x0, y, x1, y + 1))]
    points = [(x, y) for y in rows for x in range(x0, x1)
              if any(abs(a - b) > tolerance for a, b in zip(after.pixel(x, y), before.pixel(x, y)))]
    if not points:
        return None
    found = (min(x for x, _ in points), min(y for _, y in points),
             max(x for x, _ in points) + 1, max(y for _, y in points) + 1)
    return None if found[2] - found[0] <= 2 else found
