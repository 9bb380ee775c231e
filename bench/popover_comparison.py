#!/usr/bin/env python3
"""The frontend's popovers, menus and tooltips in the program's window beside a
Chromium app window on the same frontend: each kind is shown in both, measured
and let go the same way.

Each side gets a node of its own, paused in a function whose lines begin with
a value of each type. For every kind the same user action is made in both
windows (a hover over a value, the command menu, a toolbar button's tooltip
at the right edge, the breakpoint condition editor); printed per kind and side:
the box of what appeared (in the window, or as a window of its own such as a
native tooltip), whether it stayed inside the window, and whether it went
away when the pointer left or Escape was pressed (else what still differs from
before: a focus or a selection the action leaves shows in both windows).

With --page each side inspects a headless Chromium page of its own instead
(tests/e2e/chromium_page.py: a box with a colour and a shadow, a JSON and a
picture it fetches): the colour picker and the shadow editor of the Styles
pane, the popover of a request's initiator in the Network panel, the tooltip
a click leaves on a swatch, and the preview of the JSON and of the picture. With VORPEL_BENCH_SHOTS
naming a folder, the screen is kept there for each kind: look at them. With
WEBKIT_FORCE_COMPOSITING_MODE=1 the program's window composites as WebKit does
by default, on a machine without a GPU too.

Usage: bench/popover_comparison.py path/to/vorpel_inspector [--page]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
sys.path.insert(0, here)
from attach_comparison import FrontendServer, wait_for_group_end  # noqa: E402
from chromium_page import PageSession, StyledSite, page_target  # noqa: E402
from frontend_user import User, screen_changes, wait_until  # noqa: E402
from hosts import Chromium, Node, stop  # noqa: E402
from peers import ws_target  # noqa: E402
from inspector_session import TITLE, Program, program_env  # noqa: E402
from x11 import Xvfb  # noqa: E402

# Paused on line 2; lines 3 to 8 begin with the values to hover.
SCRIPT = """\
function show(count, text, object, list, named, table) {
  debugger;
  count;
  text;
  object;
  list;
  named;
  table;
  return 0;
}
setInterval(() => show(42, 'a string long enough to be cut off by a small box', {id: 7, name: 'seven', tags: ['a', 'b']},
                       [1, 2, 3, 4], function named(a, b) { return a + b; }, new Map([[1, 'one'], [2, 'two']])), 300);
