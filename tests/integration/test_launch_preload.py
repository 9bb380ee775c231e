"""The launch preload (src/launch/scripts/preload.js) in a real node, reporting
to a channel of the test's own: a program that takes the report late, as a busy
one does, still finds the process waiting before its first line; one that has
gone lets it run at once."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from launch_peers import Inspector
from peers import wait_for

SOURCE_DIR = os.environ.get("VORPEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PRELOAD = os.path.join(SOURCE_DIR, "src", "launch", "scripts", "preload.js")
APP = "require('fs').writeFileSync(__dirname + '/line1', String(process.pid));\n"


class LateChannel:
    """Takes one report and answers "ok" only after `delay` seconds."""

    def __init__(self, delay):
        self.delay = delay
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
        self.report = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        connection, _ = self.listener.accept()
        with connection:
            received = b""
            while b"\n" not in received:
                chunk = connection.recv(4096)
                if not chunk:
                    return
                received += chunk
            self.report = json.loads(received.split(b"\n")[0])
            time.sleep(self.delay)
            connection.sendall(b"ok\n")

    def close(self):
        self.listener.close()


class PreloadTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        with open(os.path.join(self.folder, "app.js"), "w") as f:
            f.write(APP)

    def start_node(self, channel_address):
        env = dict(os.environ, VORPEL_INSPECTOR_REPORT=channel_address + "/the-secret",
                   NODE_OPTIONS="--require " + PRELOAD)
        node = subprocess.Popen(["node", os.path.join(self.folder, "app.js")], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(node.wait, 30)
        self.addCleanup(node.kill)
        return node

    def line_1_ran(self):
        return os.path.exists(os.path.join(self.folder, "line1"))

    def test_a_report_taken_late_still_finds_the_process_waiting(self):
        # Later than a few seconds: the old deadline let the process run past its breakpoints here.
        channel = LateChannel(delay=8)
        self.addCleanup(channel.close)
        node = self.start_node(channel.address)
        wait_for(lambda: channel.report is not None, "the report", 30)
        self.assertEqual(channel.report["pid"], node.pid)
        time.sleep(channel.delay + 2)
        self.assertFalse(self.line_1_ran(), "the process ran before a debugger let it")
        # The debugger's "run" lets it go.
        inspector = Inspector(channel.report["ws"])
        self.addCleanup(inspector.close)
        inspector.send("Runtime.runIfWaitingForDebugger")
        wait_for(self.line_1_ran, "line 1 to run once the debugger lets it", 30)
        inspector.close()  # node waits at its end for the debugger to go
        self.assertEqual(node.wait(timeout=30), 0)

    def test_a_program_that_has_gone_lets_the_process_run_at_once(self):
        listener = socket.create_server(("127.0.0.1", 0))
        address = "127.0.0.1:%d" % listener.getsockname()[1]
        listener.close()  # nothing listens there now: the report is refused
        node = self.start_node(address)
        self.assertEqual(node.wait(timeout=20), 0)
        self.assertTrue(self.line_1_ran())


if __name__ == "__main__":
    unittest.main()
