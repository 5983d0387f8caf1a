#!/usr/bin/python3
"""aiosmtpd on 127.0.0.1 for tests and benchmarks. With --dir, every accepted message is kept
as <n>.eml (the data as received, transparency dots removed) and <n>.env (MAIL FROM on the
first line, one RCPT TO per further line); without it, messages are accepted and dropped."""
import argparse
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP

from peer_support import announce_port


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        if self.folder:
            self.count += 1
            base = os.path.join(self.folder, str(self.count))
            with open(base + ".eml.tmp", "wb") as f:
                f.write(envelope.original_content)
            with open(base + ".env", "w") as f:
                f.write("\n".join([envelope.mail_from] + list(envelope.rcpt_tos)) + "\n")
            os.replace(base + ".eml.tmp", base + ".eml")
        return "250 OK"


async def serve(args):
    keeper = Keeper(args.dir)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(keeper, hostname="sink.test"), "127.0.0.1", 0)
    announce_port(args.port_file, server.sockets[0].getsockname()[1])
    await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--dir", default="")
    args = parser.parse_args()
    asyncio.run(serve(args))


if __name__ == "__main__":
    sys.exit(main())
