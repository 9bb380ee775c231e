"""The Debian package, installed on this machine with dpkg: the program run from PATH,
the files and dependencies the package declares, and lintian's verdict.

Usage: test_debian_package.py PACKAGES_DIR   (where `cpack -G DEB` wrote the .deb)
The package is removed again at the end, also when a test fails."""

import os
import re
import shutil
import subprocess
import sys
import unittest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration"))
from peers import Peer, answer_and_close, console_lines, http_response, project_version, target_list  # noqa: E402

PACKAGE = "vorpel-inspector"
INSTALLED_PROGRAM = "/usr/bin/vorpel_inspector"
DOC_DIR = "/usr/share/doc/vorpel-inspector"
MANUAL_PAGE = "/usr/share/man/man1/vorpel_inspector.1.gz"
# The toolkit libraries the program opens by name when its window opens.
TOOLKIT_LIBRARIES = ("libgtk-3.so.0", "libwebkit2gtk-4.1.so.0")
AS_ROOT = [] if os.geteuid() == 0 else ["sudo"]
PACKAGES_DIR = (sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-")
                else os.path.join(SOURCE_DIR, "build", "packages"))


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True, timeout=300).stdout


def package_status():
    """dpkg's status line for the package, or "" when dpkg does not know it."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else ""


def run_from_path(*args):
    environment = {key: value for key, value in os.environ.items() if not key.startswith("VORPEL_INSPECTOR_")}
    return subprocess.run(["vorpel_inspector", *args], capture_output=True, env=environment, timeout=60)


def remove_package():
    subprocess.run([*AS_ROOT, "dpkg", "-r", PACKAGE], check=True, timeout=300)
    if os.path.exists(INSTALLED_PROGRAM) or "installed" in package_status().split():
        raise AssertionError("dpkg -r left %s behind" % PACKAGE)


class InstalledPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = project_version()
        architecture = output("dpkg", "--print-architecture").strip()
        cls.deb = os.path.join(PACKAGES_DIR, "%s_%s_%s.deb" % (PACKAGE, cls.version, architecture))
        if not os.path.isfile(cls.deb):
            raise RuntimeError("no %s: run `make package` first" % cls.deb)
        # Someone else's installation is not ours to replace or remove.
        if "installed" in package_status().split() or os.path.exists(INSTALLED_PROGRAM):
            raise RuntimeError("%s is installed already: remove it first (dpkg -r %s)" % (INSTALLED_PROGRAM, PACKAGE))
        cls.addClassCleanup(remove_package)
        subprocess.run([*AS_ROOT, "dpkg", "-i", cls.deb], check=True, timeout=300)

    def test_installed_and_configured(self):
        self.assertEqual(package_status(), "install ok installed")
        self.assertEqual(output("dpkg-query", "-W", "-f=${Version}", PACKAGE), self.version)

    def test_version_from_path(self):
        self.assertEqual(shutil.which("vorpel_inspector"), INSTALLED_PROGRAM)
        result = run_from_path("--version")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, ("vorpel_inspector %s\n" % self.version).encode(), b""))

    def test_print_url_from_path_against_a_loopback_peer(self):
        with Peer(answer_and_close(http_response(target_list("ws://127.0.0.1:9229/abc")))) as peer:
            result = run_from_path("--print-url", peer.address)
            self.assertEqual(peer.connections, 1)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, console_lines("127.0.0.1:9229/abc"))

    def test_files_in_place(self):
        listed = set(output("dpkg", "-L", PACKAGE).split("\n"))
        expected = {INSTALLED_PROGRAM, MANUAL_PAGE} | {os.path.join(DOC_DIR, name) for name in
                                                       ("README.md", "frontend.NOTICE.md", "copyright", "changelog.gz")}
        self.assertLessEqual(expected, listed)
        self.assertTrue(os.access(INSTALLED_PROGRAM, os.X_OK))
        for name in ("README.md", "frontend.NOTICE.md"):
            with open(os.path.join(SOURCE_DIR, name), "rb") as source, open(os.path.join(DOC_DIR, name), "rb") as shipped:
                self.assertEqual(shipped.read(), source.read(), name)

    def test_the_project_code_is_under_the_mit_licence(self):
        with open(os.path.join(DOC_DIR, "copyright"), encoding="utf-8") as file:
            paragraphs = file.read().split("\n\n")
        own = [paragraph for paragraph in paragraphs if paragraph.startswith("Files: *\n")]
        self.assertEqual(own, ["Files: *\nCopyright: the vorpel_inspector authors\nLicense: MIT"])
        self.assertTrue(any(paragraph.startswith("License: MIT\n") for paragraph in paragraphs))
        # The frontend keeps its own notices.
        self.assertTrue(any(paragraph.startswith("Files: frontend/*\n") for paragraph in paragraphs))

    def test_manual_page_documents_the_command_line_environment_files_and_status(self):
        # As `man vorpel_inspector` shows it, with groff's warnings on.
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", MANUAL_PAGE], capture_output=True,
                                env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0", LC_ALL="C.UTF-8"),
                                timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        text = re.sub(r".\x08", "", result.stdout.decode("utf-8"))
        for heading in ("NAME", "SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS"):
            self.assertRegex(text, r"(?m)^%s$" % heading)
        for option in ("--print-url", "--target=SELECTOR", "--list", "--no-follow", "--help", "--version"):
            self.assertIn(option, text)
        for name in ("VORPEL_INSPECTOR_FRONTEND", "VORPEL_INSPECTOR_BACKTRACE", "VORPEL_INSPECTOR_PAGE_ERRORS",
                     "XDG_CONFIG_HOME/vorpel_inspector/preferences.json", "XDG_CONFIG_HOME/vorpel_inspector/window.json"):
            self.assertIn(name, text)

    def test_depends_on_the_packages_that_hold_the_toolkit_here(self):
        depends = output("dpkg-query", "-W", "-f=${Depends}", PACKAGE)
        clauses = [clause.strip() for clause in depends.split(",")]
        for library in TOOLKIT_LIBRARIES:
            with self.subTest(library=library):
                # "libgtk-3-0:amd64: /usr/lib/x86_64-linux-gnu/libgtk-3.so.0"
                owner = output("dpkg-query", "-S", "*/" + library).split(":")[0]
                bounds = [clause for clause in clauses if re.fullmatch(re.escape(owner) + r" \(>= [^)]+\)", clause)]
                self.assertTrue(bounds, depends)
        self.assertTrue(any(clause.startswith("libc6 ") for clause in clauses), depends)

    def test_lintian_reports_no_error_nor_warning(self):
        result = subprocess.run(["lintian", self.deb], capture_output=True, text=True, timeout=600)
        print("\nlintian %s:\n%s" % (os.path.basename(self.deb), result.stdout or "(no tags)\n"), file=sys.stderr)
        problems = [line for line in result.stdout.splitlines() if line.startswith(("E: ", "W: "))]
        self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()
