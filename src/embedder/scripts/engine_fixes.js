// Fixes for what this frontend, built for Chromium, asks of other engines.
