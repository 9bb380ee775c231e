"""Every panel and tool of the frontend, opened and used a little in the real
window under Xvfb against a real node, driven with keys and clicks as a user
would: the page reports no uncaught exception, no unhandled rejection and no
style rule the engine refused (VORPEL_INSPECTOR_PAGE_ERRORS).

Set VORPEL_SWEEP_SHOTS to a folder to keep a screenshot of every step (and
see on stderr how long each took)."""

import ctypes
import ctypes.util
import hashlib
import os
import sys
import tempfile
import time
import unittest
import unittest.mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import test_inspector_window as window_test  # noqa: E402
from frontend_user import PACE  # noqa: E402
from inspector_session import TITLE, Node, Program, program_env  # noqa: E402
from x11 import Xvfb  # noqa: E402

ATTACHED = "Debugger attached."
SHOTS = os.environ.get("VORPEL_SWEEP_SHOTS", "")
# The window is compared tile by tile; a blinking caret or a spinner changes a
# tile or two, anything a step shows changes more.
TILE = 40
SMALL_CHANGE = 2

# The debuggee: objects to find in a heap snapshot, a loop to profile and to
# stop in, and mark(name, value), which leaves a file for the test to read.
DEBUGGEE = r"""const fs = require('fs');
const path = require('path');
const marks = process.argv[2];
globalThis.mark = (name, value) => {
  fs.writeFileSync(path.join(marks, name), String(value));
  return value;
};
class Shape {
  constructor(side) {
    this.side = side;
    this.cells = new Array(64).fill(side);
  }
  area() {
    return this.side * this.side;
  }
}
const kept = [];
globalThis.shapes = kept;
function work(round) {
  let total = 0;
  for (let i = 0; i < 500; i++) {
    const shape = new Shape(i + round);
    kept.push(shape);
    total += shape.area();
  }
  kept.splice(0, kept.length - 2000);
  return total;
}
globalThis.bytes = new Uint8Array([0x76, 0x6f, 0x72, 0x70, 0x65, 0x6c]);
let round = 0;
setInterval(() => {
  round = (round + 1) % 1000;
  work(round);
}, 100);
"""
SCRIPT_NAME = "sweep_target.js"
STOP_LINE = next(n for n, line in enumerate(DEBUGGEE.splitlines(), 1) if "return total;" in line)


def setUpModule():
    window_test.xvfb = Xvfb().__enter__()


def tearDownModule():
    window_test.xvfb.__exit__(None, None, None)


class Debuggee(Node):
    """node --inspect on the sweep's script; marks land in `marks`."""

    def __init__(self, folder):
        self.marks = os.path.join(folder, "marks")
        os.makedirs(self.marks)
        super().__init__(script=DEBUGGEE, name=SCRIPT_NAME, args=[self.marks])

    def attached_count(self):
        return self.count(ATTACHED)

    def wait_attached(self, count, timeout=90):
        self.wait_for(ATTACHED, timeout * PACE, count)

    def mark(self, name):
        try:
            with open(os.path.join(self.marks, name)) as f:
                return f.read()
        except FileNotFoundError:
            return None


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class WindowPixels:
    """A digest of what a window shows, read straight from the X server (a screenshot
    tool would take a process and a second or so each time)."""

    def __init__(self, display_name, window):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XGetImage.restype = ctypes.POINTER(_XImage)
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.xlib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)
        self.window = window

    def tiles(self, width, height):
        """A digest of each 40 x 40 tile of the window, row by row."""
        image = self.xlib.XGetImage(self.display, self.window, 0, 0, width, height, ~0 & 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            stride = image.contents.bytes_per_line
            pixels = ctypes.string_at(image.contents.data, stride * image.contents.height)
        finally:
            image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))
        pixel_bytes = stride // width
        tiles = []
        for top in range(0, height, TILE):
            band = [pixels[row * stride:(row + 1) * stride] for row in range(top, min(top + TILE, height))]
            for left in range(0, width * pixel_bytes, TILE * pixel_bytes):
                tiles.append(hashlib.sha1(b"".join(row[left:left + TILE * pixel_bytes] for row in band)).digest())
        return tiles

    def close(self):
        self.xlib.XCloseDisplay(self.display)


