"""The WinHTTP fetch of the Windows build (win32/http_fetch.cpp) under Wine,
through http_fetch_probe.exe, against loopback servers started here: status,
headers and body as the server sent them, chunked bodies, failures, and a
fetch the observer stops."""

import os
import random
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

from wine import WineTestCase, run_wine, wine_environment
from peers import Peer, free_port

PROBE = os.environ.get("VORPEL_HTTP_FETCH_PROBE", "")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def reply(head, body):
    def handler(conn, request, stop):
        conn.sendall(head + b"\r\n\r\n" + body)
        conn.close()
    return handler


class HttpFetchTest(WineTestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.body_path = os.path.join(self.folder, "body.bin")

    def fetch(self, address, *extra):
        result, _ = run_wine(PROBE, address, windows_path(self.body_path), *extra, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.body_path, "rb") as file:
            body = file.read()
        return result.stdout.decode("utf-8").splitlines(), body

    def test_status_headers_and_body_arrive_as_sent(self):
        body = random.Random(7).randbytes(3 * 1024 * 1024 + 17)
        cases = [
            ("length", b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Answer:  forty two \r\n"
                       b"Content-Length: %d\r\nConnection: close" % len(body), body, 200),
            ("closed", b"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain", b"no such map", 404),
            ("chunked", b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nConnection: close",
             b"5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n", 200),
        ]
        for name, head, sent, status in cases:
            with self.subTest(name), Peer(reply(head, sent)) as peer:
                lines, received = self.fetch("http://%s/maps/app.js.map?v=1#section" % peer.address)
                self.assertEqual(lines[0], "started %d" % status)
                self.assertEqual(lines[-1], "finished ok")
                expected = b"hello, world" if name == "chunked" else sent
                self.assertEqual(received, expected)
                headers = [line for line in lines if line.startswith("header ")]
                self.assertIn("header Content-Type: " + re.search(rb"Content-Type: ([^\r]*)", head).group(1).decode(), headers)
                if name == "length":
                    self.assertIn("header X-Answer: forty two", headers)
                # The request: the path and query without the fragment, our headers, nothing smuggled.
                request = peer.requests[0].decode("latin-1")
                self.assertTrue(request.startswith("GET /maps/app.js.map?v=1 HTTP/1.1\r\n"), request)
                self.assertIn("\r\nX-Probe: yes\r\n", request)
                self.assertNotIn("X-Evil", request)
                self.assertNotIn("X-Smuggled", request)

    def test_failures_are_told_without_a_start(self):
        refused = "http://127.0.0.1:%d/x.map" % free_port()
        for address, failure in (
                (refused, r"finished failed: WinHttpSendRequest failed: .+ \(os error 12029\)"),
                ("ftp://127.0.0.1/x.map", r"finished failed: WinHttpCrackUrl failed: .+ \(os error 12006\)"),
                ("not an address", r"finished failed: WinHttpCrackUrl failed: .+ \(os error 12006\)")):
            with self.subTest(address):
                lines, body = self.fetch(address)
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], "^" + failure + "$")
                self.assertEqual(body, b"")

    def test_a_stopped_fetch_lets_the_connection_go(self):
        connection_closed = threading.Event()

        def endless(conn, request, stop):
            # Blocks while the client does not read: only the client's closing ends it.
            conn.settimeout(None)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000000000\r\n\r\n")
            try:
                while not stop.is_set():
                    conn.sendall(b"x" * 65536)
            except (ConnectionResetError, BrokenPipeError):
                connection_closed.set()

        release = os.path.join(self.folder, "release")
        with Peer(endless) as peer:
            # The probe stays until released, so that its exit does not close the connection instead.
            probe = subprocess.Popen(["wine", PROBE, "http://%s/big" % peer.address, windows_path(self.body_path),
                                      "100000", windows_path(release)],
                                     env=wine_environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.addCleanup(probe.stderr.close)
            self.addCleanup(probe.stdout.close)
            self.addCleanup(probe.wait)
            self.addCleanup(probe.kill)
            lines = []
            while not lines or not lines[-1].startswith("finished"):
                line = probe.stdout.readline()
                self.assertTrue(line, "the probe ended early")
                lines.append(line.decode("utf-8").rstrip("\r\n"))
            self.assertTrue(connection_closed.wait(60), "the server still sends")
            open(release, "w").close()
            self.assertEqual(probe.wait(timeout=120), 0)
        with open(self.body_path, "rb") as file:
            body = file.read()
        self.assertEqual(lines[0], "started 200")
        self.assertEqual(lines[-1], "finished failed: the fetch was stopped")
        self.assertGreaterEqual(len(body), 100000)
        self.assertEqual(body, b"x" * len(body))


if __name__ == "__main__":
    unittest.main()
