"""Shared by the Python test peers: announcing the bound port to the test that started us, and
the answers more than one peer gives."""
import os


def announce_port(port_file, port):
    """Writes the port to port_file atomically, so the test never reads half a number."""
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, port_file)


def serve_http(handler, port_file):
    """Serves `handler` on an ephemeral port of 127.0.0.1, one thread per connection, and
    announces the port; returns only when the process is stopped."""
    import http.server

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    announce_port(port_file, server.server_address[1])
    server.serve_forever()


def write_endless_header(wfile, kib=4096):
    """Starts an HTTP answer whose header never ends: one header line of `kib` KiB and no end,
    for clients that must bound the header they read. A client that hangs up ends it."""
    try:
        wfile.write(b"HTTP/1.0 200 OK\r\nX-Padding: ")
        for _ in range(kib):
            wfile.write(b"a" * 1024)
    except (BrokenPipeError, ConnectionResetError):
        pass
