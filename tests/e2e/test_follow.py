"""The window follows its debuggee across restarts, under Xvfb: real node
restarted on the same port, --no-follow, a silent peer that takes the port, and
the page's storage across the new load."""

import json
import os
import signal
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import test_inspector_window as window_test  # noqa: E402
from inspector_session import TITLE, Home, Node, Program, program_env  # noqa: E402
from peers import (PageServer, Peer, console_lines, discovery_request, http_response, never_answer,  # noqa: E402
                   target_lines, target_list)
from test_inspector_window import web_processes  # noqa: E402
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
        expected = console_lines(old_target) + target_lines(self.node.ws_target)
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
        self.assertEqual(first, console_lines(self.node.ws_target))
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
        self.assertEqual(program.wait(timeout=30), (0, console_lines(first_target), b""))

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
            self.assertEqual(program.wait(timeout=30), (0, console_lines(self.node.ws_target), b""))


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
                self.assertEqual(program.wait(timeout=30), (0, console_lines("127.0.0.1:1/none"), b""))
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
        self.assertEqual(set(requests), {discovery_request(address)})
        self.assertEqual(most_open, 1)

    def test_no_follow_makes_no_request_after_discovery(self):
        requests, _, _ = self.run_against_node_like_peer(["--no-follow"], lambda peer: time.sleep(SETTLE_SECONDS))
        self.assertEqual(len(requests), 1)


class ScriptedEndpoint:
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
        self.versions = []  # of the /json requests
        self.pages = PageServer(self.PAGE, routes={"/json": self._answer_json})
        self.address = self.pages.address

    def _answer_json(self, request):
        self.versions.append(request.request_version)
        if self.refuse_http_1_0 and request.request_version == "HTTP/1.0":
            if self.first_refused is None:
                self.first_refused = len(self.versions) - 1
            return None  # as Chromium does: not a byte
        answers = {"target": (200, target_list(self.target)), "garbage": (200, b"[{"), "404": (404, b"")}
        return answers.get(self.answer, (200, self.answer))

    @property
    def requests(self):
        """How many target lists were asked for."""
        return self.pages.paths.count("/json")

    @property
    def reports(self):
        return [dict(urllib.parse.parse_qsl(path.partition("?")[2])) for path in list(self.pages.paths)
                if path.startswith("/report?")]

    def page_url(self):
        return "http://%s/page.html?ws={ws}" % self.address

    def wait_for_reports(self, count, program):
        self.pages.wait_for_paths(lambda paths: sum(path.startswith("/report?") for path in paths) >= count,
                                  "%d page loads reported" % count, timeout=60, program=program)

    def wait_for_requests(self, count, program):
        """Waits until `count` target lists have been asked for in all."""
        self.pages.wait_for_paths(lambda paths: paths.count("/json") >= count, "%d target lists asked for" % count,
                                  timeout=60, program=program)

    def close(self):
        self.pages.close()


