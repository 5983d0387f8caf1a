#!/usr/bin/python3
"""The video e-mail gateway for the tests, bound to 127.0.0.1 on a free port.

GET /cgi-bin/vmail.cgi?to=B&text=B[&subject=B] (B: base64 with "-" for "+", "_" for "=" and
"." for "/") is decoded into <out>/to, <out>/text and <out>/subject (absent when not sent), and
answered with the body of --reply ("200 sent" unless given); --status sets the HTTP status.
With --smtp-port the message is also sent, as a gateway does, to the SMTP server on 127.0.0.1
at that port (its end-of-data line taken off), from "gateway@localhost" to the recipients.
"""
import argparse
import base64
import http.server
import os
import smtplib
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from peer_support import serve_http  # noqa: E402


def decode(value):
    return base64.b64decode(value.replace("-", "+").replace("_", "=").replace(".", "/"), validate=True)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    out_dir = ""
    reply = "200 sent"
    status = 200
    smtp_port = 0

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/cgi-bin/vmail.cgi":
            self.send_error(404)
            return
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        try:
            for name in ("to", "text", "subject"):
                if name in query:
                    with open(os.path.join(self.out_dir, name), "wb") as f:
                        f.write(decode(query[name][0]))
        except ValueError:
            self.send_error(400)
            return
        if self.smtp_port and "to" in query and "text" in query:
            text = decode(query["text"][0])
            if text.endswith(b"\r\n.\r\n"):
                text = text[:-3]
            with smtplib.SMTP("127.0.0.1", self.smtp_port, timeout=60) as smtp:
                smtp.sendmail("gateway@localhost", decode(query["to"][0]).decode().split(","), text)
        body = (self.reply + "\n").encode()
        self.send_response(self.status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--reply", default="200 sent")
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--smtp-port", type=int, default=0)
    args = parser.parse_args()
    Handler.out_dir = args.out
    Handler.reply = args.reply
    Handler.status = args.status
    Handler.smtp_port = args.smtp_port
    serve_http(Handler, args.port_file)


if __name__ == "__main__":
    sys.exit(main())
