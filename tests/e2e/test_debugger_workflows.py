"""The debugger's workflows end to end, as a user meets them: the real window
under Xvfb driven with keys and clicks, a real node as the debuggee. Each result
is proven where it lands: the debuggee's own view of its pauses (a worker thread
that listens to its debugger), the files saved, the clipboard, the program's
settings, the X server's idea of the active window."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from frontend_user import PACE, User, wait_until  # noqa: E402
from inspector_session import FIXTURES, TITLE, Home, Node, Program, read_text  # noqa: E402
from x11 import WindowManager, Xvfb  # noqa: E402

ATTACHED = "Debugger attached."
xvfb = None


def setUpModule():
    global xvfb
    xvfb = Xvfb().__enter__()


def tearDownModule():
    xvfb.__exit__(None, None, None)


with open(os.path.join(FIXTURES, "pause_reporter.js")) as reporter:
    PAUSE_REPORTER = reporter.read()


def pauses(node):
    """The pauses the debuggee has seen so far, oldest first."""
    return [json.loads(line) for line in (read_text(node.path("pauses.txt")) or "").splitlines()]


def wait_for_pauses(node, count, timeout=60):
    return wait_until(lambda: pauses(node)[:count] if len(pauses(node)) >= count else None, timeout,
                      "the debuggee reports %d pause(s)" % count)


def file_url(path):
    return "file://" + path


class WorkflowTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.close)

    def start_node(self, **options):
        node = Node(**options)
        self.addCleanup(node.close)
        return node

    def open_window(self, node, attach_count=1, find_window=None):
        """The program on `node`, once it has attached and its page is drawn: (program, user)."""
        program = Program(node.address, self.home.env(xvfb.display))
        self.addCleanup(program.close)
        self.addCleanup(self.keep_screenshot)
        try:
            # Generous: two windows may load side by side on a busy machine.
            node.wait_for(ATTACHED, timeout=180 * PACE, count=attach_count)
        except AssertionError as failure:
            raise AssertionError("%s\nthe program: %s\npage errors: %s"
                                 % (failure, program.report(), self.home.page_errors())) from None
        window = (find_window or xvfb.wait_for_window)(TITLE, timeout=60 * PACE)
        user = User(xvfb, window)
        user.wait_until_drawn()
        user.focus()
        return program, user

    def keep_screenshot(self):
        """With VORPEL_E2E_SHOTS naming a folder, the screen as the test left it goes there."""
        folder = os.environ.get("VORPEL_E2E_SHOTS")
        if folder:
            xvfb.screenshot(os.path.join(folder, "%s-%d.png" % (self.id().rsplit(".", 1)[1], time.monotonic_ns())))

    def close_window(self, program, user):
        """Closes the window as a window manager does; the program ends cleanly."""
        xvfb.request_close(user.window)
        status, _, err = program.wait(timeout=60)
        # The whole standard error in the report: under the sanitizers it is the leak or fault report.
        self.assertEqual((status, err.decode()), (0, ""),
                         "standard error:\n%s\npage errors: %s" % (err.decode(errors="replace"), self.home.page_errors()))


class BreakpointTest(WorkflowTest):
    def test_a_breakpoint_clicked_in_the_gutter_is_hit(self):
        node = self.start_node(name="ticker.js", brk=True, files={"pause_reporter.js": PAUSE_REPORTER}, script="""\
const fs = require('fs');
const path = require('path');
let n = 0;
function tick() {
  n += 1;
  fs.writeFileSync(path.join(__dirname, 'ticks.txt'), String(n));
}
require('./pause_reporter.js')(path.join(__dirname, 'pauses.txt')).then(() => setInterval(tick, 100));
""")
        program, user = self.open_window(node)
        # Paused before the first line: the frontend shows the script by itself.
        line_numbers = user.wait_for_editor(line_count=9)
        wait_until(lambda: user.paused_at(line_numbers) == 1, 60, "the editor marks line 1 as paused")
        user.click(*line_numbers[6 - 1])
        user.key("F8")

        # The first tick stops before its write, and stops again after one more step.
        here = {"reason": "other", "url": file_url(node.path("ticker.js")), "line": 6}
        self.assertEqual(wait_for_pauses(node, 1), [here], "page errors: " + self.home.page_errors())
        self.assertIsNone(read_text(node.path("ticks.txt")))
        # F8 resumes only once the frontend has taken in this pause. The debuggee reports it
        # first; until the frontend has caught up, the window may still show the pause before
        # the first line (the toolbar's Resume included) or the run after it, where F8 pauses.
        # So wait for the line of this pause to be marked, then for the toolbar to offer Resume.
        wait_until(lambda: user.paused_at(line_numbers) == 6, 60, "the editor marks line 6 as paused")
        wait_until(user.debugger_shows_paused, 60, "the debugger shows the pause")
        user.key("F8")
        self.assertEqual(wait_for_pauses(node, 2), [here, here])
        self.assertEqual(read_text(node.path("ticks.txt")), "1")
        self.close_window(program, user)

    def test_a_breakpoint_in_typescript_mapped_from_disk_is_hit(self):
        # The map names the .ts without its content: the frontend reads both from disk.
        # Four lines of types vanish in the .js, so .ts line N runs as .js line N - 4.
        typescript = """\
