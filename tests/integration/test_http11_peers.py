"""HTTP/1.1 fallback, chunked bodies, TLS targets and the parser mends, against
scripted loopback peers."""

import contextlib
import json
import time
import unittest

from peers import (Peer, answer_and_close, answer_and_keep_open, devtools_line, discovery_request, frontend_address,
                   http_response, run_inspector, run_side_by_side, target_list, ws_target_line)


def chunked(body, size):
    """`body` as chunks of `size` bytes, with an extension and a trailer to skip."""
    out = b""
    for i in range(0, len(body), size):
        piece = body[i:i + size]
        out += b"%x;piece=%d\r\n" % (len(piece), i) + piece + b"\r\n"
    return out + b"0\r\nX-Trailer: skipped\r\n\r\n"


def refuse_http10(then):
    """Like Chromium: an HTTP/1.0 request is closed without a byte; others go to `then`."""
    def handler(conn, request, stop):
        if request.split(b"\r\n")[0].endswith(b" HTTP/1.0"):
            conn.close()
        else:
            then(conn, request, stop)
    return handler


class Http11FallbackTest(unittest.TestCase):
    def test_refused_http10_then_chunked_http11_reply_in_pieces(self):
        body = target_list("ws://127.0.0.1:9222/devtools/page/A1")
        payload = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n" + \
            chunked(body, 5)

        def trickle(conn, request, stop):
            for i in range(0, len(payload), 3):
                conn.sendall(payload[i:i + 3])
                time.sleep(0.002)
            stop.wait(30)  # kept open: the last chunk ends the response

        with Peer(refuse_http10(trickle)) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(True)[0], ws_target_line("127.0.0.1:9222/devtools/page/A1"))
        # A target under /devtools/ makes the program ask who the host is, in the HTTP
        # version the host has just answered (this one does not name Chrome).
        self.assertEqual(peer.requests, [discovery_request(peer.address, "1.0"), discovery_request(peer.address, "1.1"),
                                         discovery_request(peer.address, "1.1", "/json/version")])

    def test_later_attempts_stay_with_http11(self):
        answers = [b"HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n"] * 2 + [http_response(target_list(), "HTTP/1.1 200 OK")]

        def busy_twice(conn, request, stop):
            conn.sendall(answers.pop(0))
            conn.close()

        with Peer(refuse_http10(busy_twice)) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(peer.requests, [discovery_request(peer.address, "1.0")] + [discovery_request(peer.address, "1.1")] * 3)

    def test_http10_peer_sees_exactly_one_request(self):
        with Peer(answer_and_keep_open(http_response(target_list()))) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(peer.requests, [discovery_request(peer.address, "1.0")])

    def test_failures_that_wait_out_the_deadline(self):
        """Run side by side: each waits out the 5 s discovery deadline."""
        head = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"

        def always_closes(conn, request, stop):
            conn.close()

        cases = [
            # A peer that closes every connection at once: HTTP/1.1 from the second request on.
            ("closes at once", always_closes, "malformed HTTP response from inspector", "1.1"),
            # Malformed chunks fail the attempt; the reply was not empty, so HTTP/1.0 stays.
            ("chunk size not hex", answer_and_close(head + b"zz\r\n[]\r\n0\r\n\r\n"),
             "malformed chunked body from inspector", "1.0"),
            ("chunk longer than its size", answer_and_close(head + b"2\r\n[]]\r\n0\r\n\r\n"),
             "malformed chunked body from inspector", "1.0"),
            ("no last chunk", answer_and_close(head + b"2\r\n[]\r\n"), "malformed chunked body from inspector", "1.0"),
        ]
        with contextlib.ExitStack() as stack:
            peers = [stack.enter_context(Peer(handler)) for _, handler, _, _ in cases]
            runs = run_side_by_side([["--print-url", peer.address] for peer in peers])
        for (name, _, message, later), peer, (result, _) in zip(cases, peers, runs):
            with self.subTest(name):
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), "Error: failed to read inspector targets from http://%s/json\n\n"
                                                         "Caused by:\n    %s\n" % (peer.address, message))
                self.assertGreater(len(peer.requests), 2)  # retried like any failed attempt
                self.assertEqual(peer.requests[0], discovery_request(peer.address, "1.0"))
                self.assertEqual(set(peer.requests[1:]), {discovery_request(peer.address, later)})


class TargetAddressTest(unittest.TestCase):
    def run_against(self, body, **kwargs):
        with Peer(answer_and_close(http_response(body))) as peer:
            result, _ = run_inspector("--print-url", peer.address, **kwargs)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode().splitlines(True)

    def test_tls_target_and_hostile_targets(self):
        cases = [
            ("wss://example.test:443/devtools/page/B2", "example.test:443/devtools/page/B2",
             ("example.test:443/devtools/page/B2", "wss")),
            ("ws://h:1/x&v8only=false#frag", "h:1/x&v8only=false#frag", ("h:1/x%26v8only=false%23frag",)),
            ("ws://h:1/a b+c%41\u00e9", "h:1/a b+c%41\u00e9", ("h:1/a%20b%2Bc%2541%C3%A9",)),
        ]
        for url, ws, encoded in cases:
            with self.subTest(url=url):
                lines = self.run_against(json.dumps([{"webSocketDebuggerUrl": url}]).encode())
                self.assertEqual(lines[:2], [ws_target_line(ws), devtools_line(frontend_address(*encoded))])

    def test_pattern_gets_the_target_as_it_is(self):
        lines = self.run_against(target_list("wss://h:1/a&b"), env={"VORPEL_INSPECTOR_FRONTEND": "x?ws={ws}"})
        self.assertEqual(lines[1], devtools_line("x?ws=h:1/a&b"))


class ParserMendsTest(unittest.TestCase):
    def test_content_length_near_two_to_the_64(self):
        payload = b"HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n" + target_list("ws://h:1/big")
        with Peer(answer_and_close(payload)) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(True)[0], ws_target_line("h:1/big"))
        self.assertEqual(peer.connections, 1)

    def test_complete_response_under_the_bound_with_bytes_past_it(self):
        # The body is just under 16 MiB; what follows it arrives with its last bytes.
        prefix = b'[{"webSocketDebuggerUrl":"ws://h:1/near","pad":"'
        body = prefix + b"x" * (16 * 1024 * 1024 - 200 - len(prefix)) + b'"}]'
        payload = http_response(body) + b"y" * 300000
        with Peer(answer_and_keep_open(payload)) as peer:
            result, _ = run_inspector("--print-url", peer.address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(True)[0], ws_target_line("h:1/near"))
        self.assertEqual(peer.connections, 1)


if __name__ == "__main__":
    unittest.main()
