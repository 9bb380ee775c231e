"""The engine fixes (src/embedder/scripts/engine_fixes.js) in the real engine:
webview_probe's webview loads engine_fixes_page.html, which tries what the
frontend asks of a style sheet and of a worker, and posts what it saw."""

import http.server
import json
import os
import subprocess
import threading
import unittest

from x11 import Xvfb

PROBE = os.environ.get("VORPEL_WEBVIEW_PROBE", "")
SOURCE_DIR = os.environ.get("VORPEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FILES = {
    "/page.html": os.path.join(os.path.dirname(os.path.abspath(__file__)), "engine_fixes_page.html"),
    "/engine_fixes.js": os.path.join(SOURCE_DIR, "src", "embedder", "scripts", "engine_fixes.js"),
}
HOST_CONTEXT = ":host(:is(.ctx, .ctx *))"
RED, BLUE = "rgb(255, 0, 0)", "rgb(0, 0, 255)"


def page_results(timeout=120):
    """What the page posted, after webview_probe has shown it."""
    posted = []
    arrived = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(FILES[self.path], "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/html" if self.path.endswith(".html") else "text/javascript")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            posted.append(self.rfile.read(int(self.headers["Content-Length"])))
            self.send_response(204)
            self.end_headers()
            arrived.set()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    address = "http://127.0.0.1:%d/page.html" % server.server_address[1]
    probe = subprocess.Popen([PROBE, address, "/never"], env=xvfb.env(), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        if not arrived.wait(timeout):
            raise AssertionError("the page posted nothing within %d s" % timeout)
        return json.loads(posted[0])
    finally:
        probe.kill()
        probe.wait(timeout=30)
        server.shutdown()
        server.server_close()


xvfb = None
results = None


def setUpModule():
    global xvfb, results
    xvfb = Xvfb().__enter__()
    results = page_results()


def tearDownModule():
    xvfb.__exit__(None, None, None)


class StyleRuleTest(unittest.TestCase):
    def test_page_ran_to_the_end(self):
        self.assertNotIn("failed", results)

    def test_insert_rule_rewrites_host_context(self):
        self.assertEqual(results["insertRule: :host-context"],
                         [1, [".a { }", ":host(:is(.dark:not(.b), .dark:not(.b) *)) .x, .y { color: red; }"]])
        self.assertEqual(results["insertRule: :host-context reports"], [])

    def test_insert_rule_keeps_the_positions_it_is_given(self):
        # The refused rule gives way to one that matches nothing, at its own place.
        self.assertEqual(results["insertRule: counted positions"],
                         [".one { }", "@media not all {\n}", HOST_CONTEXT + " .three { }", ".four { }"])
        reports = results["insertRule: counted positions reports"]
        self.assertEqual(len(reports), 1)
        self.assertTrue(reports[0].startswith("style: refused: .two::-vorpel-nothing { color: red } (page.html:"),
                        reports[0])

    def test_other_insert_rule_failures_stay(self):
        self.assertEqual(results["insertRule: a bad index still fails"],
                         "threw IndexSizeError: The index is not in the allowed range.")

    def test_insert_rule_of_a_grouping_rule(self):
        self.assertEqual(results["insertRule: inside @media"],
                         ["@media all {\n  %s .inner { color: blue; }\n}" % HOST_CONTEXT])

    def test_sheet_text_rewritten_and_refused_rules_reported(self):
        self.assertEqual(results["replaceSync"], [
            '.a { content: "}"; }', HOST_CONTEXT + " .b { color: red; }",
            "@media all {\n  %s .d { color: red; }\n}" % HOST_CONTEXT, ".e { }"])
        # ":selection" is the frontend's own slip, which every engine refuses.
        self.assertEqual([r.split(" (", 1)[0] for r in results["replaceSync reports"]],
                         ["style: refused: .c::-vorpel-nothing { color: red }"])
        self.assertEqual(results["replace"], [HOST_CONTEXT + " .async { }"])
        self.assertEqual([r.split(" (", 1)[0] for r in results["replace reports"]],
                         ["style: refused: .f::-vorpel-nothing {}"])

    def test_rewritten_rules_follow_their_context(self):
        # Before; on and off an ancestor; on and off the host; on and off <body>.
        self.assertEqual(results["context colours"], [BLUE, RED, BLUE, RED, BLUE, RED, BLUE])

    def test_context_in_an_enclosing_tree_is_not_seen(self):
        # The part of :host-context() that WebKit cannot express.
        self.assertEqual(results["context across trees"], BLUE)


class StyleElementTest(unittest.TestCase):
    def test_style_element_text_is_rewritten_and_follows_its_context(self):
        text, pointer_events, colours = results["style element"]
        self.assertIn(":host(:is(.no-pointer-events, .no-pointer-events *)) { pointer-events: none }", text)
        self.assertEqual(pointer_events, "none")
        self.assertEqual(colours, [BLUE, RED, BLUE])


class WorkerErrorTest(unittest.TestCase):
    def test_errors_the_page_handles_stay_with_the_worker(self):
        self.assertEqual(results["worker errors"], ["handled SyntaxError: half typed"])
        self.assertEqual(results["window errors"], ["SyntaxError: half typed"])


class ShadowSelectionTest(unittest.TestCase):
    def test_a_shadow_root_answers_with_the_selection_inside_it(self):
        # Without it, a click on a link of the frontend (a search result) throws and opens nothing.
        self.assertEqual(results["shadow selection"], "picked text")


if __name__ == "__main__":
    unittest.main()
