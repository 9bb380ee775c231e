"""The window follows its debuggee across restarts, under Xvfb: real node
restarted on the same port, --no-follow, a silent peer that takes the port, and
the page's storage across the new load."""

import http.server
import json
import os
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import test_inspector_window as window_test  # noqa: E402
from inspector_session import TITLE, Node, Program, program_env  # noqa: E402
from peers import Peer, http_response, never_answer, target_list  # noqa: E402
from test_inspector_window import three_lines  # noqa: E402
from x11 import Xvfb  # noqa: E402

ATTACHED = "Debugger attached."
# Several check intervals: long enough for a needless reload or request to show.
SETTLE_SECONDS = 3


def setUpModule():
    window_test.xvfb = Xvfb().__enter__()


def tearDownModule():
    window_test.xvfb.__exit__(None, None, None)


def xvfb():
    return window_test.xvfb


def two_lines(ws_target, devtools=None):
    devtools = devtools or "http://devtools.localhost/js_app.html?ws=%s&experiments=true&v8only=true" % ws_target
    return ("vorpel_inspector: ws target  = %s\nvorpel_inspector: devtools   = %s\n" % (ws_target, devtools)).encode()


def output_so_far(program):
    return os.pread(program.out.fileno(), 1 << 20, 0)


def wait_for_output(program, expected, timeout=60):
    deadline = time.monotonic() + timeout
    while output_so_far(program) != expected:
        if time.monotonic() > deadline or program.process.poll() is not None:
            raise AssertionError("stdout is %r, not %r" % (output_so_far(program), expected))
        time.sleep(0.05)


def attached_count(node):
    return sum(ATTACHED in line for line in node.lines)


def placement(window):
    out = xvfb().run_tool("xwininfo", "-id", str(window)).stdout.decode()
    fields = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
    return tuple(int(line.split(":")[1]) for line in out.splitlines() for field in fields if line.strip().startswith(field))


class FollowNodeTest(unittest.TestCase):
    def start(self, options=()):
        """node, and the program attached to it; both are ended after the test."""
        self.node = Node()
        self.addCleanup(lambda: self.node.close())  # whichever node runs by then
        program = Program(self.node.address, program_env(xvfb().display), options=options)
        self.addCleanup(program.close)
        self.node.wait_for(ATTACHED, timeout=90)
        return program, xvfb().wait_for_window(TITLE)

    def restart_node(self):
        port = self.node.port
        self.node.close()
        self.node = Node(port=port)

    def test_restarted_node_is_attached_again_and_then_left_alone(self):
        program, window = self.start()
        before = placement(window)
        old_target = self.node.ws_target

        self.restart_node()
        self.node.wait_for(ATTACHED, timeout=60)
        expected = three_lines(old_target) + two_lines(self.node.ws_target)
        wait_for_output(program, expected)
        time.sleep(SETTLE_SECONDS)
        self.assertEqual(attached_count(self.node), 1, self.node.lines)

        # The same window, where it was, as large as it was.
        self.assertEqual(xvfb().wait_for_window(TITLE), window)
        self.assertEqual(placement(window), before)
        xvfb().request_close(window)
        self.assertEqual(program.wait(timeout=30), (0, expected, b""))

    def test_a_reader_that_has_gone_does_not_end_the_window(self):
        # stdout is a pipe whose reader goes away after the three start lines, like `| head -3`.
        self.node = Node()
        self.addCleanup(lambda: self.node.close())
        read_end, write_end = os.pipe()
        program = Program(self.node.address, program_env(xvfb().display), stdout=write_end)
        os.close(write_end)
        self.addCleanup(program.close)
        with os.fdopen(read_end, "rb") as reader:
            first = b"".join(reader.readline() for _ in range(3))
        self.assertEqual(first, three_lines(self.node.ws_target))
        self.node.wait_for(ATTACHED, timeout=90)
        window = xvfb().wait_for_window(TITLE)

        self.restart_node()
        self.node.wait_for(ATTACHED, timeout=60)
        self.assertIsNone(program.process.poll(), "the program ended when its output could not be written")
        xvfb().request_close(window)
        status, _, err = program.wait(timeout=30)
        self.assertEqual((status, err), (0, b""))

    def test_no_follow_leaves_a_restarted_node_alone(self):
        program, window = self.start(["--no-follow"])
        first_target = self.node.ws_target
        self.restart_node()
        time.sleep(SETTLE_SECONDS)
        self.assertEqual(attached_count(self.node), 0, self.node.lines)
        xvfb().request_close(window)
        self.assertEqual(program.wait(timeout=30), (0, three_lines(first_target), b""))

    def test_silent_peer_on_the_port_does_not_hold_the_close(self):
        program, window = self.start()
        self.node.close()
        with Peer(never_answer, port=self.node.port) as peer:
            # A second request: the first check was given up at its deadline, and the watch went on.
            deadline = time.monotonic() + 30
            while len(peer.requests) < 2 and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertGreaterEqual(len(peer.requests), 2, "the checks stopped at the silent peer")
            # A check is now in flight against a peer that will never answer.
            xvfb().request_close(window)
            self.assertEqual(program.wait(timeout=30), (0, three_lines(self.node.ws_target), b""))


