#!/usr/bin/env python3
"""Writes the seed corpora of the image fuzz targets: tiny bitmap files of several header
forms, and tiny JPEGs made by cjpeg (libjpeg-turbo-progs) from generated PPM/PGM pictures."""

import pathlib
import struct
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent


def rows(width, height, bits, value):
    row_bytes = (bits * width + 31) // 32 * 4
    out = bytearray()
    for r in range(height):
        row = bytearray(row_bytes)
        for x in range(width):
            v = value(x, r)
            if bits < 8:
                per = 8 // bits
                row[x // per] |= v << (8 - bits * (x % per + 1))
            else:
                row[x * bits // 8:(x + 1) * bits // 8] = v.to_bytes(bits // 8, "little")
        out += row
    return bytes(out)


def bmp(width, height, bits, pixels, header_size=40, compression=0, palette=(), masks=(), colors_used=0,
        size_image=0):
    core = header_size == 12
    if core:
        header = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        header = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, size_image,
                             2835, 2835, colors_used, 0)
        extra = b"".join(struct.pack("<I", m) for m in masks) if header_size > 40 else b""
        header = (header + extra).ljust(header_size, b"\0")
    trailing = b"".join(struct.pack("<I", m) for m in masks) if header_size == 40 else b""
    table = b"".join(struct.pack("<BBB", c & 255, c >> 8 & 255, c >> 16) + (b"" if core else b"\0")
                     for c in palette)
    offset = 14 + len(header) + len(trailing) + len(table)
    return struct.pack("<HIHHI", 0x4D42, offset + len(pixels), 0, 0, offset) + header + trailing + table + pixels


def write_bitmaps(folder):
    folder.mkdir(parents=True, exist_ok=True)
    grey = [0x010101 * i for i in range(256)]
    files = {
        "rgb24.bmp": bmp(5, 3, 24, rows(5, 3, 24, lambda x, r: 0x102030 * (x + 1) + r)),
        "topdown24.bmp": bmp(3, -2, 24, rows(3, 2, 24, lambda x, r: 0xFF << (8 * x))),
        "pal8.bmp": bmp(4, 2, 8, rows(4, 2, 8, lambda x, r: x * 60 + r), palette=grey),
        "pal4-used3.bmp": bmp(6, 2, 4, rows(6, 2, 4, lambda x, r: x % 3), palette=grey[:3], colors_used=3),
        "mono1.bmp": bmp(9, 2, 1, rows(9, 2, 1, lambda x, r: (x + r) & 1), palette=[0, 0xFFFFFF]),
        "core4.bmp": bmp(4, 2, 4, rows(4, 2, 4, lambda x, r: x), header_size=12, palette=grey[:16]),
        "rgb555.bmp": bmp(3, 2, 16, rows(3, 2, 16, lambda x, r: 0x7C00 >> (5 * x))),
        "bitfields565.bmp": bmp(3, 2, 16, rows(3, 2, 16, lambda x, r: 0xF800 >> (5 * x)), compression=3,
                                masks=(0xF800, 0x07E0, 0x001F)),
        "v2-bitfields32.bmp": bmp(2, 2, 32, rows(2, 2, 32, lambda x, r: 0x11223344), header_size=52,
                                  compression=3, masks=(0xFF0000, 0xFF00, 0xFF)),
        "v3-rgb32.bmp": bmp(2, 2, 32, rows(2, 2, 32, lambda x, r: 0x80FF8000), header_size=56,
                            masks=(0, 0, 0, 0)),
        "v4-bitfields32.bmp": bmp(2, 1, 32, rows(2, 1, 32, lambda x, r: 0xAABBCCDD), header_size=108,
                                  compression=3, masks=(0xFF000000, 0xFF0000, 0xFF00, 0xFF)),
        "v5-pal8.bmp": bmp(2, 2, 8, rows(2, 2, 8, lambda x, r: x), header_size=124, palette=grey[:2],
                           colors_used=2),
        "rle8.bmp": bmp(4, 1, 8, bytes([4, 1, 0, 1]), compression=1, palette=grey[:2], colors_used=2,
                        size_image=4),
    }
    # Packed blocks without the file header feed the accessors directly.
    files["packed-core4.dib"] = files["core4.bmp"][14:]
    files["packed-v5-pal8.dib"] = files["v5-pal8.bmp"][14:]
    for name, data in files.items():
        (folder / name).write_bytes(data)


def write_jpegs(folder):
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        w, h = 16, 8
        colour = bytes(v for y in range(h) for x in range(w) for v in (x * 16, y * 32, (x + y) * 8))
        (scratch / "c.ppm").write_bytes(b"P6 %d %d 255\n" % (w, h) + colour)
        (scratch / "g.pgm").write_bytes(b"P5 %d %d 255\n" % (w, h) + bytes((x * y) & 255 for y in range(h)
                                                                           for x in range(w)))
        runs = {
            "colour-420.jpg": ["-quality", "75", "c.ppm"],
            "colour-444.jpg": ["-sample", "1x1", "-quality", "90", "c.ppm"],
            "colour-progressive.jpg": ["-progressive", "c.ppm"],
            "colour-restart.jpg": ["-restart", "1", "-optimize", "c.ppm"],
            "grey.jpg": ["-grayscale", "g.pgm"],
        }
        for name, args in runs.items():
            data = subprocess.run(["cjpeg", *args], cwd=scratch, check=True, capture_output=True).stdout
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    write_bitmaps(HERE / "corpus" / "fuzz_read_dib_file")
    write_jpegs(HERE / "corpus" / "fuzz_decode_jpeg")
