#!/usr/bin/python3
"""The dynamic DNS service for the client's tests, bound to 127.0.0.1 on a free port.

Every GET is first appended to the log file (its request target on one line), then answered
as the plan file says at that moment, so a test changes the answer by rewriting the plan:
  {"status": 200,           HTTP status
   "body": "200 . . x\n",   reply body
   "location": "/x",        optional Location header (for 3xx)
   "delay_headers_ms": 0,   silence before the status line
   "delay_body_ms": 0,      silence between the headers and the body
   "no_answer": false,      never answer: hold the connection until the client leaves
   "drop": false}           close the connection without a word
A missing plan answers 500.
"""
import argparse
import http.server
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from peer_support import serve_http  # noqa: E402


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    plan_file = ""
    log_file = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(self.log_file, "a") as log:
            log.write(self.path + "\n")
        try:
            with open(self.plan_file) as f:
                plan = json.load(f)
        except (OSError, ValueError):
            plan = {"status": 500, "body": "no plan\n"}
        if plan.get("drop"):
            self.close_connection = True
            return
        if plan.get("no_answer"):
            self.connection.settimeout(120)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            return
        try:
            time.sleep(plan.get("delay_headers_ms", 0) / 1000.0)
            body = plan.get("body", "").encode()
            self.send_response(plan.get("status", 200))
            self.send_header("Content-Length", str(len(body)))
            if "location" in plan:
                self.send_header("Location", plan["location"])
            self.end_headers()
            self.wfile.flush()
            time.sleep(plan.get("delay_body_ms", 0) / 1000.0)
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--plan", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    Handler.plan_file = args.plan
    Handler.log_file = args.log
    serve_http(Handler, args.port_file)


if __name__ == "__main__":
    sys.exit(main())
