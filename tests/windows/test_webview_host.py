"""The WebView2 host of vorpel_inspector.exe against a test double of
WebView2Loader.dll and of the installed runtime (fake_webview2_loader.cpp),
under Wine and Xvfb: finding the runtime, creation sequence, settings, the
devtools routing, the responder, focus, links, renderer crashes, and the end
of the run when the window is closed."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from wine import SOURCE_DIR, VirtualDisplay, program_state_folder, run_wine
from peers import Peer, answer_and_close, http_response, target_list

EXE = os.environ.get("VORPEL_INSPECTOR_EXE", "")
FAKE_LOADER = os.environ.get("VORPEL_FAKE_WEBVIEW2_LOADER", "")
FAKE_RUNTIME_CLIENT = os.environ.get("VORPEL_FAKE_RUNTIME_CLIENT", "")
PLANTED_LOADER = os.environ.get("VORPEL_PLANTED_LOADER", "")
FAKE_BROWSER = os.environ.get("VORPEL_FAKE_BROWSER", "")
RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
# Wine's shell looks up URL handlers in the machine's classes only.
BROWSER_KEYS = [r"HKLM\Software\Classes\%s\shell\open\command" % scheme for scheme in ("http", "https")]
NOT_INSTALLED = "the WebView2 runtime is not installed (%s)"
FRONTEND = os.path.join(SOURCE_DIR, "frontend")
WEBVIEW_FAILED = "failed to create webview (is the WebView2 runtime installed?)"
WS = "127.0.0.1:9229/abc"
FIRST_PAGE = "http://devtools.localhost/js_app.html?ws=%s&experiments=true&v8only=true" % WS


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def read_lines(path):
    return read_bytes(path).decode("utf-8").splitlines() if os.path.exists(path) else []


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def reg(*args):
    result, _ = run_wine("reg", *args, timeout=120)
    return result.returncode


def reg_default_value(key):
    result, _ = run_wine("reg", "query", key, "/ve", timeout=120)
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


def report(cause):
    return "Error: " + WEBVIEW_FAILED + "\n\nCaused by:\n    " + cause + "\n"


class ProgramCopyTest(unittest.TestCase):
    """A display and an inspector endpoint for the class; a copy of the program
    in a folder of its own for each test."""

    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay().__enter__()
        cls.peer = Peer(answer_and_close(http_response(target_list("ws://" + WS)))).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.peer.__exit__(None, None, None)
        cls.display.__exit__(None, None, None)

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.exe = os.path.join(self.folder, "vorpel_inspector.exe")
        shutil.copy(EXE, self.exe)
        # Each run starts without what earlier ones kept (the zoom level, preferences).
        shutil.rmtree(program_state_folder(), ignore_errors=True)
        self.addCleanup(shutil.rmtree, program_state_folder(), ignore_errors=True)


class FakeRuntimeTest(ProgramCopyTest):
    def setUp(self):
        # The double beside the program, where the host looks first.
        super().setUp()
        shutil.copy(FAKE_LOADER, os.path.join(self.folder, "WebView2Loader.dll"))

    def run_program(self, mode="serve", env=None, log_folder=None, **kwargs):
        full_env = {"VORPEL_FAKE_WEBVIEW2": mode}
        full_env.update(env or {})
        result, _ = run_wine(self.exe, self.peer.address, env=full_env, display=self.display.name, timeout=120, **kwargs)
        return result, read_lines(os.path.join(log_folder or self.folder, "fake_webview2.log"))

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
        # The size of the page's script depends on the frontend.
        log = [re.sub(r"^(document-start script 0 size )\d+", r"\1N", line) for line in log]
        self.assertEqual(log[:25], [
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
            "web message handler added",
            "document-start script 0 size N before the first navigation",
            "document-start script 0 added",
            "navigation handler added",
            "new window handler added",
            "process failed handler added",
            "navigate " + FIRST_PAGE,
            "zoom 1",
            "request 0 " + FIRST_PAGE,
        ])
        # Back from another window, the focus goes into the webview again.
        self.assertIn("activation away done, focus kept away, moved back", log)
        # On a monitor of another scale the window takes the rectangle the system suggests.
        self.assertIn("dpi changed window 120 90 1320 990", log)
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

    def test_quit_message_while_the_webview_is_created_ends_the_run_once_it_exists(self):
        # The creation does not swallow the quit message, nor leave its handlers behind.
        result, log = self.run_program("quit-while-creating")
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertIn("navigate " + FIRST_PAGE, log)

    def test_a_response_the_runtime_cannot_make_is_answered_500_not_let_through(self):
        result, log = self.run_program("response-fails")
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertIn("response refused", log)
        self.assertIn("answer 0 500 Internal Server Error [] size 0 read-only", log)
        self.assertEqual(self.body(0), b"")

    def test_a_crashed_renderer_is_reloaded_three_times_a_minute(self):
        result, log = self.run_program("crash")
        self.assertEqual((result.returncode, result.stdout.count(b"\n"), result.stderr), (0, 3, b""), result.stderr)
        after_crashes = log[log.index("renderer exits"):]
        self.assertEqual([line for line in after_crashes if line.startswith(("navigate", "renderer", "browser"))], [
            "renderer exits", "navigate " + FIRST_PAGE,
            "renderer exits", "navigate " + FIRST_PAGE,
            "renderer exits", "navigate " + FIRST_PAGE,
            "renderer exits", "renderer exits", "browser exits"])
        # The window stays once the reloads are spent.
        self.assertTrue(any(line.startswith("resized client ") for line in after_crashes), log)

    def test_links_leave_for_the_default_browser(self):
        browser_folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, browser_folder, ignore_errors=True)
        browser = os.path.join(browser_folder, "fake_browser.exe")
        shutil.copy(FAKE_BROWSER, browser)
        for key in BROWSER_KEYS:
            original = reg_default_value(key)
            if original is not None:
                self.addCleanup(reg, "add", key, "/ve", "/d", original, "/f")
            self.assertEqual(reg("add", key, "/ve", "/d", '"%s" "%%1"' % windows_path(browser), "/f"), 0)
        # Should the handler not be ours, no real browser starts either.
        result, log = self.run_program("links", env={"BROWSER": "true"})
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertEqual([line for line in log if line.startswith(("navigation ", "new window "))
                          and "handler" not in line], [
            "navigation https://developer.chrome.com/docs/devtools/ cancelled",
            "navigation http://devtools.localhost/js_app.html?reloaded allowed",
            "navigation file:///c:/windows/win.ini cancelled",
            "navigation http://127.0.0.1:1/elsewhere cancelled",
            "navigation (unreadable) cancelled",
            "new window https://nodejs.org/api/ handled",
            "new window javascript:alert(1) handled",
        ])
        self.assertEqual(log.count("navigate " + FIRST_PAGE), 1)
        # The browser is started, not waited for: wait for it here.
        opened_path = os.path.join(browser_folder, "opened.txt")
        # Each as the handler's command line gives it: "%1", quoted.
        expected = ['"http://127.0.0.1:1/elsewhere"', '"https://developer.chrome.com/docs/devtools/"',
                    '"https://nodejs.org/api/"']
        deadline = time.monotonic() + 60
        while len(read_lines(opened_path)) < len(expected) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(sorted(read_lines(opened_path)), expected)

    def test_runtime_that_refuses(self):
        for mode, cause in (
                ("refuse", "the WebView2 loader failed: CreateCoreWebView2EnvironmentWithOptions failed: .+ "
                           "\\(HRESULT 0x80070002\\)"),
                ("environment-fails", "creating the WebView2 environment failed: .+ \\(HRESULT 0x80070005\\)")):
            with self.subTest(mode=mode):
                result, log = self.run_program(mode)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout.count(b"\n"), 3)
                self.assertRegex(result.stderr.decode("utf-8"),
                                 "^" + re.escape("Error: " + WEBVIEW_FAILED + "\n\nCaused by:\n    ") + cause + "\n$")
                os.remove(os.path.join(self.folder, "fake_webview2.log"))


class InstalledRuntimeTest(ProgramCopyTest):
    """No WebView2Loader.dll beside the program: the built-in loader finds the
    runtime through its EdgeUpdate registration (per user, in these tests)."""

    def setUp(self):
        super().setUp()
        # The runtime's folder, as EdgeUpdate records it, with the client DLL where the runtime has it.
        self.runtime = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.runtime, ignore_errors=True)
        self.client_folder = os.path.join(self.runtime, "EBWebView", "x64")
        os.makedirs(self.client_folder)
        self.addCleanup(reg, "delete", r"HKCU\Software\Microsoft\EdgeUpdate", "/f")

    def register(self, folder):
        self.assertEqual(reg("add", RUNTIME_KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d", windows_path(folder), "/f"), 0)

    def install_client(self):
        shutil.copy(FAKE_RUNTIME_CLIENT, os.path.join(self.client_folder, "EmbeddedBrowserWebView.dll"))

    def run_program(self, exe=None, mode="serve", **kwargs):
        result, _ = run_wine(exe or self.exe, self.peer.address, env={"VORPEL_FAKE_WEBVIEW2": mode},
                             display=self.display.name, timeout=120, **kwargs)
        return result, read_lines(os.path.join(self.client_folder, "fake_webview2.log"))

    def test_registered_runtime_creates_the_webview(self):
        self.install_client()
        self.register(self.runtime)
        result, log = self.run_program()
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertEqual(log[0], "create internal check yes runtime-type 0 user-data <null> options <null> mode serve")
        self.assertIn("navigate " + FIRST_PAGE, log)
        self.assertIn("answer 0 200 OK [content-type: text/html; charset=utf-8] size %d read-only"
                      % os.path.getsize(os.path.join(FRONTEND, "js_app.html")), log)

    def test_runtime_not_installed(self):
        # No registration at all; then a registration whose folder lacks the client DLL.
        result, _ = self.run_program()
        self.assertEqual((result.returncode, result.stdout.count(b"\n")), (1, 3))
        self.assertEqual(result.stderr.decode("utf-8"),
                         report(NOT_INSTALLED % "no EdgeUpdate registration of the Evergreen runtime"))
        self.register(self.runtime)
        result, _ = self.run_program()
        self.assertEqual(result.returncode, 1)
        client = windows_path(os.path.join(self.client_folder, "EmbeddedBrowserWebView.dll"))
        self.assertEqual(result.stderr.decode("utf-8"), report(NOT_INSTALLED % (client + " does not exist")))

    def test_runtime_that_refuses(self):
        self.install_client()
        self.register(self.runtime)
        result, _ = self.run_program(mode="refuse")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode("utf-8"), "^" + re.escape(
            report("the WebView2 loader failed: CreateWebViewEnvironmentWithOptionsInternal failed: ")[:-1])
            + ".+ \\(HRESULT 0x80070002\\)\n$")

    def test_loader_planted_in_the_current_directory_is_not_loaded(self):
        planted = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, planted, ignore_errors=True)
        shutil.copy(PLANTED_LOADER, os.path.join(planted, "WebView2Loader.dll"))
        result, _ = self.run_program(cwd=planted)
        self.assertEqual(result.stderr.decode("utf-8"),
                         report(NOT_INSTALLED % "no EdgeUpdate registration of the Evergreen runtime"))
        self.assertFalse(os.path.exists(os.path.join(planted, "planted.mark")))
        # The mark does show when the DLL is loaded.
        run_wine("rundll32", windows_path(os.path.join(planted, "WebView2Loader.dll")) + ",none",
                 display=self.display.name, timeout=120)
        self.assertTrue(os.path.exists(os.path.join(planted, "planted.mark")))

    def test_folder_beside_the_program_not_writable_gives_a_profile_under_local_app_data(self):
        self.install_client()
        self.register(self.runtime)
        read_only = self.read_only_copy(self.folder)
        result, log = self.run_program(exe=os.path.join(read_only, "vorpel_inspector.exe"))
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertRegex(log[0], r"^create internal check yes runtime-type 0 user-data "
                                 r"C:\\users\\[^\\]+\\AppData\\Local\\vorpel_inspector\\WebView2 options")
        user = log[0].split("\\")[2]
        self.assertTrue(os.path.isdir(os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", user, "AppData", "Local",
                                                   "vorpel_inspector", "WebView2")))

    def read_only_copy(self, folder):
        """`folder` seen read-only: by its mode, or for root (whom modes do not stop) through a read-only bind mount."""
        if os.geteuid() != 0:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
            return folder
        view = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, view, ignore_errors=True)
        if subprocess.run(["mount", "--bind", "-o", "ro", folder, view], capture_output=True).returncode != 0:
            self.skipTest("no read-only bind mount possible here")
        self.addCleanup(subprocess.run, ["umount", view], capture_output=True)
        return view


if __name__ == "__main__":
    unittest.main()