class Screen:
    """The program's window, driven through the X server's test extension."""

    def __init__(self, window):
        self.window = window
        self.xvfb = window_test.xvfb
        self.size = self.xvfb.inner_size(window)
        self.reader = WindowPixels(self.xvfb.display, window)

    def close(self):
        self.reader.close()

    def xdotool(self, *args):
        result = self.xvfb.run_tool("xdotool", *args)
        if result.returncode != 0:
            raise AssertionError("xdotool %s: %s" % (" ".join(args), result.stderr.decode()))

    def click(self, x, y):
        self.xdotool("mousemove", "--window", str(self.window), str(x), str(y), "click", "1")

    def keys(self, *keys):
        # The pointer stays over the page, which keeps the keyboard there.
        self.xdotool("mousemove", "--window", str(self.window), "400", "300")
        for key in keys:
            self.xdotool("key", key)

    def type(self, text):
        self.xdotool("type", "--delay", "80", text)

    def command(self, name):
        """Runs a command of the command menu (Ctrl+Shift+P)."""
        self.keys_and_wait("ctrl+shift+p")
        self.keys("ctrl+a")
        # The menu filters as the name is typed: Return only once it shows the name,
        # or a loaded machine runs whichever command was first before.
        before = self.picture()
        self.type(">" + name)
        self.settle(changed_from=before)
        self.keys("Return")

    def keys_and_wait(self, *keys):
        """Presses `keys`, then waits for the window to show it and come to rest."""
        before = self.picture()
        self.keys(*keys)
        self.settle(changed_from=before)

    def picture(self):
        return self.reader.tiles(*self.size)

    def settle(self, changed_from=None, timeout=30):
        """Waits until the window shows something other than `changed_from` (when given) and
        then keeps still for a second; returns that picture. This only paces the sweep: past
        the timeout it goes on."""
        deadline = time.monotonic() + timeout * PACE
        last = self.picture()
        while time.monotonic() < deadline and changed_from is not None and not differs(last, changed_from):
            time.sleep(0.2)
            last = self.picture()
        still = 0
        while time.monotonic() < deadline and still < 4:
            time.sleep(0.25)
            now = self.picture()
            still = 0 if differs(now, last) else still + 1
            last = now
        return last

    def save(self, path):
        self.xvfb.run_tool("import", "-window", str(self.window), path)


def differs(picture, other):
    if picture is None or other is None or len(picture) != len(other):
        return True
    return sum(a != b for a, b in zip(picture, other)) > SMALL_CHANGE


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


