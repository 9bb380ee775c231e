"""Launch mode in the real window under Xvfb: `vorpel_inspector -- <command>`
starts an app and shows every node process and worker thread of its tree in one
window. What the window does is proven from the debuggee's side: each process
writes marks to a file around a `debugger;` statement, and node says
"Debugger attached." on its standard error each time a debugger connects."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from frontend_user import User  # noqa: E402
from hosts import deno_executable  # noqa: E402
from inspector_session import TITLE, Home  # noqa: E402
from launch_peers import alive  # noqa: E402
from peers import EXE, Peer, never_answer  # noqa: E402
from x11 import Xvfb  # noqa: E402

ATTACHED = "Debugger attached."
# Long enough for a process that was not paused to have written its next mark many times over.
QUIET_SECONDS = 4

# Each process writes "<name> before <pid>", stops at `debugger;` when a
# debugger is attached and its breakpoints are active, then writes "<name> after".
MARK = """
const fs = require('fs');
const path = require('path');
const mark = (what) => fs.appendFileSync(path.join(__dirname, 'marks.txt'), what + ' ' + process.pid + '\\n');
"""

TREE = {
    "parent.js": MARK + """
const { fork } = require('child_process');
const { Worker } = require('worker_threads');
console.log('the parent writes to the terminal');
fork(path.join(__dirname, 'child.js'));
// The parent stops once its worker has started: a paused parent holds back
// a worker thread that is still starting.
new Worker(path.join(__dirname, 'worker.js')).once('message', () => {
  mark('parent before');
  debugger;
  mark('parent after');
});
setInterval(() => {}, 1000);
""",
    "child.js": MARK + """
mark('child before');
debugger;
mark('child after');
setInterval(() => {}, 1000);
""",
    "worker.js": MARK + """
mark('worker before');
require('worker_threads').parentPort.postMessage('started');
debugger;
mark('worker after');
setInterval(() => {}, 1000);
""",
}

# A long-lived parent that starts its child three times over, one after the other.
RESTARTS = {
    "supervisor.js": MARK + """
const { fork } = require('child_process');
let runs = 0;
const start = () => {
  runs += 1;
  const child = fork(path.join(__dirname, 'run.js'), [String(runs)]);
  child.on('exit', () => { if (runs < 3) start(); else mark('supervisor done'); });
};
start();
setInterval(() => {}, 1000);
""",
    "run.js": MARK + """
console.log('run ' + process.argv[2] + ' says hello');
mark('run ' + process.argv[2]);
""",
}


# A root process that starts a child process and a worker thread once the test
# says so (a file "go"); each names itself in `who`, so that the Console's
# answer says which of them evaluated it.
CONSOLE_TREE = {
    "root.js": MARK + """
globalThis.who = 'root';
const { fork } = require('child_process');
const { Worker } = require('worker_threads');
mark('root ready');
const go = setInterval(() => {
  if (!fs.existsSync(path.join(__dirname, 'go'))) return;
  clearInterval(go);
  fork(path.join(__dirname, 'child.js'));
  new Worker(path.join(__dirname, 'worker.js'));
}, 100);
setInterval(() => {}, 1000);
""",
    "child.js": MARK + """
globalThis.who = 'child';
mark('child ready');
setInterval(() => {}, 1000);
""",
    "worker.js": MARK + """
globalThis.who = 'worker';
mark('worker ready');
setInterval(() => {}, 1000);
""",
}
# Typed into the Console: the process (and thread) that evaluates it says so on the terminal.
ASK_WHO = "process.stdout.write('answer ' + who + ' ' + process.pid + '\\n')"

# Stands in for deno (the launcher knows deno by its program's name): it listens
# where --inspect-wait says and answers the target list a byte a second, never
# to the end, as an inspector that is slow to answer. Each request it is sent
# is a line in "asked".
SLOW_DENO = """#!/usr/bin/env python3
import socket, sys, threading, time
address = next(a for a in sys.argv if a.startswith("--inspect-wait=")).split("=", 1)[1]
host, port = address.rsplit(":", 1)
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((host, int(port)))
server.listen()

def answer(connection):
    try:
        connection.recv(65536)
        with open("asked", "a") as f:
            f.write("asked\\n")
        connection.sendall(b"HTTP/1.0 200 OK\\r\\nX-Slow: ")
        while True:
            connection.sendall(b"x")
            time.sleep(1)
    except OSError:
        pass

