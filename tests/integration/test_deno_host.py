"""The program against a real `deno --inspect` process (deno from the npm registry)."""

import os
import re
import subprocess
import tempfile
import unittest

from hosts import deno_executable, get_json, stop, wait_for
from peers import free_port, run_inspector


def get_json_or_none(address):
    try:
        return get_json(address)
    except OSError:
        return None


class DenoHostTest(unittest.TestCase):
    def test_print_url_against_deno(self):
        deno = deno_executable()
        port = free_port()
        with tempfile.TemporaryDirectory() as directory:
            script = os.path.join(directory, "target.js")
            with open(script, "w") as file:
                file.write("setInterval(() => {}, 1000);\n")
            env = dict(os.environ, DENO_DIR=os.path.join(directory, "deno"), NO_COLOR="1")
            process = subprocess.Popen([deno, "run", "--inspect=127.0.0.1:%d" % port, script], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                # deno listens before its script's target exists, and an empty list is final.
                targets = wait_for(lambda: get_json_or_none("127.0.0.1:%d" % port), "deno's target")
                result, _ = run_inspector("--print-url", "127.0.0.1:%d" % port)
            finally:
                stop(process)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        ws = re.sub(r"^wss?://", "", targets[0]["webSocketDebuggerUrl"])
        self.assertEqual(result.stdout.decode().splitlines()[:2], [
            "vorpel_inspector: ws target  = " + ws,
            "vorpel_inspector: devtools   = http://devtools.localhost/js_app.html?ws=%s&experiments=true&v8only=true" % ws,
        ])


if __name__ == "__main__":
    unittest.main()
