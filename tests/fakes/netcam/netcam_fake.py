#!/usr/bin/python3
"""A network camera for the capture tests: answers GET with an endless multipart stream of the
JPEG files it was given, bound to 127.0.0.1 on a free port.

Every part is the separator text followed by one JPEG (the files in turn). Arguments:
  --frames FILE...     the JPEG files
  --separator TEXT...  the text that opens every part (C escapes such as \\n and \\r allowed);
                       several are used in turn, one a part
  --user U --password P  Basic authentication required on every path but /status
  --log-file FILE      every GET is appended (its path on one line) before it is answered
  --port N             the port to bind (default: a free one), so that a camera can come back

Paths (the query may add interval=MS between parts, default 20, or rate=N: N parts a second on a
fixed schedule, as a camera's clock keeps them whatever a part's writing took, count=N parts,
then the connection closes, first=N: the first JPEG file for the first N parts, then the others in turn,
first-ms=MS: the same for the first MS milliseconds of the stream (the moment of the change is
appended to the log file as a line "switched"),
and type=TEXT, the stream's Content-Type, default "multipart/x-mixed-replace; boundary=myboundary"):
  /video          the stream
  /status/CODE    that status with a short text body
  /silent         the headers of the stream, then silence
  /hang           the request is read and never answered
  /close          the request is read and the connection closed without an answer
  /endless-header a status line, then a header line that never ends (megabytes without a line end)
  /close-mid      two parts, then half of the third, then the connection closes
  /cut-off        half of a part (its separator and half of its JPEG), then silence
  /split          every separator is written in two pieces (at byte `at`, default half),
                  with a pause between them, so that it arrives split across reads
  /partial        every separator is preceded by its own first `prefix` bytes (default all
                  but its last): a partial match right before the real one
  /garbage        bytes that are no separator stand before the first part and between parts
  /oversize       every second part holds only the first half of its JPEG
  /parts          the common multipart form instead of the separator: a boundary line, part
                  headers, a blank line, the JPEG. The query picks the form: boundary=NAME
                  (default myboundary), eol=crlf|lf (default crlf), length=0|1 (a Content-Length
                  header, default 1), lead=0|1 (a line end before every boundary line, default
                  1), split=0|1 (every part's headers written in two pieces with a pause between)
A client that leaves ends its stream; every stream ends by itself after STREAM_LIMIT_S. The
camera ends itself when the process that started it is gone (a test killed on a time-out).
"""
import argparse
import base64
import codecs
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from peer_support import announce_port, write_endless_header  # noqa: E402