class ChecksTest(unittest.TestCase):
    def run_against_node_like_peer(self, options, until):
        """The requests a peer that answers like node saw, and the most connections open at once."""
        # A Content-Length, and the connection left open until the client closes it.
        open_now, most_open, lock = [0], [0], threading.Lock()

        def answer_like_node(conn, request, stop):
            with lock:
                open_now[0] += 1
                most_open[0] = max(most_open[0], open_now[0])
            try:
                conn.sendall(http_response(target_list("ws://127.0.0.1:1/none")))
                conn.settimeout(30)
                while conn.recv(4096):
                    pass
            finally:
                with lock:
                    open_now[0] -= 1

        with Peer(answer_like_node) as peer:
            program = Program(peer.address, program_env(xvfb().display), options=options)
            try:
                window = xvfb().wait_for_window(TITLE)
                until(peer)
                xvfb().request_close(window)
                self.assertEqual(program.wait(timeout=30), (0, three_lines("127.0.0.1:1/none"), b""))
            finally:
                program.close()
        return peer.requests, most_open[0], peer.address

    def test_checks_repeat_the_discovery_request_one_at_a_time(self):
        def five_requests(peer):
            deadline = time.monotonic() + 60
            while len(peer.requests) < 5 and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertGreaterEqual(len(peer.requests), 5)

        requests, most_open, address = self.run_against_node_like_peer([], five_requests)
        discovery_request = ("GET /json HTTP/1.0\r\nHost: %s\r\nAccept: application/json\r\n"
                             "Connection: close\r\n\r\n" % address).encode()
        self.assertEqual(set(requests), {discovery_request})
        self.assertEqual(most_open, 1)

    def test_no_follow_makes_no_request_after_discovery(self):
        requests, _, _ = self.run_against_node_like_peer(["--no-follow"], lambda peer: time.sleep(SETTLE_SECONDS))
        self.assertEqual(len(requests), 1)


class PageServer:
    """An inspector endpoint whose target can be changed, which also serves a
    page that counts its loads in localStorage and reports each load."""

    PAGE = b"""<!doctype html><script>
const loads = Number(localStorage.getItem("loads") || 0) + 1;
localStorage.setItem("loads", String(loads));
fetch("/report?loads=" + loads + "&" + location.search.slice(1));
</script>"""

    def __init__(self):
        self.target = "ws://127.0.0.1:1/first"
        self.answer = "target"  # or "garbage", "404", or a list body
        self.refuse_http_1_0 = False
        self.first_refused = None  # the index in `versions` of the first request refused
        self.reports = []
        self.requests = 0
        self.versions = []  # of the /json requests
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path, _, query = self.path.partition("?")
                if path == "/json":
                    server.requests += 1
                    server.versions.append(self.request_version)
                    if server.refuse_http_1_0 and self.request_version == "HTTP/1.0":
                        if server.first_refused is None:
                            server.first_refused = len(server.versions) - 1
                        self.close_connection = True  # as Chromium does: not a byte
                        return
                    answers = {"target": (target_list(server.target), 200), "garbage": (b"[{", 200), "404": (b"", 404)}
                    body, status = answers.get(server.answer, (server.answer, 200))
                elif path == "/page.html":
                    body, status = server.PAGE, 200
                elif path == "/report":
                    server.reports.append(dict(urllib.parse.parse_qsl(query)))
                    body, status = b"", 204
                else:
                    body, status = b"", 404
                self.send_response(status)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.address = "127.0.0.1:%d" % self.http.server_port
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def close(self):
        self.http.shutdown()
        self.http.server_close()

    def wait_for_reports(self, count, timeout=60):
        deadline = time.monotonic() + timeout
        while len(self.reports) < count:
            if time.monotonic() > deadline:
                raise AssertionError("%d page loads reported, not %d: %r" % (len(self.reports), count, self.reports))
            time.sleep(0.05)


