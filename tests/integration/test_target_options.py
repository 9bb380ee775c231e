"""--target=SELECTOR, --list and --help, against loopback peers."""

import json
import unittest

from peers import (USAGE, Peer, answer_and_close, frontend_address, http_response, run_inspector, target_lines,
                   ws_target_line)

TARGETS = [
    {"id": "A1", "type": "page", "title": "First", "url": "http://one.test/", "webSocketDebuggerUrl": "ws://h:1/A1"},
    {"id": "W2", "type": "worker", "title": "No socket", "url": "http://two.test/w.js"},
    {"id": "B3", "type": "page", "title": "Tab\there\nand a line", "url": "http://two.test/a\\b",
     "webSocketDebuggerUrl": "wss://h:2/B3"},
]


def serve(body):
    return Peer(answer_and_close(http_response(body if isinstance(body, bytes) else json.dumps(body).encode())))


class ListTest(unittest.TestCase):
    def test_one_escaped_line_per_target(self):
        with serve(TARGETS) as peer:
            result, _ = run_inspector("--list", peer.address, "--print-url", "--target=zzz")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout.decode(), (
            "0\tA1\tpage\tFirst\thttp://one.test/\th:1/A1\n"
            "1\tW2\tworker\tNo socket\thttp://two.test/w.js\t\n"
            "2\tB3\tpage\tTab\\there\\nand a line\thttp://two.test/a\\\\b\th:2/B3\n"))

    def test_no_targets_prints_nothing(self):
        with serve([]) as peer:
            result, _ = run_inspector(peer.address, "--list")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    def test_failures_are_reported_as_for_any_run(self):
        cases = [
            (b"{}", "    no target list in inspector /json: {}\n"),
            (b"[", "    0: inspector /json was not valid JSON\n"
                   "    1: EOF while parsing a list at line 1 column 1\n"),
        ]
        for body, causes in cases:
            with self.subTest(body=body), serve(body) as peer:
                result, _ = run_inspector("--list", peer.address)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr.decode(), "Error: failed to read inspector targets from http://%s/json\n\n"
                                                         "Caused by:\n%s" % (peer.address, causes))
                self.assertEqual(peer.connections, 1)


class TargetSelectorTest(unittest.TestCase):
    def test_selection(self):
        cases = [("A1", "h:1/A1", "ws"), ("B3", "h:2/B3", "wss"), ("a line", "h:2/B3", "wss"), ("two.test", "h:2/B3", "wss"),
                 ("t", "h:1/A1", "ws")]
        for selector, ws, key in cases:
            with self.subTest(selector=selector), serve(TARGETS) as peer:
                result, _ = run_inspector("--target=" + selector, peer.address, "--print-url")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(target_lines(ws, frontend_address(ws, key))), result.stdout)

    def test_space_instead_of_equals(self):
        with serve(TARGETS) as peer:
            result, _ = run_inspector("--target", "B3", peer.address, "--print-url")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(True)[0], ws_target_line("h:2/B3"))

    def test_failed_selection_is_final(self):
        cases = [
            # The list goes under the cause, each line indented as the cause is.
            ("--target=zzz", 'no inspector target matches "zzz"; the endpoint lists:\n'
                             "      A1  page  First\n"
                             "      W2  worker  No socket\n"
                             "      B3  page  Tab\\there\\nand a line"),
            # Chromium lists a target without its address while another client is attached to it.
            ("--target=W2", "target W2 is listed without a webSocketDebuggerUrl: is another debugger attached?"),
            ("--target=No sock", "target W2 is listed without a webSocketDebuggerUrl: is another debugger attached?"),
        ]
        for option, message in cases:
            with self.subTest(option=option), serve(TARGETS) as peer:
                result, _ = run_inspector("--print-url", option, peer.address)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr.decode(), "Error: failed to read inspector targets from http://%s/json\n\n"
                                                         "Caused by:\n    %s\n" % (peer.address, message))
                self.assertEqual(peer.connections, 1)


class HelpTest(unittest.TestCase):
    def test_help_goes_to_stdout_without_a_connection(self):
        with serve(TARGETS) as peer:
            for args in (["--help"], [peer.address, "--help", "--print-url"]):
                with self.subTest(args=args):
                    result, _ = run_inspector(*args)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    text = result.stdout.decode()
                    self.assertTrue(text.startswith("usage: vorpel_inspector [--print-url] [--target=SELECTOR] [--list] "), text)
                    for option in ("--print-url", "--target=SELECTOR", "--list", "--help", "VORPEL_INSPECTOR_FRONTEND"):
                        self.assertIn(option, text)
            self.assertEqual(peer.connections, 0)

    def test_usage_line_is_unchanged_without_an_address(self):
        for args in ([], ["--list"], ["--target=x", "--print-url"]):
            with self.subTest(args=args):
                result, _ = run_inspector(*args)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr.decode(), "Error: " + USAGE + "\n")


if __name__ == "__main__":
    unittest.main()