while True:
    connection, _ = server.accept()
    threading.Thread(target=answer, args=(connection,), daemon=True).start()
"""

def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s (%d s)" % (what, timeout))
        time.sleep(0.1)


def drawn_text(image, box):
    """What is drawn in `box` on its background (the colour of its top left corner), cut to
    where it is drawn: (width, height, bytes) of that part, or None when nothing is."""
    x0, y0, x1, y1 = box
    background = image.pixel(x0, y0)
    drawn = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if image.pixel(x, y) != background]
    if not drawn:
        return None
    left, right = min(x for x, _ in drawn), max(x for x, _ in drawn) + 1
    top, bottom = min(y for _, y in drawn), max(y for _, y in drawn) + 1
    return right - left, bottom - top, image.part((left, top, right, bottom))


def text_lines(image, columns, rows):
    """The lines of text drawn between `columns` within `rows`: (top, bottom) of each run of rows
    in which a pixel differs from the row's first, ends excluded."""
    x0, x1 = columns
    found = []
    for y in range(*rows):
        first = image.pixel(x0, y)
        if any(image.pixel(x, y) != first for x in range(x0, x1)):
            if found and found[-1][1] == y:
                found[-1][1] = y + 1
            else:
                found.append([y, y + 1])
    return [tuple(line) for line in found]


class LaunchCase(unittest.TestCase):
    """A window of the program in launch mode on an app written for the test."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.__exit__(None, None, None)

    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.close)
        self.app = tempfile.TemporaryDirectory()
        self.addCleanup(self.app.cleanup)

    def write_app(self, files):
        for name, text in files.items():
            with open(os.path.join(self.app.name, name), "w") as f:
                f.write(textwrap.dedent(text))

    def marks(self):
        try:
            with open(os.path.join(self.app.name, "marks.txt")) as f:
                return [line.rsplit(" ", 1) for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def marked(self, what):
        return [int(pid) for text, pid in self.marks() if text == what]

    def launch(self, *command, env=None):
        """The program in a session of its own, as a terminal's job would be; its output in files."""
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        environment = self.home.env(self.xvfb.display)
        environment.update(env or {})
        self.program = subprocess.Popen([EXE, "--", *command], cwd=self.app.name, stdout=self.out, stderr=self.err,
                                        env=environment, start_new_session=True)
        self.addCleanup(self.out.close)
        self.addCleanup(self.err.close)
        self.addCleanup(self.end_program)
        return self.program

    def end_program(self):
        if self.program.poll() is None:
            os.killpg(self.program.pid, signal.SIGKILL)
            self.program.wait(timeout=30)

    def stderr_text(self):
        return os.pread(self.err.fileno(), 1 << 22, 0).decode(errors="replace")

    def stdout_text(self):
        return os.pread(self.out.fileno(), 1 << 22, 0).decode(errors="replace")

    def report(self):
        return "marks %r, stdout %r, stderr %r, status %r" % (self.marks(), self.stdout_text(), self.stderr_text(),
                                                               self.program.poll())

    def wait_for_marks(self, names, timeout=120):
        try:
            wait_until(lambda: all(self.marked(name) for name in names), timeout, "the marks %s" % (names,))
        except AssertionError as failure:
            raise AssertionError("%s: %s" % (failure, self.report()))

    def close_window(self, window, timeout=60):
        self.xvfb.request_close(window)
        return self.program.wait(timeout=timeout)

    def keep_screenshot(self):
        """With VORPEL_E2E_SHOTS naming a folder, the screen as the test left it goes there."""
        folder = os.environ.get("VORPEL_E2E_SHOTS")
        if folder:
            self.xvfb.screenshot(os.path.join(folder, "%s-%d.png" % (self.id().rsplit(".", 1)[1], time.monotonic_ns())))


