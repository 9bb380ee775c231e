"""How a launched command ends: its status passed through (a signal as 128 + N),
a command that cannot start, the whole tree ended with the program (also on
Ctrl+C), and the preload's private folder removed whatever the way out."""

import os
import signal
import stat
import tempfile
import unittest

from launch_peers import WAITING_FOR_DISCONNECT, Probe, alive, stop_probe, write_files
from peers import wait_for


class LaunchEnds(unittest.TestCase):
    def test_exit_status_passed_through(self):
        cases = [
            ("process.exit(0)", 0, WAITING_FOR_DISCONNECT),
            ("process.exit(7)", 7, WAITING_FOR_DISCONNECT),
            ("throw new Error('boom')", 1, WAITING_FOR_DISCONNECT),
            # With a debugger attached node takes even a KILL to itself only once it has left.
            ("process.kill(process.pid, 'SIGKILL')", 128 + 9, WAITING_FOR_DISCONNECT),
            ("process.kill(process.pid, 'SIGTERM')", 128 + 15, WAITING_FOR_DISCONNECT),
        ]
        for script, status, until in cases:
            with self.subTest(script=script), tempfile.TemporaryDirectory() as folder:
                probe = Probe(["node", "-e", script], folder)
                try:
                    probe.release(probe.wait_report(lambda r: True, "the report"), until)
                    self.assertEqual(probe.wait_status(), status)
                    self.assertEqual(probe.finish(), 0, probe.stderr)
                finally:
                    stop_probe(probe)

    def test_a_command_that_cannot_start(self):
        with tempfile.TemporaryDirectory() as folder:
            probe = Probe(["vorpel-no-such-command", "x"], folder)
            runtime = probe.runtime
            self.assertEqual(probe.process.wait(timeout=30), 1)
            wait_for(lambda: probe.stderr, "the error report")
            self.assertEqual(probe.stderr.decode(), "Error: failed to start vorpel-no-such-command\n\nCaused by:\n"
                                                    "    No such file or directory (os error 2)\n")
            self.assertEqual(os.listdir(runtime), [], "the preload's folder is left behind")
            probe.finish()

    def test_the_preload_folder_is_private_and_removed(self):
        with tempfile.TemporaryDirectory() as folder:
            probe = Probe(["node", "-e", "0"], folder)
            try:
                preload_folder = wait_for(lambda: probe.folders, "the preload folder")[0]
                self.assertEqual(os.path.dirname(preload_folder), probe.runtime)
                self.assertEqual(stat.S_IMODE(os.stat(preload_folder).st_mode), 0o700)
                self.assertTrue(os.path.isfile(os.path.join(preload_folder, "preload.js")))
                probe.release(probe.wait_report(lambda r: True, "the report"), WAITING_FOR_DISCONNECT)
                probe.wait_status()
                self.assertEqual(probe.process.wait(timeout=30), 0)
                self.assertFalse(os.path.exists(preload_folder))
            finally:
                stop_probe(probe)

    def test_ending_the_tree_leaves_no_process_alive(self):
        # The root ends at once, leaving a detached child in a session of its
        # own, which leaves a grandchild that ignores TERM.
        files = {
            "root.js": """const { spawn } = require('child_process');
spawn(process.execPath, [__dirname + '/detached.js'], { detached: true, stdio: ['ignore', 'ignore', 'inherit'] }).unref();
""",
            "detached.js": """require('child_process').spawn('sh', ['-c', 'trap "" TERM; echo $$ > ' + __dirname + '/stubborn.pid; while :; do sleep 0.1; done'], { stdio: 'ignore' });
require('fs').writeFileSync(__dirname + '/detached.pid', String(process.pid));
console.error('started detached');
setInterval(() => {}, 1000);
""",
        }
        with tempfile.TemporaryDirectory() as folder:
            write_files(folder, files)
            probe = Probe(["node", "root.js"], folder, keep=True)
            try:
                root = probe.wait_report(lambda r: r["url"].endswith("/root.js"), "the root's report")
                probe.release(root, WAITING_FOR_DISCONNECT)
                detached = probe.wait_report(lambda r: r["url"].endswith("/detached.js"), "the detached child")
                probe.release(detached, "started detached")
                self.assertEqual(probe.wait_status(), 0)
                pid_files = [os.path.join(folder, name) for name in ("detached.pid", "stubborn.pid")]
                wait_for(lambda: all(os.path.exists(p) and open(p).read().strip() for p in pid_files), "the pid files")
                pids = [int(open(p).read()) for p in pid_files]
                self.assertTrue(all(alive(pid) for pid in pids))
                preload_folder = probe.folders[0]
                # Ctrl+C reaches the whole foreground job; here only the program gets it.
                probe.process.send_signal(signal.SIGINT)
                self.assertEqual(probe.finish(), -signal.SIGINT, probe.stderr)
                for pid in pids:
                    self.assertFalse(alive(pid), "process %d outlived the program" % pid)
                self.assertFalse(os.path.exists(preload_folder))
            finally:
                stop_probe(probe)

    def test_the_tree_ends_when_the_program_is_killed(self):
        with tempfile.TemporaryDirectory() as folder:
            write_files(folder, {"idle.js": "console.log('idle started');\nsetInterval(() => {}, 1000);\n"})
            probe = Probe(["node", "idle.js"], folder, keep=True)
            try:
                report = probe.wait_report(lambda r: True, "the report")
                probe.release(report, "idle started")
                preload_folder = wait_for(lambda: probe.folders, "the preload folder")[0]
                probe.process.kill()
                probe.process.wait()
                wait_for(lambda: not alive(report["pid"]), "the command to end after the program", timeout=10)
                wait_for(lambda: not os.path.exists(preload_folder), "the preload folder to go", timeout=10)
            finally:
                stop_probe(probe)


if __name__ == "__main__":
    unittest.main()
