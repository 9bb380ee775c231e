"""The program against a real `node --inspect` process."""

import unittest

from hosts import Node, get_json
from peers import console_lines, run_inspector, ws_target


class RealNodeTest(unittest.TestCase):
    def test_print_url_against_node(self):
        node = Node()
        try:
            # node keeps the connection open after its Content-Length: waiting for the close would end
            # in the receive timeout.
            result, _ = run_inspector("--print-url", node.address)
            targets = get_json(node.address)
        finally:
            node.close()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout, console_lines(ws_target(targets[0]["webSocketDebuggerUrl"])))
        self.assertEqual(ws_target(targets[0]["webSocketDebuggerUrl"]), node.ws_target)


if __name__ == "__main__":
    unittest.main()