interface Counter {
  count: number;
}

const fs = require('fs');
const state: Counter = {count: 0};
function tick(): void {
  state.count += 1;
  fs.writeFileSync(__dirname + '/ticks.txt', String(state.count));
}
require('./pause_reporter.js')(__dirname + '/pauses.txt').then(() => setInterval(tick, 100));
"""
        javascript = "\n".join(line.replace(": Counter", "").replace(": void", "")
                               for line in typescript.splitlines()[4:]) + "\n//# sourceMappingURL=app.js.map\n"
        # Each .js line from column 0 to the same column of .ts line + 4.
        source_map = {"version": 3, "file": "app.js", "sources": ["app.ts"], "names": [],
                      "mappings": ";".join(["AAIA"] + ["AACA"] * 6)}
        node = self.start_node(name="app.js", script=javascript, files={
            "app.ts": typescript, "app.js.map": json.dumps(source_map), "pause_reporter.js": PAUSE_REPORTER})
        program, user = self.open_window(node)

        line_numbers = user.open_file("app.ts", line_count=12)
        user.click(*line_numbers[9 - 1])

        self.assertEqual(wait_for_pauses(node, 1), [{"reason": "other", "url": file_url(node.path("app.js")), "line": 5}],
                         "page errors: " + self.home.page_errors())
        self.close_window(program, user)


class SavingTest(WorkflowTest):
    def test_a_heap_snapshot_saved_through_the_dialog_is_complete(self):
        marker = "heap-marker-%d" % os.getpid()
        node = self.start_node(script="const kept = [process.argv[2]];\nsetInterval(() => kept.length, 1000);\n",
                               args=(marker,))
        program, user = self.open_window(node)
        user.run_command("Show Memory")
        # The panel is there once its list of profiles stands at the left; Ctrl+E adds a snapshot to it.
        profiles = wait_until(lambda: narrow(user.capture().pane_around(20, 300)), 60, "the Memory panel shows")

        def snapshot_started():
            before = user.capture()
            user.key("ctrl+e")
            try:
                return user.wait_for_change(before, "a snapshot is listed", box=profiles, timeout=5)
            except AssertionError:
                return None
        wait_until(snapshot_started, 60, "Ctrl+E takes a heap snapshot", interval=0)

        # Ctrl+S saves the snapshot once it is loaded; until then it does nothing.
        def save_dialog():
            if not window_titled("Save File"):
                user.key("ctrl+s")
            try:
                return wait_until(lambda: window_titled("Save File"), 5, "the Save dialog opens")
            except AssertionError:
                return None
        dialog = wait_until(save_dialog, 120, "the Save dialog opens after Ctrl+S", interval=0)

        # The first Save dialog opens in the home folder (a fresh home has no Downloads folder), so
        # the name alone is typed, as a user would. A whole path would have GTK's name completion
        # list every folder on the way (/tmp among them), and GTK's file chooser then loses a sort
        # key now and then: an 11-byte leak under GTK's own sort, reached from a GIO callback, that
        # the leak check of the sanitizer build reported in 1 of 24 runs.
        chosen = self.home.path("home", "snapshot.heapsnapshot")
        dialog_user = User(xvfb, dialog)
        dialog_user.key("ctrl+a")
        dialog_user.type(os.path.basename(chosen))
        dialog_user.key("Return")

        partial = chosen + ".partial"
        wait_until(lambda: os.path.exists(chosen) and not os.path.exists(partial), 120,
                   "the snapshot is saved under its name")
        with open(chosen) as f:
            snapshot = json.load(f)
        self.assertLessEqual({"snapshot", "nodes", "strings"}, set(snapshot))
        self.assertIn(marker, snapshot["strings"])
        self.assertEqual(sorted(os.listdir(self.home.path("home"))), ["snapshot.heapsnapshot"])
        self.close_window(program, user)


def narrow(pane):
    return pane if pane[2] - pane[0] < 300 else None


def window_titled(title):
    return next((window for window, name, _, _ in xvfb.top_level_windows() if name == title), None)


class ClipboardTest(WorkflowTest):
    def test_copy_object_reaches_the_clipboard(self):
        held = {"name": "vorpel", "list": [1, 2, 3], "nested": {"deep": True}}
        node = self.start_node(script="const held = %s;\nprocess.stdin.on('data', () => console.log(held));\n"
                                      "setInterval(() => {}, 1000);\n" % json.dumps(held))
        program, user = self.open_window(node)
        # The console is the first panel; the object is logged when the test says so.
        before = user.capture()
        node.send_line("log")
        # The new message pushes the prompt down: a wide change, where a blinking caret is a narrow one.
        # Only the message area counts: the tab strip and the console's toolbar above it may still
        # change on their own while the frontend settles.
        def logged():
            image = user.capture()
            return _wide(image.changed_box(before, (0, MESSAGES_TOP, image.width, image.height)))
        message = wait_until(logged, 60, "the object is logged")
        # "Copy object" is the first entry of the object's menu.
        user.choose_from_menu(message[0] + 40, message[1] + 8, downs=1)

        def copied():
            try:
                return json.loads(user.clipboard())
            except ValueError:
                return None
        self.assertEqual(wait_until(copied, 30, "the object is on the clipboard"), held)
        self.close_window(program, user)


# Below the tab strip and the console's toolbar, at 100 %.
MESSAGES_TOP = 56


def _wide(box):
    return box if box is not None and box[2] - box[0] > 200 else None


class ZoomTest(WorkflowTest):
    def strip_height(self, user):
        """The height of the tab strip, between the tabs and the buttons at the right."""
        image = user.capture()
        return image.band_height(image.width * 6 // 10)

    def test_ctrl_plus_zooms_and_the_level_is_kept_after_a_restart(self):
        node = self.start_node()
        program, user = self.open_window(node)
        unzoomed = self.strip_height(user)
        user.key("ctrl+plus")
        wait_until(lambda: self.home.settings("window.json") == {"zoomFactor": 1.1}, 30,
                   "window.json holds the next zoom step")
        zoomed = wait_until(lambda: (lambda height: height if height > unzoomed else None)(self.strip_height(user)),
                            30, "the page is drawn larger")
        self.close_window(program, user)

        # The next run starts at the level the last one ended with.
        program, user = self.open_window(node, attach_count=2)
        wait_until(lambda: self.strip_height(user) == zoomed, 60, "the page is drawn at the kept level")
        user.key("ctrl+0")
        wait_until(lambda: self.home.settings("window.json") == {"zoomFactor": 1.0}, 30,
                   "window.json holds the default zoom")
        wait_until(lambda: self.strip_height(user) == unzoomed, 60, "the page is drawn at 100 %")
        self.close_window(program, user)


class RaiseTest(WorkflowTest):
    def test_a_pause_raises_the_window(self):
        node = self.start_node(files={"pause_reporter.js": PAUSE_REPORTER}, script="""\
