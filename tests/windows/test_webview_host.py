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

from wine import SOURCE_DIR, VirtualDisplay, WineTestCase, program_state_folder, run_wine, wine_user_folder
from peers import Peer, answer_and_close, frontend_address, http_response, target_list

EXE = os.environ.get("VORPEL_INSPECTOR_EXE", "")
FAKE_LOADER = os.environ.get("VORPEL_FAKE_WEBVIEW2_LOADER", "")
FAKE_RUNTIME_CLIENT = os.environ.get("VORPEL_FAKE_RUNTIME_CLIENT", "")
PLANTED_LOADER = os.environ.get("VORPEL_PLANTED_LOADER", "")
PLANTED_BARE_NAME_DLL = os.environ.get("VORPEL_PLANTED_BARE_NAME_DLL", "")
EXPLORER_LAUNCHER = os.environ.get("VORPEL_EXPLORER_LAUNCHER", "")
FAKE_BROWSER = os.environ.get("VORPEL_FAKE_BROWSER", "")
CLIENT_STATE = r"Software\Microsoft\EdgeUpdate\ClientState"
STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
BETA = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
CANARY = "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
RUNTIME_KEY = "HKCU\\" + CLIENT_STATE + "\\" + STABLE
POLICIES = r"HKCU\Software\Policies\Microsoft\Edge\WebView2"
# Wine's shell looks up URL handlers in the machine's classes only.
BROWSER_KEYS = [r"HKLM\Software\Classes\%s\shell\open\command" % scheme for scheme in ("http", "https")]
NOT_INSTALLED = "the WebView2 runtime is not installed (%s)"
FRONTEND = os.path.join(SOURCE_DIR, "frontend")
WEBVIEW_LOST = ("Error: the inspector window's webview stopped\n\nCaused by:\n    the WebView2 browser process exited, "
                "and the webview has been restarted too often in the last minute\n")
# The Wine user's local application data, as the known folder gives it.
PROFILE = r"C:\users\%s\AppData\Local\vorpel_inspector\WebView2"
WS = "127.0.0.1:9229/abc"
FIRST_PAGE = frontend_address(WS)


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def read_lines(path):
    return read_bytes(path).decode("utf-8").splitlines() if os.path.exists(path) else []


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def reg(*args):
    """Wine's reg.exe on `args`; its status. Under a heavy load reg has failed once
    where the same command passed before and after (status 1, in CI): it is tried
    up to three times, and what it said each time is printed for the report."""
    for _ in range(3):
        result, _ = run_wine("reg", *args, timeout=120)
        if result.returncode == 0:
            return 0
        print("wine reg %s: status %d\n%s%s" % (" ".join(args), result.returncode,
                                                result.stdout.decode("utf-8", "replace"),
                                                result.stderr.decode("utf-8", "replace")))
    return result.returncode


def reg_default_value(key):
    result, _ = run_wine("reg", "query", key, "/ve", timeout=120)
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


# The report as the user reads it, around the cause each test names.
WEBVIEW_REPORT = "Error: failed to create webview (is the WebView2 runtime installed?)\n\nCaused by:\n    %s\n"


def report(cause):
    return WEBVIEW_REPORT % cause


