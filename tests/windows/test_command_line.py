"""vorpel_inspector.exe under Wine: the command line, the console lines and
the error reports, seen from outside."""

import concurrent.futures
import os
import pty
import re
import select
import socket
import subprocess
import tempfile
import unittest

from wine import EXE, WineTestCase, run_inspector, run_raw_command_line, wine_environment
from peers import (USAGE, Peer, answer_and_close, answer_and_keep_open, console_lines, devtools_line, discovery_request,
                   frontend_address, free_port, http_response, never_answer, project_version, target_list, ws_target_line)


class WithPeer(WineTestCase):
    def setUp(self):
        self.peer = Peer(answer_and_close(http_response(target_list("ws://127.0.0.1:9229/abc")))).__enter__()
        self.lines = console_lines("127.0.0.1:9229/abc")
        self.directory = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.peer.__exit__(None, None, None)
        self.directory.cleanup()


class UsageTest(WineTestCase):
    def test_usage_error_without_an_address(self):
        for args in ([], ["--print-url"], ["--verbose", "--"], ["--list", "--target=x"]):
            with self.subTest(args=args):
                result, _ = run_inspector(*args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, ("Error: " + USAGE + "\n").encode())

    def test_backtrace_section_when_recording_is_on(self):
        result, _ = run_inspector(env={"VORPEL_INSPECTOR_BACKTRACE": "1"})
        self.assertEqual(result.returncode, 1)
        text = result.stderr.decode("utf-8")
        self.assertTrue(text.startswith("Error: " + USAGE + "\n\nStack backtrace:\n"), text)
        frames = text.split("Stack backtrace:\n", 1)[1]
        self.assertRegex(frames, r"^\s+0: vorpel_inspector\.exe\+0x[0-9a-f]+\n")
        self.assertTrue(frames.endswith("\n") and not frames.endswith("\n\n"))


class PrintUrlTest(WithPeer):
    def test_three_lines_and_status_0(self):
        result, _ = run_inspector("--print-url", self.peer.address)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, self.lines, b""))
        self.assertEqual(self.peer.requests[0], discovery_request(self.peer.address))

    def test_peer_that_keeps_the_connection_open_after_its_content_length(self):
        body = target_list("ws://127.0.0.1:9229/abc")
        with Peer(answer_and_keep_open(http_response(body))) as peer:
            result, seconds = run_inspector("--print-url", peer.address)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, self.lines, b""))
        self.assertEqual(peer.connections, 1)

    def test_pipe_gets_utf8_bytes_of_non_ascii_text(self):
        pattern = "http://ünï.example/日本/{ws}?😀"
        result, _ = run_inspector(self.peer.address, "--print-url", env={"VORPEL_INSPECTOR_FRONTEND": pattern})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, console_lines("127.0.0.1:9229/abc", pattern.replace("{ws}", "127.0.0.1:9229/abc")))

    def test_standard_output_to_a_file(self):
        path = os.path.join(self.directory.name, "out.txt")
        with open(path, "wb") as file:
            result, _ = run_inspector("--print-url", self.peer.address, stdout=file)
        with open(path, "rb") as file:
            self.assertEqual(file.read(), self.lines)
        self.assertEqual(result.returncode, 0)

    def test_console_shows_non_ascii_text(self):
        # Standard output on a terminal is a console to the program under Wine, with
        # output code page 437: the lines go out as UTF-16 through WriteConsoleW.
        pattern = "http://ünï.example/日本/{ws}"
        env = wine_environment({"VORPEL_INSPECTOR_FRONTEND": pattern})
        primary, secondary = pty.openpty()
        process = subprocess.Popen(["wine", EXE, "--print-url", self.peer.address], stdin=secondary, stdout=secondary,
                                   stderr=subprocess.PIPE, env=env)
        os.close(secondary)
        shown = b""
        while True:
            ready, _, _ = select.select([primary], [], [], 60)
            try:
                chunk = os.read(primary, 4096) if ready else b""
            except OSError:
                chunk = b""
            if not chunk:
                break
            shown += chunk
        os.close(primary)
        self.assertEqual(process.wait(timeout=60), 0)
        process.stderr.close()
        # The terminal's view, without its control sequences and carriage returns.
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).replace(b"\r", b"").decode("utf-8")
        self.assertIn(ws_target_line("127.0.0.1:9229/abc"), text)
        self.assertIn(devtools_line(pattern.replace("{ws}", "127.0.0.1:9229/abc")), text)

    def test_missing_standard_output_swallows_the_lines(self):
        result, _ = run_raw_command_line("x.exe --print-url " + self.peer.address, self.directory.name,
                                         env={"VORPEL_LAUNCH_WITHOUT_STDOUT": "1"})
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(len(self.peer.requests), 1)


