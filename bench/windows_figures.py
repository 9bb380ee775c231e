#!/usr/bin/env python3
"""Figures of the Windows build: the size of vorpel_inspector.exe against the
frontend it carries, the DLLs it imports, and the time of a --print-url run under Wine against a
loopback peer beside a Wine run of a trivial program (both include Wine's
start-up).

    python3 bench/windows_figures.py [build-windows] [runs]

The first run of each kind starts Wine cold (no Wine server running); the
runs after it find the server and Wine's services still up.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration"))
from peers import Peer, answer_and_close, http_response, target_list  # noqa: E402


def frontend_bytes():
    total = count = 0
    for folder, _, files in os.walk(os.path.join(SOURCE_DIR, "frontend")):
        for name in files:
            total += os.path.getsize(os.path.join(folder, name))
            count += 1
    return total, count


def timed(command, env):
    # Output to files, not pipes: Wine's services, started by a run, would keep a pipe open.
    with tempfile.TemporaryFile() as output:
        started = time.monotonic()
        result = subprocess.run(command, env=env, stdout=output, stderr=output)
        elapsed = time.monotonic() - started
        output.seek(0)
        return elapsed, result.returncode, output.read()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE_DIR, "build-windows"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    exe = os.path.join(build, "src", "vorpel_inspector.exe")
    trivial = os.path.join(build, "tests", "windows", "vorpel_raw_launcher.exe")

    size = os.path.getsize(exe)
    with tempfile.TemporaryDirectory() as folder:
        stripped = os.path.join(folder, "stripped.exe")
        shutil.copy(exe, stripped)
        subprocess.run(["x86_64-w64-mingw32-strip", stripped], check=True)
        stripped_size = os.path.getsize(stripped)
    frontend, files = frontend_bytes()
    print("vorpel_inspector.exe          %10d bytes (as built, with debug info)" % size)
    print("vorpel_inspector.exe stripped %10d bytes" % stripped_size)
    print("frontend, %d files          %10d bytes" % (files, frontend))
    print("stripped exe minus frontend   %10d bytes" % (stripped_size - frontend))
    # Still one file: every DLL it imports is part of Windows.
    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True, check=True).stdout
    print("imports: " + ", ".join(line.split(":", 1)[1].strip() for line in headers.splitlines() if "DLL Name:" in line))

    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(build, "wine-prefix"))
    env.update({"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "LC_ALL": "C.UTF-8"})
    env.pop("DISPLAY", None)
    with Peer(answer_and_close(http_response(target_list()))) as peer:
        for label, command in (("trivial program", ["wine", trivial]),
                               ("--print-url", ["wine", exe, "--print-url", peer.address])):
            # Cold: no Wine server running, so the run starts Wine and its services.
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env)
            seconds = []
            for _ in range(runs + 1):
                elapsed, status, output = timed(command, env)
                if label == "--print-url" and status != 0:
                    sys.exit("run failed: %r" % output)
                seconds.append(elapsed)
            cold, warm = seconds[0], seconds[1:]
            print("wine, %-16s cold %.3f s; then median %.3f s, min %.3f s, max %.3f s over %d runs"
                  % (label, cold, statistics.median(warm), min(warm), max(warm), runs))

if __name__ == "__main__":
    main()