class ProgramCopyTest(WineTestCase):
    """A display and an inspector endpoint for the class; a copy of the program
    in a folder of its own for each test."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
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


class FakeRuntimeCase(ProgramCopyTest):
    """The double beside the program, as WebView2Loader.dll."""

    def setUp(self):
        # The double beside the program, where the host looks first.
        super().setUp()
        shutil.copy(FAKE_LOADER, os.path.join(self.folder, "WebView2Loader.dll"))

    def run_program(self, mode="serve", env=None, log_folder=None, timeout=120, **kwargs):
        full_env = {"VORPEL_FAKE_WEBVIEW2": mode}
        full_env.update(env or {})
        result, _ = run_wine(self.exe, self.peer.address, env=full_env, display=self.display.name, timeout=timeout, **kwargs)
        return result, read_lines(os.path.join(log_folder or self.folder, "fake_webview2.log"))

    def body(self, number):
        return read_bytes(os.path.join(self.folder, "body-%d.bin" % number))

    @staticmethod
    def profile():
        return PROFILE % os.path.basename(wine_user_folder())


class FakeRuntimeTest(FakeRuntimeCase):
    """The runs that work: serving, routing, the end of the run, crash reloads, links."""

    def test_serves_the_frontend_and_ends_with_status_0_when_closed(self):
        result, log = self.run_program(env={"VORPEL_FAKE_WEBVIEW2_REQUESTS":
                                            "http://devtools.localhost/entrypoints/js_app/js_app.js "
                                            "http://devtools.example/Images/3d-center.svg "
                                            "http://devtools.localhost/no/such/file.js "
                                            "http://devtools.localhost/ "
                                            # The heap snapshot's dedicated worker, then a shared worker.
                                            "http://devtools.localhost/entrypoints/heap_snapshot_worker/heap_snapshot_worker.js "
                                            "shared-worker:http://devtools.localhost/entrypoints/formatter_worker/formatter_worker.js"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.count(b"\n"), 3)
        # The size of the page's script depends on the frontend.
        log = [re.sub(r"^(document-start script 0 size )\d+", r"\1N", line) for line in log]
        # The settings in any order; the optional ones only as far as the runtime has them.
        self.assertEqual(sorted(line for line in log if line.startswith("setting ")), [
            "setting AreDefaultContextMenusEnabled on",
            "setting AreDevToolsEnabled off",
            "setting IsGeneralAutofillEnabled on",
            "setting IsPinchZoomEnabled off",
            "setting IsScriptEnabled on",
            "setting IsStatusBarEnabled off",
            "setting IsSwipeNavigationEnabled off",
            "setting IsZoomControlEnabled off",
        ])
        self.assertEqual([line for line in log if not line.startswith(("setting ", "body "))][:16], [
            "create browser <null> user-data %s options <null> mode serve" % self.profile(),
            'controller for "vorpel \u2014 script inspector" client 800x600 visible',
            "filter http://devtools.* context 0 sources 0xffffffff",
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
        self.assertIn("request 6 http://devtools.localhost/entrypoints/formatter_worker/formatter_worker.js"
                      " from a shared worker", log)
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
            5: ("200 OK [content-type: text/javascript; charset=utf-8]", read_bytes(
                os.path.join(FRONTEND, "entrypoints/heap_snapshot_worker/heap_snapshot_worker.js"))),
            6: ("200 OK [content-type: text/javascript; charset=utf-8]", read_bytes(
                os.path.join(FRONTEND, "entrypoints/formatter_worker/formatter_worker.js"))),
        }
        self.assertEqual(sorted(answers), sorted(expected))
        for number, (head, body) in expected.items():
            with self.subTest(request=number):
                self.assertEqual(answers[number], "answer %d %s size %d read-only" % (number, head, len(body)))
                self.assertEqual(self.body(number), body)
                # The runtime may read the body on a thread of its own.
                self.assertIn("body %d read on another thread" % number, log)

    def test_devtools_scheme_override_is_loaded_over_http(self):
        result, log = self.run_program(env={"VORPEL_INSPECTOR_FRONTEND": "devtools://localhost/js_app.html?ws={ws}"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("navigate http://devtools.localhost/js_app.html?ws=" + WS, log)
        self.assertIn("answer 0 200 OK [content-type: text/html; charset=utf-8] size %d read-only"
                      % os.path.getsize(os.path.join(FRONTEND, "js_app.html")), log)

    def test_asked_to_end_while_the_webview_is_created_the_run_ends_once_it_exists(self):
        # The double leaves the window open: only the program can end the run, and it
        # does so without the user's later actions (activation, resizing) ever coming.
        # The creation does not swallow the quit message, nor leave its handlers behind.
        for mode in ("close-while-creating", "quit-while-creating"):
            with self.subTest(mode=mode):
                result, log = self.run_program(mode, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
                self.assertIn("navigate " + FIRST_PAGE, log)
                self.assertFalse([line for line in log if line.startswith(("activation", "resized"))], log)
                os.remove(os.path.join(self.folder, "fake_webview2.log"))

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
            "renderer exits", "renderer exits"])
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
            # A script's own: stopped, and no browser opened for it (opened.txt below).
            "navigation https://script.example/navigated cancelled",
            "new window https://script.example/opened handled",
            "navigation https://developer.chrome.com/docs/devtools/ cancelled",
            "navigation http://devtools.localhost/js_app.html?reloaded allowed",
            "navigation file:///c:/windows/win.ini cancelled",
            "navigation http://127.0.0.1:1/elsewhere cancelled",
            "navigation (unreadable) cancelled",
            "new window https://nodejs.org/api/ handled",
            "new window javascript:alert(1) handled",
        ])
        self.assertEqual(log.count("navigate " + FIRST_PAGE), 1)
        # Each address is opened once the runtime's handler has returned: the shell may
        # show a dialog or pump messages, which no handler may.
        self.assertIn("browsers started inside handlers 0", log)
        # The browser is started, not waited for: wait for it here.
        opened_path = os.path.join(browser_folder, "opened.txt")
        # Each as the handler's command line gives it: "%1", quoted.
        expected = ['"http://127.0.0.1:1/elsewhere"', '"https://developer.chrome.com/docs/devtools/"',
                    '"https://nodejs.org/api/"']
        deadline = time.monotonic() + 60
        while len(read_lines(opened_path)) < len(expected) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(sorted(read_lines(opened_path)), expected)


class FakeRuntimeFailureTest(FakeRuntimeCase):
    """A runtime that refuses or exits, an old runtime, the profile's folder and the monitor's scale."""

    def test_runtime_that_refuses(self):
        for mode, cause in (
                ("refuse", "the WebView2 loader failed: CreateCoreWebView2EnvironmentWithOptions failed: .+ "
                           "\\(HRESULT 0x80070002\\)"),
                ("environment-fails", "creating the WebView2 environment failed: .+ \\(HRESULT 0x80070005\\)")):
            with self.subTest(mode=mode):
                result, log = self.run_program(mode)
                # The whole output in the report: a run that never got as far as the window says why.
                output = "stdout %r, stderr %r" % (result.stdout, result.stderr)
                self.assertEqual(result.returncode, 1, output)
                self.assertEqual(result.stdout.count(b"\n"), 3, output)
                self.assertRegex(result.stderr.decode("utf-8"),
                                 "^" + re.escape(report("")[:-1]) + cause + "\n$")
                os.remove(os.path.join(self.folder, "fake_webview2.log"))

    def test_a_browser_process_that_exits_is_started_again_in_the_same_window(self):
        result, log = self.run_program("browser-exits")
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        after_exit = log[log.index("browser exits"):]
        events = [line for line in after_exit if line.startswith(("browser", "controller", "create", "navigate", "zoom"))]
        self.assertEqual(events, [
            "browser exits", "controller closed",
            "create browser <null> user-data %s options <null> mode browser-exits" % self.profile(),
            'controller for "vorpel \u2014 script inspector" client 800x600 visible',
            "navigate " + FIRST_PAGE, "zoom 1"])
        # Set up as the first one was, and then the user goes on with it.
        self.assertIn("process failed handler added", after_exit)
        self.assertIn("answer 0 200 OK [content-type: text/html; charset=utf-8] size %d read-only"
                      % os.path.getsize(os.path.join(FRONTEND, "js_app.html")), after_exit)
        self.assertTrue(any(line.startswith("resized client ") for line in after_exit), log)

    def test_a_browser_process_that_keeps_exiting_ends_the_run_with_a_report(self):
        # Three restarts a minute, as for a renderer; the fourth exit ends the run.
        result, log = self.run_program("browser-exits", env={"VORPEL_FAKE_BROWSER_EXITS": "4"})
        self.assertEqual((result.returncode, result.stdout.count(b"\n")), (1, 3), result.stderr)
        self.assertEqual(result.stderr.decode("utf-8"), WEBVIEW_LOST)
        self.assertEqual(log.count("browser exits"), 4)
        self.assertEqual(len([line for line in log if line.startswith("create browser ")]), 4)
        self.assertEqual(log.count("navigate " + FIRST_PAGE), 4)
        self.assertNotIn("navigate on a closed webview", log)

    def test_settings_the_runtime_refuses_leave_a_working_window(self):
        result, log = self.run_program("settings-refused")
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertIn("setting IsZoomControlEnabled off refused", log)
        self.assertIn("setting IsSwipeNavigationEnabled off refused", log)
        self.assertIn("answer 0 200 OK [content-type: text/html; charset=utf-8] size %d read-only"
                      % os.path.getsize(os.path.join(FRONTEND, "js_app.html")), log)

    def test_a_runtime_before_122_routes_with_the_first_filter(self):
        # It has no filter for shared and service workers; dedicated workers' requests
        # count as the page's and are served all the same.
        result, log = self.run_program(env={
            "VORPEL_FAKE_WEBVIEW2_RUNTIME": "old",
            "VORPEL_FAKE_WEBVIEW2_REQUESTS": "http://devtools.localhost/entrypoints/heap_snapshot_worker/heap_snapshot_worker.js "
                                             "shared-worker:http://devtools.localhost/entrypoints/formatter_worker/formatter_worker.js"})
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertIn("filter http://devtools.* context 0", log)
        self.assertIn("answer 1 200 OK [content-type: text/javascript; charset=utf-8] size %d read-only" % os.path.getsize(
            os.path.join(FRONTEND, "entrypoints/heap_snapshot_worker/heap_snapshot_worker.js")), log)
        self.assertIn("request 2 http://devtools.localhost/entrypoints/formatter_worker/formatter_worker.js"
                      " from a shared worker not caught", log)

    def test_the_profile_is_in_local_application_data_unless_the_user_names_one(self):
        # Beside a writable executable too, and whatever the environment's LOCALAPPDATA says.
        chosen = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, chosen, ignore_errors=True)
        for env, expected in (({"LOCALAPPDATA": windows_path(chosen)}, self.profile()),
                              ({"WEBVIEW2_USER_DATA_FOLDER": windows_path(chosen)}, windows_path(chosen))):
            with self.subTest(env=env):
                result, log = self.run_program(env=env)
                self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
                self.assertEqual(log[0], "create browser <null> user-data %s options <null> mode serve" % expected)
                os.remove(os.path.join(self.folder, "fake_webview2.log"))
        self.assertTrue(os.path.isdir(os.path.join(wine_user_folder(), "AppData", "Local", "vorpel_inspector", "WebView2")))
        self.assertEqual([name for name in os.listdir(self.folder) if "WebView2" in name and name != "WebView2Loader.dll"], [])

    def test_the_window_is_scaled_to_the_monitors_dpi(self):
        key = r"HKCU\Control Panel\Desktop"
        self.assertEqual(reg("add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "192", "/f"), 0)
        self.addCleanup(reg, "delete", key, "/v", "LogPixels", "/f")
        result, log = self.run_program()
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertEqual(log[1], 'controller for "vorpel \u2014 script inspector" client 1600x1200 visible')
        self.assertIn("bounds 0 0 1600 1200", log)


class InstalledRuntimeCase(ProgramCopyTest):
    """No WebView2Loader.dll beside the program: the built-in loader finds the
    runtime through its EdgeUpdate registration (per user, in these tests)."""

    def setUp(self):
        super().setUp()
        # The runtime's folder, as EdgeUpdate records it, with the client DLL where the runtime has it.
        self.runtime = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.runtime, ignore_errors=True)
        self.client_folder = os.path.join(self.runtime, "EBWebView", "x64")
        os.makedirs(self.client_folder)
        for root in ("HKCU", "HKLM"):
            self.addCleanup(reg, "delete", root + r"\Software\Microsoft\EdgeUpdate", "/f")
        self.addCleanup(reg, "delete", r"HKCU\Software\Policies\Microsoft\Edge", "/f")

    def register(self, folder, channel=STABLE, root="HKCU"):
        key = root + "\\" + CLIENT_STATE + "\\" + channel
        self.assertEqual(reg("add", key, "/v", "EBWebView", "/t", "REG_SZ", "/d", windows_path(folder), "/f"), 0)

    def install_client(self):
        shutil.copy(FAKE_RUNTIME_CLIENT, os.path.join(self.client_folder, "EmbeddedBrowserWebView.dll"))

    def another_runtime(self, name, client=FAKE_RUNTIME_CLIENT):
        """A runtime folder named `name` (a version, say) with `client` as its client DLL."""
        folder = os.path.join(self.runtime, name)
        os.makedirs(os.path.join(folder, "EBWebView", "x64"))
        shutil.copy(client, os.path.join(folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        return folder

    @staticmethod
    def client_log(folder):
        return read_lines(os.path.join(folder, "EBWebView", "x64", "fake_webview2.log"))

    def run_program(self, exe=None, mode="serve", env=None, **kwargs):
        full_env = {"VORPEL_FAKE_WEBVIEW2": mode}
        full_env.update(env or {})
        result, _ = run_wine(exe or self.exe, self.peer.address, env=full_env, display=self.display.name, timeout=120, **kwargs)
        return result, read_lines(os.path.join(self.client_folder, "fake_webview2.log"))

    def assert_started(self, result, folder, runtime_type=0):
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        log = self.client_log(folder)
        self.assertTrue(log and log[0].startswith("create internal check yes runtime-type %d " % runtime_type), log)
        self.assertIn("navigate " + FIRST_PAGE, log)
        os.remove(os.path.join(folder, "EBWebView", "x64", "fake_webview2.log"))


class InstalledRuntimeChannelTest(InstalledRuntimeCase):
    """Which channel is taken, by the registrations, the environment and the policies."""

    def test_channels_in_order_per_user_before_per_machine(self):
        stable, beta, canary, machine = (self.another_runtime(name) for name in
                                         ("120.0.1.0", "121.0.1.0", "122.0.1.0", "119.0.1.0"))
        self.register(machine, STABLE, "HKLM")
        self.register(stable, STABLE)
        self.register(beta, BETA)
        self.register(canary, CANARY)
        self.assert_started(self.run_program()[0], stable)
        # The least stable first, by the environment or by the policy (named after the program, or "*").
        self.assert_started(self.run_program(env={"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "1"})[0], canary)
        for name in ("vorpel_inspector.exe", "*"):
            with self.subTest(policy=name):
                key = POLICIES + r"\ReleaseChannelPreference"
                self.assertEqual(reg("add", key, "/v", name, "/t", "REG_DWORD", "/d", "1", "/f"), 0)
                self.assert_started(self.run_program()[0], canary)
                self.assertEqual(reg("delete", key, "/v", name, "/f"), 0)
        # The environment wins over the policy.
        self.assertEqual(reg("add", POLICIES + r"\ReleaseChannelPreference", "/v", "*", "/t", "REG_DWORD", "/d", "1", "/f"), 0)
        self.assert_started(self.run_program(env={"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "0"})[0], stable)
        # Per machine when nobody installed one for the user.
        reg("delete", r"HKCU\Software\Microsoft\EdgeUpdate", "/f")
        self.assert_started(self.run_program()[0], machine)


class InstalledRuntimeChoiceTest(InstalledRuntimeCase):
    """Old or broken runtimes passed over, a fixed version before the registrations."""

    def test_a_runtime_too_old_or_that_does_not_load_is_passed_over(self):
        old, broken, beta = (self.another_runtime(name) for name in ("85.0.564.44", "120.0.1.0", "121.0.1.0"))
        self.register(old, STABLE)
        self.register(beta, BETA)
        self.assert_started(self.run_program()[0], beta)
        self.assertEqual(self.client_log(old), [])
        # A client DLL that does not load: the next channel.
        with open(os.path.join(broken, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"), "wb") as file:
            file.write(b"not a DLL")
        self.register(broken, STABLE)
        self.assert_started(self.run_program()[0], beta)
        # With none left, the first problem is the one reported.
        reg("delete", "HKCU\\" + CLIENT_STATE + "\\" + BETA, "/f")
        result, _ = self.run_program()
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode("utf-8"), "^" + re.escape(report(
            "the WebView2 loader failed: cannot load " + windows_path(os.path.join(broken, "EBWebView", "x64",
                                                                                   "EmbeddedBrowserWebView.dll")))[:-1]))
        self.register(old, STABLE)
        result, _ = self.run_program()
        self.assertEqual(result.stderr.decode("utf-8"), report(NOT_INSTALLED % (
            "the runtime in " + windows_path(old) + " is older than version 86.0.616.0")))

    def test_a_fixed_version_runtime_comes_before_the_registrations(self):
        installed, fixed = self.another_runtime("120.0.1.0"), self.another_runtime("fixed")
        self.register(installed, STABLE)
        # Named by the environment, absolute or relative to the program's folder.
        self.assert_started(self.run_program(env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(fixed)})[0], fixed, 1)
        relative = os.path.join(self.folder, "runtime")
        shutil.copytree(fixed, relative)
        self.assert_started(self.run_program(env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": "runtime"})[0], relative, 1)
        # Named by the policy, for this program or for all.
        for name in ("vorpel_inspector.exe", "*"):
            with self.subTest(policy=name):
                key = POLICIES + r"\BrowserExecutableFolder"
                self.assertEqual(reg("add", key, "/v", name, "/t", "REG_SZ", "/d", windows_path(fixed), "/f"), 0)
                self.assert_started(self.run_program()[0], fixed, 1)
                self.assertEqual(reg("delete", key, "/v", name, "/f"), 0)
        self.assertEqual(self.client_log(installed), [])
        # A folder without the runtime is an error, not a reason to take another.
        missing = os.path.join(self.runtime, "missing")
        result, _ = self.run_program(env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(missing)})
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode("utf-8"), report(NOT_INSTALLED % (
            "the fixed-version runtime " + windows_path(missing) + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll does not exist")))


class InstalledRuntimeTest(InstalledRuntimeCase):
    """A DLL the runtime loads by bare name, and the report in a message box."""

    def test_a_dll_the_runtime_loads_by_bare_name_never_comes_from_the_current_directory_or_path(self):
        self.install_client()
        self.register(self.runtime)
        planted = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, planted, ignore_errors=True)
        on_path = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, on_path, ignore_errors=True)
        for folder in (planted, on_path):
            shutil.copy(PLANTED_BARE_NAME_DLL, folder)
        name = os.path.basename(PLANTED_BARE_NAME_DLL)
        result, log = self.run_program(env={"VORPEL_FAKE_BARE_NAME_DLL": name, "WINEPATH": windows_path(on_path)}, cwd=planted)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertIn("bare-name load %s refused" % name, log)
        for folder in (planted, on_path):
            self.assertFalse(os.path.exists(os.path.join(folder, "planted.mark")), folder)

    def test_a_report_is_shown_in_a_message_box_when_the_console_goes_with_the_program(self):
        # Started from Explorer: the console is the program's own and closes with it.
        result, _ = run_wine(EXPLORER_LAUNCHER, self.exe, self.peer.address, display=self.display.name, timeout=120)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(result.stdout.decode("utf-8").replace("\r\n", "\n"), "message box vorpel_inspector\n" + report(
            NOT_INSTALLED % "no EdgeUpdate registration of the Evergreen runtime") + "\n")
        # From a command prompt the console stays, and so does the report: no box.
        result, _ = run_wine(EXPLORER_LAUNCHER, "--shared-console", self.exe, self.peer.address,
                             display=self.display.name, timeout=120)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.endswith(b"\nno message box\r\n"), result.stdout)
        self.assertNotIn(b"message box vorpel_inspector", result.stdout)


class InstalledRuntimeReportTest(InstalledRuntimeCase):
    """One registered runtime, or none: what the user sees."""

    def test_registered_runtime_creates_the_webview(self):
        self.install_client()
        self.register(self.runtime)
        result, log = self.run_program()
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stderr)
        self.assertEqual(log[0], "create internal check yes runtime-type 0 user-data %s options <null> mode serve"
                         % (PROFILE % os.path.basename(wine_user_folder())))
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
