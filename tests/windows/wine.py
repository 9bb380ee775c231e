"""Running the Windows build under Wine, for the tests in this folder.

Every test class runs in a Wine prefix of its own (WineTestCase), a copy of a
template prefix that `python3 wine.py prepare` creates once (CTest runs it
before the other Windows tests): no registry key or file a class leaves, nor a
class killed halfway, reaches another. `python3 wine.py run PROGRAM ARGS...`
runs one program in a prefix of its own the same way."""

import glob
import os
import shutil
import subprocess
import sys
import time
import unittest

EXE = os.environ.get("VORPEL_INSPECTOR_EXE", "")
LAUNCHER = os.environ.get("VORPEL_RAW_LAUNCHER", "")
DESKTOP_PROBE = os.environ.get("VORPEL_DESKTOP_PROBE", "")
SOURCE_DIR = os.environ.get("VORPEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# The loopback peers of the Linux black-box tests serve here too, and their X server.
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
from x11 import Xvfb  # noqa: E402


# The template, and the folder where the prefixes made from it live.
TEMPLATE = os.environ.get("VORPEL_WINE_TEMPLATE", "")
PREFIXES = os.environ.get("VORPEL_WINE_PREFIXES", "")


def wine_environment(extra=None, display=None):
    env = dict(os.environ)
    # Never the user's own ~/.wine: a test runs in a prefix made for it.
    if not env.get("WINEPREFIX"):
        raise RuntimeError("no Wine prefix: run inside a WineTestCase or a WinePrefix")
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


def end_wineserver(prefix):
    """Ends every Wine process of `prefix` and waits until its server is gone."""
    env = dict(os.environ, WINEPREFIX=prefix)
    for option in ("-k", "-w"):
        subprocess.run(["wineserver", option], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def prepare_template():
    """Creates the template prefix unless it exists; built under another name
    and renamed, so that a half-made template is never taken for one."""
    if os.path.exists(os.path.join(TEMPLATE, "system.reg")):
        return 0
    shutil.rmtree(TEMPLATE, ignore_errors=True)
    building = "%s.%d" % (TEMPLATE, os.getpid())
    started = time.monotonic()
    env = dict(os.environ, WINEPREFIX=building, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    result = subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=280)
    # The registry reaches its files when the server ends.
    end_wineserver(building)
    print("wineboot -i: status %d after %.1f s" % (result.returncode, time.monotonic() - started))
    if result.returncode != 0 or not os.path.exists(os.path.join(building, "system.reg")):
        shutil.rmtree(building, ignore_errors=True)
        return result.returncode or 1
    os.rename(building, TEMPLATE)
    return 0


def _process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def _remove_abandoned_prefixes():
    """Prefixes whose test process is gone (killed by a timeout, say): their
    Wine processes are ended and the folders removed."""
    for name in os.listdir(PREFIXES):
        owner = name.split("-", 1)[0]
        if owner.isdigit() and not _process_alive(int(owner)):
            path = os.path.join(PREFIXES, name)
            end_wineserver(path)
            shutil.rmtree(path, ignore_errors=True)


class WinePrefix:
    """A copy of the template prefix, named WINEPREFIX in this process's
    environment while it is entered; its Wine processes are ended and the
    copy removed on exit."""

    _count = 0

    def __enter__(self):
        if not os.path.exists(os.path.join(TEMPLATE, "system.reg")):
            raise RuntimeError("no template Wine prefix in %r: run `wine.py prepare` first" % TEMPLATE)
        os.makedirs(PREFIXES, exist_ok=True)
        _remove_abandoned_prefixes()
        WinePrefix._count += 1
        self.path = os.path.join(PREFIXES, "%d-%d" % (os.getpid(), WinePrefix._count))
        subprocess.run(["cp", "-a", "--reflink=auto", TEMPLATE, self.path], check=True, timeout=120)
        self.previous = os.environ.get("WINEPREFIX")
        os.environ["WINEPREFIX"] = self.path
        return self

    def __exit__(self, *exc):
        end_wineserver(self.path)
        shutil.rmtree(self.path, ignore_errors=True)
        if self.previous is None:
            os.environ.pop("WINEPREFIX", None)
        else:
            os.environ["WINEPREFIX"] = self.previous


class WineTestCase(unittest.TestCase):
    """A test class with a Wine prefix of its own, fresh from the template."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        prefix = WinePrefix().__enter__()
        cls.addClassCleanup(prefix.__exit__, None, None, None)


def run_in_prefix(program, *args):
    with WinePrefix():
        return subprocess.run(["wine", program, *args], env=wine_environment()).returncode


if __name__ == "__main__":
    if sys.argv[1:] == ["prepare"]:
        sys.exit(prepare_template())
    if sys.argv[1:2] == ["run"] and len(sys.argv) > 2:
        sys.exit(run_in_prefix(*sys.argv[2:]))
    sys.exit("usage: wine.py prepare | wine.py run PROGRAM [ARGUMENTS...]")
