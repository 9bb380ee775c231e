"""vorpel_inspector.exe as the frontend's embedder under Wine and Xvfb, with
the WebView2 double (fake_webview2_loader.cpp) acting as the page: the
document-start script, messages that round-trip to ExecuteScript, messages
from elsewhere, zoom, the clipboard, raising the window, the real Save dialog
of Wine (driven with xdotool) and web resources fetched through WinHTTP."""

import glob
import json
import os
import re
import shutil
import subprocess
import time
import unittest

from wine import SOURCE_DIR, run_wine, wine_environment, wine_user_folder
from peers import Peer, free_port, frontend_address
from test_webview_host import BROWSER_KEYS, FAKE_BROWSER, ProgramCopyTest, read_lines, reg, reg_default_value, windows_path

FAKE_LOADER = os.environ.get("VORPEL_FAKE_WEBVIEW2_LOADER", "")
CLIPBOARD_PROBE = os.environ.get("VORPEL_CLIPBOARD_PROBE", "")
PAGE = frontend_address("127.0.0.1:9229/abc")
GUARD = 'if (window.location.origin === "http://devtools.localhost") {\n'
# The page load the tests' messages come from, and the program's check that a script is for it.
PAGE_ID = "0123456789abcdef"
PAGE_GUARD = 'if (window.DevToolsHost && DevToolsHost.embedderPage === "%s") {' % PAGE_ID
DEADLINE = 60


class EmbedderTest(ProgramCopyTest):
    def setUp(self):
        super().setUp()
        shutil.copy(FAKE_LOADER, os.path.join(self.folder, "WebView2Loader.dll"))
        self.program = None

    def tearDown(self):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
            self.program.wait()

    # --- The program, with the double as its page ------------------------------
    def start(self):
        # What the double recorded of an earlier run goes.
        for pattern in ("fake_webview2.log", "page_commands.txt", "script-*.js", "document-start-*.js"):
            for path in glob.glob(os.path.join(self.folder, pattern)):
                os.remove(path)
        env = wine_environment({"VORPEL_FAKE_WEBVIEW2": "page"}, self.display.name)
        # Into files: what the program starts (Explorer) inherits its standard handles and may outlive it.
        with open(os.path.join(self.folder, "stdout.txt"), "wb") as out, open(os.path.join(self.folder, "stderr.txt"), "wb") as err:
            self.program = subprocess.Popen(["wine", self.exe, self.peer.address], env=env, cwd=self.folder,
                                            stdout=out, stderr=err)
        self.wait_for_log(lambda log: any(line.startswith("answer 0 ") for line in log))
        script = self.read("document-start-0.js").decode("utf-8")
        self.token = re.search(r'const token = "([0-9a-f]+)";', script).group(1)
        self.marks = 0

    def finish(self):
        """Closes the window as the user would; returns the status, standard output and error."""
        self.command("close")
        status = self.program.wait(timeout=DEADLINE)
        return status, self.read("stdout.txt"), self.read("stderr.txt")

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as file:
            return file.read()

    def log(self):
        return read_lines(os.path.join(self.folder, "fake_webview2.log"))

    def wait_for_log(self, done, what="the log"):
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            if self.program.poll() is not None:
                self.fail("the program ended: %s" % self.read("stderr.txt"))
            log = self.log()
            if done(log):
                return log
            time.sleep(0.05)
        self.fail("waited in vain for %s: %s" % (what, self.log()))

    def command(self, line):
        with open(os.path.join(self.folder, "page_commands.txt"), "a", encoding="utf-8") as file:
            file.write(line + "\n")

    def post(self, method, params=(), id=0, source=PAGE, token=None):
        message = json.dumps({"id": id, "method": method, "params": list(params)}, ensure_ascii=False)
        self.command("post %s %s %s %s" % (source, token or self.token, PAGE_ID, message))

    def settle(self):
        """Returns once the double has run every command before this one and
        the program has done what each asked at once."""
        self.marks += 1
        self.command("mark %d" % self.marks)
        return self.wait_for_log(lambda log: "mark %d" % self.marks in log)

    def scripts(self):
        """The scripts the program has run in the page so far, each without the
        page's own origin check and the program's check that it is for this page."""
        bodies = []
        for number in range(len([line for line in self.log() if line.startswith("execute script ")])):
            script = self.read("script-%d.js" % number).decode("utf-8")
            self.assertTrue(script.startswith(GUARD + PAGE_GUARD) and script.endswith("}\n}"), script)
            bodies.append(script[len(GUARD) + len(PAGE_GUARD):-3])
        return bodies

    def acks(self):
        answers = {}
        for script in self.scripts():
            if found := re.fullmatch(r"DevToolsAPI\.embedderMessageAck\((\d+),(.*)\);", script, re.S):
                answers[int(found.group(1))] = json.loads(found.group(2))
        return answers