class LaunchWindowTest(LaunchCase):
    def test_every_process_and_worker_of_a_tree_stops_at_its_debugger_statement(self):
        self.write_app(TREE)
        self.launch("node", "parent.js")
        window = self.xvfb.wait_for_window(TITLE)
        self.wait_for_marks(["parent before", "child before", "worker before"])
        time.sleep(QUIET_SECONDS)
        self.assertEqual([text for text, _ in self.marks() if text.endswith("after")], [], self.report())
        self.assertIn("the parent writes to the terminal\n", self.stdout_text())
        self.assertEqual(self.stderr_text().count(ATTACHED), 2, self.report())  # two processes; the worker is a thread

        pids = self.marked("parent before") + self.marked("child before")
        status = self.close_window(window)
        # The parent was ended by SIGTERM, which the status says as a shell would.
        self.assertEqual(status, 128 + signal.SIGTERM, self.report())
        self.assertEqual([pid for pid in pids if alive(pid)], [], "processes of the tree outlived the program")

    def test_restarted_children_attach_without_the_page_being_loaded_again(self):
        self.write_app(RESTARTS)
        self.launch("node", "supervisor.js")
        self.xvfb.wait_for_window(TITLE)
        self.wait_for_marks(["run 1", "run 2", "run 3", "supervisor done"])
        # One attach per process: a page loaded again would have attached the supervisor a second time.
        wait_until(lambda: self.stderr_text().count(ATTACHED) >= 4, 30, "four attaches")
        time.sleep(QUIET_SECONDS)
        self.assertEqual(self.stderr_text().count(ATTACHED), 4, self.report())
        # Finished children were let go rather than held waiting for the debugger to disconnect.
        self.assertEqual([pid for name in ("run 1", "run 2", "run 3") for pid in self.marked(name) if alive(pid)], [])
        for run in (1, 2, 3):
            self.assertIn("run %d says hello\n" % run, self.stdout_text())

    def test_the_window_stays_open_after_the_command_and_its_status_is_the_programs(self):
        self.write_app({"quick.js": MARK + "mark('quick');\nprocess.exitCode = 3;\n"})
        self.launch("node", "quick.js")
        window = self.xvfb.wait_for_window(TITLE)
        self.wait_for_marks(["quick"])
        ended = TITLE + " \u2014 the command ended with status 3"
        wait_until(lambda: self.xvfb.net_wm_name(window) == ended, 60, "the title %r" % ended)
        self.assertIsNone(self.program.poll(), "the program ended with its command")
        self.assertEqual(self.close_window(window), 3, self.report())
        self.assertEqual(self.stdout_text(), "", "the program wrote to standard output")

    def test_interrupt_ends_the_command_and_the_program(self):
        self.write_app(TREE)
        self.launch("node", "parent.js")
        self.xvfb.wait_for_window(TITLE)
        self.wait_for_marks(["parent before", "child before"])
        pids = self.marked("parent before") + self.marked("child before")
        # Ctrl+C in a terminal: SIGINT to every process of the foreground job.
        os.killpg(self.program.pid, signal.SIGINT)
        status = self.program.wait(timeout=60)
        self.assertNotEqual(status, 0, self.report())
        wait_until(lambda: not any(alive(pid) for pid in pids), 10, "the tree to end")


