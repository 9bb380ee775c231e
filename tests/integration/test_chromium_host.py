"""The program against a real Chromium DevTools endpoint: it refuses HTTP/1.0,
lists several targets, and keeps the connection open after its answer."""

import unittest

from hosts import Chromium, get_json
from peers import run_inspector, target_lines, ws_target, ws_target_line

FIRST = "data:text/html,<title>vorpel first page</title>"
SECOND = "data:text/html,<title>vorpel second page</title>"


def ws_of(target):
    return ws_target(target["webSocketDebuggerUrl"])


class ChromiumHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chromium = Chromium(FIRST)
        try:
            cls.chromium.open_page(SECOND)
            cls.chromium.pages_titled("vorpel first page", "vorpel second page")
            cls.targets = get_json(cls.chromium.address)
        except BaseException:
            cls.chromium.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.chromium.close()

    def page(self, title):
        return next(t for t in self.targets if t.get("title") == title)

    def test_print_url_shows_the_first_target(self):
        result, _ = run_inspector("--print-url", self.chromium.address)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        ws = ws_of(self.targets[0])
        # A page gets the full frontend; --print-url opens no relay, so it names the target itself.
        self.assertTrue(result.stdout.startswith(
            target_lines(ws, "http://devtools.localhost/devtools_app.html?ws=%s" % ws)), result.stdout)

    def test_target_by_title_and_by_id(self):
        # The page that is not the first in the list, so the default would not find it.
        other = next(t for t in self.targets[1:] if t.get("title", "").startswith("vorpel "))
        words = other["title"].split()[1]  # "first" or "second"
        for selector in (words + " page", other["id"]):
            with self.subTest(selector=selector):
                result, _ = run_inspector("--print-url", "--target=" + selector, self.chromium.address)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().splitlines(True)[0], ws_target_line(ws_of(other)))

    def test_list_shows_every_target(self):
        result, _ = run_inspector(self.chromium.address, "--list")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        lines = result.stdout.decode().split("\n")
        self.assertEqual(lines[-1], "")
        rows = [line.split("\t") for line in lines[:-1]]
        self.assertEqual([row[0] for row in rows], [str(i) for i in range(len(rows))])
        by_id = {row[1]: row for row in rows}
        for title, url in (("vorpel first page", FIRST), ("vorpel second page", SECOND)):
            target = self.page(title)
            self.assertEqual(by_id[target["id"]], [by_id[target["id"]][0], target["id"], "page", title, url, ws_of(target)])

    def test_selector_that_matches_nothing_lists_the_targets(self):
        result, _ = run_inspector("--print-url", "--target=no such page", self.chromium.address)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        text = result.stderr.decode()
        self.assertTrue(text.startswith("Error: failed to read inspector targets from http://%s/json\n\nCaused by:\n"
                                        "    no inspector target matches \"no such page\"; the endpoint lists:\n"
                                        % self.chromium.address), text)
        for title in ("vorpel first page", "vorpel second page"):
            self.assertIn("\n      %s  page  %s\n" % (self.page(title)["id"], title), text)


if __name__ == "__main__":
    unittest.main()
