"""The program against a real `deno --inspect` process (deno from the npm registry)."""

import os
import subprocess
import tempfile
import unittest

from hosts import deno_executable, get_json, stop
from peers import run_inspector, target_lines, wait_for, ws_target


def get_json_or_none(address):
    try:
        return get_json(address)
    except OSError:
        return None


class DenoHostTest(unittest.TestCase):
    def test_print_url_against_deno(self):
        deno = deno_executable()
        with tempfile.TemporaryDirectory() as directory:
            script = os.path.join(directory, "target.js")
            with open(script, "w") as file:
                file.write("setInterval(() => {}, 1000);\n")
            env = dict(os.environ, DENO_DIR=os.path.join(directory, "deno"), NO_COLOR="1")
            process = subprocess.Popen([deno, "run", "--inspect=127.0.0.1:0", script], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
            try:
                # Like node: "Debugger listening on ws://127.0.0.1:PORT/ID", on a port it picked itself.
                listening = process.stderr.readline().decode()
                self.assertTrue(listening.startswith("Debugger listening on ws://127.0.0.1:"), listening)
                address = listening.split("ws://", 1)[1].split("/", 1)[0]
                # deno listens before its script's target exists, and an empty list is final.
                targets = wait_for(lambda: get_json_or_none(address), "deno's target")
                result, _ = run_inspector("--print-url", address)
            finally:
                stop(process)
                process.stderr.close()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertTrue(result.stdout.startswith(target_lines(ws_target(targets[0]["webSocketDebuggerUrl"]))), result.stdout)


if __name__ == "__main__":
    unittest.main()
