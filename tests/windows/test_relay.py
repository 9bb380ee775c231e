"""The relay of vorpel_inspector.exe under Wine and Xvfb, with the WebView2
double (fake_webview2_loader.cpp, mode "page") keeping the window open, against
a peer that names itself Chrome (tests/e2e/websocket_peer.py). The test process
is the frontend, over the loopback that Wine shares with it: a handshake with
the frontend's origin reaches the target without it and both ways echo, several
clients at once included; refused handshakes never reach the target; a client
that resets ends its own connection only. This is the relay on Winsock's
accept, FD_ACCEPT and WSAAsyncSelect."""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import time
import unittest

from wine import SOURCE_DIR, wine_environment
from test_webview_host import FAKE_LOADER, ProgramCopyTest, read_bytes

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
from websocket_peer import FakeChromium, connect, frame, handshake, read_frame  # noqa: E402

ORIGIN = "http://devtools.localhost"
FORBIDDEN = "HTTP/1.1 403 Forbidden"
SWITCHING = "HTTP/1.1 101 Switching Protocols"
DEADLINE = 60


def wait_for(probe, what, program, output):
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline:
        if result := probe():
            return result
        if program.poll() is not None:
            raise AssertionError("the program ended (status %d) while waiting for %s: %r"
                                 % (program.returncode, what, output()))
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %s: %r" % (what, output()))


def echoes(conn, payload):
    conn.sendall(frame(payload))
    return read_frame(conn) == (2, payload)


def reset(conn):
    """Closes `conn` with a reset instead of a FIN."""
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


class RelayUnderWineTest(ProgramCopyTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.chromium = FakeChromium()
        cls.target = "%s/devtools/page/%s" % (cls.chromium.address, cls.chromium.page_id)

    @classmethod
    def tearDownClass(cls):
        cls.chromium.close()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        shutil.copy(FAKE_LOADER, os.path.join(self.folder, "WebView2Loader.dll"))
        env = wine_environment({"VORPEL_FAKE_WEBVIEW2": "page"}, self.display.name)
        with open(os.path.join(self.folder, "stdout.txt"), "wb") as out, \
                open(os.path.join(self.folder, "stderr.txt"), "wb") as err:
            self.program = subprocess.Popen(["wine", self.exe, self.chromium.address], env=env, cwd=self.folder,
                                            stdout=out, stderr=err)
        self.addCleanup(self.stop_program)
        self.address, self.path = wait_for(self.relay_address, "the devtools line", self.program, self.output)

    def stop_program(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait()

    def output(self):
        return tuple(read_bytes(os.path.join(self.folder, name)) for name in ("stdout.txt", "stderr.txt"))

    def relay_address(self):
        out = read_bytes(os.path.join(self.folder, "stdout.txt")).decode("utf-8", "replace")
        found = re.fullmatch(r"vorpel_inspector: ws target  = (.*)\n"
                             r"vorpel_inspector: devtools   = http://devtools\.localhost/devtools_app\.html"
                             r"\?ws=(127\.0\.0\.1:\d+)(/[0-9A-F]{32})\n"
                             r"vorpel_inspector: \(frontend is embedded; override with VORPEL_INSPECTOR_FRONTEND\)\n", out)
        if not found:
            return None
        # The printed "ws target" stays the target's own; only the frontend is sent to the relay.
        self.assertEqual(found.group(1), self.target)
        return found.group(2), found.group(3)

    def finish(self):
        """Closes the window as the user would: the program ends with status 0 and nothing on its error output."""
        with open(os.path.join(self.folder, "page_commands.txt"), "a", encoding="utf-8") as file:
            file.write("close\n")
        status = self.program.wait(timeout=DEADLINE)
        self.assertEqual((status, read_bytes(os.path.join(self.folder, "stderr.txt"))), (0, b""))

    def session(self, conn=None):
        before = len(self.chromium.handshakes)
        conn, status = handshake(self.address, self.path, origin=ORIGIN, headers=["X-Echo: 1"], conn=conn)
        self.assertEqual(status, SWITCHING)
        self.assertEqual(len(self.chromium.handshakes), before + 1)
        return conn

    def test_the_frontends_handshake_reaches_the_target_without_its_origin_and_both_ways_echo(self):
        # Several clients connected before any speaks: one FD_ACCEPT may stand for all of them.
        waiting = [connect(self.address) for _ in range(4)]
        time.sleep(0.5)
        sessions = [self.session(conn) for conn in waiting]
        for path, headers in self.chromium.handshakes[-len(sessions):]:
            self.assertEqual(path, "/devtools/page/" + self.chromium.page_id)
            self.assertNotIn("origin", headers)
            self.assertEqual(headers["host"], self.chromium.address)
        for number, conn in enumerate(sessions):
            self.assertTrue(echoes(conn, b"session %d" % number))
        # A message of a few MB, more than the sockets' buffers and the relay's queues hold at once,
        # read back only once the relay has had to stop: it goes on when Winsock says it may write again.
        large = os.urandom(6 << 20)
        sessions[0].sendall(frame(large))
        time.sleep(2)
        self.assertEqual(read_frame(sessions[0]), (2, large))
        for number, conn in enumerate(sessions):
            self.assertTrue(echoes(conn, b"session %d still here" % number))
            conn.close()
        self.finish()

    def test_refused_handshakes_get_403_and_never_reach_the_target_while_a_good_session_goes_on(self):
        good = self.session()
        cases = [
            ("another origin", dict(origin="http://evil.example")),
            # The other spelling, the frontend's origin on Linux: never this webview's.
            ("the scheme spelling of the frontend's origin", dict(origin="devtools://localhost")),
            ("no origin", dict(origin=None)),
            ("a guessed path", dict(path="/" + "0" * 32)),
            ("the target's own path", dict(path="/devtools/page/" + self.chromium.page_id)),
        ]
        before = len(self.chromium.handshakes)
        for name, case in cases:
            with self.subTest(case=name):
                conn, status = handshake(self.address, case.pop("path", self.path), **{"origin": ORIGIN, **case})
                with conn:
                    self.assertEqual(status, FORBIDDEN)
                    conn.settimeout(10)
                    self.assertEqual(conn.recv(1), b"", "the refused connection stays open")
                self.assertTrue(echoes(good, b"still here after " + name.encode()))
        self.assertEqual(len(self.chromium.handshakes), before, "a refused handshake reached the target")
        good.close()
        self.finish()

    def test_a_client_that_resets_ends_only_its_own_connection(self):
        good = self.session()

        def in_session():
            conn = self.session()
            self.assertTrue(echoes(conn, b"before the reset"))
            return conn

        def in_the_handshake():
            conn = connect(self.address)
            conn.sendall(b"GET " + self.path.encode() + b" HTTP/1.1\r\nHost: ")
            time.sleep(0.2)
            return conn

        def before_it_is_accepted():
            return connect(self.address)

        for name, make in [("in a session", in_session), ("in the handshake", in_the_handshake),
                           ("before it is accepted", before_it_is_accepted)]:
            with self.subTest(case=name):
                reset(make())
                self.assertTrue(echoes(good, b"still here after a reset " + name.encode()))
                # The listener goes on accepting.
                fresh = self.session()
                self.assertTrue(echoes(fresh, b"a new session after a reset " + name.encode()))
                fresh.close()
        good.close()
        self.finish()


if __name__ == "__main__":
    unittest.main()