class RawCommandLineTest(WithPeer):
    """The wide command line split the way the Microsoft C runtime splits it."""

    def test_lines_that_reach_the_peer(self):
        address = self.peer.address
        for line in ("x.exe --print-url %s" % address,
                     '"C:\\Program Files\\v\\x.exe" "--print-url" "%s"' % address,
                     'C:\\v\\x.exe --pr""int-url %s' % address,
                     'x.exe\t--print-url\t\t%s  ' % address,
                     'x.exe "--print-"url %s"" --ignored "un terminated' % address,
                     'x"y z".exe --print-url %s' % address):
            with self.subTest(line=line):
                result, _ = run_raw_command_line(line, self.directory.name)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, self.lines, b""))

    def test_one_quoted_argument_is_not_two(self):
        result, _ = run_raw_command_line('x.exe "--print-url %s"' % self.peer.address, self.directory.name)
        self.assertEqual((result.returncode, result.stderr), (1, ("Error: " + USAGE + "\n").encode()))

    def test_addresses_as_split(self):
        # Each address fails discovery, whose report names it as split; run side by side,
        # since each takes the 5-second deadline.
        cases = [
            ('x.exe --print-url "a b\\"c"', 'a b"c'),
            ('x.exe --print-url "a""b" c', 'a"b'),
            ('x.exe --print-url ünï\\\\\\\\"x y"', "ünï\\\\x y"),
            ('x.exe --print-url \\\\\\"q\\z', '\\"q\\z'),
            ('x.exe --print-url 日本\\ 😀', "日本\\"),
        ]

        def run(index_and_case):
            index, (line, _) = index_and_case
            directory = os.path.join(self.directory.name, str(index))
            os.mkdir(directory)
            return run_raw_command_line(line, directory)[0]

        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(run, enumerate(cases)))
        for (line, address), result in zip(cases, results):
            with self.subTest(line=line):
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                first_line = result.stderr.decode("utf-8").split("\n")[0]
                self.assertEqual(first_line, "Error: failed to read inspector targets from http://%s/json" % address)
                self.assertIn("connect to inspector at " + address + "\n", result.stderr.decode("utf-8"))

    def test_unpaired_surrogate_is_an_internal_failure(self):
        for line in ("x.exe \ud800 --print-url " + self.peer.address,
                     "x\udc00.exe --print-url " + self.peer.address,
                     "x.exe --print-url " + self.peer.address + " \ud83d"):
            with self.subTest(line=ascii(line)):
                result, _ = run_raw_command_line(line, self.directory.name)
                self.assertEqual(result.returncode, 101)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"thread 'main'", result.stderr)
                self.assertIn(b"unpaired surrogate", result.stderr)
        self.assertEqual(self.peer.requests, [])