class BindingTest(EmbedderTest):
    def test_the_binding_is_in_place_before_the_first_document(self):
        self.start()
        status, _, err = self.finish()
        self.assertEqual((status, err), (0, b""))
        log = self.log()
        order = [log.index("web message handler added"),
                 next(i for i, line in enumerate(log) if re.fullmatch(
                     r"document-start script 0 size \d+ before the first navigation", line)),
                 log.index("document-start script 0 added"),
                 log.index("navigate " + PAGE)]
        self.assertEqual(order, sorted(order), log)
        self.assertEqual(len([line for line in log if line.startswith("document-start script ") and "added" not in line]), 1)
        script = self.read("document-start-0.js").decode("utf-8")
        # Our page only, posting through WebView2's channel, then the frontend's own adapter.
        self.assertIn("!== \"http://devtools.localhost\") return;", script)
        self.assertIn("window.chrome.webview.postMessage", script)
        self.assertIn('"windows"', script)
        with open(os.path.join(SOURCE_DIR, "frontend", "devtools_compatibility.js"), encoding="utf-8") as file:
            self.assertIn(file.read(), script)

    def test_messages_from_the_page_are_answered_in_it(self):
        self.start()
        self.post("getPreferences", id=1)
        self.post("setPreference", ["theme", '"dark"'])
        self.post("getPreferences", id=2)
        self.post("zoomIn", id=3)
        self.post("noSuchMethod", [1, 2], id=4)
        self.settle()
        self.assertEqual(self.acks(), {1: {}, 2: {"theme": '"dark"'}, 3: None, 4: None})
        self.assertIn("DevToolsHost.embedderSetZoomFactor(1.1);", self.scripts())
        self.assertEqual([line for line in self.log() if line.startswith("zoom ")], ["zoom 1", "zoom 1.1"])
        self.assertEqual(self.finish()[0], 0)
        # The level stays for the next run, and the preference with it.
        self.start()
        self.post("getPreferences", id=5)
        self.settle()
        self.assertEqual(self.acks(), {5: {"theme": '"dark"'}})
        self.assertEqual([line for line in self.log() if line.startswith("zoom ")], ["zoom 1.1"])
        self.assertEqual(self.finish()[0], 0)

    def test_what_other_documents_post_is_ignored(self):
        self.start()
        for number, source in enumerate([
                "http://devtools.localhost@evil.example/js_app.html",
                "http://devtools.localhost.evil.example/js_app.html",
                "http://devtools.localhost:8080/js_app.html",
                "https://devtools.localhost/js_app.html",
                "http://devtools.evil.example/js_app.html",
                "devtools://localhost/js_app.html",
                "about:blank",
                "",
                # The frontend's origin, but not the page the program loaded.
                "http://devtools.localhost/js_app.html",
                "http://devtools.localhost/devtools_app.html?ws=127.0.0.1:9229/abc",
                PAGE + "&panel=sources"], start=30):
            self.post("getPreferences", id=number, source=source)
        self.post("getPreferences", id=20, token="0" * 32)
        self.command("post-json %s %s %s %s" % (PAGE, self.token, PAGE_ID, json.dumps({"id": 21, "method": "getPreferences"})))
        # The origin is compared without regard to case, the fragment aside.
        self.post("getPreferences", id=22, source=PAGE.replace("http://devtools.localhost", "HTTP://DEVTOOLS.LOCALHOST") + "#x")
        self.settle()
        self.assertEqual(self.acks(), {22: {}})
        # Nor does the program run a script in a document of another origin.
        self.command("show http://evil.example/")
        self.post("getPreferences", id=23)
        self.settle()
        self.command("show " + PAGE)
        self.post("getPreferences", id=24)
        self.settle()
        self.assertEqual(self.acks(), {22: {}, 24: {}})
        self.assertEqual(self.finish()[0], 0)

    def test_copied_text_reaches_the_clipboard_of_other_programs(self):
        self.start()
        text = "const caf\u00e9 = '\u2713 \u65e5\u672c';\n\ttab"
        self.post("copyText", [text], id=1)
        self.settle()
        probe, _ = run_wine(CLIPBOARD_PROBE, display=self.display.name, timeout=DEADLINE)
        self.assertEqual((probe.returncode, probe.stdout.decode("utf-8")), (0, text.replace("\n", "\r\n")))
        self.assertEqual(self.acks(), {1: None})
        self.assertEqual(self.finish()[0], 0)

    def test_a_pause_brings_the_window_to_the_front(self):
        self.start()
        self.command("activate-other")
        log = self.settle()
        if "other program in front" not in log:
            self.skipTest("this Wine session cannot activate another window")
        self.post("bringToFront")
        self.command("foreground")
        log = self.settle()
        self.assertIn("foreground program", log)
        self.assertEqual(self.finish()[0], 0)


