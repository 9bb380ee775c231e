"""Running the Windows build under Wine, for the tests in this folder.

`python3 wine.py prepare` creates the Wine prefix named by WINEPREFIX unless it
exists (CTest runs it once, before the other Windows tests)."""

import os
import subprocess
import sys
import time

EXE = os.environ.get("VORPEL_INSPECTOR_EXE", "")
LAUNCHER = os.environ.get("VORPEL_RAW_LAUNCHER", "")
SOURCE_DIR = os.environ.get("VORPEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# The loopback peers of the Linux black-box tests serve here too.
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration"))


def wine_environment(extra=None, display=None):
    env = dict(os.environ)
    for name in ("VORPEL_INSPECTOR_FRONTEND", "VORPEL_INSPECTOR_BACKTRACE", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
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
    result = subprocess.run(["wine", program, *args], capture_output=True, env=wine_environment(env, display),
                            timeout=timeout, **kwargs)
    return result, time.monotonic() - started


def run_inspector(*args, **kwargs):
    return run_wine(EXE, *args, **kwargs)


def run_raw_command_line(line, directory, program=None, **kwargs):
    """Runs the inspector with `line` as its whole wide command line (str; lone surrogates allowed)."""
    path = os.path.join(directory, "command_line.bin")
    with open(path, "wb") as file:
        file.write(line.encode("utf-16-le", "surrogatepass"))
    return run_wine(LAUNCHER, program or EXE, path, **kwargs)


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
