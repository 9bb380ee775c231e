"""An X server of the tests' own (Xvfb) and what the tests ask of it: the
windows, their titles and sizes, a screenshot, a window manager's close request;
and a small window manager to start on it when a test needs one."""

import ctypes
import ctypes.util
import os
import re
import select
import subprocess
import tempfile
import time

UTF8_ENV = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}  # the tools print titles as UTF-8


def terminate_and_wait(process):
    """Ends `process` with SIGTERM, so that it can clean up after itself; SIGKILL after 10 s."""
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=30)


class Xvfb:
    """Xvfb on a display number it picks itself; stopped on exit."""

    def __init__(self, width=1280, height=1024):
        self.size = "%dx%dx24" % (width, height)
        self.process = None
        self.display = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets whenever its last client goes, and a
        # program that connects during the reset fails with "Cannot open display"
        # (a window closed, the next one opened at once). -r: no key repeat, which on
        # a loaded machine turned a key whose release came late into two or more.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp", "-noreset", "-r"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        # The read end stays open while Xvfb runs: a write to a closed pipe would kill it.
        self._display_pipe = read_end
        ready, _, _ = select.select([read_end], [], [], 30)
        number = os.read(read_end, 64).decode().strip() if ready else ""
        if not number:
            raise RuntimeError("Xvfb did not report its display within 30 s")
        self.display = ":" + number
        # It names its display before it takes connections on it.
        deadline = time.monotonic() + 30
        while self.run_tool("xwininfo", "-root").returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb on %s takes no connections" % self.display)
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        if self.process:
            # SIGTERM lets Xvfb remove its socket and lock file.
            terminate_and_wait(self.process)
            os.close(self._display_pipe)

    def env(self):
        return dict(os.environ, DISPLAY=self.display, **UTF8_ENV)

    def run_tool(self, *args, input_bytes=None):
        return subprocess.run(list(args), env=self.env(), capture_output=True, timeout=60, input=input_bytes)

    def top_level_windows(self):
        """(window id, name, width, height) of every child of the root window, the topmost first."""
        listing = self.run_tool("xwininfo", "-root", "-children").stdout.decode("utf-8", "replace")
        windows = []
        for match in re.finditer(r'^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*\)\s+(\d+)x(\d+)[+-]', listing, re.M):
            windows.append((int(match.group(1), 16), match.group(2), int(match.group(3)), int(match.group(4))))
        return windows

    def wait_for_window(self, title, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.top_level_windows():
                if window[1] == title:
                    return window[0]
            time.sleep(0.1)
        raise AssertionError("no window titled %r within %d s" % (title, timeout))

    def net_wm_name(self, window):
        out = self.run_tool("xprop", "-id", str(window), "_NET_WM_NAME").stdout.decode("utf-8")
        match = re.match(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$', out.strip())
        return match.group(1) if match else None

    def wm_name(self, window):
        out = self.run_tool("xprop", "-id", str(window), "WM_NAME").stdout.decode("utf-8", "replace")
        match = re.match(r'WM_NAME\([A-Z_]+\) = "(.*)"$', out.strip())
        return match.group(1) if match else None

    def inner_size(self, window):
        out = self.run_tool("xwininfo", "-id", str(window)).stdout.decode()
        width = int(re.search(r"Width: (\d+)", out).group(1))
        height = int(re.search(r"Height: (\d+)", out).group(1))
        return width, height

    def colour_count(self, window):
        """How many distinct colours the window shows: 1 for a blank page."""
        shot = self.run_tool("import", "-window", str(window), "png:-")
        if shot.returncode != 0:
            return 0
        info = self.run_tool("convert", "png:-", "-format", "%k", "info:", input_bytes=shot.stdout)
        return int(info.stdout.decode().strip() or 0)

    def screenshot(self, path):
        self.run_tool("import", "-window", "root", path)

    def root_property(self, name):
        """The window ids a property of the root window holds, e.g. _NET_ACTIVE_WINDOW."""
        out = self.run_tool("xprop", "-root", name).stdout.decode()
        return [int(found, 16) for found in re.findall(r"0x[0-9a-f]+", out.partition("#")[2])]

    def managed_window(self, title, timeout=60):
        """The client window titled `title` among those a window manager manages."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.root_property("_NET_CLIENT_LIST"):
                if (self.net_wm_name(window) or self.wm_name(window)) == title:
                    return window
            time.sleep(0.1)
        raise AssertionError("no managed window titled %r within %d s" % (title, timeout))

    def frame_of(self, window):
        """The child of the root window that holds `window` (its frame under a window manager)."""
        while True:
            out = self.run_tool("xwininfo", "-id", str(window), "-tree").stdout.decode()
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)
            if "(the root window)" in out.split("Parent window id:")[1].splitlines()[0]:
                return window
            window = parent

    def request_close(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
        send_delete_window(self.display, window)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open display " + display_name)
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


class WindowManager:
    """JWM on an Xvfb, with a configuration of its own (no panel, click to focus);
    stopped on exit, which hands its windows back to the root window."""

    def __init__(self, xvfb):
        self.xvfb = xvfb

    def __enter__(self):
        self.folder = tempfile.TemporaryDirectory()
        config = os.path.join(self.folder.name, "jwmrc")
        with open(config, "w") as f:
            f.write('<?xml version="1.0"?>\n<JWM><FocusModel>click</FocusModel></JWM>\n')
        self.process = subprocess.Popen(["jwm", "-f", config], env=self.xvfb.env(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not self.xvfb.root_property("_NET_SUPPORTING_WM_CHECK"):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.__exit__()
                raise RuntimeError("the window manager did not start")
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        terminate_and_wait(self.process)
        self.folder.cleanup()
