"""The command line, the console lines and the exit statuses, seen from outside."""

import os
import subprocess
import unittest

from peers import (EXE, USAGE, Peer, answer_and_close, console_lines, http_response, project_version, run_inspector,
                   target_list)


class UsageTest(unittest.TestCase):
    def test_usage_error_without_an_address(self):
        for args in ([], ["--print-url"], ["--verbose"], ["--print-url", "--"], ["--list"], ["--target=x"]):
            with self.subTest(args=args):
                result, _ = run_inspector(*args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, ("Error: " + USAGE + "\n").encode())

    def test_a_command_that_cannot_start_is_reported_before_any_window(self):
        # No display: the report comes before the window would be built.
        result, _ = run_inspector("--", "vorpel-no-such-command", "an argument", env={"DISPLAY": ""})
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"Error: failed to start vorpel-no-such-command\n\nCaused by:\n"
                                        b"    No such file or directory (os error 2)\n")

    def test_backtrace_section_when_recording_is_on(self):
        result, _ = run_inspector(env={"VORPEL_INSPECTOR_BACKTRACE": "1"})
        self.assertEqual(result.returncode, 1)
        text = result.stderr.decode()
        self.assertTrue(text.startswith("Error: " + USAGE + "\n\nStack backtrace:\n"), text)
        frames = text.split("Stack backtrace:\n", 1)[1]
        self.assertTrue(frames.endswith("\n") and not frames.endswith("\n\n"))
        self.assertRegex(frames, r"^\s+0: ")
        # Any other value leaves recording off.
        result, _ = run_inspector(env={"VORPEL_INSPECTOR_BACKTRACE": "0"})
        self.assertEqual(result.stderr, ("Error: " + USAGE + "\n").encode())

    def test_argument_that_is_not_utf8_is_an_internal_failure(self):
        result, _ = run_inspector(b"\xff\xfe:1", "--print-url")
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"thread 'main'", result.stderr)
        self.assertIn(b"not valid UTF-8", result.stderr)


class VersionTest(unittest.TestCase):
    def test_version_line_without_a_connection(self):
        expected = ("vorpel_inspector %s\n" % project_version()).encode()
        with Peer(answer_and_close(http_response(target_list()))) as peer:
            for args in (["--version"], [peer.address, "--version", "--print-url"], ["--list", "--version", peer.address]):
                with self.subTest(args=args):
                    result, _ = run_inspector(*args)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, expected, b""))
            self.assertEqual(peer.connections, 0)


class ConsoleLinesTest(unittest.TestCase):
    def setUp(self):
        self.body = target_list("ws://127.0.0.1:9229/abc")
        self.peer = Peer(answer_and_close(http_response(self.body))).__enter__()

    def tearDown(self):
        self.peer.__exit__(None, None, None)

    def test_print_url_in_any_position(self):
        expected = console_lines("127.0.0.1:9229/abc")
        for args in (["--print-url", self.peer.address], [self.peer.address, "--print-url"],
                     ["--verbose", self.peer.address, "--print-url", "127.0.0.1:1"]):
            with self.subTest(args=args):
                result, _ = run_inspector(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, expected)
                self.assertEqual(result.stderr, b"")

    def test_override_keeps_the_third_line(self):
        result, _ = run_inspector("--print-url", self.peer.address,
                                  env={"VORPEL_INSPECTOR_FRONTEND": "http://mine/?ws={ws}&again={ws}"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, console_lines("127.0.0.1:9229/abc",
                                                    "http://mine/?ws=127.0.0.1:9229/abc&again=127.0.0.1:9229/abc"))

    def test_stdout_to_a_file_holds_exactly_the_three_lines(self):
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"), "vorpel_stdout_%d.txt" % os.getpid())
        try:
            with open(path, "wb") as out:
                result = subprocess.run([EXE, "--print-url", self.peer.address], stdout=out, stderr=subprocess.PIPE,
                                        timeout=60)
            self.assertEqual(result.returncode, 0)
            with open(path, "rb") as written:
                self.assertEqual(written.read().count(b"\n"), 3)
        finally:
            os.unlink(path)

    def test_missing_stdout_swallows_the_lines(self):
        result = subprocess.run("exec %s --print-url %s >&-" % (EXE, self.peer.address), shell=True,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")

    def test_stdout_whose_reader_went_away_is_not_a_signal(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = subprocess.run([EXE, "--print-url", self.peer.address], stdout=write_end,
                                    stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(write_end)
        self.assertEqual(result.returncode, 101)  # not -SIGPIPE
        self.assertIn(b"standard output", result.stderr)
        self.assertIn(b"(os error 32)", result.stderr)

    def test_only_the_first_address_is_used(self):
        result, _ = run_inspector("--print-url", self.peer.address, "127.0.0.1:1")
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
