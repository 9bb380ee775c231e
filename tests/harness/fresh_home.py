"""Runs a test script with per-user folders of its own: HOME, the XDG folders
and TMPDIR in a new temporary folder, removed when the script ends. Nothing a
test keeps there (settings, caches, web storage, temporary files) reaches
another test, and no test finds what an earlier one left.

    python3 fresh_home.py SCRIPT [ARGUMENTS...]

VORPEL_TEST_CACHE names the caller's own cache folder, for downloads that are
worth keeping between runs (the npm packages of tests/integration/hosts.py)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

FOLDERS = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data", "XDG_CACHE_HOME": "cache",
           "XDG_STATE_HOME": "state", "XDG_RUNTIME_DIR": "runtime", "TMPDIR": "tmp"}


def main(args):
    root = tempfile.mkdtemp(prefix="vorpel-test-")
    env = dict(os.environ)
    env.setdefault("VORPEL_TEST_CACHE", os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"))
    for variable, name in FOLDERS.items():
        path = os.path.join(root, name)
        os.mkdir(path, 0o700)
        env[variable] = path
    child = subprocess.Popen([sys.executable, *args], env=env)
    # A test stopped from outside (CTest's timeout, Ctrl+C) stops the script too.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda received, frame: child.send_signal(received))
    try:
        status = child.wait()
    finally:
        # Web processes of a killed program may write their caches for a moment more.
        shutil.rmtree(root, ignore_errors=True)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
