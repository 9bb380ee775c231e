"""Tools that only start the real program (npm scripts, nodemon, node's --watch
supervisor) are let run without a report; the programs they start report, and
so does each restart."""

import os
import tempfile
import unittest

from launch_peers import Probe, nodemon_script, stop_probe, write_files

APP = "console.log('start app ' + process.argv.slice(2).join(' '));\nsetInterval(() => {}, 1000);\n"


class LaunchTools(unittest.TestCase):
    def restart_reports_the_new_process(self, command, files):
        with tempfile.TemporaryDirectory() as folder:
            write_files(folder, files)
            probe = Probe(command, folder, keep=True)
            try:
                first = probe.wait_report(lambda r: r["url"].endswith("/app.js"), "the app's report")
                probe.release(first, "start app")
                # A change to the script restarts it: the new process reports in turn.
                write_files(folder, {"app.js": APP.replace("start app", "start changed app")})
                second = probe.wait_report(lambda r: r["pid"] != first["pid"], "the restarted app's report")
                self.assertTrue(second["url"].endswith("/app.js"), second)
                probe.release(second, "start changed app")
                return probe.reports
            finally:
                stop_probe(probe)

    def test_node_watch_reports_each_run_not_the_supervisor(self):
        reports = self.restart_reports_the_new_process(["node", "--watch", "app.js"], {"app.js": APP})
        self.assertTrue(all(r["url"].endswith("/app.js") for r in reports), reports)

    def test_nodemon_reports_each_run_not_itself(self):
        nodemon = nodemon_script()
        reports = self.restart_reports_the_new_process(["node", nodemon, "--quiet", "app.js"], {"app.js": APP})
        self.assertTrue(all(r["url"].endswith("/app.js") for r in reports), reports)

    def test_npm_script_chain_reports_only_the_program(self):
        # npm start runs a script that runs npm again, whose script runs node.
        package = ('{"name": "chain", "version": "1.0.0", "scripts": '
                   '{"start": "npm run --silent inner -- from-npm", "inner": "node app.js"}}\n')
        with tempfile.TemporaryDirectory() as folder:
            write_files(folder, {"package.json": package, "app.js": "console.log('start app ' + process.argv[2]);\n"})
            probe = Probe(["npm", "start", "--silent"], folder, env={"npm_config_update_notifier": "false"})
            try:
                report = probe.wait_report(lambda r: True, "the program's report")
                self.assertTrue(report["url"].endswith("/app.js"), report)
                self.assertIn("from-npm", report["title"])
                probe.release(report, "start app from-npm")
                self.assertEqual(probe.wait_status(), 0)
                self.assertEqual(len(probe.reports), 1, probe.reports)
            finally:
                stop_probe(probe)


if __name__ == "__main__":
    unittest.main()
