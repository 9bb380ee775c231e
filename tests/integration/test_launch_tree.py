"""The launcher on real node (Debian's 20, and 22 and 24 from npm): every node
process of the tree, however started, reports itself before its first line runs
and waits until a debugger lets it go; worker threads do not report."""

import json
import os
import tempfile
import time
import unittest

from launch_peers import Probe, node_executables, stop_probe, write_files

TREE = {
    "app.js": """console.log('start parent');
const path = require('path');
const { Worker } = require('worker_threads');
new Worker('setTimeout(() => {}, 10);', { eval: true });
require('child_process').fork(path.join(__dirname, 'child.js'));
""",
    "child.js": """console.log('start child');
const { spawn, exec } = require('child_process');
const path = require('path');
spawn(process.execPath, [path.join(__dirname, 'spawned.js')], { stdio: 'inherit' });
exec(JSON.stringify(process.execPath) + ' ' + JSON.stringify(path.join(__dirname, 'execd.js')),
     (error, stdout) => process.stdout.write(stdout));
""",
    "spawned.js": "console.log('start spawned');\n",
    # exec hands its output over only when the process has ended; the file says it has run.
    "execd.js": "require('fs').writeFileSync(__dirname + '/execd.ran', '');\nconsole.log('start execd');\n",
}


class LaunchTree(unittest.TestCase):
    def check_tree(self, node):
        with tempfile.TemporaryDirectory() as folder:
            write_files(folder, TREE)
            probe = Probe([node, "app.js"], folder)
            try:
                self._walk_tree(probe, folder)
            finally:
                stop_probe(probe)

    def _walk_tree(self, probe, folder):
        parent = probe.wait_report(lambda r: r["url"].endswith("/app.js"), "the parent's report")
        self.assertEqual(parent["url"], "file://" + os.path.realpath(folder) + "/app.js")
        self.assertIn("app.js", parent["title"])
        self.assertEqual(parent["parent_pid"], probe.process.pid, "the root's parent is the program")
        self.assertTrue(parent["ws_url"].startswith("ws://127.0.0.1:"), parent)
        self.assertEqual(parent["inspector_http_address"], "")
        # Reported, and held: its first line has not run.
        time.sleep(0.5)
        self.assertFalse(probe.has_output("start parent"), "the parent ran before a debugger let it")
        probe.release(parent, "start parent")

        child = probe.wait_report(lambda r: r["url"].endswith("/child.js"), "the forked child's report")
        self.assertEqual(child["parent_pid"], parent["pid"])
        self.assertFalse(probe.has_output("start child"))
        probe.release(child, "start child")

        ran = os.path.join(folder, "execd.ran")
        for name, until in (("spawned", "start spawned"), ("execd", lambda: os.path.exists(ran))):
            grandchild = probe.wait_report(lambda r, name=name: r["url"].endswith("/%s.js" % name),
                                           "the %s grandchild's report" % name)
            self.assertFalse(probe.has_output("start " + name) or os.path.exists(ran))
            probe.release(grandchild, until)
        probe.wait_output("start execd")
        self.assertEqual(probe.wait_status(), 0)
        # One report per process: the worker thread and exec's shell are not among them.
        self.assertEqual(len(probe.reports), 4, probe.reports)
        self.assertEqual(len({r["pid"] for r in probe.reports}), 4)

    def test_tree_on_each_node(self):
        for name, node in node_executables():
            with self.subTest(node=name):
                self.check_tree(node)


# Each case a class of its own: they run side by side, each well within its timeout.
class LaunchCluster(unittest.TestCase):
    def test_cluster_with_two_workers(self):
        script = """const cluster = require('cluster');
if (cluster.isPrimary) {
  console.log('start primary');
  let ended = 0;
  for (let i = 0; i < 2; i++) cluster.fork().on('exit', () => { if (++ended === 2) process.exit(0); });
} else {
  console.log('start worker ' + cluster.worker.id);
  process.exit(0);
}
"""
        with tempfile.TemporaryDirectory() as folder:
            write_files(folder, {"cluster.js": script})
            probe = Probe(["node", "cluster.js"], folder)
            try:
                primary = probe.wait_report(lambda r: True, "the primary's report")
                probe.release(primary, "start primary")
                workers = []
                for _ in range(2):
                    workers.append(probe.wait_report(
                        lambda r: r["parent_pid"] == primary["pid"] and r not in workers, "a worker's report"))
                self.assertEqual(len({w["pid"] for w in workers}), 2)
                for released, worker in enumerate(workers, 1):
                    # Until this worker has started: the other's line would let it go before its run arrived.
                    probe.release(worker, lambda released=released: sum(
                        "start worker" in line for line in list(probe.output)) >= released)
                probe.wait_output("start worker 1")
                probe.wait_output("start worker 2")
                self.assertEqual(probe.wait_status(), 0)
            finally:
                stop_probe(probe)


class LaunchArguments(unittest.TestCase):
    def test_user_node_options_kept_and_arguments_passed_as_they_are(self):
        arguments = ["a b", 'say "hi"', "", "back\\slash", "it's", "--flag=x y", "ünï"]
        with tempfile.TemporaryDirectory() as folder:
            write_files(folder, {
                "args.js": "console.log('ARGS ' + JSON.stringify(process.argv.slice(2)));\n",
                "user dir/user.js": "console.log('USER PRELOAD');\n",
            })
            user_options = '--require "%s" --no-deprecation' % os.path.join(folder, "user dir", "user.js")
            probe = Probe(["node", "args.js", *arguments], folder, env={"NODE_OPTIONS": user_options})
            try:
                report = probe.wait_report(lambda r: True, "the report")
                probe.release(report, "ARGS ")
                self.assertTrue(probe.has_output("USER PRELOAD"))
                line = next(line for line in probe.output if line.startswith("ARGS "))
                self.assertEqual(json.loads(line[len("ARGS "):]), arguments)
                self.assertEqual(probe.wait_status(), 0)
            finally:
                stop_probe(probe)


if __name__ == "__main__":
    unittest.main()