class WebResourceTest(EmbedderTest):
    def test_web_resources_come_through_winhttp(self):
        source_map = b'{"version":3,"sources":["app.ts"],"mappings":"AAAA","names":[]}'

        def serve(conn, request, stop):
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % len(source_map) + source_map)
            conn.close()

        with Peer(serve) as server:
            self.start()
            self.post("loadNetworkResource", ["http://%s/dist/app.js.map" % server.address, "X-Asked-By: frontend\r\n", 7],
                      id=1)
            self.post("loadNetworkResource", ["http://127.0.0.1:%d/gone.map" % free_port(), "", 8], id=2)
            self.wait_for_log(lambda log: len(self.acks()) == 2, "both answers")
            request = server.requests[0].decode("latin-1")
        self.assertTrue(request.startswith("GET /dist/app.js.map HTTP/1.1\r\n"), request)
        self.assertIn("\r\nX-Asked-By: frontend\r\n", request)
        scripts = self.scripts()
        self.assertIn('DevToolsAPI.streamWrite(7,%s,false);' % json.dumps(source_map.decode()), scripts)
        acks = self.acks()
        self.assertEqual(acks[1]["statusCode"], 200)
        self.assertEqual(acks[1]["headers"]["Content-Type"], "application/json")
        self.assertNotIn("netError", acks[1])
        # A refused connection: an error the frontend shows, with WinHTTP's reason.
        self.assertEqual((acks[2]["statusCode"], acks[2]["netErrorName"]), (404, "net::ERR_FAILED"))
        self.assertIn("(os error 12029)", acks[2]["messageOverride"])
        self.assertFalse([script for script in scripts if script.startswith("DevToolsAPI.streamWrite(8,")])
        self.assertEqual(self.finish()[0], 0)


class ShellTest(EmbedderTest):
    """What leaves the program for the desktop, started once the page's message has been handled."""

    def test_a_file_is_shown_in_its_folder(self):
        folder = os.path.join(self.folder, "shown-%d" % os.getpid())
        os.makedirs(folder)
        shown = os.path.join(folder, "heap.heapsnapshot")
        open(shown, "w").close()
        self.start()
        self.post("showItemInFolder", [windows_path(shown)])
        env = dict(os.environ, DISPLAY=self.display.name)
        deadline = time.monotonic() + DEADLINE
        # Wine's Explorer names its window after the folder.
        while not subprocess.run(["xdotool", "search", "--name", "^%s$" % os.path.basename(folder)], env=env,
                                 capture_output=True).stdout and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertLess(time.monotonic(), deadline, "no Explorer window on the folder")
        self.assertEqual(self.finish()[0], 0)

    def test_a_link_opens_in_the_default_browser(self):
        opened = os.path.join(self.use_fake_browser(), "opened.txt")
        self.start()
        self.post("openInNewTab", ["https://nodejs.org/api/inspector.html"])
        self.post("openInNewTab", ["file:///c:/windows/win.ini"])
        self.settle()
        self.assertEqual(self.finish()[0], 0)
        # The browser is started, not waited for.
        deadline = time.monotonic() + DEADLINE
        while not read_lines(opened) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(read_lines(opened), ['"https://nodejs.org/api/inspector.html"'])

    def use_fake_browser(self):
        """Registers fake_browser.exe as the handler of web addresses; returns its folder."""
        folder = os.path.join(self.folder, "browser")
        os.makedirs(folder)
        shutil.copy(FAKE_BROWSER, folder)
        for key in BROWSER_KEYS:
            original = reg_default_value(key)
            if original is not None:
                self.addCleanup(reg, "add", key, "/ve", "/d", original, "/f")
            self.assertEqual(reg("add", key, "/ve", "/d", '"%s" "%%1"' % windows_path(os.path.join(folder, "fake_browser.exe")),
                                 "/f"), 0)
        return folder