class SweepTest(unittest.TestCase):
    """A window of its own on a debuggee of its own; each class below sweeps a
    part of the frontend, in order, from a frontend just started."""

    STEPS = ()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        home = self.folder.name
        self.page_errors = os.path.join(home, "page_errors.txt")
        config = os.path.join(home, "config")
        self.node = Debuggee(home)
        self.addCleanup(self.node.close)
        env = program_env(window_test.xvfb.display, VORPEL_INSPECTOR_PAGE_ERRORS=self.page_errors,
                          XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, "data"),
                          XDG_CACHE_HOME=os.path.join(home, "cache"))
        self.program = Program(self.node.address, env)
        self.addCleanup(self.program.close)
        self.node.wait_attached(1)
        self.screen = Screen(window_test.xvfb.wait_for_window(TITLE, timeout=60 * PACE))
        self.addCleanup(self.screen.close)
        self.assertGreater(window_test.wait_until_drawn(self.screen.window, timeout=60 * PACE), 50,
                           "the page stays blank")

    def steps(self):
        """(name, action): each opens or does something that shows in the window."""
        s = self.screen

        def console():
            s.command("Show Console")
            s.settle()
            s.click(400, 200)  # the prompt
            s.settle()
            s.type("mark('console', 6 * 7)")
            s.settle()
            s.keys_and_wait("Return")
            s.type("shapes[0]")
            s.keys("Return")

        def open_script():
            s.command("Show Sources")
            s.settle()
            s.keys_and_wait("ctrl+p")
            s.type(SCRIPT_NAME)
            s.settle()
            s.keys("Return")

        def stop_and_step():
            s.click(400, 540)  # the editor takes the keys, below the script's end
            s.settle()
            s.keys_and_wait("ctrl+g")
            s.type(str(STOP_LINE))
            s.keys_and_wait("Return")
            s.keys_and_wait("ctrl+b")  # the loop comes by every 100 ms and stops here
            s.keys_and_wait("F10")

        def resume():
            s.command("Resume script execution")

        def snippet():
            s.command("Create new snippet")
            s.settle()
            s.keys_and_wait("Return")  # keeps the name it offers, the editor takes the keys
            s.type("mark('snippet', 'ran')")
            s.settle()
            s.keys("ctrl+Return")

        def search():
            s.keys_and_wait("ctrl+shift+f")
            s.type("Shape")
            s.keys("Return")

        def record(panel):
            def action():
                s.command("Show " + panel)
                s.settle()
                s.click(500, 200)
                s.keys_and_wait("ctrl+e")
                time.sleep(2)  # something to record
                s.keys("ctrl+e")
            return action

        def heap_snapshot():
            s.command("Show Memory")
            s.settle()
            s.click(500, 200)
            s.keys("ctrl+e")

        def coverage():
            s.command("Show Coverage")
            s.settle()
            s.command("Instrument coverage")
            time.sleep(2)
            s.settle()
            s.command("Instrument coverage")

        # Settings is a dialog over the panels, with its tabs down the left.
        def settings_tab(row):
            return lambda: s.click(40, 59 + 26 * row)

        def enable_profiler_experiment():
            settings_tab(2)()
            s.settle()
            s.click(250, 74)  # the filter
            s.type("JavaScript Profiler")
            s.settle()
            s.keys("Tab", "space")

        def reload_frontend():
            attached = self.node.attached_count()
            s.keys_and_wait("Escape")
            s.command("Reload DevTools")
            self.node.wait_attached(attached + 1)

        def command(name):
            return lambda: s.command(name)

        return [
            ("Console: evaluate", console),
            ("Sources: open the script", open_script),
            ("Sources: the Scripts tree", command("Show Scripts")),
            ("Sources: stop at a breakpoint, step", stop_and_step),
            ("Sources: deactivate breakpoints", command("Deactivate breakpoints")),
            ("Sources: resume", resume),
            ("Sources: Snippets, run one", snippet),
            ("Search in all scripts", search),
            ("Quick source", command("Show Quick source")),
            ("Memory: heap snapshot", heap_snapshot),
            ("Performance: record", record("Performance")),
            ("Coverage: record", coverage),
            ("Changes", command("Show Changes")),
            ("Memory inspector", command("Show Memory inspector")),
            ("Settings: Preferences", command("Show Preferences")),
            ("Settings: Workspace", settings_tab(1)),
            ("Settings: Ignore List", settings_tab(3)),
            ("Settings: Devices", settings_tab(4)),
            ("Settings: Throttling", settings_tab(5)),
            ("Settings: Shortcuts", settings_tab(6)),
            ("Settings: Experiments, the JavaScript Profiler", enable_profiler_experiment),
            ("Reload DevTools", reload_frontend),
            ("Profiler: record", record("Profiler")),
            ("Dark theme", command("Switch to dark theme")),
            # Not Sources: after a reload the frontend may be paused at a breakpoint it
            # kept, with Sources on screen already.
            ("Dark theme: Console", command("Show Console")),
            ("Light theme", command("Switch to light theme")),
        ]

    def sweep(self):
        """Takes this class's steps; returns the steps that reported page errors, and those that changed nothing."""
        steps = dict(self.steps())
        errors = {}
        unchanged = []
        before = self.screen.settle()
        for number, name in enumerate(self.STEPS, 1):
            action = steps[name]
            seen = len(read_lines(self.page_errors))
            started = time.monotonic()
            action()
            after = self.screen.settle(changed_from=before)
            if SHOTS:
                sys.stderr.write("%5.1f s  %s\n" % (time.monotonic() - started, name))
                self.screen.save(os.path.join(SHOTS, "%02d %s.png" % (number, name.replace("/", "-"))))
            if not differs(after, before):
                unchanged.append(name)
            before = after
            new = read_lines(self.page_errors)[seen:]
            if new:
                errors[name] = new
                sys.stderr.write("page errors after %r:\n  %s\n" % (name, "\n  ".join(new)))
        self.maxDiff = None
        self.assertEqual(errors, {}, "the page reported errors")
        # Each step showed something; keys and clicks reached the page and ran there.
        self.assertEqual(unchanged, [])


class ConsoleAndSourcesSweepTest(SweepTest):
    STEPS = ("Console: evaluate", "Sources: open the script", "Sources: the Scripts tree",
             "Sources: stop at a breakpoint, step", "Sources: deactivate breakpoints", "Sources: resume",
             "Sources: Snippets, run one", "Search in all scripts", "Quick source")

    def test_console_and_sources_work_without_page_errors(self):
        self.sweep()
        self.assertEqual(self.node.mark("console"), "42")
        self.assertEqual(self.node.mark("snippet"), "ran")


class ProfilingSweepTest(SweepTest):
    STEPS = ("Memory: heap snapshot", "Performance: record", "Coverage: record", "Changes", "Memory inspector")

    def test_profiling_panels_open_and_record_without_page_errors(self):
        self.sweep()


class SettingsAndThemesSweepTest(SweepTest):
    STEPS = ("Settings: Preferences", "Settings: Workspace", "Settings: Ignore List", "Settings: Devices",
             "Settings: Throttling", "Settings: Shortcuts", "Settings: Experiments, the JavaScript Profiler",
             "Reload DevTools", "Profiler: record", "Dark theme", "Dark theme: Console", "Light theme")

    def test_settings_a_reload_and_the_themes_work_without_page_errors(self):
        self.sweep()


class EveryStepTest(unittest.TestCase):
    def test_the_classes_take_every_step_once(self):
        taken = [name for sweep in (ConsoleAndSourcesSweepTest, ProfilingSweepTest, SettingsAndThemesSweepTest)
                 for name in sweep.STEPS]
        offered = [name for name, _ in SweepTest.steps(unittest.mock.Mock())]
        self.assertEqual(sorted(taken), sorted(offered))


if __name__ == "__main__":
    unittest.main()