class FollowPageTest(unittest.TestCase):
    def start(self, endpoint, options=()):
        """The program on `endpoint`, its frontend the endpoint's page, with per-user folders of its
        own so that earlier runs leave no count behind; ended after the test."""
        home = Home()
        self.addCleanup(home.close)
        env = dict(home.env(xvfb().display), VORPEL_INSPECTOR_FRONTEND=endpoint.page_url())
        program = Program(endpoint.address, env, options=options)
        self.addCleanup(program.close)
        return program

    def test_new_target_loads_the_override_again_and_keeps_the_page_storage(self):
        endpoint = ScriptedEndpoint()
        self.addCleanup(endpoint.close)
        program = self.start(endpoint)
        endpoint.wait_for_reports(1, program)
        # Failed checks and an unchanged target change nothing.
        for answer in ("garbage", "404", "target"):
            endpoint.answer = answer
            endpoint.wait_for_requests(endpoint.requests + 2, program)
        self.assertEqual(endpoint.reports, [{"loads": "1", "ws": "127.0.0.1:1/first"}])

        endpoint.target = "ws://127.0.0.1:1/second"
        endpoint.wait_for_reports(2, program)
        time.sleep(SETTLE_SECONDS)
        # Loaded once more, with the storage of the first load.
        self.assertEqual(endpoint.reports, [{"loads": "1", "ws": "127.0.0.1:1/first"},
                                            {"loads": "2", "ws": "127.0.0.1:1/second"}])
        xvfb().request_close(xvfb().wait_for_window(TITLE))
        page = endpoint.page_url()
        self.assertEqual(program.wait(timeout=30), (0, console_lines("127.0.0.1:1/first", page.replace("{ws}", "127.0.0.1:1/first"))
                                                    + target_lines("127.0.0.1:1/second", page.replace("{ws}", "127.0.0.1:1/second")),
                                                    b""))

    def test_a_crash_after_a_follow_reloads_the_target_shown_at_most_three_times_a_minute(self):
        endpoint = ScriptedEndpoint()
        self.addCleanup(endpoint.close)
        program = self.start(endpoint)
        endpoint.wait_for_reports(1, program)
        endpoint.target = "ws://127.0.0.1:1/second"
        endpoint.wait_for_reports(2, program)

        def crash():
            victims = web_processes(program.process.pid)
            self.assertNotEqual(victims, [], "no web process to end")
            for pid in victims:
                os.kill(pid, signal.SIGKILL)

        # A crash reloads the address shown now: the one followed, not the first.
        first_crash = time.monotonic()
        for count in (3, 4, 5):
            crash()
            endpoint.wait_for_reports(count, program)
        # The fourth crash within a minute is not reloaded, and the window stays.
        crash()
        self.assertLess(time.monotonic() - first_crash, 60, "four crashes did not fit into a minute")
        time.sleep(SETTLE_SECONDS)
        self.assertEqual(len(endpoint.reports), 5, endpoint.reports)
        # It still follows: the next target loads, after no other load.
        endpoint.target = "ws://127.0.0.1:1/third"
        endpoint.wait_for_reports(6, program)
        self.assertEqual([(r["loads"], r["ws"]) for r in endpoint.reports],
                         [("1", "127.0.0.1:1/first"), ("2", "127.0.0.1:1/second"), ("3", "127.0.0.1:1/second"),
                          ("4", "127.0.0.1:1/second"), ("5", "127.0.0.1:1/second"), ("6", "127.0.0.1:1/third")])
        xvfb().request_close(xvfb().wait_for_window(TITLE))
        status, out, err = program.wait(timeout=30)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.count(b"\n"), 7)  # three lines at start, two for each target followed

    def test_the_target_selector_and_the_http_1_1_fallback_hold_for_the_checks(self):
        def targets(*pairs):
            return json.dumps([{"id": i, "title": t, "webSocketDebuggerUrl": "ws://127.0.0.1:1/" + i}
                               for i, t in pairs]).encode()

        endpoint = ScriptedEndpoint()
        self.addCleanup(endpoint.close)
        endpoint.answer = targets(("w1", "worker"), ("a1", "app.js"))
        program = self.start(endpoint, options=["--target=app.js"])
        endpoint.wait_for_reports(1, program)
        # The endpoint now refuses HTTP/1.0 as Chromium does, and the script came back under a new id.
        endpoint.refuse_http_1_0 = True
        endpoint.answer = targets(("a2", "app.js"), ("w2", "worker"))
        endpoint.wait_for_reports(2, program)
        self.assertEqual([r["ws"] for r in endpoint.reports], ["127.0.0.1:1/a1", "127.0.0.1:1/a2"])
        # One refused HTTP/1.0 request, and HTTP/1.1 from then on.
        self.assertEqual(set(endpoint.versions[endpoint.first_refused + 1:]), {"HTTP/1.1"}, endpoint.versions)
        xvfb().request_close(xvfb().wait_for_window(TITLE))
        status, out, err = program.wait(timeout=30)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.count(b"\n"), 5)


if __name__ == "__main__":
    unittest.main()