STREAM_LIMIT_S = 300
GARBAGE = b"\r\n--not-the-boundary\r\nContent-type: text/plain\r\n\r\n\x00\xff\xd8 junk \xff\r\n"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    frames = []
    separators = [b""]
    user = ""
    password = ""
    log_file = ""

    def log_message(self, *args):
        pass

    def authorised(self):
        if not self.user:
            return True
        expected = "Basic " + base64.b64encode(("%s:%s" % (self.user, self.password)).encode()).decode()
        return self.headers.get("Authorization", "") == expected

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def stream_headers(self, query):
        self.send_response(200)
        self.send_header("Content-Type", query.get("type", "multipart/x-mixed-replace; boundary=myboundary"))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()

    def send(self, data, pause_s=0.0):
        self.wfile.write(data)
        self.wfile.flush()
        if pause_s:
            time.sleep(pause_s)

    def do_GET(self):
        if self.log_file:
            with open(self.log_file, "a") as log:
                log.write(self.path + "\n")
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        route = url.path.strip("/").split("/")
        if route[0] == "status":
            code = int(route[1]) if len(route) > 1 else 200
            self.reply(code, b"status %d\n" % code)
            return
        if not self.authorised():
            self.reply(401, b"authorisation required\n", [("WWW-Authenticate", 'Basic realm="camera"')])
            return
        if route[0] == "hang":
            time.sleep(STREAM_LIMIT_S)
            return
        if route[0] == "close":
            self.close_connection = True
            return
        if route[0] == "endless-header":
            self.close_connection = True
            write_endless_header(self.wfile)
            return
        if route[0] not in ("video", "silent", "close-mid", "cut-off", "split", "partial", "garbage", "oversize", "parts"):
            self.reply(404, b"no such camera page\n")
            return
        try:
            self.stream(route[0], query)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def part_heads(self, query, index, jpeg):
        """The bytes before the JPEG of one part in the common multipart form, in the pieces
        they are written in."""
        eol = b"\n" if query.get("eol") == "lf" else b"\r\n"
        boundary = query.get("boundary", "myboundary").encode()
        head = (eol if query.get("lead", "1") == "1" else b"") + b"--" + boundary + eol
        head += b"Content-Type: image/jpeg" + eol
        if query.get("length", "1") == "1":
            head += b"Content-Length: " + str(len(jpeg)).encode() + eol
        head += b"X-Timestamp: " + str(index).encode() + eol + eol
        if query.get("split", "0") == "1":
            cut = head.index(b"Content-Type") + 8
            return [head[:cut], head[cut:]]
        return [head]

    def stream(self, mode, query):
        self.stream_headers(query)
        if mode == "silent":
            time.sleep(STREAM_LIMIT_S)
            return
        interval = int(query.get("interval", "20")) / 1000.0
        rate = float(query.get("rate", "0"))
        count = int(query.get("count", "0"))
        first = int(query.get("first", "0")) if len(self.frames) > 1 else 0
        first_s = int(query.get("first-ms", "0")) / 1000.0 if len(self.frames) > 1 else 0
        switched = False
        seps = self.separators
        sep = seps[0]
        at = int(query.get("at", str(len(sep) // 2)))
        prefix = sep[: int(query.get("prefix", str(len(sep) - 1)))]
        if mode == "garbage":
            self.send(GARBAGE)
        started = time.monotonic()
        index = 0
        while time.monotonic() - started < STREAM_LIMIT_S:
            if first_s:
                if time.monotonic() - started < first_s:
                    jpeg = self.frames[0]
                else:
                    if not switched and self.log_file:
                        with open(self.log_file, "a") as log:
                            log.write("switched\n")
                    switched = True
                    jpeg = self.frames[1 + index % (len(self.frames) - 1)]
            elif index < first:
                jpeg = self.frames[0]
            elif first:
                jpeg = self.frames[1 + (index - first) % (len(self.frames) - 1)]
            else:
                jpeg = self.frames[index % len(self.frames)]
            sep = seps[index % len(seps)]
            if mode == "cut-off":
                self.send(sep + jpeg[: len(jpeg) // 2])
                time.sleep(STREAM_LIMIT_S)
                return
            if mode == "close-mid" and index == 2:
                self.send(sep + jpeg[: len(jpeg) // 2])
                return
            if mode == "split":
                self.send(sep[:at], 0.05)
                self.send(sep[at:])
            elif mode == "partial":
                self.send(prefix + sep)
            elif mode == "parts":
                pieces = self.part_heads(query, index, jpeg)
                for piece in pieces[:-1]:
                    self.send(piece, 0.05)
                self.send(pieces[-1])
            else:
                self.send(sep)
            if mode == "oversize" and index % 2 == 1:
                jpeg = jpeg[: len(jpeg) // 2]
            self.send(jpeg)
            if mode == "garbage":
                self.send(GARBAGE)
            index += 1
            if count and index >= count:
                # The part's end is the next separator: send it, then close.
                self.send(self.part_heads(query, index, b"")[0] if mode == "parts" else sep)
                return
            if rate > 0:
                time.sleep(max(0.0, started + index / rate - time.monotonic()))
            elif interval:
                time.sleep(interval)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def exit_with_parent():
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--frames", nargs="+", required=True)
    parser.add_argument("--separator", nargs="+", default=["--myboundary\\nContent-type: image/jpeg\\n\\n"])
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--log-file", default="")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    Handler.frames = []
    for name in args.frames:
        with open(name, "rb") as f:
            Handler.frames.append(f.read())
    Handler.separators = [codecs.escape_decode(text.encode())[0] for text in args.separator]
    Handler.user = args.user
    Handler.password = args.password
    Handler.log_file = args.log_file
    threading.Thread(target=exit_with_parent, daemon=True).start()
    server = Server(("127.0.0.1", args.port), Handler)
    announce_port(args.port_file, server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
