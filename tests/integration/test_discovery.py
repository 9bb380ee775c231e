"""Target discovery against loopback peers started by the test."""

import socket
import time
import unittest

from peers import (Peer, answer_and_close, answer_and_keep_open, context, free_port, gaps, http_response,
                   never_answer, report, run_inspector, target_list)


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
        self.assertIn(b"ws target  = h:1/piecewise\n", result.stdout)

    def test_request_text_and_host_header(self):
        with Peer(answer_and_close(http_response(target_list()))) as peer:
            address = "localhost:%d" % peer.port
            result, _ = run_inspector("--print-url", address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(peer.requests[0],
                         ("GET /json HTTP/1.0\r\nHost: %s\r\nAccept: application/json\r\nConnection: close\r\n\r\n"
                          % address).encode())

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
                self.assertEqual(result.stdout.splitlines()[0].decode(), "vorpel_inspector: ws target  = " + target)


class DiscoveryFailureTest(unittest.TestCase):
    def assert_report(self, result, *chain):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(), report(*chain))

    def test_nothing_listening(self):
        address = "127.0.0.1:%d" % free_port()
        result, seconds = run_inspector("--print-url", address)
        self.assert_report(result, context(address), "connect to inspector at " + address,
                           "Connection refused (os error 111)")
        self.assertGreaterEqual(seconds, 5.0)  # retried until the deadline; how long after it is for bench/

    def test_404_is_retried_until_the_deadline(self):
        with Peer(answer_and_close(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assert_report(result, context(peer.address), "inspector returned non-200: HTTP/1.1 404 Not Found")
        # An attempt every 150 ms or so for 5 s: dozens of them, a pause between each of the order of 0.1 s.
        self.assertGreater(peer.connections, 10)
        self.assertLessEqual(peer.connections, 5.15 / 0.15 + 1)
        spacings = sorted(gaps(peer.accepted_at))
        median = spacings[len(spacings) // 2]
        self.assertGreater(median, 0.1)
        self.assertLess(median, 1.5)

    def test_silent_peer_gets_two_attempts(self):
        with Peer(never_answer) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assert_report(result, context(peer.address), "Resource temporarily unavailable (os error 11)")
        # The second attempt follows the first one's 3-second receive timeout; the deadline has passed when it ends.
        self.assertEqual(peer.connections, 2)
        self.assertGreater(gaps(peer.accepted_at)[0], 2.5)
        self.assertLess(gaps(peer.accepted_at)[0], 30)

    def test_bad_responses(self):
        cases = [
            (b"HTTP/1.0 200 OK\n\n[]", "malformed HTTP response from inspector"),
            (b"HTTP/1.0 200 OK\r\n\r\n[\"\xff\"]", "stream did not contain valid UTF-8"),
            (b"HTTP/1.0 2\xc300 OK\r\n\r\n[]", "stream did not contain valid UTF-8"),
            (b"\r\n\r\n[]", "inspector returned non-200: "),
            # A refusal whose chunked body ends early is still reported as the refusal.
            (b"HTTP/1.1 503 Service Unavailable\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n[",
             "inspector returned non-200: HTTP/1.1 503 Service Unavailable"),
        ]
        for payload, message in cases:
            with self.subTest(payload=payload), Peer(answer_and_close(payload)) as peer:
                result, _ = run_inspector("--print-url", peer.address)
                self.assert_report(result, context(peer.address), message)
                self.assertGreater(peer.connections, 1)  # retried like any failed attempt

    def test_flood_is_bounded(self):
        chunk = b"x" * 65536

        def flood(conn, request, stop):
            conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
            while not stop.is_set():
                conn.sendall(chunk)

        with Peer(flood) as peer:
            result, _ = run_inspector("--print-url", peer.address)  # a run that kept reading would time out
        self.assert_report(result, context(peer.address), "inspector response exceeds 16 MiB")

    def test_json_failures_are_final(self):
        cases = [
            (b"", ["inspector /json was not valid JSON", "EOF while parsing a value at line 1 column 0"]),
            (b"[] x", ["inspector /json was not valid JSON", "trailing characters at line 1 column 4"]),
            (b"{}", ["no webSocketDebuggerUrl in inspector /json: {}"]),
            (b'[{"id":1},{"webSocketDebuggerUrl":"ws://h/x"}]',
             ['no webSocketDebuggerUrl in inspector /json: [{"id":1},{"webSocketDebuggerUrl":"ws://h/x"}]']),
            (b'[{"webSocketDebuggerUrl":7}]', ['no webSocketDebuggerUrl in inspector /json: [{"webSocketDebuggerUrl":7}]']),
            (b'[\n  {"id": 1}\n]\n', ['no webSocketDebuggerUrl in inspector /json: [\n  {"id": 1}\n]\n']),
        ]
        for body, causes in cases:
            with self.subTest(body=body), Peer(answer_and_close(http_response(body))) as peer:
                result, _ = run_inspector("--print-url", peer.address)
                self.assert_report(result, context(peer.address), *causes)
                self.assertEqual(peer.connections, 1)

    def test_address_errors(self):
        cases = [
            ("localhost", ["invalid socket address"]),
            ("", ["invalid socket address"]),
            ("localhost:", ["invalid port value"]),
            ("localhost:70000", ["invalid port value"]),
        ]
        for address, causes in cases:
            with self.subTest(address=address):
                result, _ = run_inspector("--print-url", address)
                self.assert_report(result, context(address), "connect to inspector at " + address, *causes)

    def test_resolver_failure_carries_the_resolver_message(self):
        result, _ = run_inspector("--print-url", "http://localhost:1")
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(lines[:4], ["Error: " + context("http://localhost:1"), "", "Caused by:",
                                     "    0: connect to inspector at http://localhost:1"])
        self.assertTrue(lines[4].startswith("    1: ") and len(lines[4]) > 7)
        self.assertNotIn("os error", lines[4])


if __name__ == "__main__":
    unittest.main()
