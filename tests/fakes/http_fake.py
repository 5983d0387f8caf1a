#!/usr/bin/python3
"""A small HTTP server for the internet layer's tests, bound to 127.0.0.1 on a free port.

Routes:
  /status/<code>                     that status, body "status <code>\n", header X-Fake: yes
  /echo-headers                      the request headers as "Name: value" lines
  /auth                              200 with the right Basic credentials, else 401
  /redirect                          302 to /status/200
  /stream?chunks=N&size=B&delay=MS   N chunks of B bytes, MS apart, then the end
  /big?size=N                        N bytes with Content-Length
  /endless                           4096-byte chunks every 10 ms until the client leaves
  /silent-body                       the headers, then silence
  /silent                            the request is read and never answered
  /line                              a two-line body
  /endless-header                    a status line, then a header line of megabytes that never ends
"""
import argparse
import base64
import http.server
import sys
import time
import urllib.parse

from peer_support import serve_http, write_endless_header

LONG_SILENCE_S = 60
ENDLESS_LIMIT_S = 120


def pattern(index, size):
    """Deterministic bytes the tests can check: chunk i holds (i + k) % 251."""
    return bytes((index + k) % 251 for k in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    user = ""
    password = ""

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        self.send_header("X-Fake", "yes")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/")
        route = parts[0]
        if route == "status":
            code = int(parts[1])
            self.reply(code, b"" if code in (204, 304) else b"status %d\n" % code)
        elif route == "echo-headers":
            text = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            self.reply(200, text.encode())
        elif route == "auth":
            expected = "Basic " + base64.b64encode(("%s:%s" % (self.user, self.password)).encode()).decode()
            if self.headers.get("Authorization") == expected:
                self.reply(200, b"welcome\n")
            else:
                self.reply(401, b"who are you\n", [("WWW-Authenticate", 'Basic realm="cam"')])
        elif route == "redirect":
            self.reply(302, b"moved\n", [("Location", "/status/200")])
        elif route == "stream":
            self.stream(int(query.get("chunks", 3)), int(query.get("size", 100)), int(query.get("delay", 50)))
        elif route == "big":
            size = int(query.get("size", 1000))
            self.reply(200, pattern(0, size))
        elif route == "endless":
            self.endless()
        elif route == "silent-body":
            self.send_response(200)
            self.end_headers()
            self.wfile.flush()
            time.sleep(LONG_SILENCE_S)
        elif route == "silent":
            time.sleep(LONG_SILENCE_S)
        elif route == "line":
            self.reply(200, b"200 . . 203.0.113.5\nsecond line\n")
        elif route == "endless-header":
            self.close_connection = True
            write_endless_header(self.wfile)
        else:
            self.reply(404, b"no such route\n")

    def stream(self, chunks, size, delay_ms):
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=myboundary")
        self.end_headers()
        self.wfile.flush()
        for i in range(chunks):
            if i:
                time.sleep(delay_ms / 1000.0)
            self.wfile.write(pattern(i, size))
            self.wfile.flush()

    def endless(self):
        self.send_response(200)
        self.end_headers()
        deadline = time.monotonic() + ENDLESS_LIMIT_S
        i = 0
        try:
            while time.monotonic() < deadline:
                self.wfile.write(pattern(i, 4096))
                self.wfile.flush()
                i += 1
                time.sleep(0.01)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", default="camuser")
    parser.add_argument("--password", default="campass")
    args = parser.parse_args()
    Handler.user = args.user
    Handler.password = args.password
    serve_http(Handler, args.port_file)


if __name__ == "__main__":
    sys.exit(main())
