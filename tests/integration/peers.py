"""Loopback peers, what the program prints, and process helpers for the black-box tests."""

import concurrent.futures
import http.server
import os
import re
import socket
import subprocess
import threading
import time

EXE = os.environ.get("VORPEL_INSPECTOR_EXE", "")
SOURCE_DIR = os.environ.get("VORPEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# What the program prints, as a user reads it.
USAGE = "usage: vorpel_inspector [--print-url] <inspector-http-addr e.g. 127.0.0.1:9229>"
EMBEDDED_LINE = "vorpel_inspector: (frontend is embedded; override with VORPEL_INSPECTOR_FRONTEND)\n"


def frontend_address(ws_target, key="ws"):
    """The embedded frontend's address for a target that is not a page; `key` is "wss" for a TLS target."""
    return "http://devtools.localhost/js_app.html?%s=%s&experiments=true&v8only=true" % (key, ws_target)


def ws_target_line(ws_target):
    """The line that names a target ("host:port/path")."""
    return "vorpel_inspector: ws target  = %s\n" % ws_target


def devtools_line(address):
    """The line that names the frontend's address."""
    return "vorpel_inspector: devtools   = %s\n" % address


def target_lines(ws_target, devtools=None):
    """The two lines that announce a target, at start and at each target followed (bytes)."""
    return (ws_target_line(ws_target) + devtools_line(devtools or frontend_address(ws_target))).encode()


def console_lines(ws_target, devtools=None):
    """The three lines a run prints on stdout once it has found its target (bytes)."""
    return target_lines(ws_target, devtools) + EMBEDDED_LINE.encode()


def discovery_request(address, version="1.0", path="/json"):
    """The request the program sends for the target list (or `path`) of the inspector at `address`."""
    return ("GET %s HTTP/%s\r\nHost: %s\r\nAccept: application/json\r\nConnection: close\r\n\r\n"
            % (path, version, address)).encode()


def ws_target(web_socket_debugger_url):
    """A target's webSocketDebuggerUrl as the program prints it: without ws:// or wss://."""
    return re.sub(r"^wss?://", "", web_socket_debugger_url)


def project_version():
    """The version CMakeLists.txt gives the project, which --version reports."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as cmake_lists:
        return re.search(r"project\(vorpel_inspector VERSION (\d+\.\d+\.\d+)\b", cmake_lists.read()).group(1)


def wait_for(probe, what, timeout=30, interval=0.05):
    """The first true result of `probe()`, polled every `interval` seconds; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s (%d s)" % (what, timeout))
        time.sleep(interval)


_held_ports = []


def free_port():
    """A port of 127.0.0.1 on which nothing listens: bound, never listened on, and held by this
    process until it ends, so that no other process takes it and a connect is refused."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    _held_ports.append(s)
    return s.getsockname()[1]


def target_list(ws_url="ws://127.0.0.1:9229/abc"):
    return ('[ {\n  "id": "abc",\n  "webSocketDebuggerUrl": "%s"\n} ]\n' % ws_url).encode()


def http_response(body, status="HTTP/1.0 200 OK", content_length=True):
    head = status + "\r\nContent-Type: application/json; charset=UTF-8\r\n"
    if content_length:
        head += "Content-Length: %d\r\n" % len(body)
    return head.encode() + b"\r\n" + body


class Peer:
    """A TCP listener on loopback that answers each connection with `handler(conn, request_bytes, stop)`.

    It binds at once, to `port` or to one the system picks, and `port` then says which. It records
    every request it read and when it accepted each connection (`accepted_at`, monotonic seconds).
    `delay` postpones listening (a late endpoint): until then a connect is refused."""

    def __init__(self, handler, port=0, delay=0.0, family=socket.AF_INET, host="127.0.0.1", read_request=True):
        self.handler = handler
        self.family = family
        self.host = host
        self.delay = delay
        self.read_request = read_request
        self.requests = []
        self.connections = 0
        self.accepted_at = []
        self._server = socket.socket(family, socket.SOCK_STREAM)
        self._server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._server.bind((host, port))
        self.port = self._server.getsockname()[1]
        self._stop = threading.Event()
        self._open = []
        self._thread = threading.Thread(target=self._serve, daemon=True)

    @property
    def address(self):
        return ("[%s]:%d" if self.family == socket.AF_INET6 else "%s:%d") % (self.host, self.port)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        if self._thread.is_alive():
            self._thread.join(timeout=10)
        else:
            self._server.close()
        for conn in self._open:
            try:
                conn.close()
            except OSError:
                pass

    def _serve(self):
        with self._server as server:
            if self.delay and self._stop.wait(self.delay):
                return
            server.listen(16)
            server.settimeout(0.05)
            while not self._stop.is_set():
                try:
                    conn, _ = server.accept()
                except socket.timeout:
                    continue
                self.accepted_at.append(time.monotonic())
                self.connections += 1
                self._open.append(conn)
                threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        request = b""
        if self.read_request:
            conn.settimeout(5)
            try:
                while b"\r\n\r\n" not in request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    request += chunk
            except OSError:
                pass
        self.requests.append(request)
        try:
            self.handler(conn, request, self._stop)
        except OSError:
            pass


def gaps(instants):
    """The time between each instant and the next."""
    return [later - earlier for earlier, later in zip(instants, instants[1:])]


def answer_and_close(payload):
    def handler(conn, request, stop):
        conn.sendall(payload)
        conn.close()
    return handler


def answer_and_keep_open(payload):
    def handler(conn, request, stop):
        conn.sendall(payload)
        stop.wait(30)
    return handler


def never_answer(conn, request, stop):
    stop.wait(30)


def run_inspector(*args, env=None, timeout=60, **kwargs):
    """Runs the program; returns (completed process, seconds taken)."""
    full_env = dict(os.environ)
    full_env.pop("VORPEL_INSPECTOR_FRONTEND", None)
    full_env.pop("VORPEL_INSPECTOR_BACKTRACE", None)
    if env:
        full_env.update(env)
    started = time.monotonic()
    result = subprocess.run([EXE, *args], capture_output=True, env=full_env, timeout=timeout, **kwargs)
    return result, time.monotonic() - started


def run_side_by_side(argument_lists, **kwargs):
    """Runs the program once for each list of arguments, all at the same time, as runs that wait
    out the discovery deadline can; returns each (completed process, seconds taken) in order."""
    with concurrent.futures.ThreadPoolExecutor(len(argument_lists)) as pool:
        return list(pool.map(lambda args: run_inspector(*args, **kwargs), argument_lists))


class PageServer:
    """Serves one page at /page.html on a port of its own, and an empty 204 at any other path;
    records the paths asked for, with their queries, in order. `routes` answer other paths
    (without the query) instead: each is called with the request's handler and returns
    (status, body), or None to close the connection without a byte."""

    def __init__(self, page, routes=None):
        paths = self.paths = []
        changed = self.changed = threading.Condition()
        page = page.encode() if isinstance(page, str) else page
        routes = routes or {}

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with changed:
                    paths.append(self.path)
                    changed.notify_all()
                path = self.path.partition("?")[0]
                if path in routes:
                    answer = routes[path](self)
                    if answer is None:
                        self.close_connection = True
                        return
                    status, body = answer
                else:
                    status, body = (200, page) if path == "/page.html" else (204, b"")
                self.send_response(status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.address = "127.0.0.1:%d" % self.port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def wait_for_paths(self, condition, what, timeout=90, program=None):
        """Waits until `condition(paths)` holds; a failure names what was asked for, and how
        `program` stands (a run that ended is not waited for)."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while not condition(self.paths):
                left = deadline - time.monotonic()
                ended = program is not None and program.process.poll() is not None
                if left <= 0 or ended:
                    raise AssertionError("waited in vain for %s; the paths asked for: %r%s" % (
                        what, self.paths, "; the program: " + program.report() if program else ""))
                self.changed.wait(min(left, 0.5))

    def wait_for_path(self, path, timeout=90, program=None):
        self.wait_for_paths(lambda paths: path in paths, "the page to ask for " + path, timeout, program)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
