"""Running the Windows build under Wine, for the tests in this folder.

`python3 wine.py prepare` creates the Wine prefix named by WINEPREFIX unless it
exists (CTest runs it once, before the other Windows tests)."""

import glob
import os
import subprocess
import sys
import time

EXE = os.environ.get("VORPEL_INSPECTOR_EXE", "")
LAUNCHER = os.environ.get("VORPEL_RAW_LAUNCHER", "")
DESKTOP_PROBE = os.environ.get("VORPEL_DESKTOP_PROBE", "")
SOURCE_DIR = os.environ.get("VORPEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# The loopback peers of the Linux black-box tests serve here too, and their X server.
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
from x11 import Xvfb  # noqa: E402


def wine_environment(extra=None, display=None):
    env = dict(os.environ)
    for name in ("VORPEL_INSPECTOR_FRONTEND", "VORPEL_INSPECTOR_BACKTRACE", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    # Wine takes the Unix environment and arguments in the locale's encoding.
    env["LC_ALL"] = "C.UTF-8"
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    if display:
        env["DISPLAY"] = display
    if extra:
        env.update(extra)
    return env


def run_wine(program, *args, env=None, display=None, timeout=120, **kwargs):
    """Runs a Windows program under Wine; returns (completed process, seconds taken)."""
    started = time.monotonic()
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    result = subprocess.run(["wine", program, *args], env=wine_environment(env, display), timeout=timeout, **kwargs)
    return result, time.monotonic() - started


def run_inspector(*args, **kwargs):
    return run_wine(EXE, *args, **kwargs)


def run_raw_command_line(line, directory, program=None, **kwargs):
    """Runs the inspector with `line` as its whole wide command line (str; lone surrogates allowed)."""
    path = os.path.join(directory, "command_line.bin")
    with open(path, "wb") as file:
        file.write(line.encode("utf-16-le", "surrogatepass"))
    return run_wine(LAUNCHER, program or EXE, path, **kwargs)


def wine_user_folder():
    """The Wine user's profile folder in the prefix (C:\\users\\NAME)."""
    users = [folder for folder in glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*"))
             if os.path.basename(folder) != "Public"]
    assert len(users) == 1, users
    return users[0]


def program_state_folder():
    """Where the program keeps preferences and zoom between runs: in the Wine
    user's %APPDATA%, which Wine sets whatever the Unix environment says."""
    return os.path.join(wine_user_folder(), "AppData", "Roaming", "vorpel_inspector")


def end_wine_session():
    """Ends the prefix's Wine processes: Wine's desktop stays bound to the
    display of the session that started it, so each display gets a session
    of its own."""
    env = wine_environment()
    subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


class VirtualDisplay(Xvfb):
    """The tests' X server (large enough for the window at 200 %) with a Wine
    session of its own on it; `name` is its DISPLAY."""

    def __init__(self):
        super().__init__(2560, 1600)

    def __enter__(self):
        super().__enter__()
        self.name = self.display
        try:
            # Only once the display is up: a session ended earlier leaves the next
            # desktop without a display now and then.
            self._start_session()
        except BaseException:
            super().__exit__(None, None, None)
            raise
        return self

    def _start_session(self):
        # Now and then a new Wine session's desktop comes up without its display
        # driver, and stays so: start sessions until one can make a window.
        for _ in range(8):
            end_wine_session()
            probe, _ = run_wine(DESKTOP_PROBE, display=self.name, timeout=60)
            if probe.returncode == 0:
                return
        raise RuntimeError("no Wine session could create a window on " + self.name)

    def __exit__(self, *exc):
        end_wine_session()
        super().__exit__(*exc)


def prepare_prefix():
    prefix = os.environ["WINEPREFIX"]
    if os.path.exists(os.path.join(prefix, "system.reg")):
        return 0
    started = time.monotonic()
    result = subprocess.run(["wineboot", "-i"], env=wine_environment(), capture_output=True, timeout=280)
    print("wineboot -i: status %d after %.1f s" % (result.returncode, time.monotonic() - started))
    return result.returncode


if __name__ == "__main__":
    if sys.argv[1:] == ["prepare"]:
        sys.exit(prepare_prefix())
    sys.exit("usage: wine.py prepare")
