#!/usr/bin/env python3
"""What the embedded frontend costs the build.

1. The asset store from a clean build folder: configure, then build the target
   vorpel_assets (the embedding step, the generated table with its .incbin blob,
   the lookup and the handler), with the time of each step from ninja's log.
2. The rebuild after one frontend file has changed (its time stamp is moved
   forward for the measurement and put back afterwards).
3. The executable's size against the frontend's total bytes.

Usage: bench/asset_build_cost.py [build-folder]   (default: a fresh temporary folder)
The folder is emptied first. Builds with -j2.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parent.parent
FRONTEND = SOURCE / "frontend"


def timed(args):
    start = time.monotonic()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def ninja_log(build):
    log = build / ".ninja_log"
    return log.read_text().splitlines()[1:] if log.exists() else []


def ninja_steps(build, skip):
    """(seconds, output) for each step in ninja's log after its first `skip` lines."""
    steps, seen = [], set()
    for line in ninja_log(build)[skip:]:
        start, end, _, output, command_hash = line.split("\t")
        if (start, end, command_hash) not in seen:  # one step may log several outputs
            seen.add((start, end, command_hash))
            steps.append(((int(end) - int(start)) / 1000.0, output))
    return steps


def frontend_bytes():
    return sum(path.stat().st_size for path in FRONTEND.rglob("*") if path.is_file())


def main():
    build = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else \
        pathlib.Path(tempfile.mkdtemp(prefix="asset_build_cost."))
    shutil.rmtree(build, ignore_errors=True)
    build.mkdir(parents=True)
    build_cmd = ["cmake", "--build", str(build), "-j2", "--target"]

    configure = timed(["cmake", "-S", str(SOURCE), "-B", str(build), "-G", "Ninja",
                       "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVORPEL_BUILD_TESTS=OFF"])
    store = timed(build_cmd + ["vorpel_assets"])
    print("configure (not part of the store)        %7.2f s" % configure)
    print("asset store from clean (vorpel_assets)   %7.2f s" % store)
    for seconds, output in ninja_steps(build, 0):
        print("  %6.2f s  %s" % (seconds, output))

    # One changed frontend file: the table is regenerated and the blob reassembled.
    changed = FRONTEND / "js_app.html"
    before = changed.stat()
    mark = len(ninja_log(build))
    try:
        os.utime(changed)
        rebuild = timed(build_cmd + ["vorpel_assets"])
    finally:
        os.utime(changed, ns=(before.st_atime_ns, before.st_mtime_ns))
    print("rebuild after touching %s   %7.2f s" % (changed.relative_to(SOURCE), rebuild))
    for seconds, output in ninja_steps(build, mark):
        print("  %6.2f s  %s" % (seconds, output))

    whole = timed(build_cmd + ["vorpel_inspector"])
    exe = build / "src" / "vorpel_inspector"
    stripped = build / "vorpel_inspector.stripped"
    subprocess.run(["strip", "-o", str(stripped), str(exe)], check=True)
    total = frontend_bytes()
    print("rest of the executable                   %7.2f s" % whole)
    print("frontend files                 %12d bytes" % total)
    print("executable (RelWithDebInfo)    %12d bytes  (%.3f x frontend)" % (exe.stat().st_size, exe.stat().st_size / total))
    print("executable, stripped           %12d bytes  (%.3f x frontend, %d bytes besides it)"
          % (stripped.stat().st_size, stripped.stat().st_size / total, stripped.stat().st_size - total))


if __name__ == "__main__":
    main()
