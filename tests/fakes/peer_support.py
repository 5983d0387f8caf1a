"""Shared by the Python test peers: announcing the bound port to the test that started us."""
import os


def announce_port(port_file, port):
    """Writes the port to port_file atomically, so the test never reads half a number."""
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, port_file)
