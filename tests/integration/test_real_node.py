"""The program against a real `node --inspect` process."""

import json
import os
import re
import subprocess
import tempfile
import time
import unittest
import urllib.request

from peers import free_port, run_inspector

SCRIPT = "setInterval(() => {}, 1000);\n"


def start_node(port):
    script = tempfile.NamedTemporaryFile("w", suffix=".js", delete=False)
    script.write(SCRIPT)
    script.close()
    node = subprocess.Popen(["node", "--inspect=127.0.0.1:%d" % port, script.name],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return node, script.name


def wait_for_targets(port, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/json" % port, timeout=2) as answer:
                return json.loads(answer.read())
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class RealNodeTest(unittest.TestCase):
    def test_print_url_against_node(self):
        port = free_port()
        node, script = start_node(port)
        try:
            # Started at once: the program's own retry loop waits for node to listen. node keeps the
            # connection open after its Content-Length: waiting for the close would end in the receive timeout.
            result, _ = run_inspector("--print-url", "127.0.0.1:%d" % port)
            targets = wait_for_targets(port)
        finally:
            node.kill()
            node.wait()
            os.unlink(script)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        ws = re.sub(r"^wss?://", "", targets[0]["webSocketDebuggerUrl"])
        self.assertEqual(result.stdout.decode().splitlines(), [
            "vorpel_inspector: ws target  = " + ws,
            "vorpel_inspector: devtools   = http://devtools.localhost/js_app.html?ws=%s&experiments=true&v8only=true" % ws,
            "vorpel_inspector: (frontend is embedded; override with VORPEL_INSPECTOR_FRONTEND)",
        ])


if __name__ == "__main__":
    unittest.main()
