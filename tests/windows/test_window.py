"""The window path of vorpel_inspector.exe under Wine and Xvfb, on a machine
without the WebView2 runtime: the window is shown, the webview fails, the
report names the step, and the status is 1."""

import tempfile
import unittest

from wine import VirtualDisplay, run_inspector
from peers import Peer, answer_and_close, console_lines, http_response, target_list

WEBVIEW_FAILED = "failed to create webview (is the WebView2 runtime installed?)"
LINES = console_lines("127.0.0.1:9229/abc")


class NoWebView2Test(unittest.TestCase):
    def test_missing_runtime_fails_with_the_report_after_the_three_lines(self):
        # No WebView2Loader.dll beside the program and no runtime registered in
        # the Wine prefix; run from elsewhere than the build folder all the same.
        with VirtualDisplay() as display, tempfile.TemporaryDirectory() as folder, \
                Peer(answer_and_close(http_response(target_list("ws://127.0.0.1:9229/abc")))) as peer:
            result, _ = run_inspector(peer.address, display=display.name, cwd=folder)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, LINES)
        text = result.stderr.decode("utf-8")
        self.assertEqual(text, "Error: " + WEBVIEW_FAILED + "\n\nCaused by:\n    the WebView2 runtime is not installed "
                               "(no EdgeUpdate registration of the Evergreen runtime)\n")


if __name__ == "__main__":
    unittest.main()
