"""A Chromium page for the window tests and the popover bench to inspect: a page
of our own served on loopback (a box styled with a colour and a shadow, a JSON
and an image it can fetch), and a client of the page's own DevTools session, so
that a test asks the page itself what the window did to it."""

import json
import struct
import threading
import zlib

import hosts
from peers import PageServer
from websocket_peer import frame, handshake, read_frame

PAGE = """<!doctype html>
<title>styled page</title>
<style>
#box { color: rgb(200, 30, 30); box-shadow: rgb(0, 0, 128) 4px 6px 8px 0px; width: 160px; height: 60px; }
</style>
<div id="box">a box</div>
<script>
window.fetchData = (n) => fetch('/data.json?n=' + n).then((r) => r.json());
window.loadPicture = (n) => new Promise((done) => {
  const picture = new Image();
  picture.onload = () => done(picture.width);
  picture.src = '/picture.png?n=' + n;
  document.body.append(picture);
});
</script>
"""
DATA = {"name": "vorpel", "items": [1, 2, 3], "nested": {"deep": True}}


def png(width, height, rgb):
    """A PNG of one colour."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack("!I", len(data)) + body + struct.pack("!I", zlib.crc32(body))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    header = struct.pack("!IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


PICTURE = png(120, 80, (40, 160, 60))


class StyledSite(PageServer):
    """The page at /page.html, its JSON at /data.json, its picture at /picture.png."""

    def __init__(self):
        def typed(content_type, body):
            def answer(handler):
                # PageServer names every answer text/html; these carry their own type first.
                handler.send_header = _first_type(handler.send_header, content_type)
                return 200, body
            return answer
        super().__init__(PAGE, routes={"/data.json": typed("application/json", json.dumps(DATA).encode()),
                                       "/picture.png": typed("image/png", PICTURE)})

    @property
    def url(self):
        return "http://%s/page.html" % self.address


def _first_type(send_header, content_type):
    def send(name, value):
        send_header(name, content_type if name == "Content-Type" else value)
    return send


class PageSession:
    """A DevTools session of our own on a Chromium page, beside the window's: Chromium
    takes several clients on one page."""

    def __init__(self, chromium_address, page_ws_target):
        path = "/" + page_ws_target.split("/", 1)[1]
        self.conn, status = handshake(chromium_address, path, origin=None)
        if " 101 " not in status + " ":
            raise AssertionError("the page's DevTools session was refused: %r" % status)
        self.next_id = 0
        self.lock = threading.Lock()

    def call(self, method, **params):
        with self.lock:
            self.next_id += 1
            ask = self.next_id
            self.conn.sendall(frame(json.dumps({"id": ask, "method": method, "params": params}).encode(), opcode=1))
            while True:
                opcode, payload = read_frame(self.conn)
                if opcode != 1:
                    continue
                message = json.loads(payload)
                if message.get("id") == ask:
                    if "error" in message:
                        raise AssertionError("%s: %r" % (method, message["error"]))
                    return message["result"]

    def evaluate(self, expression):
        """The value of `expression` in the page (a promise is awaited)."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError("%s threw: %r" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def close(self):
        self.conn.close()


def page_target(chromium):
    """The first page Chromium lists."""
    return next(t for t in hosts.get_json(chromium.address) if t.get("type") == "page")
