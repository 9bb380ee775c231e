"""The window path of vorpel_inspector.exe under Wine and Xvfb, on a machine
without the WebView2 runtime: the window is shown, the webview fails, the
report names the step, and the status is 1."""

import os
import tempfile
import unittest

from wine import VirtualDisplay, WineTestCase, run_inspector, run_wine
from peers import Peer, answer_and_close, console_lines, http_response, target_list

WEBVIEW_FAILED = "failed to create webview (is the WebView2 runtime installed?)"
LINES = console_lines("127.0.0.1:9229/abc")


def registered_runtimes():
    """The EdgeUpdate keys and WebView2 policies in the prefix, in both registry views."""
    # The query itself works: a key every prefix has.
    known, _ = run_wine("reg", "query", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion", "/v", "CurrentVersion",
                        timeout=120)
    assert known.returncode == 0, known.stderr
    found = []
    for key in (r"HKCU\Software\Microsoft\EdgeUpdate", r"HKLM\Software\Microsoft\EdgeUpdate",
                r"HKCU\Software\Policies\Microsoft\Edge\WebView2", r"HKLM\Software\Policies\Microsoft\Edge\WebView2"):
        for view in ("/reg:32", "/reg:64"):
            result, _ = run_wine("reg", "query", key, view, timeout=120)
            if result.returncode == 0:
                found.append(key + " " + view)
    return found


class NoWebView2Test(WineTestCase):
    def test_missing_runtime_fails_with_the_report_after_the_three_lines(self):
        # No WebView2Loader.dll beside the program and no runtime registered in
        # the Wine prefix; run from elsewhere than the build folder all the same.
        self.assertEqual(registered_runtimes(), [])
        self.assertEqual([name for name in os.environ if name.startswith("WEBVIEW2_")], [])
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
