#!/usr/bin/env python3
"""Draws the suite's icons (simple geometric pictures made for this project) as 32x32 PNG files.

Run from the source tree: scripts/make-icons.py. Each entry of ICONS names the file it writes and
the shapes it is made of; shapes are drawn in order with 4x4 supersampling. Only the standard
library is used, so the icons can be redrawn anywhere.
"""
import math
import os
import struct
import zlib

SIZE = 32
SUB = 4  # supersampling per axis


def rgba(hex_colour, alpha=255):
    v = int(hex_colour.lstrip('#'), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, alpha)


# Shapes: functions of a point (x, y) in icon pixels, true when the point is inside.
def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_outer, r_inner):
    return lambda x, y: r_inner * r_inner <= (x - cx) ** 2 + (y - cy) ** 2 <= r_outer * r_outer


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def round_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                result = not result
        return result
    return inside


def line(xa, ya, xb, yb, width):
    def inside(x, y):
        dx, dy = xb - xa, yb - ya
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)))
        px, py = xa + t * dx, ya + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def star(cx, cy, r_outer, r_inner, points=5):
    pts = []
    for i in range(points * 2):
        r = r_outer if i % 2 == 0 else r_inner
        a = math.pi * i / points - math.pi / 2
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(pts)


BLUE, DARK, WHITE, GREEN, RED, AMBER, GREY = '#2f6fd6', '#1d2b3a', '#ffffff', '#2e9d57', '#d23c3c', '#f0a21a', '#8a96a3'

ICONS = {
    # The tray manager: a lens on a blue tile.
    'resources/tamrel/icons/128-tamrel.png': [
        (round_rect(1, 1, 31, 31, 6), BLUE), (circle(16, 16, 10), WHITE), (circle(16, 16, 6.5), DARK),
        (circle(13.5, 13.5, 2), WHITE)],
    # The capture process: a camera body with its lens.
    'resources/tmvidcap/icons/128-tmvidcap.png': [
        (round_rect(2, 9, 24, 27, 3), DARK), (polygon([(24, 14), (31, 10), (31, 26), (24, 22)]), DARK),
        (circle(13, 18, 6), WHITE), (circle(13, 18, 3.5), BLUE), (circle(6, 6, 2.5), RED)],
    # The motion detector: a grid of cells, two of them lit.
    'resources/QuorMotDet/icons/128-motdet.png': [(round_rect(1, 1, 31, 31, 4), DARK)] +
        [(rect(4 + 7 * i, 4 + 7 * j, 9 + 7 * i, 9 + 7 * j), AMBER if (i, j) in ((1, 2), (2, 1)) else GREY)
         for i in range(4) for j in range(4)],
    # The response program: a bolt.
    'resources/QuorResp/icons/128-resp.png': [
        (circle(16, 16, 15), RED), (polygon([(18, 3), (8, 18), (15, 18), (13, 29), (24, 13), (17, 13)]), WHITE)],
    # The web server supervisor: a globe.
    'resources/QuorvexServer/icons/128-server.png': [
        (circle(16, 16, 14), GREEN), (ring(16, 16, 14, 12.5), DARK), (line(2, 16, 30, 16, 1.6), WHITE),
        (line(16, 2, 16, 30, 1.6), WHITE), (ring(16, 16, 8.5, 7), WHITE)],
    # The media-source wizard: a wand with a star.
    'resources/tmConfig/icons/128-wizard.png': [
        (line(5, 28, 20, 13, 3.5), DARK), (star(22, 10, 9, 4), AMBER)],
    # The pre-installation check: a parcel with a tick.
    'resources/prepkit/icons/128-prepkit.png': [
        (rect(3, 8, 29, 29), AMBER), (rect(14, 8, 18, 29), '#b9780c'), (polygon([(3, 8), (8, 3), (24, 3), (29, 8)]), '#f7c25a'),
        (line(8, 19, 13, 24, 3), GREEN), (line(13, 24, 24, 13, 3), GREEN)],
    # The framework's own tests.
    'platform/ui/tests/resources/icons/128-test.png': [
        (round_rect(2, 2, 30, 30, 5), GREEN), (circle(16, 16, 7), WHITE)],
}


def render(shapes):
    pixels = bytearray()
    for py in range(SIZE):
        pixels.append(0)  # PNG filter type: none
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = (0, 0, 0, 0)
                    for inside, hex_colour in shapes:
                        if inside(x, y):
                            colour = rgba(hex_colour)
                    a = colour[3] / 255.0
                    for c in range(3):
                        acc[c] += colour[c] * a
                    acc[3] += a
            n = SUB * SUB
            alpha = acc[3] / n
            if alpha > 0:
                pixels += bytes(int(round(acc[c] / acc[3])) for c in range(3))
            else:
                pixels += b'\0\0\0'
            pixels.append(int(round(alpha * 255)))
    return bytes(pixels)


def png(raw, width=SIZE, height=SIZE):
    """A PNG file of RGBA rows (each with its filter byte) of the given size."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for path, shapes in ICONS.items():
        full = os.path.join(top, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(png(render(shapes)))
        print(path)


if __name__ == '__main__':
    main()
