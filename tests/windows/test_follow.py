"""The Windows window follows its debuggee: vorpel_inspector.exe against the
WebView2 loader double (fake_webview2_loader.cpp, mode "follow"), under Wine
and Xvfb. A target change makes the same webview navigate to the new address,
in the same window; failed checks and an unchanged target do not. A crash
afterwards shows the new address again."""

import os
import shutil
import tempfile
import unittest

from wine import VirtualDisplay, WineTestCase, run_wine
from peers import Peer, console_lines, frontend_address, http_response, target_lines, target_list

EXE = os.environ.get("VORPEL_INSPECTOR_EXE", "")
FAKE_LOADER = os.environ.get("VORPEL_FAKE_WEBVIEW2_LOADER", "")

FIRST, SECOND = "127.0.0.1:9229/first", "127.0.0.1:9229/second"
# Answers in order: discovery and two checks name the first target, two checks fail, then the second target.
SCRIPT = [("target", FIRST)] * 3 + [("garbage", None), ("404", None)]


class ScriptedEndpoint:
    """Answers each request with the next step of SCRIPT, then with the second target."""

    def __init__(self):
        self.served = []

    def __call__(self, conn, request, stop):
        kind, ws = SCRIPT[len(self.served)] if len(self.served) < len(SCRIPT) else ("target", SECOND)
        self.served.append(kind + (" " + ws if ws else ""))
        payload = {"target": lambda: http_response(target_list("ws://" + (ws or ""))),
                   "garbage": lambda: http_response(b"<html>"),
                   "404": lambda: http_response(b"", status="HTTP/1.0 404 Not Found")}[kind]()
        conn.sendall(payload)
        conn.close()


class FollowUnderWineTest(WineTestCase):
    def setUp(self):
        # The double beside a copy of the program, where the host looks first.
        self.folder = tempfile.mkdtemp()
        self.exe = os.path.join(self.folder, "vorpel_inspector.exe")
        shutil.copy(EXE, self.exe)
        shutil.copy(FAKE_LOADER, os.path.join(self.folder, "WebView2Loader.dll"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_target_change_navigates_the_same_webview_and_failed_checks_do_not(self):
        endpoint = ScriptedEndpoint()
        with VirtualDisplay() as display, Peer(endpoint) as peer:
            result, _ = run_wine(self.exe, peer.address, env={"VORPEL_FAKE_WEBVIEW2": "follow"}, display=display.name,
                                 timeout=120)
        with open(os.path.join(self.folder, "fake_webview2.log"), encoding="utf-8") as file:
            log = file.read().splitlines()
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertEqual(result.stdout, console_lines(FIRST) + target_lines(SECOND))
        # Every failing answer was served before the second target, and none made the webview move.
        self.assertEqual(endpoint.served[:len(SCRIPT)], ["target " + FIRST] * 3 + ["garbage", "404"])
        self.assertEqual(endpoint.served[len(SCRIPT)], "target " + SECOND)
        # The new target's page is what a crashed renderer and a new browser process show.
        self.assertEqual([line for line in log if line.startswith(("navigate ", "renderer", "browser"))],
                         ["navigate " + frontend_address(FIRST), "navigate " + frontend_address(SECOND),
                          "renderer exits", "navigate " + frontend_address(SECOND),
                          "browser exits", "navigate " + frontend_address(SECOND)])
        # One environment and one controller until the browser process exits: the
        # same webview, with the same storage.
        before_exit = log[:log.index("browser exits")]
        self.assertEqual(sum(line.startswith("create browser ") for line in before_exit), 1, log)
        self.assertEqual(sum(line.startswith("controller for ") for line in before_exit), 1, log)
        self.assertEqual(sum(line.startswith("create browser ") for line in log), 2, log)
        places = [line for line in log if line.startswith("window at ")]
        self.assertEqual(len(places), 4, log)
        self.assertEqual(len(set(places)), 1, places)


if __name__ == "__main__":
    unittest.main()
