"""tools/test_suite, the runner of `make test`, with a stand-in for make that
records each target it is asked for: the stages in order, the trees built and
the Windows tests run beside the other tests at the lowest priority, and a
failure anywhere failing the suite with its log, nothing left running."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("VORPEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# Records "start|end <target> <niceness> <time>" and sleeps as long as the test
# asks for that target; fails the target named in FAIL.
FAKE_MAKE = r"""#!/usr/bin/env python3
import os, sys, time
target = sys.argv[-1]
journal = os.environ["JOURNAL"]
def note(what):
    with open(journal, "a") as f:
        f.write("%s %s %d %.3f\n" % (what, target, os.nice(0), time.monotonic()))
note("start")
time.sleep(float(dict(item.split("=") for item in os.environ.get("DELAYS", "").split() if item).get(target, 0)))
if target == os.environ.get("FAIL"):
    print("the log of " + target + " says it failed")
    sys.exit(2)
print("== %s: done" % target)
note("end")
"""

STAGES = ["test-deps", "tree-fast", "test-fast", "test-package", "test-linked", "test-asan", "test-fuzz"]
TREES = ["tree-asan", "tree-windows", "tree-fuzz"]


class SuiteRunnerTest(unittest.TestCase):
    def setUp(self):
        # A copy of the runner in a folder of its own: it writes its logs beside its tools/.
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        os.mkdir(os.path.join(self.folder, "tools"))
        shutil.copy(os.path.join(SOURCE_DIR, "tools", "test_suite"), os.path.join(self.folder, "tools"))
        self.make = os.path.join(self.folder, "fake_make")
        with open(self.make, "w") as f:
            f.write(FAKE_MAKE)
        os.chmod(self.make, 0o755)
        self.journal = os.path.join(self.folder, "journal")

    def run_suite(self, fail="", delays=""):
        env = dict(os.environ, MAKE=self.make, JOURNAL=self.journal, FAIL=fail, DELAYS=delays)
        result = subprocess.run([os.path.join(self.folder, "tools", "test_suite")], env=env, capture_output=True,
                                text=True, timeout=120)
        entries = []
        if os.path.exists(self.journal):
            with open(self.journal) as f:
                for line in f:
                    what, target, niceness, at = line.split()
                    entries.append((what, target, int(niceness), float(at)))
        return result, entries

    @staticmethod
    def started(entries):
        return [target for what, target, _, _ in entries if what == "start"]

    def test_stages_in_order_trees_at_the_lowest_priority_windows_tests_beside_asan(self):
        result, entries = self.run_suite(delays="tree-asan=0.5 test-asan=3 tree-windows=0.3 test-windows=1")
        self.assertEqual(result.returncode, 0, result.stderr)
        foreground = [target for target in self.started(entries) if target not in TREES + ["test-windows"]]
        self.assertEqual(foreground, STAGES)
        self.assertEqual([target for target in self.started(entries) if target in TREES], TREES)
        niceness = {target: nice for what, target, nice, _ in entries if what == "start"}
        beside = TREES + ["test-windows"]
        self.assertEqual({target: niceness[target] for target in beside}, dict.fromkeys(beside, 19))
        self.assertEqual({target: niceness[target] for target in STAGES}, dict.fromkeys(STAGES, 0))
        times = {(what, target): at for what, target, _, at in entries}
        # The Windows tests start after their tree, and end before the ASan tests do.
        self.assertGreater(times["start", "test-windows"], times["end", "tree-windows"])
        self.assertLess(times["end", "test-windows"], times["end", "test-asan"])
        # Their output comes after the ASan stage's, then the fuzzers'.
        lines = result.stdout.splitlines()
        self.assertLess(lines.index("== test-asan: done"), lines.index("== test-windows: done"))
        self.assertLess(lines.index("== test-windows: done"), lines.index("== test-fuzz: done"))
        self.assertRegex(lines[-1], r"^== test: \d+ s in all, load average ")

    def test_a_failure_fails_the_suite_with_its_log_and_runs_nothing_after_it(self):
        cases = [
            # (what fails, what must not start)
            ("tree-windows", ["test-windows", "test-fuzz"]),
            ("test-windows", ["test-fuzz"]),
            ("tree-fuzz", ["test-fuzz"]),
            ("tree-asan", ["test-asan", "tree-windows", "test-windows"]),
        ]
        for failing, not_started in cases:
            with self.subTest(failing=failing):
                if os.path.exists(self.journal):
                    os.remove(self.journal)
                result, entries = self.run_suite(fail=failing)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("%s failed" % failing, result.stderr)
                self.assertIn("the log of %s says it failed" % failing, result.stderr)
                self.assertEqual([target for target in not_started if target in self.started(entries)], [])

    def test_a_failed_stage_stops_the_builds_and_tests_beside_it(self):
        result, entries = self.run_suite(fail="test-fast", delays="test-fast=1 tree-asan=60")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("tree-asan", self.started(entries))
        # The background build is stopped, not left to run out its minute.
        deadline = time.monotonic() + 10
        while subprocess.run(["pgrep", "-f", self.make], capture_output=True).returncode == 0:
            self.assertLess(time.monotonic(), deadline, "a background step is still running")
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
