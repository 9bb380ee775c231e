"""deno run and deno test under the launcher (deno from the npm registry): deno
gets its own --inspect-wait on a free loopback port, and the process reports
itself with that inspector's HTTP address; it runs only once a debugger lets it."""

import os
import tempfile
import time
import unittest

from hosts import deno_executable, get_json
from launch_peers import WAITING_FOR_DISCONNECT, Probe, stop_probe, write_files
from peers import wait_for


def targets_or_none(address):
    try:
        return get_json(address) or None
    except OSError:
        return None


class LaunchDeno(unittest.TestCase):
    def check(self, subcommand, files, script, started):
        deno = deno_executable()
        with tempfile.TemporaryDirectory() as folder:
            write_files(folder, files)
            env = {"DENO_DIR": os.path.join(folder, "deno_dir"), "NO_COLOR": "1"}
            probe = Probe([deno, subcommand, script], folder, env=env)
            try:
                report = probe.wait_report(lambda r: True, "deno's report")
                self.assertEqual(report["ws_url"], "")
                self.assertEqual(report["parent_pid"], probe.process.pid)
                self.assertEqual(report["title"], " ".join([deno, subcommand, script]))
                address = report["inspector_http_address"]
                self.assertRegex(address, r"^127\.0\.0\.1:\d+$")
                target = wait_for(lambda: targets_or_none(address), "deno's target list")[0]
                time.sleep(0.5)
                self.assertFalse(probe.has_output(started), "deno ran before a debugger let it")
                probe.release(dict(report, ws_url=target["webSocketDebuggerUrl"]), started)
                return probe.wait_status()
            finally:
                stop_probe(probe)

    def test_deno_run(self):
        status = self.check("run", {"main.ts": "console.log('start deno');\nDeno.exit(3);\n"}, "main.ts",
                            "start deno")
        self.assertEqual(status, 3)

    def test_deno_test(self):
        files = {"a_test.ts": "Deno.test('one', () => { console.log('start deno test'); });\n"}
        self.assertEqual(self.check("test", files, "a_test.ts", "start deno test"), 0)


if __name__ == "__main__":
    unittest.main()