class SaveDialogTest(EmbedderTest):
    """The frontend's saves through Wine's own Save dialog, which xdotool
    drives as a user would: typing into it and pressing keys."""

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display.name)
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=DEADLINE)

    def dialog(self):
        """Waits for the Save dialog; returns its X window."""
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", "^Save As$").stdout.split()
            if found:
                return found[0]
            time.sleep(0.1)
        self.fail("no Save dialog")

    def answer_dialog(self, key, paste=False):
        """Presses `key` in the Save dialog, after replacing its file name with
        the clipboard's text when asked to."""
        window = self.dialog()
        self.xdotool("windowfocus", "--sync", window)
        if paste:
            self.xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+v")
        self.xdotool("key", "--clearmodifiers", key)

    def wait_for_call(self, call):
        self.wait_for_log(lambda log: any(script.startswith(call) for script in self.scripts()), call)

    def test_saves_go_where_the_user_chose_as_the_frontend_streams_them(self):
        self.start()
        url = "Heap-20260101T120000.heapsnapshot"
        folder = os.path.join(self.folder, "snapshots \u00e9")
        os.makedirs(folder)
        chosen = os.path.join(folder, "heap.heapsnapshot")
        # The path to type: pasted, as xdotool types letters with accents into
        # Wine's windows unreliably. The program itself puts it on the clipboard.
        self.post("copyText", [windows_path(chosen)])
        self.settle()
        # Base64 as the frontend sends binary data; then plain pieces.
        self.post("save", [url, "eyJub2RlcyI=", True, True])
        self.answer_dialog("Return", paste=True)
        self.wait_for_call("DevToolsAPI.savedURL(")
        self.post("append", [url, ":[]}"])
        self.post("append", [url, "\n"])
        self.post("close", [url])
        self.settle()
        with open(chosen, "rb") as file:
            self.assertEqual(file.read(), b'{"nodes":[]}\n')
        self.assertEqual(self.scripts(), [
            "DevToolsAPI.savedURL(%s,%s);" % (json.dumps(url), json.dumps(windows_path(chosen), ensure_ascii=False)),
            "DevToolsAPI.appendedToURL(%s);" % json.dumps(url),
            "DevToolsAPI.appendedToURL(%s);" % json.dumps(url)])

        # The next dialog starts in that folder, proposing the frontend's name.
        self.post("save", ["http://localhost:9229/console-log.txt", "line\n", True, False])
        self.answer_dialog("Return")
        self.wait_for_call("DevToolsAPI.savedURL(\"http://localhost:9229/console-log.txt\"")
        self.post("close", ["http://localhost:9229/console-log.txt"])
        # Cancel is told to the frontend, and nothing is written.
        self.post("save", ["Profile.cpuprofile", "{}", True, False])
        self.answer_dialog("Escape")
        self.wait_for_call("DevToolsAPI.canceledSaveURL(")
        self.assertEqual(self.scripts()[-1], 'DevToolsAPI.canceledSaveURL("Profile.cpuprofile");')
        self.assertEqual(self.finish()[0], 0)
        with open(os.path.join(folder, "console-log.txt"), "rb") as file:
            self.assertEqual(file.read(), b"line\n")
        self.assertEqual(sorted(os.listdir(folder)), ["console-log.txt", "heap.heapsnapshot"])

    def test_the_first_dialog_of_a_run_starts_in_downloads(self):
        downloads = os.path.realpath(os.path.join(wine_user_folder(), "Downloads"))
        saved = os.path.join(downloads, "trace-%d.json" % os.getpid())
        self.addCleanup(lambda: os.path.exists(saved) and os.remove(saved))
        self.start()
        self.post("save", [os.path.basename(saved), "[]", True, False])
        self.answer_dialog("Return")
        self.wait_for_call("DevToolsAPI.savedURL(")
        self.post("close", [os.path.basename(saved)])
        self.settle()
        self.assertEqual(self.finish()[0], 0)
        with open(saved, "rb") as file:
            self.assertEqual(file.read(), b"[]")

if __name__ == "__main__":
    unittest.main()
