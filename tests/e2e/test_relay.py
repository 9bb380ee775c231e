"""The relay against its clients, with the window open under Xvfb on a peer
that names itself Chrome: the frontend's own handshake reaches the target
without its origin; hostile clients are refused or cut off while a good session
through the relay goes on; a 100 MB message passes intact both ways; a new
target after a restart gets the next handshakes."""

import os
import re
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import hosts  # noqa: E402
from peers import wait_for, ws_target_line  # noqa: E402
from inspector_session import TITLE, Program, program_env  # noqa: E402
from websocket_peer import FakeChromium, frame, handshake, read_frame  # noqa: E402
from x11 import Xvfb  # noqa: E402

FORBIDDEN = "HTTP/1.1 403 Forbidden"
SWITCHING = "HTTP/1.1 101 Switching Protocols"


def memory_kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        return int(re.search(r"^%s:\s+(\d+) kB" % field, status.read(), re.M).group(1))


def relay_address(program):
    def probe():
        program.out.seek(0)
        found = re.search(rb"ws=(127\.0\.0\.1:\d+)(/[0-9A-F]{32})", program.out.read())
        return found and (found.group(1).decode(), found.group(2).decode())
    return wait_for(probe, "the devtools line")


def echoes(conn, payload):
    conn.sendall(frame(payload))
    return read_frame(conn) == (2, payload)


class RelayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb().__enter__()
        cls.peer = FakeChromium()
        cls.program = Program(cls.peer.address, program_env(cls.xvfb.display))
        cls.address, cls.path = relay_address(cls.program)
        cls.xvfb.wait_for_window(TITLE, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.peer.close()
        cls.xvfb.__exit__(None, None, None)

    def good_session(self):
        conn, status = handshake(self.address, self.path, headers=["X-Echo: 1"])
        self.assertEqual(status, SWITCHING)
        return conn

    def test_the_frontend_reaches_the_target_without_its_origin(self):
        wait_for(lambda: [h for p, h in self.peer.handshakes if "x-echo" not in h], "the frontend's handshake")
        path, headers = next((p, h) for p, h in self.peer.handshakes if "x-echo" not in h and "x-flood" not in h)
        self.assertEqual(path, "/devtools/page/" + self.peer.page_id)
        self.assertNotIn("origin", headers)
        self.assertEqual(headers["host"], self.peer.address)

    def test_hostile_clients_are_refused_while_a_good_session_goes_on(self):
        good = self.good_session()
        cases = [
            ("another origin", dict(origin="http://evil.example")),
            # The frontend's spelling on Windows: here a page a local web server could serve.
            ("the http spelling of the frontend's origin", dict(origin="http://devtools.localhost")),
            ("no origin", dict(origin=None)),
            ("the null origin", dict(origin="null")),
            ("a guessed path", dict(path="/" + "0" * 32)),
            ("the target's own path", dict(path="/devtools/page/" + self.peer.page_id)),
            ("no upgrade", dict(upgrade=False)),
            ("a huge header", dict(headers=["X-Big: " + "a" * 100000])),
            ("a malformed header", dict(headers=["no colon here"])),
        ]
        before = len(self.peer.handshakes)
        for name, case in cases:
            with self.subTest(case=name):
                conn, status = handshake(self.address, case.pop("path", self.path), **case)
                conn.settimeout(10)
                try:
                    rest = conn.recv(1)
                except ConnectionResetError:
                    rest = b""
                conn.close()
                # A huge header is cut off unread: a reset may come before the 403.
                self.assertIn(status, (FORBIDDEN, "") if name == "a huge header" else (FORBIDDEN,))
                self.assertEqual(rest, b"", "the connection stays open")
                self.assertTrue(echoes(good, b"still here after " + name.encode()))
        self.assertEqual(len(self.peer.handshakes), before, "a refused handshake reached the target")

        # A client that resets its connection ends it alone.
        reset, status = handshake(self.address, self.path, headers=["X-Echo: 1"])
        self.assertEqual(status, SWITCHING)
        reset.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        reset.close()
        self.assertTrue(echoes(good, b"still here after a reset"))
        good.close()

    def test_clients_that_say_nothing_cannot_lock_the_frontend_out(self):
        # A session already open, as the frontend's is, stays through more silent connections
        # than the relay keeps at once: at the limit the newest silent one goes, never an older one.
        good = self.good_session()
        host, port = self.address.rsplit(":", 1)
        silent = [socket.create_connection((host, int(port))) for _ in range(40)]
        try:
            self.assertTrue(echoes(good, b"in despite the silent ones"))
            # The silent ones hold their places for a few seconds only; then a new session gets in.
            # (One that connects while they are there may be taken for one of them, if the relay
            # accepts it before its handshake arrives: it is tried again.)
            def new_session():
                try:
                    conn, status = handshake(self.address, self.path, headers=["X-Echo: 1"])
                except OSError:
                    return None
                if status == SWITCHING:
                    return conn
                conn.close()
                return None
            later = wait_for(new_session, "a new session once the silent ones have gone", timeout=30, interval=0.2)
            self.assertTrue(echoes(later, b"in after the silent ones"))
            later.close()
        finally:
            good.close()
            for conn in silent:
                conn.close()

    def test_a_client_that_does_not_read_holds_back_its_target(self):
        good = self.good_session()
        before = memory_kib(self.program.process.pid, "VmRSS")
        slow, status = handshake(self.address, self.path, headers=["X-Flood: %d" % (200 << 20)])
        self.assertEqual(status, SWITCHING)
        time.sleep(3)
        # The relay stopped reading the target: the flood is held in the sockets and one bounded queue.
        self.assertLess(self.peer.flooded, 100 << 20)
        grown = memory_kib(self.program.process.pid, "VmRSS") - before
        self.assertLess(grown, 16 << 10, "the relay's memory grew by %d KiB" % grown)
        self.assertTrue(echoes(good, b"not held up by a slow reader"))
        slow.close()
        good.close()

    def test_a_100_mb_message_passes_intact_both_ways(self):
        good = self.good_session()
        payload = os.urandom(100 << 20)
        # The peer reads the whole message before it echoes: on a busy machine the
        # answer's first byte may take longer than a socket's usual 30 s.
        good.settimeout(180)
        good.sendall(frame(payload))
        self.assertEqual(read_frame(good), (2, payload))
        good.close()

    def test_z_a_new_target_gets_the_next_handshakes(self):
        # Runs last: the peer restarts its page under a new id, the window follows.
        self.peer.page_id = "PAGE2"
        wait_for(lambda: any(p == "/devtools/page/PAGE2" for p, _ in self.peer.handshakes),
                       "the frontend's handshake for the new target", timeout=30)
        conn = self.good_session()
        self.assertTrue(echoes(conn, b"the new target"))
        self.assertEqual(self.peer.handshakes[-1][0], "/devtools/page/PAGE2")
        conn.close()


class RelayFollowTest(unittest.TestCase):
    """A followed target on another host than the relay's: resolved off the
    window's thread; a host that cannot be resolved is reported and changes nothing."""

    def test_a_target_on_a_new_host_is_resolved_and_one_that_cannot_be_is_reported(self):
        with Xvfb() as xvfb:
            peer = FakeChromium()
            self.addCleanup(peer.close)
            program = Program(peer.address, program_env(xvfb.display))
            self.addCleanup(program.close)
            relay_address(program)
            xvfb.wait_for_window(TITLE, timeout=60)
            wait_for(lambda: peer.handshakes, "the frontend's first handshake", timeout=60)

            peer.ws_host, peer.page_id = "nowhere.invalid:9", "PAGE2"
            report = wait_for(lambda: program.err.seek(0) == 0 and program.err.read().decode(), "the report", timeout=60)
            self.assertTrue(report.startswith("Error: failed to follow the inspector target at "
                                              "nowhere.invalid:9/devtools/page/PAGE2\n\nCaused by:\n    "), report)
            self.assertEqual(program.process.poll(), None, "the window stays open")
            program.out.seek(0)
            self.assertEqual(len(program.out.read().splitlines()), 3, "a target not reached was announced")

            # "localhost" (::1 first on many systems, where the peer does not listen) is resolved off the
            # window's thread; the frontend's next handshake reaches the peer under that name.
            port = peer.address.rsplit(":", 1)[1]
            peer.ws_host, peer.page_id = "localhost:" + port, "PAGE3"
            wait_for(lambda: any(p == "/devtools/page/PAGE3" for p, _ in peer.handshakes),
                     "the frontend's handshake for the new target", timeout=60)
            path, headers = next((p, h) for p, h in peer.handshakes if p == "/devtools/page/PAGE3")
            self.assertEqual(headers["host"], "localhost:" + port)
            program.out.seek(0)
            self.assertEqual(program.out.read().decode().splitlines(True)[3], ws_target_line("localhost:%s/devtools/page/PAGE3" % port))


if __name__ == "__main__":
    unittest.main()