class FollowPageTest(unittest.TestCase):
    def test_new_target_loads_the_override_again_and_keeps_the_page_storage(self):
        server = PageServer()
        page = "http://%s/page.html?ws={ws}" % server.address
        # A storage folder of its own, so that earlier runs leave no count behind.
        data = tempfile.TemporaryDirectory()
        env = program_env(xvfb().display, VORPEL_INSPECTOR_FRONTEND=page, XDG_DATA_HOME=data.name,
                          XDG_CACHE_HOME=data.name)
        program = Program(server.address, env)
        try:
            server.wait_for_reports(1)
            # Failed checks and an unchanged target change nothing.
            for answer in ("garbage", "404", "target"):
                server.answer = answer
                seen = server.requests
                deadline = time.monotonic() + 60
                while server.requests < seen + 2 and time.monotonic() < deadline:
                    time.sleep(0.05)
            self.assertEqual(server.reports, [{"loads": "1", "ws": "127.0.0.1:1/first"}])

            server.target = "ws://127.0.0.1:1/second"
            server.wait_for_reports(2)
            time.sleep(SETTLE_SECONDS)
            # Loaded once more, with the storage of the first load.
            self.assertEqual(server.reports, [{"loads": "1", "ws": "127.0.0.1:1/first"},
                                              {"loads": "2", "ws": "127.0.0.1:1/second"}])
            xvfb().request_close(xvfb().wait_for_window(TITLE))
            status, out, err = program.wait(timeout=30)
            expected = (three_lines("127.0.0.1:1/first").replace(
                b"http://devtools.localhost/js_app.html?ws=127.0.0.1:1/first&experiments=true&v8only=true",
                page.replace("{ws}", "127.0.0.1:1/first").encode())
                + two_lines("127.0.0.1:1/second", page.replace("{ws}", "127.0.0.1:1/second")))
            self.assertEqual((status, out, err), (0, expected, b""))
        finally:
            program.close()
            server.close()
            data.cleanup()

    def test_the_target_selector_and_the_http_1_1_fallback_hold_for_the_checks(self):
        def targets(*pairs):
            return json.dumps([{"id": i, "title": t, "webSocketDebuggerUrl": "ws://127.0.0.1:1/" + i}
                               for i, t in pairs]).encode()

        server = PageServer()
        server.answer = targets(("w1", "worker"), ("a1", "app.js"))
        page = "http://%s/page.html?ws={ws}" % server.address
        data = tempfile.TemporaryDirectory()
        env = program_env(xvfb().display, VORPEL_INSPECTOR_FRONTEND=page, XDG_DATA_HOME=data.name,
                          XDG_CACHE_HOME=data.name)
        program = Program(server.address, env, options=["--target=app.js"])
        try:
            server.wait_for_reports(1)
            # The endpoint now refuses HTTP/1.0 as Chromium does, and the script came back under a new id.
            server.refuse_http_1_0 = True
            server.answer = targets(("a2", "app.js"), ("w2", "worker"))
            server.wait_for_reports(2)
            self.assertEqual([r["ws"] for r in server.reports], ["127.0.0.1:1/a1", "127.0.0.1:1/a2"])
            # One refused HTTP/1.0 request, and HTTP/1.1 from then on.
            self.assertEqual(set(server.versions[server.first_refused + 1:]), {"HTTP/1.1"}, server.versions)
            xvfb().request_close(xvfb().wait_for_window(TITLE))
            status, out, err = program.wait(timeout=30)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out.count(b"\n"), 5)
        finally:
            program.close()
            server.close()
            data.cleanup()


if __name__ == "__main__":
    unittest.main()
