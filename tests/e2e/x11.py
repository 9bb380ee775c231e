"""An X server of the tests' own (Xvfb) and what the tests ask of it: the
windows, their titles and sizes, a screenshot, a window manager's close request;
and a small window manager to start on it when a test needs one."""

import ctypes
import ctypes.util
import functools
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
        # (a window closed, the next one opened at once).
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp", "-noreset"],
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
        """How many distinct colours the window shows: 1 for a blank page, 0 if it shows nothing."""
        shown = window_rgb(self.display, window)
        if shown is None:
            return 0
        width, _, rgb = shown
        row = width * 3
        colours = set()
        for line in {rgb[at:at + row] for at in range(0, len(rgb), row)}:
            colours.update(line[at:at + 3] for at in range(0, row, 3))
        return len(colours)

    def window_rgb(self, window):
        return window_rgb(self.display, window)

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


@functools.cache
def _xlib():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    xlib.XGetImage.restype = ctypes.POINTER(_XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    xlib.XSetErrorHandler.restype = ctypes.c_void_p
    xlib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    return xlib


class _Connection:
    """A connection to the display for one request; Xlib errors are noted, not fatal."""

    def __init__(self, display_name):
        self.xlib = _xlib()
        self.display_name = display_name

    def __enter__(self):
        self.display = self.xlib.XOpenDisplay(self.display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + self.display_name)
        _x_errors.clear()
        self.xlib.XSetErrorHandler(_note_x_error)
        return self

    def __exit__(self, *exc):
        self.xlib.XCloseDisplay(self.display)


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x_errors = []


@_ERROR_HANDLER
def _note_x_error(display, event):
    # A window gone between two looks is an answer (no image), not a reason to end the test's process.
    _x_errors.append(event)
    return 0


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as the pixels need them.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def window_rgb(display_name, window):
    """(width, height, RGB rows) of what `window` shows, or None if it can't be read (gone, unmapped).

    The tests look at the window every few tenths of a second while they wait, two
    or three of them at once: an image tool started for each look took more of a
    small machine's processors than the window under test had left. This is one
    XGetImage on a connection of its own."""
    with _Connection(display_name) as connection:
        xlib, display = connection.xlib, connection.display
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not xlib.XGetGeometry(display, window, *(ctypes.byref(value) for value in
                                                    (root, x, y, width, height, border, depth))) or _x_errors:
            return None
        image = xlib.XGetImage(display, window, 0, 0, width.value, height.value, 0xFFFFFFFF, 2)  # ZPixmap
        xlib.XSync(display, 0)
        if not image or _x_errors:
            return None
        try:
            shown = image.contents
            if (shown.bits_per_pixel, shown.byte_order, shown.red_mask, shown.green_mask, shown.blue_mask) != (
                    32, 0, 0xFF0000, 0xFF00, 0xFF):
                raise AssertionError("unexpected X image: %d bits a pixel, byte order %d, masks %#x %#x %#x" % (
                    shown.bits_per_pixel, shown.byte_order, shown.red_mask, shown.green_mask, shown.blue_mask))
            w, h, stride = shown.width, shown.height, shown.bytes_per_line
            data = ctypes.string_at(shown.data, stride * h)
        finally:
            xlib.XDestroyImage(image)
    if stride != w * 4:
        data = b"".join(data[row * stride:row * stride + w * 4] for row in range(h))
    # Little-endian 32-bit pixels: blue, green, red, unused.
    rgb = bytearray(w * h * 3)
    rgb[0::3] = data[2::4]
    rgb[1::3] = data[1::4]
    rgb[2::3] = data[0::4]
    return w, h, bytes(rgb)


def send_delete_window(display_name, window):
    with _Connection(display_name) as connection:
        xlib, display = connection.xlib, connection.display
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
