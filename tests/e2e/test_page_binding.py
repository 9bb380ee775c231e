"""Only the program's own page gets the embedder's bindings: a frontend page
from another origin (VORPEL_INSPECTOR_FRONTEND) finds no DevToolsHost, and what
it posts to the view's message channel changes nothing and ends nothing."""

import json
import os
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from frontend_user import User, wait_until  # noqa: E402
from inspector_session import TITLE, Home, Program  # noqa: E402
from peers import PageServer, Peer, answer_and_close, http_response, target_list  # noqa: E402
from x11 import Xvfb  # noqa: E402

# What the page finds, told back to its server; then all it can think of to
# post on the channel the binding would use, were it there.
FOREIGN_PAGE = """<!doctype html><meta charset="utf-8"><script>
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.devtoolsHost;
const found = {DevToolsHost: typeof window.DevToolsHost, InspectorFrontendHost: typeof window.InspectorFrontendHost,
               DevToolsAPI: typeof window.DevToolsAPI};
const message = (method, params) => JSON.stringify({id: 1, method, params});
const hostile = [42, null, {}, [], true, '', ' ', 'not json', message('copyText', ['stolen']),
  '0'.repeat(32) + ' ' + message('setPreference', ['stolen', 'yes']), '\\ud800', 'x'.repeat(1 << 23),
  message('save', ['file:///etc/passwd', 'x', true, false]), message('loadNetworkResource', ['file:///etc/passwd', '', 1])];
let posted = 0;
for (const text of channel ? hostile : []) {
  try {
    channel.postMessage(text);
    posted += 1;
  } catch (e) {
  }
}
fetch('/report?' + encodeURIComponent(JSON.stringify(Object.assign(found, {posted}))));
</script>"""
xvfb = None


def setUpModule():
    global xvfb
    xvfb = Xvfb().__enter__()


def tearDownModule():
    xvfb.__exit__(None, None, None)


class ForeignPageTest(unittest.TestCase):
    def test_a_page_of_another_origin_gets_no_host_and_its_messages_change_nothing(self):
        home = Home()
        self.addCleanup(home.close)
        page = PageServer(FOREIGN_PAGE)
        self.addCleanup(page.close)
        env = dict(home.env(xvfb.display), VORPEL_INSPECTOR_FRONTEND="http://127.0.0.1:%d/page.html?ws={ws}" % page.port)
        with Peer(answer_and_close(http_response(target_list("ws://127.0.0.1:1/foreign")))) as peer:
            program = Program(peer.address, env)
            self.addCleanup(program.close)
            report = wait_until(lambda: next((path for path in page.paths if path.startswith("/report?")), None), 90,
                                "the page reports what it found")
            found = json.loads(urllib.parse.unquote(report.partition("?")[2]))
            self.assertEqual({name: found[name] for name in ("DevToolsHost", "InspectorFrontendHost", "DevToolsAPI")},
                             {"DevToolsHost": "undefined", "InspectorFrontendHost": "undefined",
                              "DevToolsAPI": "undefined"})

            # The program goes on, took none of it, and ends cleanly when closed.
            user = User(xvfb, xvfb.wait_for_window(TITLE))
            self.assertIsNone(program.process.poll())
            self.assertNotEqual(user.clipboard(), "stolen")
            self.assertFalse(os.path.exists(home.path("config", "vorpel_inspector", "preferences.json")))
            xvfb.request_close(user.window)
            status, _, err = program.wait(timeout=60)
            self.assertEqual((status, err.decode()), (0, ""))
            self.assertEqual(page.paths.count("/page.html?ws=127.0.0.1:1/foreign"), 1)


if __name__ == "__main__":
    unittest.main()