class ConsoleContextTest(LaunchCase):
    """The Console evaluates in the process the user looks at: a child process or a worker
    thread that attaches later does not take its place; a restarted root process does."""

    def answers(self):
        return [line.split(" ")[1:] for line in self.stdout_text().splitlines() if line.startswith("answer ")]

    def ask(self, user, timeout=60):
        """Who evaluates an expression typed into the Console now: [who, pid], or None when
        nothing answers within `timeout` (a Console without a context evaluates nothing)."""
        count = len(self.answers())
        user.type(ASK_WHO)
        user.key("Return")
        try:
            wait_until(lambda: len(self.answers()) > count, timeout, "the Console's answer")
        except AssertionError:
            return None
        return self.answers()[count]

    def start_tree(self, *command):
        """CONSOLE_TREE launched with `command`, its window drawn and its root ready: (user, root pid)."""
        self.write_app(CONSOLE_TREE)
        self.launch(*command)
        user = User(self.xvfb, self.xvfb.wait_for_window(TITLE))
        user.wait_until_drawn()
        self.wait_for_marks(["root ready"])
        return user, str(self.marked("root ready")[0])

    def open_console(self, user):
        """The Console shown and answering: its first answer."""
        user.run_command("Show Console")
        wait_until(lambda: self.ask(user, timeout=10), 90, "a first answer")
        return self.answers()[0]

    def test_a_child_and_a_worker_that_attach_do_not_take_the_console(self):
        user, root = self.start_tree("node", "root.js")
        self.assertEqual(self.open_console(user), ["root", root], self.report())

        open(os.path.join(self.app.name, "go"), "w").close()
        # Each ran once the window had attached it and let it run.
        self.wait_for_marks(["child ready", "worker ready"])
        self.assertEqual(self.ask(user), ["root", root], self.report())

    def test_the_context_selector_names_each_process_and_worker_after_its_script(self):
        self.write_app(CONSOLE_TREE)
        open(os.path.join(self.app.name, "go"), "w").close()
        self.launch("node", "root.js")
        window = self.xvfb.wait_for_window(TITLE)
        user = User(self.xvfb, window)
        user.wait_until_drawn()
        self.wait_for_marks(["root ready", "child ready", "worker ready"])
        self.open_console(user)

        # The selector stands in the Console's toolbar, below the tab strip, after its two buttons;
        # its list opens below it, a row for each context: its name over its subtitle, the text
        # of each line drawn from a little right of the list's left edge.
        closed = user.capture()
        tabs = closed.band_height(closed.width * 2 // 3)
        x, y = 110, tabs + 13
        user.click(x, y)
        columns = (x - 26, x + 200)

        def lines():
            image = user.capture()
            return image, text_lines(image, columns, (y + 14, min(image.height, y + 200)))
        # root.js, child.js and worker.js, in that order: six lines.
        wait_until(lambda: len(lines()[1]) >= 6, 30, "the selector lists the root, the child and the worker")
        shown, found = lines()
        shots = os.environ.get("VORPEL_E2E_SHOTS")
        if shots:
            self.xvfb.screenshot(os.path.join(shots, "%s-%d.png" % (self.id().rsplit(".", 1)[1], time.monotonic_ns())))
        # The first row is the one chosen, on a background of its own; the subtitles of the other
        # two name "child.js" and "worker.js".
        child, worker = (drawn_text(shown, (columns[0], top, columns[1], bottom)) for top, bottom in (found[3], found[5]))
        self.assertTrue(child is not None and child != worker, "the child and the worker have the same subtitle")
        user.key("Escape")

    def test_a_restarted_root_process_takes_the_console(self):
        user, first = self.start_tree("node", "--watch", "root.js")
        self.assertEqual(self.open_console(user), ["root", first], self.report())

        # node --watch starts the root again when its file changes.
        with open(os.path.join(self.app.name, "root.js"), "a") as f:
            f.write("// changed\n")
        wait_until(lambda: len(self.marked("root ready")) == 2, 60, "the root process to start again")
        second = str(self.marked("root ready")[1])
        self.assertNotEqual(first, second)
        wait_until(lambda: self.ask(user, timeout=10) == ["root", second], 90, "the new root process to answer")
        self.assertNotIn(["child", first], self.answers())

    def test_a_restarted_root_process_takes_the_console_back_from_a_child_of_the_old_one(self):
        user, first = self.start_tree("node", "--watch", "root.js")
        self.assertEqual(self.open_console(user), ["root", first], self.report())
        open(os.path.join(self.app.name, "go"), "w").close()
        self.wait_for_marks(["child ready", "worker ready"])
        [child] = self.marked("child ready")

        # The root starts again; the child of the old one runs on, and the Console, which
        # fell back to it, goes to the new root once it comes.
        with open(os.path.join(self.app.name, "root.js"), "a") as f:
            f.write("// changed\n")
        wait_until(lambda: len(self.marked("root ready")) == 2, 60, "the root process to start again")
        second = str(self.marked("root ready")[1])
        self.assertTrue(alive(child), "the old root's child has ended: %s" % self.report())
        wait_until(lambda: self.ask(user, timeout=10) == ["root", second], 90, "the new root process to answer")
        self.assertTrue(alive(child), "the old root's child has ended: %s" % self.report())


class DenoWindowTest(LaunchCase):
    """deno is known by its inspector's HTTP address, which the window asks for its target
    from its own loop, never waiting on it."""

    def test_deno_runs_once_the_window_has_attached_it(self):
        self.write_app({"main.ts": "console.log('deno says hello');\nsetInterval(() => {}, 1000);\n"})
        self.launch(deno_executable(), "run", "main.ts",
                    env={"DENO_DIR": os.path.join(self.app.name, "deno_dir"), "NO_COLOR": "1"})
        window = self.xvfb.wait_for_window(TITLE)
        wait_until(lambda: "deno says hello" in self.stdout_text(), 90, "deno to run")
        self.assertIn("Debugger session started.", self.stderr_text())
        self.assertEqual(self.close_window(window), 128 + signal.SIGTERM, self.report())

    def test_the_window_answers_while_denos_inspector_is_slow_to(self):
        folder = os.path.join(self.app.name, "bin")
        os.mkdir(folder)
        deno = os.path.join(folder, "deno")
        with open(deno, "w") as f:
            f.write(SLOW_DENO)
        os.chmod(deno, 0o755)
        self.launch(deno, "run", "main.ts")
        window = self.xvfb.wait_for_window(TITLE)
        wait_until(lambda: os.path.exists(os.path.join(self.app.name, "asked")), 60, "the target list to be asked for")
        # The inspector is still answering: a window waiting on it would not see its close.
        self.close_window(window)

class BreakpointFromAnEarlierRunTest(LaunchCase):
    # Line 1 runs before anything a debugger could do once the process runs: only a
    # breakpoint the page sends while the process waits can stop it.
    APP = {"app.js": "require('fs').appendFileSync(__dirname + '/marks.txt', 'line 1 ' + process.pid + '\\n');\n"
                     "debugger;\n"
                     "setInterval(() => {}, 1000);\n"}

    def run_app(self):
        """The app launched and paused at its `debugger;` or earlier: (window, user)."""
        self.launch("node", "app.js")
        window = self.xvfb.wait_for_window(TITLE)
        user = User(self.xvfb, window)
        user.wait_until_drawn()
        self.addCleanup(self.keep_screenshot)
        return window, user

    def breakpoint_kept(self):
        for folder, _, names in os.walk(self.home.path("data")):
            for name in names:
                if "localstorage" not in os.path.join(folder, name):
                    continue
                with open(os.path.join(folder, name), "rb") as f:
                    stored = f.read()
                if b"app.js" in stored or "app.js".encode("utf-16-le") in stored:
                    return True
        return False

    def test_a_breakpoint_on_line_1_from_an_earlier_run_is_hit(self):
        self.write_app(self.APP)
        window, user = self.run_app()
        self.wait_for_marks(["line 1"])
        line_numbers = user.wait_for_editor(line_count=4)
        wait_until(lambda: user.paused_at(line_numbers) == 2, 60, "the editor marks the debugger statement")
        user.focus()
        user.click(*line_numbers[0])
        # The frontend keeps its breakpoints in the page's local storage, which WebKit writes a moment later.
        wait_until(self.breakpoint_kept, 60, "the breakpoint written to the page's local storage")
        self.close_window(window)

        os.remove(os.path.join(self.app.name, "marks.txt"))
        window, user = self.run_app()
        wait_until(lambda: ATTACHED in self.stderr_text(), 90, "the process to be attached")
        wait_until(user.debugger_shows_paused, 90, "the debugger shows the pause")
        time.sleep(QUIET_SECONDS)
        self.assertEqual(self.marked("line 1"), [], "line 1 ran before its breakpoint")
        # It waits at the breakpoint, not for the debugger: Resume lets line 1 run.
        user.focus()
        user.key("F8")
        self.wait_for_marks(["line 1"])
        self.close_window(window)


# A parent and its child, both running, each saying something once the child has been attached.
TOGETHER = {
    "parent.js": MARK + """
const { fork } = require('child_process');
fork(path.join(__dirname, 'child.js')).on('message', () => {
  console.log('the parent says hello');
  mark('parent said');
});
setInterval(() => {}, 1000);
""",
    "child.js": MARK + """
console.log('the child says hello');
process.send('said');
mark('child said');
setInterval(() => {}, 1000);
""",
}


class ConsoleOfTheWholeAppTest(LaunchCase):
    """The Console shows what every process of the app said, also processes that have ended before
    it was first shown, and its prompt evaluates in a process that runs. It is first shown once
    all has been said; its text is what its menu's "Save as…" writes."""

    def window_titled(self, title):
        return next((window for window, name, _, _ in self.xvfb.top_level_windows() if name == title), None)

    def saved_console(self, user, path):
        """The Console's text, as its menu's "Save as…" writes it to `path` through the Save dialog."""
        image = user.capture()
        # Below the messages and the prompt the menu is the Console's own: Clear console,
        # Clear console history, Save as….
        user.choose_from_menu(image.width // 2, image.height // 2, downs=3)
        wait_until(lambda: self.window_titled("Save File"), 30, "the Save dialog opens")
        dialog_user = User(self.xvfb, self.window_titled("Save File"))
        dialog_user.key("ctrl+a")
        dialog_user.type(path)
        dialog_user.key("Return")
        wait_until(lambda: os.path.exists(path) and not os.path.exists(path + ".partial"), 60,
                   "the console is saved as %s" % path)
        # The next save must not find this dialog on its way out.
        wait_until(lambda: self.window_titled("Save File") is None, 30, "the Save dialog closes")
        with open(path) as f:
            return f.read()

    def check_console(self, app, main, marks, ended, lines, evaluated_in):
        """Runs `main` of `app` until `marks` are written and the processes that wrote `ended`
        have gone, then checks that the Console shows `lines` in that order and that its
        prompt evaluates in the process that wrote `evaluated_in`."""
        self.write_app(app)
        self.launch("node", main)
        window = self.xvfb.wait_for_window(TITLE)
        user = User(self.xvfb, window)
        user.wait_until_drawn()
        self.addCleanup(self.keep_screenshot)
        self.wait_for_marks(marks)
        gone = [pid for name in ended for pid in self.marked(name)]
        wait_until(lambda: not any(alive(pid) for pid in gone), 30, "the processes that end to end")
        [chosen] = self.marked(evaluated_in)

        user.focus()
        before = user.capture()
        user.run_command("Show Console")
        # The Console, empty below its messages, in place of the Connection panel's logo and text.
        user.wait_for_change(before, "the Console shows", box=(0, before.height * 2 // 5, before.width, before.height))

        # The answer of the prompt tells the context the selector has chosen; the parentheses
        # leave no completion open for Return to take. Asked and saved again until it is in.
        saved = []

        def saved_with_answer():
            image = user.capture()
            user.click(image.width // 2, image.height // 2)
            user.type("('context ' + process.pid)")
            user.key("Return")
            saved.append(self.saved_console(user, self.home.path("home", "console-%d.log" % len(saved))))
            return re.search(r"context \d", saved[-1])
        wait_until(saved_with_answer, 60, "the saved console to hold the answer")
        text = saved[-1]
        shots = os.environ.get("VORPEL_E2E_SHOTS")
        if shots:
            self.xvfb.screenshot(os.path.join(shots, "%s-%d.png" % (self.id().rsplit(".", 1)[1], time.monotonic_ns())))

        at = [text.find(line) for line in lines]
        self.assertTrue(all(found >= 0 for found in at) and at == sorted(at), "saved console %r" % text)
        self.assertEqual(set(re.findall(r"context (\d+)", text)), {str(chosen)}, "saved console %r" % text)
        self.close_window(window)

    def test_what_ended_runs_said_stays_and_the_prompt_evaluates_in_the_supervisor(self):
        self.check_console(RESTARTS, "supervisor.js", marks=["run 1", "run 2", "run 3", "supervisor done"],
                           ended=["run 1", "run 2", "run 3"],
                           lines=["run 1 says hello", "run 2 says hello", "run 3 says hello"],
                           evaluated_in="supervisor done")

    def test_what_a_parent_and_its_running_child_said_is_shown_and_the_prompt_evaluates_in_the_parent(self):
        self.check_console(TOGETHER, "parent.js", marks=["child said", "parent said"], ended=[],
                           lines=["the child says hello", "the parent says hello"], evaluated_in="parent said")

class NoWebTrafficTest(LaunchCase):
    def test_the_window_asks_nothing_of_the_web(self):
        # WebKit sends what the page fetches from the web through the proxy the environment
        # names: a proxy that answers nothing sees every such request (the Connection panel's
        # logo on nodejs.org was one, on every launch).
        self.write_app({"app.js": "console.log('started');\nsetInterval(() => {}, 1000);\n"})
        with Peer(never_answer) as proxy:
            address = "http://127.0.0.1:%d" % proxy.port
            self.launch("node", "app.js", env={"http_proxy": address, "https_proxy": address, "all_proxy": address})
            window = self.xvfb.wait_for_window(TITLE)
            User(self.xvfb, window).wait_until_drawn()
            wait_until(lambda: ATTACHED in self.stderr_text(), 90, "the process to be attached")
            # Nothing marks the moment the page has asked for all it will: the panels shown at start
            # have been built by the time the process is attached; a few seconds more for their images.
            time.sleep(QUIET_SECONDS)
            self.assertEqual(proxy.requests, [], self.report())
            self.close_window(window)


if __name__ == "__main__":
    unittest.main()
