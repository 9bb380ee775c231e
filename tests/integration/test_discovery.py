"""Target discovery against loopback peers started by the test."""

import contextlib
import socket
import time
import unittest

from peers import (Peer, answer_and_close, answer_and_keep_open, discovery_request, free_port, gaps, http_response,
                   never_answer, run_inspector, run_side_by_side, target_list, ws_target_line)


def ipv6_available():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class DiscoverySuccessTest(unittest.TestCase):
    def test_late_listener_is_found_without_a_report(self):
        with Peer(answer_and_close(http_response(target_list())), delay=1.0) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(peer.connections, 1)

    def test_keep_alive_with_content_length_ends_at_the_body(self):
        # Like node: HTTP/1.0 200, Content-Length, and the connection stays open.
        with Peer(answer_and_keep_open(http_response(target_list()))) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        # Waiting for the close would have run into the receive timeout: a failed attempt, then a second one.
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(peer.connections, 1)

    def test_body_arriving_in_pieces_with_content_length(self):
        payload = http_response(target_list("ws://h:1/piecewise"))

        def trickle(conn, request, stop):
            for i in range(0, len(payload), 7):
                conn.sendall(payload[i:i + 7])
                time.sleep(0.01)
            stop.wait(30)

        with Peer(trickle) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(True)[0], ws_target_line("h:1/piecewise"))

    def test_request_text_and_host_header(self):
        with Peer(answer_and_close(http_response(target_list()))) as peer:
            address = "localhost:%d" % peer.port
            result, _ = run_inspector("--print-url", address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(peer.requests[0], discovery_request(address))

    @unittest.skipUnless(ipv6_available(), "no IPv6 loopback")
    def test_bracketed_ipv6_literal(self):
        with Peer(answer_and_close(http_response(target_list())), family=socket.AF_INET6, host="::1") as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_target_selection(self):
        cases = [
            (b'[{"webSocketDebuggerUrl":"ws://127.0.0.1:9229/abc"}]', "127.0.0.1:9229/abc"),
            (b'[{"webSocketDebuggerUrl":"wss://host/x"}]', "host/x"),
            (b'[{"webSocketDebuggerUrl":"WS://host/x"}]', "WS://host/x"),
            (b'[{"webSocketDebuggerUrl":"ws:/x"}]', "ws:/x"),
            (b'[{"webSocketDebuggerUrl":"ws://"}]', ""),
            (b'[{"webSocketDebuggerUrl":"ws://wss://x"}]', "wss://x"),
            (b'[{"webSocketDebuggerUrl":"ws:\\/\\/h:1\\/a"}]', "h:1/a"),
            (b'[{"webSocketDebuggerUrl":"ws://first","webSocketDebuggerUrl":"ws://last"}]', "last"),
            (b' \t\r\n[{"webSocketDebuggerUrl":"ws://h/\\u00e9"}] \n', "h/\u00e9"),
        ]
        for body, target in cases:
            with self.subTest(body=body), Peer(answer_and_close(http_response(body))) as peer:
                result, _ = run_inspector("--print-url", peer.address)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().splitlines(True)[0], ws_target_line(target))


