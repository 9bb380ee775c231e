"""The WebView2 host of vorpel_inspector.exe against a test double of
WebView2Loader.dll (fake_webview2_loader.cpp), under Wine and Xvfb: creation
sequence, settings, the devtools routing, the responder, and the end of the
run when the window is closed."""

import os
import re
import shutil
import tempfile
import unittest

from wine import SOURCE_DIR, VirtualDisplay, run_wine
from peers import Peer, answer_and_close, http_response, target_list

EXE = os.environ.get("VORPEL_INSPECTOR_EXE", "")
FAKE_LOADER = os.environ.get("VORPEL_FAKE_WEBVIEW2_LOADER", "")
FRONTEND = os.path.join(SOURCE_DIR, "frontend")
WEBVIEW_FAILED = "failed to create webview (is the WebView2 runtime installed?)"
WS = "127.0.0.1:9229/abc"
FIRST_PAGE = "http://devtools.localhost/js_app.html?ws=%s&experiments=true&v8only=true" % WS


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


class FakeRuntimeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay().__enter__()
        cls.peer = Peer(answer_and_close(http_response(target_list("ws://" + WS)))).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.peer.__exit__(None, None, None)
        cls.display.__exit__(None, None, None)

    def setUp(self):
        # The double beside a copy of the program, where the host looks first.
        self.folder = tempfile.mkdtemp()
        self.exe = os.path.join(self.folder, "vorpel_inspector.exe")
        shutil.copy(EXE, self.exe)
        shutil.copy(FAKE_LOADER, os.path.join(self.folder, "WebView2Loader.dll"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_program(self, mode="serve", env=None):
        full_env = {"VORPEL_FAKE_WEBVIEW2": mode}
        full_env.update(env or {})
        result, _ = run_wine(self.exe, self.peer.address, env=full_env, display=self.display.name, timeout=120)
        log_path = os.path.join(self.folder, "fake_webview2.log")
        log = read_bytes(log_path).decode("utf-8").splitlines() if os.path.exists(log_path) else []
        return result, log

    def body(self, number):
        return read_bytes(os.path.join(self.folder, "body-%d.bin" % number))

    def test_serves_the_frontend_and_ends_with_status_0_when_closed(self):
        result, log = self.run_program(env={"VORPEL_FAKE_WEBVIEW2_REQUESTS":
                                            "http://devtools.localhost/entrypoints/js_app/js_app.js "
                                            "http://devtools.example/Images/3d-center.svg "
                                            "http://devtools.localhost/no/such/file.js "
                                            "http://devtools.localhost/"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.count(b"\n"), 3)
        self.assertEqual(log[:18], [
            "create browser <null> user-data <null> options <null> mode serve",
            'controller for "vorpel \u2014 script inspector" client 800x600 visible',
            "setting IsScriptEnabled on",
            "setting AreDefaultContextMenusEnabled on",
            "setting AreDevToolsEnabled off",
            "setting IsStatusBarEnabled off",
            "setting IsZoomControlEnabled off",
            "setting IsGeneralAutofillEnabled on",
            "setting IsPinchZoomEnabled off",
            "setting IsSwipeNavigationEnabled off",
            "setting IsNonClientRegionSupportEnabled on",
            "filter http://devtools.* context 0",
            "handler added",
            "bounds 0 0 800 600",
            "visible yes",
            "focus 0",
            "navigate " + FIRST_PAGE,
            "request 0 " + FIRST_PAGE,
        ])
        # The webview follows the client area when the window is resized.
        resized = [line for line in log if line.startswith("resized client ")]
        self.assertEqual(len(resized), 1, log)
        width, height = resized[0].split()[-1].split("x")
        self.assertEqual([line for line in log if line.startswith("bounds ")][-1], "bounds 0 0 %s %s" % (width, height))
        self.assertNotEqual((width, height), ("800", "600"))
        self.assertIn("parent moved", log)
        answers = {int(line.split()[1]): line for line in log if line.startswith("answer ")}
        js_app_html = read_bytes(os.path.join(FRONTEND, "js_app.html"))
        expected = {
            0: ("200 OK [content-type: text/html; charset=utf-8]", js_app_html),
            1: ("200 OK [content-type: text/javascript; charset=utf-8]",
                read_bytes(os.path.join(FRONTEND, "entrypoints/js_app/js_app.js"))),
            2: ("200 OK [content-type: image/svg+xml]", read_bytes(os.path.join(FRONTEND, "Images/3d-center.svg"))),
            3: ("404 Not Found [content-type: text/plain; charset=utf-8]", b"Not Found"),
            4: ("200 OK [content-type: text/html; charset=utf-8]", js_app_html),
        }
        self.assertEqual(sorted(answers), sorted(expected))
        for number, (head, body) in expected.items():
            with self.subTest(request=number):
                self.assertEqual(answers[number], "answer %d %s size %d read-only" % (number, head, len(body)))
                self.assertEqual(self.body(number), body)

    def test_devtools_scheme_override_is_loaded_over_http(self):
        result, log = self.run_program(env={"VORPEL_INSPECTOR_FRONTEND": "devtools://localhost/js_app.html?ws={ws}"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("navigate http://devtools.localhost/js_app.html?ws=" + WS, log)
        self.assertIn("answer 0 200 OK [content-type: text/html; charset=utf-8] size %d read-only"
                      % os.path.getsize(os.path.join(FRONTEND, "js_app.html")), log)

    def test_close_request_while_the_webview_is_created_ends_the_run_at_once(self):
        result, log = self.run_program("close-while-creating")
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertTrue(any(line.startswith("navigate ") for line in log), log)

    def test_runtime_that_refuses(self):
        for mode, cause in (
                ("refuse", "CreateCoreWebView2EnvironmentWithOptions failed: .+ \\(HRESULT 0x80070002\\)"),
                ("environment-fails", "creating the WebView2 environment failed: .+ \\(HRESULT 0x80070005\\)")):
            with self.subTest(mode=mode):
                result, log = self.run_program(mode)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout.count(b"\n"), 3)
                self.assertRegex(result.stderr.decode("utf-8"),
                                 "^" + re.escape("Error: " + WEBVIEW_FAILED + "\n\nCaused by:\n    ") + cause + "\n$")
                os.remove(os.path.join(self.folder, "fake_webview2.log"))


if __name__ == "__main__":
    unittest.main()