"""
VALUES = {3: "number", 4: "string", 5: "object", 6: "array", 7: "function", 8: "map"}
OURS_AT, THEIRS_AT = (0, 0), (960, 0)


class Side:
    """One window and the user at it; the screen is shared."""

    def __init__(self, name, xvfb, window, origin, root):
        self.name, self.xvfb, self.window, self.origin, self.root = name, xvfb, window, origin, root
        self.user = User(xvfb, window)

    def move(self, x, y):
        self.user.xdotool("mousemove", "--window", str(self.window), str(x), str(y))

    def screen(self):
        return User(self.xvfb, self.root).capture()

    def window_box(self):
        return (self.origin[0], self.origin[1], self.origin[0] + 800, self.origin[1] + 600)


def root_window(xvfb):
    out = xvfb.run_tool("xwininfo", "-root").stdout.decode()
    return int(out.split("Window id: ")[1].split()[0], 16)


def new_windows(xvfb, known):
    """Mapped top-level windows that were not there before: (id, x, y, width, height)."""
    found = []
    for window, _, width, height in xvfb.top_level_windows():
        if window in known or width <= 1 or height <= 1:
            continue
        info = xvfb.run_tool("xwininfo", "-id", str(window)).stdout.decode()
        if "IsViewable" not in info:
            continue
        x = int(info.split("Absolute upper-left X:")[1].split()[0])
        y = int(info.split("Absolute upper-left Y:")[1].split()[0])
        found.append((window, x, y, width, height))
    return found


def describe(box, window_box):
    if box is None:
        return "nothing", "-"
    x0, y0, x1, y1 = box
    inside = x0 >= window_box[0] and y0 >= window_box[1] and x1 <= window_box[2] and y1 <= window_box[3]
    return "%dx%d at (%d,%d)" % (x1 - x0, y1 - y0, x0 - window_box[0], y0 - window_box[1]), "yes" if inside else "NO"


def find_colour(image, colour, box):
    """The points of `box` painted exactly `colour`, row by row."""
    x0, y0, x1, y1 = box
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1) if image.pixel(x, y) == colour]


class Bench:
    """Both windows on one screen, and the table of what each kind did in each."""

    def __init__(self, xvfb, root, shots):
        self.xvfb, self.root, self.shots = xvfb, root, shots
        self.sides = []
        self.rows = []

    def shoot(self, kind):
        if self.shots:
            self.xvfb.screenshot(os.path.join(self.shots, "popover_%s.png" % kind.replace(" ", "_")))

    def measure(self, kind, show, leave, settle=2.0, in_page=False):
        """Shows the kind in one window after the other (there is one pointer), then lets it
        go; a row per side. With `in_page` what shows is looked for in the window even when a
        window of its own (a tooltip) comes too, and the row says so."""
        xvfb = self.xvfb
        for side in self.sides:
            side.user.focus()
            side.move(*side.park)
            time.sleep(1.5)
            known = {w for w, _, _, _ in xvfb.top_level_windows()}
            before = side.screen()
            show(side)
            time.sleep(settle)
            after = side.screen()
            self.shoot("%s %s" % (kind, side.name))
            extra = new_windows(xvfb, known)
            leave(side)
            time.sleep(settle)
            gone = side.screen()
            self.shoot("%s %s left" % (kind, side.name))
            box = side.window_box()
            # What showed: a window of its own (a native tooltip), else the change in the window.
            own = [(x, y, x + w, y + h) for _, x, y, w, h in extra]
            in_window = in_page or not own
            shown = screen_changes(before, after, box) if in_window else own[0]
            size, inside = describe(shown, box)
            if shown is None:
                went = "-"
            elif not in_window:
                went = "yes" if not new_windows(xvfb, known) else "NO"
            else:
                # What still differs once it has gone: nothing, or (a focus or a selection the
                # action left, as it may in both windows) a box to compare with the other side's.
                left = screen_changes(before, gone, box)
                went = "yes" if left is None else "NO, %s stays" % describe(left, box)[0]
            shown_as = "page" if in_window else "window"
            if in_page and own:
                shown_as += "+tip"
            self.rows.append((kind, side.name, shown_as, size, inside, went))

    def print_rows(self):
        print("%-28s %-9s %-9s %-24s %-7s %s" % ("kind", "side", "as", "box (in window)", "inside", "went away"))
        print("(as: page = drawn in the window, window = a window of its own, +tip = a tooltip window beside it)")
        for row in self.rows:
            print("%-28s %-9s %-9s %-24s %-7s %s" % row)


def open_windows(xvfb, program, browser):
    """The program's window and Chromium's app window, moved beside it."""
    ours_window = xvfb.wait_for_window(TITLE, timeout=120)
    deadline = time.monotonic() + 90
    theirs_window = None
    while theirs_window is None and time.monotonic() < deadline:
        theirs_window = next((w for w, name, _, _ in xvfb.top_level_windows()
                              if name and name.startswith("DevTools")), None)
        time.sleep(0.2)
    if theirs_window is None:
        raise AssertionError("Chromium's app window did not show; the program: " + program.report())
    subprocess.run(["xdotool", "windowmove", str(theirs_window), str(THEIRS_AT[0]), str(THEIRS_AT[1])],
                   env=xvfb.env(), capture_output=True)
    return ours_window, theirs_window


def app_window(chromium, page, profile, xvfb):
    return subprocess.Popen(
        [chromium, "--app=" + page, "--user-data-dir=" + profile, "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-sandbox",
         "--test-type", "--window-size=800,600"],
        env=program_env(xvfb.display, LANG="C.UTF-8"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)


def script_kinds(bench, exe, chromium, server, temp, env):
    xvfb = bench.xvfb
    ours_node = Node(script=SCRIPT, name="values.js")
    theirs_node = Node(script=SCRIPT, name="values.js")
    program = Program(ours_node.address, env, exe=exe)
    page = "http://127.0.0.1:%d/js_app.html?ws=%s&v8only=true" % (server.port, theirs_node.ws_target)
    browser = app_window(chromium, page, os.path.join(temp, "profile"), xvfb)
    try:
        ours_node.wait_for("Debugger attached.", timeout=120)
        theirs_node.wait_for("Debugger attached.", timeout=120)
        ours_window, theirs_window = open_windows(xvfb, program, browser)
        pane = None
        for name, window, origin in (("ours", ours_window, OURS_AT), ("chromium", theirs_window, THEIRS_AT)):
            side = Side(name, xvfb, window, origin, bench.root)
            side.user.wait_until_drawn()
            if pane is None:
                side.user.wait_for_editor(line_count=13, timeout=120)
                image = side.user.capture()
                x0, y0, x1, y1 = image.pane_around(image.width // 2, image.height // 2)
                pane = (x0, y0, x1, y1 - 20)  # above Chromium's horizontal scroll bar
            # Chromium's window is laid out as ours, but its lines between panes are drawn in
            # other shades: the editor is found in ours.
            side.pane = pane
            side.park = (pane[2] - 40, pane[3] - 20)

            def editor_lines(side=side):
                numbers = side.user.capture().line_numbers(pane)
                return numbers if len(numbers) == 13 else None
            side.numbers = wait_until(editor_lines, 120, "%s: the editor shows 13 numbered lines" % name)
            bench.sides.append(side)

        # As a user would, the editor first gets the focus (the caret goes to the last line).
        for side in bench.sides:
            side.user.click(side.numbers[12][0] + 60, side.numbers[12][1])
        for line, kind in VALUES.items():
            def hover(side, line=line):
                x, y = side.numbers[line - 1]
                image = side.user.capture()
                start = next(c for c in range(x + 12, side.pane[2])
                             if any(image.is_ink(c, r) for r in range(y - 2, y + 3)))
                side.move(start + 2, y)
                side.move(start + 4, y)
            bench.measure("hover %s" % kind, hover, lambda side: side.move(*side.park))

        bench.measure("command menu", lambda side: side.user.key("ctrl+shift+p"), lambda side: side.user.key("Escape"))
        # The right-most toolbar button (the window's "more" menu) at the right edge.
        bench.measure("tooltip at right edge", lambda side: side.move(800 - 12, 12),
                      lambda side: side.move(*side.park), settle=3.0)

        # The breakpoint condition editor: the line number's menu, its second entry.
        def condition(side):
            x, y = side.numbers[8]
            side.user.click(x, y, button=3)
            time.sleep(1.0)
            side.user.key("Down", "Down", "Return")
        bench.measure("breakpoint condition editor", condition, lambda side: side.user.key("Escape"))
    finally:
        program.close()
        stop(browser)
        wait_for_group_end(browser.pid)
        ours_node.close()
        theirs_node.close()


# Where the Network panel puts what the page kinds use, in a window of 800 x 600 at 100 %
# (both windows lay the frontend out alike): the first two rows and their initiator cells,
# and the Preview tab and the close button once a request is open.
FIRST_ROW, SECOND_ROW, INITIATOR_X, NAME_X, PREVIEW_TAB, CLOSE_REQUEST = 241, 262, 395, 80, (395, 222), (216, 222)
SWATCHES = (460, 100, 800, 250)  # where the Styles pane shows the rule of the box


def page_kinds(bench, exe, chromium, server, temp, env):
    xvfb = bench.xvfb
    site = StyledSite()
    ours_host = Chromium(site.url)
    theirs_host = Chromium(site.url, extra_flags=["--remote-allow-origins=*"])
    program = browser = None
    sessions = []
    try:
        ours_page, theirs_page = page_target(ours_host), page_target(theirs_host)
        for host, target in ((ours_host, ours_page), (theirs_host, theirs_page)):
            sessions.append(PageSession(host.address, ws_target(target["webSocketDebuggerUrl"])))
        program = Program(ours_host.address, env, exe=exe)
        page = "http://127.0.0.1:%d/devtools_app.html?ws=%s" % (server.port, ws_target(theirs_page["webSocketDebuggerUrl"]))
        browser = app_window(chromium, page, os.path.join(temp, "profile"), xvfb)
        ours_window, theirs_window = open_windows(xvfb, program, browser)
        for name, window, origin, session in (("ours", ours_window, OURS_AT, sessions[0]),
                                              ("chromium", theirs_window, THEIRS_AT, sessions[1])):
            side = Side(name, xvfb, window, origin, bench.root)
            side.session = session
            side.park = (100, 300)  # below the DOM tree, where nothing lights up
            side.user.wait_until_drawn()
            time.sleep(3)
            # The box selected in Elements, from the Console in the drawer below.
            side.user.run_command("Show Console")
            time.sleep(2)
            side.user.type("inspect(document.getElementById('box'))")
            side.user.key("Return")

            def swatches(side=side):
                image = side.user.capture()
                red, navy = find_colour(image, (200, 30, 30), SWATCHES), find_colour(image, (0, 0, 128), SWATCHES)
                return (red[len(red) // 2], navy[len(navy) // 2]) if red and navy else None
            side.colour_swatch, navy = wait_until(swatches, 60, "%s: the box's styles show" % name)
            side.shadow_swatch = (navy[0] - 15, navy[1])  # the shadow's own swatch, left of its colour's
            bench.sides.append(side)

        bench.measure("colour picker", lambda side: side.user.click(*side.colour_swatch),
                      lambda side: side.user.key("Escape"), in_page=True)
        bench.measure("shadow editor", lambda side: side.user.click(*side.shadow_swatch),
                      lambda side: side.user.key("Escape"), in_page=True)

        # The tooltip a swatch names itself with, once it has been clicked and its popover let go.
        def click_and_dismiss(side):
            side.user.click(*side.colour_swatch)
            time.sleep(1.5)
            side.user.key("Escape")
        bench.measure("swatch tooltip after a click", click_and_dismiss,
                      lambda side: side.move(*side.park), settle=3.0)

        for side in bench.sides:
            side.user.run_command("Show Network")
        time.sleep(2)
        for side in bench.sides:
            side.session.evaluate("fetchData(1)")
            side.session.evaluate("loadPicture(1)")
        time.sleep(2)

        def hover_initiator(side):
            side.move(INITIATOR_X - 5, FIRST_ROW)
            side.move(INITIATOR_X, FIRST_ROW + 1)
        bench.measure("network initiator popover", hover_initiator, lambda side: side.move(*side.park), settle=3.0,
                      in_page=True)

        for kind, row in (("network preview json", FIRST_ROW), ("network preview picture", SECOND_ROW)):
            def preview(side, row=row):
                side.user.click(NAME_X, row)
                time.sleep(1.5)
                side.move(*side.park)
                time.sleep(1.0)
                side.user.click(*PREVIEW_TAB)
                side.move(*side.park)

            def close(side):
                side.user.click(*CLOSE_REQUEST)  # the list whole again
                side.move(*side.park)
            bench.measure(kind, preview, close, settle=2.5, in_page=True)
    finally:
        for session in sessions:
            session.close()
        if program:
            program.close()
        if browser:
            stop(browser)
            wait_for_group_end(browser.pid)
        ours_host.close()
        theirs_host.close()
        site.close()


def main():
    arguments = [a for a in sys.argv[1:] if a != "--page"]
    if not arguments:
        sys.exit(__doc__)
    exe = os.path.abspath(arguments[0])
    chromium = shutil.which("chromium")
    if chromium is None:
        sys.exit("chromium is not installed (apt-get install chromium)")
    kinds = page_kinds if "--page" in sys.argv[1:] else script_kinds

    with Xvfb(1920, 1200) as xvfb, FrontendServer() as server, tempfile.TemporaryDirectory() as temp:
        bench = Bench(xvfb, root_window(xvfb), os.environ.get("VORPEL_BENCH_SHOTS"))
        env = program_env(xvfb.display, LANG="C.UTF-8", HOME=temp, XDG_CONFIG_HOME=os.path.join(temp, "config"),
                          XDG_CACHE_HOME=os.path.join(temp, "cache"), XDG_DATA_HOME=os.path.join(temp, "data"))
        kinds(bench, exe, chromium, server, temp, env)
    bench.print_rows()


if __name__ == "__main__":
    main()
