#!/usr/bin/python3
"""A tiny forwarding HTTP proxy for tests: every absolute-URI GET it receives is logged (one
request target per line) and forwarded to 127.0.0.1:<upstream port>, whatever host the URL
names, so a test can use a host name that does not resolve and still get an answer."""
import argparse
import http.client
import http.server
import sys
import urllib.parse

from peer_support import serve_http


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    upstream_port = 0
    log_path = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(self.log_path, "a") as log:
            log.write(self.path + "\n")
        url = urllib.parse.urlsplit(self.path)
        if not url.scheme:
            self.send_error(400, "not a proxy request")
            return
        target = url.path + ("?" + url.query if url.query else "")
        upstream = http.client.HTTPConnection("127.0.0.1", self.upstream_port, timeout=30)
        headers = {k: v for k, v in self.headers.items() if not k.lower().startswith("proxy-")}
        upstream.request("GET", target, headers=headers)
        response = upstream.getresponse()
        body = response.read()
        self.send_response(response.status)
        for name, value in response.getheaders():
            if name.lower() not in ("content-length", "connection", "transfer-encoding"):
                self.send_header(name, value)
        self.send_header("Via", "1.0 tamrel-test-proxy")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--upstream-port", type=int, required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    Proxy.upstream_port = args.upstream_port
    Proxy.log_path = args.log
    serve_http(Proxy, args.port_file)


if __name__ == "__main__":
    sys.exit(main())