require('./pause_reporter.js')(__dirname + '/pauses.txt').then(() => {
  process.stdin.on('data', () => {
    debugger;
  });
});
""")
        with WindowManager(xvfb):
            program, user = self.open_window(node, find_window=xvfb.managed_window)
            inspector = xvfb.frame_of(user.window)
            # Another window takes the screen and the focus.
            cover = subprocess.Popen(["xmessage", "-geometry", "1200x1000+0+0", "another window"], env=xvfb.env(),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(cover.wait, 30)
            self.addCleanup(cover.kill)
            other = xvfb.managed_window("xmessage")
            wait_until(lambda: xvfb.root_property("_NET_ACTIVE_WINDOW") == [other], 30, "the other window is active")
            self.assertLess(self.stacking().index(xvfb.frame_of(other)), self.stacking().index(inspector))

            node.send_line("pause")
            self.assertEqual([pause["line"] for pause in wait_for_pauses(node, 1)], [3])
            wait_until(lambda: xvfb.root_property("_NET_ACTIVE_WINDOW") == [user.window], 30,
                       "the inspector window is active")
            self.assertLess(self.stacking().index(inspector), self.stacking().index(xvfb.frame_of(other)))
            # Nothing is left flagged once the window has the focus.
            wait_until(lambda: "urgency" not in xvfb.run_tool("xprop", "-id", str(user.window), "WM_HINTS").stdout.decode(),
                       30, "the urgency hint is cleared")
            self.close_window(program, user)

    def stacking(self):
        """The children of the root window, the topmost first."""
        return [window for window, _, _, _ in xvfb.top_level_windows()]


if __name__ == "__main__":
    unittest.main()
