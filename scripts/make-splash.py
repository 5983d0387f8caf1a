#!/usr/bin/env python3
"""Draws the splash bitmap of tamrel (resources/tamrel/bitmaps/174-splash.png), artwork made for
this project: the suite's lens logo, the product name in block letters and the bands the splash
draws its status line, progress bar and version line on.

Run from the source tree: scripts/make-splash.py. It uses the shapes of scripts/make-icons.py and
only the standard library.
"""
import os
import runpy
import types

HERE = os.path.dirname(os.path.abspath(__file__))
icons = types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, 'make-icons.py'), run_name='make_icons'))

WIDTH, HEIGHT, SUB = 550, 250, 3
NAVY, BLUE, WHITE, AMBER, SKY = '#1d2b3a', '#2f6fd6', '#ffffff', '#f0a21a', '#9fc1ee'


def letters(x0, y0, h, stroke):
    """TAMREL in block letters from x0, y0 (top left), h high: (shape, bounding box) pairs."""
    w = h * 0.62
    gap = h * 0.22
    parts = []
    line = icons.line
    x = x0
    # T
    parts += [line(x, y0, x + w, y0, stroke), line(x + w / 2, y0, x + w / 2, y0 + h, stroke)]
    x += w + gap
    # A
    parts += [line(x, y0 + h, x + w / 2, y0, stroke), line(x + w / 2, y0, x + w, y0 + h, stroke),
              line(x + w * 0.25, y0 + h * 0.62, x + w * 0.75, y0 + h * 0.62, stroke)]
    x += w + gap
    # M
    parts += [line(x, y0 + h, x, y0, stroke), line(x, y0, x + w / 2, y0 + h * 0.6, stroke),
              line(x + w / 2, y0 + h * 0.6, x + w, y0, stroke), line(x + w, y0, x + w, y0 + h, stroke)]
    x += w + gap
    # R: a stem, a bowl of three strokes and a leg
    parts += [line(x, y0 + h, x, y0, stroke), line(x, y0, x + w * 0.7, y0, stroke),
              line(x + w * 0.7, y0, x + w, y0 + h * 0.22, stroke), line(x + w, y0 + h * 0.22, x + w * 0.7, y0 + h * 0.48, stroke),
              line(x + w * 0.7, y0 + h * 0.48, x, y0 + h * 0.48, stroke), line(x + w * 0.45, y0 + h * 0.48, x + w, y0 + h, stroke)]
    x += w + gap
    # E
    parts += [line(x, y0, x, y0 + h, stroke), line(x, y0, x + w, y0, stroke),
              line(x, y0 + h / 2, x + w * 0.8, y0 + h / 2, stroke), line(x, y0 + h, x + w, y0 + h, stroke)]
    x += w + gap
    # L
    parts += [line(x, y0, x, y0 + h, stroke), line(x, y0 + h, x + w, y0 + h, stroke)]
    box = (x0 - stroke, y0 - stroke, x + w + stroke, y0 + h + stroke)
    return [(p, box) for p in parts]


def shapes():
    s = []
    # Top band for the status line and the progress bar, with a thin accent line under it.
    s.append((icons.rect(0, 0, WIDTH, 44), NAVY, (0, 0, WIDTH, 44)))
    s.append((icons.rect(0, 44, WIDTH, 47), AMBER, (0, 44, WIDTH, 47)))
    # The logo: the lens on its blue tile, as the tray icon draws it, large.
    cx, cy, r = 115, 142, 62
    s.append((icons.round_rect(cx - r, cy - r, cx + r, cy + r, 22), BLUE, (cx - r, cy - r, cx + r, cy + r)))
    s.append((icons.circle(cx, cy, 40), WHITE, (cx - 40, cy - 40, cx + 40, cy + 40)))
    s.append((icons.circle(cx, cy, 26), NAVY, (cx - 26, cy - 26, cx + 26, cy + 26)))
    s.append((icons.circle(cx - 9, cy - 9, 7), SKY, (cx - 16, cy - 16, cx - 2, cy - 2)))
    # The name, and a rule under it.
    for shape, box in letters(212, 104, 52, 9):
        s.append((shape, NAVY, box))
    s.append((icons.rect(212, 178, 537, 181), BLUE, (212, 178, 537, 181)))
    return s


def background(y):
    # Light, a little darker towards the bottom.
    t = y / HEIGHT
    top, bottom = (0xf3, 0xf6, 0xfa), (0xd4, 0xdf, 0xee)
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))


def render():
    entries = [(inside, icons.rgba(colour)[:3], box) for inside, colour, box in shapes()]
    rows = bytearray()
    for py in range(HEIGHT):
        rows.append(0)
        base = background(py)
        active = [e for e in entries if e[2][1] - 1 <= py <= e[2][3] + 1]
        for px in range(WIDTH):
            here = [e for e in active if e[2][0] - 1 <= px <= e[2][2] + 1]
            if not here:
                rows += bytes(base) + b'\xff'
                continue
            acc = [0, 0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = base
                    for inside, c, _ in here:
                        if inside(x, y):
                            colour = c
                    for i in range(3):
                        acc[i] += colour[i]
            rows += bytes(round(v / (SUB * SUB)) for v in acc) + b'\xff'
    return bytes(rows)


def main():
    path = os.path.join(os.path.dirname(HERE), 'resources', 'tamrel', 'bitmaps', '174-splash.png')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(icons.png(render(), WIDTH, HEIGHT))
    print(os.path.relpath(path, os.path.dirname(HERE)))


if __name__ == '__main__':
    main()