class HostsAndOptionsTest(WineTestCase):
    """The HTTP/1.1 fallback with a chunked reply, --target, --list, --help and --version."""

    def test_refused_http10_then_chunked_http11_with_a_selector(self):
        body = (b'[{"id":"A1","type":"page","title":"one","webSocketDebuggerUrl":"ws://h:1/A1"},'
                b'{"id":"B2","type":"page","title":"two","webSocketDebuggerUrl":"wss://h:2/B2"}]')
        chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 9]), body[i:i + 9]) for i in range(0, len(body), 9))

        def chromium_like(conn, request, stop):
            if request.split(b"\r\n")[0].endswith(b" HTTP/1.0"):
                conn.close()
                return
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + b"0\r\n\r\n")
            stop.wait(30)

        with Peer(chromium_like) as peer:
            result, _ = run_inspector("--target=two", "--print-url", peer.address)
            listed, _ = run_inspector(peer.address, "--list")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, console_lines("h:2/B2", frontend_address("h:2/B2", "wss")))
        self.assertEqual((listed.returncode, listed.stderr), (0, b""))
        self.assertEqual(listed.stdout, b"0\tA1\tpage\tone\t\th:1/A1\n1\tB2\tpage\ttwo\t\th:2/B2\n")
        self.assertEqual(peer.requests, [discovery_request(peer.address, "1.0"), discovery_request(peer.address, "1.1")] * 2)

    def test_help(self):
        result, _ = run_inspector("--help")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.startswith(b"usage: vorpel_inspector [--print-url] [--target=SELECTOR] [--list] "))

    def test_version_without_a_connection(self):
        with Peer(answer_and_close(http_response(target_list()))) as peer:
            result, _ = run_inspector(peer.address, "--version", "--print-url")
            self.assertEqual(peer.connections, 0)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, ("vorpel_inspector %s\n" % project_version()).encode(), b""))


class DiscoveryFailureTest(WineTestCase):
    def test_nothing_listening_is_connection_refused(self):
        address = "127.0.0.1:%d" % free_port()
        result, seconds = run_inspector("--print-url", address)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        text = result.stderr.decode("utf-8")
        self.assertTrue(text.startswith("Error: failed to read inspector targets from http://%s/json\n\nCaused by:\n"
                                        "    0: connect to inspector at %s\n    1: " % (address, address)), text)
        self.assertTrue(text.endswith(" (os error 10061)\n"), text)
        self.assertEqual(text.count("\n"), 5, text)
        self.assertGreaterEqual(seconds, 5.0)

    def test_silent_peer_ends_each_attempt_after_the_receive_timeout(self):
        # SO_RCVTIMEO is a count of milliseconds here: two 3-second attempts, then the deadline.
        with Peer(never_answer) as peer:
            result, seconds = run_inspector("--print-url", peer.address)
        self.assertEqual(result.returncode, 1)
        text = result.stderr.decode("utf-8")
        self.assertTrue(text.startswith("Error: failed to read inspector targets from http://%s/json\n\nCaused by:\n    "
                                        % peer.address), text)
        self.assertTrue(text.endswith(" (os error 10060)\n"), text)
        self.assertEqual(peer.connections, 2)
        self.assertGreaterEqual(seconds, 6.0)

    def test_non_200_status(self):
        with Peer(answer_and_close(b"HTTP/1.1 404 Not Found\r\n\r\n")) as peer:
            result, _ = run_inspector(peer.address)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "Error: failed to read inspector targets from http://%s/json\n\n"
                                                 "Caused by:\n    inspector returned non-200: HTTP/1.1 404 Not Found\n"
                                                 % peer.address)

    def test_ipv6_loopback_literal(self):
        try:
            peer = Peer(answer_and_close(http_response(target_list("ws://[::1]:9229/six"))),
                        family=socket.AF_INET6, host="::1").__enter__()
        except OSError:
            self.skipTest("no IPv6 loopback")
        try:
            result, _ = run_inspector("--print-url", peer.address)
        finally:
            peer.__exit__(None, None, None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, console_lines("[::1]:9229/six"))


if __name__ == "__main__":
    unittest.main()
