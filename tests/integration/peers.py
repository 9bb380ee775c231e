"""Loopback peers and process helpers for the black-box tests."""

import http.server
import os
import re
import socket
import subprocess
import threading
import time

EXE = os.environ.get("VORPEL_INSPECTOR_EXE", "")
SOURCE_DIR = os.environ.get("VORPEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def project_version():
    """The version CMakeLists.txt gives the project, which --version reports."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as cmake_lists:
        return re.search(r"project\(vorpel_inspector VERSION (\d+\.\d+\.\d+)\b", cmake_lists.read()).group(1)


def free_port(family=socket.AF_INET, host="127.0.0.1"):
    with socket.socket(family, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def target_list(ws_url="ws://127.0.0.1:9229/abc"):
    return ('[ {\n  "id": "abc",\n  "webSocketDebuggerUrl": "%s"\n} ]\n' % ws_url).encode()


def http_response(body, status="HTTP/1.0 200 OK", content_length=True):
    head = status + "\r\nContent-Type: application/json; charset=UTF-8\r\n"
    if content_length:
        head += "Content-Length: %d\r\n" % len(body)
    return head.encode() + b"\r\n" + body


class Peer:
    """A TCP listener on loopback that answers each connection with `handler(conn, request_bytes)`.

    It records every request it read and when it accepted each connection (`accepted_at`, monotonic
    seconds). `delay` postpones listening (a late endpoint)."""

    def __init__(self, handler, port=None, delay=0.0, family=socket.AF_INET, host="127.0.0.1", read_request=True):
        self.handler = handler
        self.family = family
        self.host = host
        self.port = port or free_port(family, host)
        self.delay = delay
        self.read_request = read_request
        self.requests = []
        self.connections = 0
        self.accepted_at = []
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
        self._thread.join(timeout=10)
        for conn in self._open:
            try:
                conn.close()
            except OSError:
                pass

    def _serve(self):
        if self.delay and self._stop.wait(self.delay):
            return
        server = socket.socket(self.family, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((self.host, self.port))
        server.listen(16)
        server.settimeout(0.05)
        with server:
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


def report(*chain):
    """The error report text for a chain of messages, outermost first."""
    text = "Error: " + chain[0]
    causes = chain[1:]
    if causes:
        text += "\n\nCaused by:"
        for i, cause in enumerate(causes):
            if len(causes) == 1:
                text += "\n    " + cause.replace("\n", "\n    ")
            else:
                text += "\n%5d: " % i + cause.replace("\n", "\n       ")
    return text + "\n"


def context(address):
    return "failed to read inspector targets from http://%s/json" % address


class PageServer:
    """Serves one page at /page.html on a port of its own; records the paths asked for."""

    def __init__(self, page):
        paths = self.paths = []
        changed = self.changed = threading.Condition()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with changed:
                    paths.append(self.path)
                    changed.notify_all()
                body = page.encode() if self.path.startswith("/page.html") else b""
                self.send_response(200 if body else 204)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def wait_for_path(self, path, timeout=90):
        deadline = time.monotonic() + timeout
        with self.changed:
            while path not in self.paths:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("the page never asked for %s: %r" % (path, self.paths))
                self.changed.wait(left)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