class DiscoveryFailureTest(unittest.TestCase):
    """Each failure as the user reads it. The runs that wait out the 5 s discovery deadline
    run side by side."""

    def assert_report(self, result, text):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(), text)

    def test_connect_failures(self):
        refused = "127.0.0.1:%d" % free_port()
        cases = [
            (refused, "Error: failed to read inspector targets from http://%s/json\n\nCaused by:\n"
                      "    0: connect to inspector at %s\n"
                      "    1: Connection refused (os error 111)\n" % (refused, refused)),
            ("localhost", "Error: failed to read inspector targets from http://localhost/json\n\nCaused by:\n"
                          "    0: connect to inspector at localhost\n"
                          "    1: invalid socket address\n"),
            ("", "Error: failed to read inspector targets from http:///json\n\nCaused by:\n"
                 "    0: connect to inspector at \n"
                 "    1: invalid socket address\n"),
            ("localhost:", "Error: failed to read inspector targets from http://localhost:/json\n\nCaused by:\n"
                           "    0: connect to inspector at localhost:\n"
                           "    1: invalid port value\n"),
            ("localhost:70000", "Error: failed to read inspector targets from http://localhost:70000/json\n\n"
                                "Caused by:\n"
                                "    0: connect to inspector at localhost:70000\n"
                                "    1: invalid port value\n"),
        ]
        resolver_case = "http://localhost:1"
        runs = run_side_by_side([["--print-url", address] for address, _ in cases] + [["--print-url", resolver_case]])
        for (address, text), (result, seconds) in zip(cases, runs):
            with self.subTest(address=address):
                self.assert_report(result, text)
        self.assertGreaterEqual(runs[0][1], 5.0)  # refused, retried until the deadline; how long after it is for bench/

        # The resolver's own words for a name it cannot resolve.
        result = runs[-1][0]
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(lines[:4], ["Error: failed to read inspector targets from http://http://localhost:1/json", "",
                                     "Caused by:", "    0: connect to inspector at http://localhost:1"])
        self.assertTrue(lines[4].startswith("    1: ") and len(lines[4]) > 7)
        self.assertNotIn("os error", lines[4])

    def test_refusals_and_bad_responses_are_retried_until_the_deadline(self):
        cases = [
            (b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "inspector returned non-200: HTTP/1.1 404 Not Found"),
            (b"HTTP/1.0 200 OK\n\n[]", "malformed HTTP response from inspector"),
            (b"HTTP/1.0 200 OK\r\n\r\n[\"\xff\"]", "stream did not contain valid UTF-8"),
            (b"HTTP/1.0 2\xc300 OK\r\n\r\n[]", "stream did not contain valid UTF-8"),
            (b"\r\n\r\n[]", "inspector returned non-200: "),
            # A refusal whose chunked body ends early is still reported as the refusal.
            (b"HTTP/1.1 503 Service Unavailable\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n[",
             "inspector returned non-200: HTTP/1.1 503 Service Unavailable"),
        ]
        with contextlib.ExitStack() as stack:
            peers = [stack.enter_context(Peer(answer_and_close(payload))) for payload, _ in cases]
            runs = run_side_by_side([["--print-url", peer.address] for peer in peers])
        for (payload, message), peer, (result, _) in zip(cases, peers, runs):
            with self.subTest(payload=payload):
                self.assert_report(result, "Error: failed to read inspector targets from http://%s/json\n\n"
                                           "Caused by:\n    %s\n" % (peer.address, message))
                # An attempt every 150 ms or so for 5 s: dozens of them; at most 35, the first at
                # once and each further one 150 ms or more after a failure that came before 5 s.
                self.assertGreater(peer.connections, 10)
                self.assertLessEqual(peer.connections, 35)
                spacings = sorted(gaps(peer.accepted_at))
                median = spacings[len(spacings) // 2]
                self.assertGreater(median, 0.1)
                self.assertLess(median, 1.5)

    def test_silent_peer_gets_two_attempts(self):
        with Peer(never_answer) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assert_report(result, "Error: failed to read inspector targets from http://%s/json\n\nCaused by:\n"
                                   "    Resource temporarily unavailable (os error 11)\n" % peer.address)
        # The second attempt follows the first one's 3-second receive timeout; the deadline has passed when it ends.
        self.assertEqual(peer.connections, 2)
        self.assertGreater(gaps(peer.accepted_at)[0], 2.5)
        self.assertLess(gaps(peer.accepted_at)[0], 30)

    def test_flood_is_bounded(self):
        chunk = b"x" * 65536

        def flood(conn, request, stop):
            conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
            while not stop.is_set():
                conn.sendall(chunk)

        with Peer(flood) as peer:
            result, _ = run_inspector("--print-url", peer.address)  # a run that kept reading would time out
        self.assert_report(result, "Error: failed to read inspector targets from http://%s/json\n\nCaused by:\n"
                                   "    inspector response exceeds 16 MiB\n" % peer.address)

    def test_json_failures_are_final(self):
        cases = [
            (b"", "    0: inspector /json was not valid JSON\n"
                  "    1: EOF while parsing a value at line 1 column 0\n"),
            (b"[] x", "    0: inspector /json was not valid JSON\n"
                      "    1: trailing characters at line 1 column 4\n"),
            (b"{}", "    no webSocketDebuggerUrl in inspector /json: {}\n"),
            (b'[{"id":1},{"webSocketDebuggerUrl":"ws://h/x"}]',
             '    no webSocketDebuggerUrl in inspector /json: [{"id":1},{"webSocketDebuggerUrl":"ws://h/x"}]\n'),
            (b'[{"webSocketDebuggerUrl":7}]', '    no webSocketDebuggerUrl in inspector /json: [{"webSocketDebuggerUrl":7}]\n'),
            # A cause of more than one line keeps its lines under the first.
            (b'[\n  {"id": 1}\n]\n', '    no webSocketDebuggerUrl in inspector /json: [\n      {"id": 1}\n    ]\n    \n'),
        ]
        for body, causes in cases:
            with self.subTest(body=body), Peer(answer_and_close(http_response(body))) as peer:
                result, _ = run_inspector("--print-url", peer.address)
                self.assert_report(result, "Error: failed to read inspector targets from http://%s/json\n\n"
                                           "Caused by:\n%s" % (peer.address, causes))
                self.assertEqual(peer.connections, 1)


if __name__ == "__main__":
    unittest.main()
