#!/usr/bin/env python3
"""Whole-run time of `--print-url` against a live headless Chromium endpoint,
side by side with `curl -s http://ADDR/json` in the same run (interleaved, after
one warm-up run each). Chromium refuses HTTP/1.0, so every run of the program
pays one extra connection for the HTTP/1.1 fallback.

Usage: bench/chromium_timing.py path/to/vorpel_inspector [runs]
"""

import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "integration"))
sys.path.insert(0, os.path.dirname(__file__))
from discovery_timing import summary, timed  # noqa: E402
from hosts import Chromium  # noqa: E402


def main():
    exe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    chromium = Chromium("data:text/html,<title>bench page</title>")
    try:
        chromium.pages_titled("bench page")
        ours_command = [exe, "--print-url", chromium.address]
        curl_command = ["curl", "-s", "http://%s/json" % chromium.address]
        timed(ours_command)
        timed(curl_command)
        ours, curls = [], []
        for _ in range(runs):  # interleaved so both see the same machine load
            ours.append(timed(ours_command))
            curls.append(timed(curl_command))
        print("Chromium %s at %s" % (subprocess.run(["chromium", "--version"], capture_output=True, text=True)
                                      .stdout.strip(), chromium.address))
        summary("vorpel_inspector --print-url", ours)
        summary("curl -s http://ADDR/json", curls)
        print("ratio of medians (ours / curl): %.2f" % (statistics.median(ours) / statistics.median(curls)))
    finally:
        chromium.close()


if __name__ == "__main__":
    main()
