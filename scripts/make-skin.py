#!/usr/bin/env python3
"""Draws the console's artwork (made for this project): the main window's skin, panel faces,
caption and bottom-bar buttons, panel icons, range-slider thumbs, the preview overlay and the
tree and tile image lists, as PNG bitmaps in resources/tamrel/bitmaps/.

Run from anywhere: scripts/make-skin.py. The theme colours lie in the orange band (hues 32 to 46
degrees) that the colour scheme recolours; what must keep its colour (state dots, text, glass)
lies outside it. Shapes come from make-icons.py; only the standard library is used.
"""
import colorsys
import os
import runpy
import types

icons = types.SimpleNamespace(**runpy.run_path(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), 'make-icons.py'), run_name='make_icons'))
circle, ring, rect, round_rect, polygon, line, star = (
    icons.circle, icons.ring, icons.rect, icons.round_rect, icons.polygon, icons.line, icons.star)

# Theme colours (RGB). PANEL, LIGHT and DARK are the scheme's fixed colours 0xB1E5FC, 0xD5F1FC
# and 0x475C65 (stored as 0x00BBGGRR).
PANEL = (252, 229, 177)
LIGHT = (252, 241, 213)
DARK = (101, 92, 71)
ORANGE_HI = (253, 206, 120)
ORANGE = (242, 160, 40)
ORANGE_DEEP = (214, 128, 20)
FACE_TOP = (254, 236, 190)
FACE = (250, 212, 135)
FACE_LOW = (232, 178, 80)
# Outside the band.
BLACK, WHITE = (0, 0, 0), (255, 255, 255)
INK = (40, 40, 48)
GREY = (138, 150, 163)
PALE = (200, 205, 212)
BLUE = (47, 111, 214)
GREEN = (46, 157, 87)
RED = (210, 60, 60)
TEAL = (0, 150, 160)
MAGENTA = (255, 0, 255)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


class Canvas:
    def __init__(self, width, height, fill=PANEL):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]
        self.touched = set()  # pixels a shape has covered, wholly or in part

    def put(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = colour

    def fill(self, x0, y0, x1, y1, colour):
        """Fills [x0, x1) x [y0, y1)."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = colour

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            self.fill(x0, y, x1, y + 1, mix(top, bottom, t))

    def shape(self, inside, colour, smooth=True, dx=0.0, dy=0.0):
        """Draws a shape of make-icons.py; smooth edges blend into what lies below."""
        sub = 4 if smooth else 1
        for y in range(self.h):
            for x in range(self.w):
                hits = 0
                for sy in range(sub):
                    for sx in range(sub):
                        if inside(x + (sx + 0.5) / sub - dx, y + (sy + 0.5) / sub - dy):
                            hits += 1
                if hits:
                    self.px[y][x] = mix(self.px[y][x], colour, hits / (sub * sub))
                    self.touched.add((x, y))

    def masked(self, mask):
        """The pixels no shape touched become the mask colour (the edges blend into white)."""
        for y in range(self.h):
            for x in range(self.w):
                if (x, y) not in self.touched:
                    self.px[y][x] = mask
        return self

    def text(self, x, y, word, colour, scale=1):
        for ch in word:
            rows = FONT[ch]
            for r, bits in enumerate(rows):
                for c, bit in enumerate(bits):
                    if bit == '#':
                        self.fill(x + c * scale, y + r * scale, x + (c + 1) * scale, y + (r + 1) * scale, colour)
            x += (len(rows[0]) + 1) * scale

    def blit(self, other, x, y):
        for j in range(other.h):
            for i in range(other.w):
                self.put(x + i, y + j, other.px[j][i])

    def png(self):
        raw = bytearray()
        for row in self.px:
            raw.append(0)
            for r, g, b in row:
                raw += bytes((r, g, b, 255))
        return icons.png(bytes(raw), self.w, self.h)


# A 5 x 7 pixel font for the few words the artwork spells.
FONT = {
    'T': ['#####', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..'],
    'A': ['.###.', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'],
    'M': ['#...#', '##.##', '#.#.#', '#.#.#', '#...#', '#...#', '#...#'],
    'R': ['####.', '#...#', '#...#', '####.', '#.#..', '#..#.', '#...#'],
    'E': ['#####', '#....', '#....', '####.', '#....', '#....', '#####'],
    'L': ['#....', '#....', '#....', '#....', '#....', '#....', '#####'],
    'S': ['.####', '#....', '#....', '.###.', '....#', '....#', '####.'],
    'U': ['#...#', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.'],
    'P': ['####.', '#...#', '#...#', '####.', '#....', '#....', '#....'],
    '?': ['.###.', '#...#', '....#', '..##.', '..#..', '.....', '..#..'],
}


def raised(c, x0, y0, x1, y1, light=LIGHT, dark=DARK):
    c.fill(x0, y0, x1, y0 + 1, light)
    c.fill(x0, y0, x0 + 1, y1, light)
    c.fill(x0, y1 - 1, x1, y1, dark)
    c.fill(x1 - 1, y0, x1, y1, dark)


# ---- The skin -----------------------------------------------------------------------------------
# 87 x 110. Cut lines of the painter: x 72 / y 49 (growth for the panel column), x 34 and 62 /
# y 48 and the 17-row foot (spread over the client area). Pixel (10, 22) is the panel colour.
SKIN_W, SKIN_H = 87, 110
CAPTION_H = 22


def caption_band(c, width):
    c.vgradient(0, 0, width, CAPTION_H - 1, ORANGE_HI, ORANGE)
    c.fill(0, 0, width, 1, LIGHT)
    c.fill(0, CAPTION_H - 1, width, CAPTION_H, ORANGE_DEEP)


def skin():
    c = Canvas(SKIN_W, SKIN_H)
    caption_band(c, SKIN_W)
    # The group of the four webcast panels: a ring around the panel colour (its inside and the
    # cut lines x 72 / y 49 stay plain, so it grows with the panels).
    gx0, gy0, gx1, gy1 = 66, 28, 78, 54
    c.shape(round_rect(gx0, gy0, gx1, gy1, 4), ORANGE)
    c.shape(round_rect(gx0 + 1, gy0 + 1, gx1 - 1, gy1 - 1, 3), ORANGE_HI)
    c.fill(gx0 + 4, gy0 + 4, gx1 - 4, gy1 - 4, PANEL)
    # The foot: the first row stays plain (it fills the column downwards), a band below the strip.
    c.vgradient(0, SKIN_H - 6, SKIN_W, SKIN_H, ORANGE, ORANGE_DEEP)
    c.fill(0, SKIN_H - 6, SKIN_W, SKIN_H - 5, ORANGE_HI)
    # The window's edge.
    for x in (0, SKIN_W - 1):
        c.fill(x, CAPTION_H, x + 1, SKIN_H, ORANGE_DEEP)
    for x in (1, SKIN_W - 2):
        c.fill(x, CAPTION_H, x + 1, SKIN_H - 6, ORANGE_HI)
    return c


# ---- Faces and buttons ----------------------------------------------------------------------------
def panel_face(pressed):
    """218 / 219: a rounded face sliced at x = 10 and y = 10 (flat there, so it stretches).

    No higher than the lowest panel (the tiles, 24): a taller face would be cropped at the bottom
    and lose its lower border."""
    w, h = 40, 24
    c = Canvas(w, h, PANEL)
    top, mid, low = (FACE_LOW, FACE, FACE_TOP) if pressed else (FACE_TOP, FACE, FACE_LOW)
    c.shape(round_rect(0, 0, w, h, 5), DARK)
    inner = Canvas(w, h, PANEL)
    for y in range(h):
        if y < 10:
            colour = mix(top, mid, y / 9)
        elif y < h - 8:
            colour = mid
        else:
            colour = mix(mid, low, (y - (h - 8)) / 7)
        inner.fill(0, y, w, y + 1, colour)
    mask = round_rect(1, 1, w - 1, h - 1, 4)
    for y in range(h):
        for x in range(w):
            if mask(x + 0.5, y + 0.5):
                c.px[y][x] = inner.px[y][x]
    return c


def caption_button(glyph, pressed):
    """222-227: 16 x 15 buttons on the caption band: close, minimise, help."""
    c = Canvas(16, 15)
    for y in range(15):
        c.fill(0, y, 16, y + 1, mix(ORANGE_HI, ORANGE, (y + 5) / (CAPTION_H - 2)))
    body = ORANGE_DEEP if pressed else ORANGE
    c.shape(round_rect(1, 1, 15, 14, 3), mix(body, DARK, 0.35))
    c.shape(round_rect(2, 2, 14, 13, 2), body)
    d = 1 if pressed else 0
    if glyph == 'close':
        c.shape(line(5 + d, 4.5 + d, 11 + d, 10.5 + d, 1.8), WHITE)
        c.shape(line(11 + d, 4.5 + d, 5 + d, 10.5 + d, 1.8), WHITE)
    elif glyph == 'minimise':
        c.fill(5 + d, 9 + d, 11 + d, 11 + d, WHITE)
    else:
        c.text(6 + d, 4 + d, '?', WHITE, 1)
    return c


def logo(transform=None, pressed=False):
    """233 / 234 (and the blue and green variants 285 / 284, 288 / 286): 53 x 15, on the caption
    band where the logo button sits (10, 3)."""
    c = Canvas(53, 15)
    for y in range(15):
        c.fill(0, y, 53, y + 1, mix(ORANGE_HI, ORANGE, (y + 3) / (CAPTION_H - 2)))
    d = 1 if pressed else 0
    c.shape(circle(7 + d, 7.5 + d, 6), WHITE)
    c.shape(circle(7 + d, 7.5 + d, 4), BLUE)
    c.shape(circle(5.8 + d, 6.3 + d, 1.2), WHITE)
    c.text(16 + d, 5 + d, 'TAMREL', mix(ORANGE_DEEP, DARK, 0.5))
    c.text(15 + d, 4 + d, 'TAMREL', WHITE)
    if transform:
        recolour(c, transform)
    return c


def recolour(c, transform):
    """The scheme's own transform (hue band 32-46 only), for the pre-coloured logo variants."""
    for y in range(c.h):
        for x in range(c.w):
            r, g, b = c.px[y][x]
            h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
            deg = h * 360
            if 32 <= deg <= 46:
                c.px[y][x] = tuple(int(v * 255 + 0.5) for v in colorsys.hls_to_rgb(*transform(deg, l, s)))


def blue(h, l, s):
    return 230 / 360, min(1.0, l * 1.1), s * 0.4


def green(h, l, s):
    return 135 / 360, min(1.0, l * 1.05), 0.0


def bar_face(width, height, picture, pressed):
    """The bottom bar's faces: Help 253 / 254, Home Page 265 / 264, Messages 235 / 236, Setup
    1121 / 1122 (frame mode 4 draws nothing but the face, so the picture is part of it)."""
    c = Canvas(width, height)
    body = FACE_LOW if pressed else FACE
    c.shape(round_rect(0, 0, width, height, 5), DARK)
    c.shape(round_rect(1, 1, width - 1, height - 1, 4), FACE_TOP if not pressed else FACE)
    c.shape(round_rect(2, 3 if not pressed else 2, width - 1, height - 1, 4), body)
    d = 1 if pressed else 0
    cx, cy = width / 2 + d, height / 2 + d
    if picture == 'help':
        c.shape(circle(cx, cy, 8), BLUE)
        c.text(int(cx) - 2, int(cy) - 3, '?', WHITE)
    elif picture == 'home':
        c.shape(polygon([(cx - 8, cy), (cx, cy - 8), (cx + 8, cy)]), RED)
        c.shape(rect(cx - 6, cy, cx + 6, cy + 7), WHITE)
        c.shape(rect(cx - 1.5, cy + 2, cx + 1.5, cy + 7), INK)
    elif picture == 'messages':
        c.shape(rect(cx - 7, cy - 5, cx + 7, cy + 5), INK)
        c.shape(rect(cx - 6, cy - 4, cx + 6, cy + 4), WHITE)
        c.shape(line(cx - 6, cy - 4, cx, cy + 1, 1.3), INK)
        c.shape(line(cx, cy + 1, cx + 6, cy - 4, 1.3), INK)
    else:  # setup: a gear
        c.shape(star(cx, cy, 8, 5.5, 8), GREY)
        c.shape(circle(cx, cy, 5.5), GREY)
        c.shape(circle(cx, cy, 2.3), WHITE)
    return c


def panel_icon(picture):
    """Icon bitmaps of the panels, on the face colour: 248-251 the webcast switch by status
    (none, viewed, motion, capturing), 243 the lower panel, and the others of the theme."""
    c = Canvas(24, 24, FACE)
    if picture.startswith('webcast'):
        dot = {'webcast': PALE, 'webcast-viewed': BLUE, 'webcast-motion': RED, 'webcast-capturing': GREEN}[picture]
        c.shape(circle(12, 12, 10.5), INK)
        c.shape(circle(12, 12, 9), WHITE)
        c.shape(ring(12, 12, 7.5, 6), dot)
        c.shape(ring(12, 12, 4.5, 3), dot)
        c.shape(circle(12, 12, 1.8), dot)
    elif picture == 'preview':
        c.shape(round_rect(2, 4, 22, 18, 2), INK)
        c.shape(rect(4, 6, 20, 16), TEAL)
        c.shape(polygon([(10, 8), (10, 14), (15, 11)]), WHITE)
        c.shape(rect(9, 18, 15, 21), INK)
    elif picture == 'star':
        c.shape(star(12, 12, 10, 4.5), ORANGE_DEEP)
    elif picture == 'monitor':
        c.shape(round_rect(2, 4, 22, 18, 2), INK)
        c.shape(rect(4, 6, 20, 16), BLUE)
    elif picture == 'mirror':
        c.shape(circle(12, 12, 9.5), INK)
        c.shape(circle(12, 12, 8), PALE)
        c.shape(line(8, 16, 16, 8, 2), WHITE)
    else:  # mail
        c.shape(rect(2, 6, 22, 19), INK)
        c.shape(rect(3.5, 7.5, 20.5, 17.5), WHITE)
        c.shape(line(3.5, 7.5, 12, 13.5, 1.4), INK)
        c.shape(line(12, 13.5, 20.5, 7.5, 1.4), INK)
    return c


def thumb(pointing_left):
    """152 / 153: 11 x 13 thumbs in the fixed colours the slider maps to system colours:
    magenta the face, black the text, white the highlight, blue the light edge, cyan the shadow,
    dark red the dark shadow."""
    c = Canvas(11, 13, MAGENTA)
    outline, hi, light, shadow, dkshadow = BLACK, WHITE, (0, 0, 255), (0, 255, 255), (128, 0, 0)
    # A pentagon pointing up at the value: the tip at the centre column (x 5).
    for y in range(13):
        half = min(5, y)
        x0, x1 = 5 - half, 5 + half
        c.fill(x0, y, x1 + 1, y + 1, (192, 192, 192))
        c.put(x0, y, hi if y < 12 else dkshadow)
        c.put(x1, y, dkshadow)
        if 0 < x0 + 1 <= x1 - 1:
            c.put(x0 + 1, y, light if y < 12 else shadow)
            c.put(x1 - 1, y, shadow)
    c.fill(0, 12, 11, 13, dkshadow)
    c.fill(1, 11, 10, 12, shadow)
    # A notch on the outer side tells left from right.
    c.fill(3 if pointing_left else 6, 7, 5 if pointing_left else 8, 10, outline)
    return c


def overlay(mask):
    """177 (mask: white keeps the frame, black clears the label) and 176 (the label's colours
    on black) at the preview's overlay zone: a "SETUP" label with a gear."""
    w, h = 56, 16
    label = round_rect(0.5, 0.5, w - 0.5, h - 0.5, 5)
    if mask:
        c = Canvas(w, h, WHITE)
        for y in range(h):
            for x in range(w):
                if label(x + 0.5, y + 0.5):
                    c.px[y][x] = BLACK
        return c
    c = Canvas(w, h, BLACK)
    for y in range(h):
        for x in range(w):
            if label(x + 0.5, y + 0.5):
                c.px[y][x] = (30, 34, 44)
    c.shape(star(9, 8, 6, 4, 8), PALE, smooth=False)
    c.shape(circle(9, 8, 2), (30, 34, 44), smooth=False)
    c.text(19, 4, 'SETUP', WHITE)
    return c


# ---- Image lists ----------------------------------------------------------------------------------
# The tree images (130, 16 x 16, mask 0xBF00BF): a picture per node kind with its state.
TREE_MASK = (191, 0, 191)
TILE_MASK = (255, 0, 255)
STATE_DOT = {'disabled': None, 'stopped': None, 'running': GREEN, 'viewed': BLUE, 'motion': RED}
TREE_IMAGES = {
    0: None, 1: ('lens', 'stopped'),
    2: ('source', 'stopped'), 24: ('source', 'motion'), 25: ('source', 'viewed'), 26: ('source', 'disabled'),
    32: ('source', 'running'),
    3: ('switch', 'stopped'), 27: ('switch', 'motion'), 28: ('switch', 'viewed'), 29: ('switch', 'disabled'),
    33: ('switch', 'running'),
    4: ('camera', 'stopped'), 13: ('camera', 'disabled'), 19: ('camera', 'running'), 30: ('camera', 'viewed'),
    20: ('camera', 'motion'),
    5: ('screen', 'stopped'), 23: ('screen', 'disabled'), 21: ('screen', 'running'), 31: ('screen', 'viewed'),
    22: ('screen', 'motion'),
    6: ('motion', 'stopped'), 15: ('motion', 'disabled'), 16: ('motion', 'running'), 14: ('motion', 'motion'),
    7: ('clock', 'stopped'), 17: ('clock', 'disabled'), 18: ('clock', 'running'),
    8: ('audio', 'stopped'), 35: ('audio', 'disabled'), 36: ('audio', 'running'), 34: ('audio', 'viewed'),
    9: ('phone', 'stopped'), 43: ('phone', 'disabled'),
    10: ('ftp', 'stopped'), 39: ('ftp', 'disabled'), 38: ('ftp', 'running'),
    11: ('disk', 'stopped'), 41: ('disk', 'disabled'), 42: ('disk', 'running'),
    12: ('netcam', 'stopped'), 51: ('netcam', 'disabled'), 49: ('netcam', 'running'), 50: ('netcam', 'viewed'),
    52: ('netcam', 'motion'),
    37: ('lens', 'stopped'), 40: ('disk', 'stopped'),
    # The menu commands' own pictures: 44 preview, 45 video clip, 46 connected users, 47 send
    # video e-mail, 48 video e-mail signature.
    44: ('eye', 'stopped'), 45: ('clip', 'stopped'), 46: ('viewers', 'stopped'), 47: ('videomail', 'stopped'),
    48: ('mail', 'stopped'),
}
TREE_COUNT = 53


def picture(c, kind, x, y, size, ink=INK):
    """One of the suite's small pictures, drawn into a cell at (x, y) of `size` pixels."""
    k = size / 16

    def P(inside_factory, *args):
        return inside_factory(*[a * k if isinstance(a, (int, float)) else a for a in args])
    at = dict(dx=x, dy=y)
    if kind == 'lens':
        c.shape(P(circle, 8, 8, 7), ink, **at); c.shape(P(circle, 8, 8, 4.5), BLUE, **at)
    elif kind == 'source':
        c.shape(P(round_rect, 1, 3, 15, 13, 2), ink, **at); c.shape(P(rect, 3, 5, 13, 11), PALE, **at)
        c.shape(P(circle, 8, 8, 2), ink, **at)
    elif kind == 'switch':
        c.shape(P(round_rect, 1, 4, 15, 12, 2), ink, **at)
        for i in range(3):
            c.shape(P(circle, 4 + 4 * i, 8, 1.4), GREEN if i == 1 else PALE, **at)
    elif kind == 'screen':
        c.shape(P(round_rect, 1, 2, 15, 12, 1.5), ink, **at); c.shape(P(rect, 2.5, 3.5, 13.5, 10.5), BLUE, **at)
        c.shape(P(rect, 6, 12, 10, 14.5), ink, **at)
    elif kind == 'camera':
        c.shape(P(round_rect, 1, 4, 11, 13, 2), ink, **at)
        c.shape(P(polygon, [(11 * k, 7 * k), (15 * k, 5 * k), (15 * k, 12 * k), (11 * k, 10 * k)]), ink, **at)
        c.shape(P(circle, 6, 8.5, 2.2), PALE, **at)
    elif kind == 'motion':
        c.shape(P(rect, 1, 1, 15, 15), ink, **at)
        for i in range(3):
            for j in range(3):
                c.shape(P(rect, 2.5 + 4.3 * i, 2.5 + 4.3 * j, 5.5 + 4.3 * i, 5.5 + 4.3 * j),
                        (240, 162, 26) if (i, j) == (1, 1) else PALE, **at)
    elif kind == 'clock':
        c.shape(P(circle, 8, 8, 7), ink, **at); c.shape(P(circle, 8, 8, 5.7), WHITE, **at)
        c.shape(P(line, 8, 8, 8, 4, 1.4), ink, **at); c.shape(P(line, 8, 8, 11, 9.5, 1.4), ink, **at)
    elif kind == 'audio':
        c.shape(P(polygon, [(2 * k, 6 * k), (5 * k, 6 * k), (9 * k, 2 * k), (9 * k, 14 * k), (5 * k, 10 * k),
                            (2 * k, 10 * k)]), ink, **at)
        for outer in (4.5, 7):
            arc = P(ring, 9, 8, outer, outer - 1.3)
            c.shape(lambda px, py, arc=arc: px > 10.2 * k and arc(px, py), ink, **at)
    elif kind == 'muted':
        c.shape(P(polygon, [(2 * k, 6 * k), (5 * k, 6 * k), (9 * k, 2 * k), (9 * k, 14 * k), (5 * k, 10 * k),
                            (2 * k, 10 * k)]), ink, **at)
        c.shape(P(line, 10.5, 5, 15, 11, 1.6), RED, **at)
        c.shape(P(line, 15, 5, 10.5, 11, 1.6), RED, **at)
    elif kind == 'phone':
        c.shape(P(round_rect, 4, 1, 12, 15, 1.5), ink, **at); c.shape(P(rect, 5.5, 3, 10.5, 10), TEAL, **at)
    elif kind == 'ftp':
        c.shape(P(polygon, [(8 * k, 1 * k), (14 * k, 7 * k), (10.5 * k, 7 * k), (10.5 * k, 14 * k), (5.5 * k, 14 * k),
                            (5.5 * k, 7 * k), (2 * k, 7 * k)]), BLUE, **at)
    elif kind == 'disk':
        c.shape(P(round_rect, 2, 2, 14, 14, 1.5), ink, **at); c.shape(P(rect, 4.5, 2, 11.5, 6.5), PALE, **at)
        c.shape(P(rect, 4, 9, 12, 13), WHITE, **at)
    elif kind == 'netcam':
        c.shape(P(circle, 8, 7, 6.5), ink, **at); c.shape(P(circle, 8, 7, 3.5), BLUE, **at)
        c.shape(P(rect, 4, 13, 12, 15), ink, **at)
    elif kind == 'eye':
        c.shape(lambda px, py: ((px - 8 * k) / (7 * k)) ** 2 + ((py - 8 * k) / (4.5 * k)) ** 2 <= 1, ink, **at)
        c.shape(P(circle, 8, 8, 3), BLUE, **at)
    elif kind == 'globe':
        c.shape(P(circle, 8, 8, 7), GREEN, **at); c.shape(P(ring, 8, 8, 4.5, 3.3), WHITE, **at)
        c.shape(P(line, 1, 8, 15, 8, 1.2), WHITE, **at)
    elif kind == 'mirror':
        c.shape(P(circle, 8, 8, 7), ink, **at); c.shape(P(circle, 8, 8, 5.5), PALE, **at)
    elif kind == 'mail':
        c.shape(P(rect, 1, 3, 15, 13), ink, **at); c.shape(P(rect, 2, 4, 14, 12), WHITE, **at)
        c.shape(P(line, 2, 4, 8, 9, 1.2), ink, **at); c.shape(P(line, 8, 9, 14, 4, 1.2), ink, **at)
    elif kind == 'clip':
        c.shape(P(rect, 1, 3, 15, 13), ink, **at); c.shape(P(rect, 4, 5, 12, 11), PALE, **at)
        for i in range(4):
            c.shape(P(rect, 1.8 + 3.6 * i, 3.7, 3.2 + 3.6 * i, 4.5), WHITE, **at)
            c.shape(P(rect, 1.8 + 3.6 * i, 11.5, 3.2 + 3.6 * i, 12.3), WHITE, **at)
        c.shape(P(polygon, [(7 * k, 6.5 * k), (10 * k, 8 * k), (7 * k, 9.5 * k)]), ink, **at)
    elif kind == 'viewers':
        c.shape(P(circle, 10.5, 4.5, 2.6), ink, **at); c.shape(P(round_rect, 6.5, 8, 15.5, 14, 3), ink, **at)
        c.shape(P(circle, 6, 6.5, 3), WHITE, **at); c.shape(P(round_rect, 0, 10, 12, 16, 3.5), WHITE, **at)
        c.shape(P(circle, 6, 6.5, 2.6), BLUE, **at); c.shape(P(round_rect, 0.5, 10.5, 11.5, 15.5, 3), BLUE, **at)
    elif kind == 'videomail':
        c.shape(P(rect, 1, 5, 13, 14), ink, **at); c.shape(P(rect, 2, 6, 12, 13), WHITE, **at)
        c.shape(P(line, 2, 6, 7, 10, 1.2), ink, **at); c.shape(P(line, 7, 10, 12, 6, 1.2), ink, **at)
        c.shape(P(circle, 12, 4.5, 4), WHITE, **at); c.shape(P(circle, 12, 4.5, 3.4), ink, **at)
        c.shape(P(circle, 12, 4.5, 1.8), BLUE, **at)
    elif kind == 'gear':
        c.shape(star(8 * k, 8 * k, 7.5 * k, 5 * k, 8), GREY, **at); c.shape(P(circle, 8, 8, 5), GREY, **at)
        c.shape(P(circle, 8, 8, 2), WHITE, **at)


def tree_images():
    c = Canvas(16 * TREE_COUNT, 16, TREE_MASK)
    for index in range(TREE_COUNT):
        entry = TREE_IMAGES.get(index)
        if not entry:
            continue
        kind, state = entry
        cell = Canvas(16, 16, WHITE)
        picture(cell, kind, 0, 0, 16, PALE if state == 'disabled' else INK)
        dot = STATE_DOT[state]
        if dot:
            cell.shape(circle(12.5, 12.5, 3.6), WHITE, smooth=False)
            cell.shape(circle(12.5, 12.5, 2.6), dot, smooth=False)
        c.blit(cell.masked(TREE_MASK), 16 * index, 0)
    return c


# The module tiles' images (183, 16 x 16, and 140, 32 x 32; mask 0xFF00FF): the tiles in their
# order (video, screen capture, audio, motion detection, mirror, video e-mail, scheduler,
# wireless, recorder), which the preview (1) and audio mute (2) panels share, the webcast options
# (9), and the muted audio (12).
TILE_PICTURES = ['camera', 'screen', 'audio', 'motion', 'mirror', 'mail', 'clock', 'phone', 'disk', 'gear',
                 'globe', 'eye', 'muted']


def tile_images(size):
    c = Canvas(size * len(TILE_PICTURES), size, TILE_MASK)
    for i, kind in enumerate(TILE_PICTURES):
        cell = Canvas(size, size, WHITE)
        picture(cell, kind, 0, 0, size)
        c.blit(cell.masked(TILE_MASK), size * i, 0)
    return c


def bitmaps():
    out = {
        '221-skin': skin(),
        '218-panel': panel_face(False), '219-panel-pressed': panel_face(True),
        '222-close': caption_button('close', False), '223-close-pressed': caption_button('close', True),
        '224-minimise': caption_button('minimise', False), '225-minimise-pressed': caption_button('minimise', True),
        '226-help': caption_button('help', False), '227-help-pressed': caption_button('help', True),
        '233-logo': logo(), '234-logo-pressed': logo(pressed=True),
        '285-logo-blue': logo(blue), '284-logo-blue-pressed': logo(blue, True),
        '288-logo-green': logo(green), '286-logo-green-pressed': logo(green, True),
        '253-help': bar_face(27, 27, 'help', False), '254-help-pressed': bar_face(27, 27, 'help', True),
        '265-home': bar_face(27, 27, 'home', False), '264-home-pressed': bar_face(27, 27, 'home', True),
        '235-messages': bar_face(21, 27, 'messages', False), '236-messages-pressed': bar_face(21, 27, 'messages', True),
        '1121-setup': bar_face(21, 27, 'setup', False), '1122-setup-pressed': bar_face(21, 27, 'setup', True),
        '248-webcast': panel_icon('webcast'), '249-webcast-viewed': panel_icon('webcast-viewed'),
        '250-webcast-motion': panel_icon('webcast-motion'), '251-webcast-capturing': panel_icon('webcast-capturing'),
        '243-preview': panel_icon('preview'), '241-star': panel_icon('star'), '242-monitor': panel_icon('monitor'),
        '246-mirror': panel_icon('mirror'), '247-mail': panel_icon('mail'), '266-mail-alt': panel_icon('mail'),
        '152-thumb-left': thumb(True), '153-thumb-right': thumb(False),
        '176-overlay': overlay(False), '177-overlay-mask': overlay(True),
        '130-tree': tree_images(), '183-tiles': tile_images(16), '140-tiles-large': tile_images(32),
    }
    return out


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(top, 'resources', 'tamrel', 'bitmaps')
    os.makedirs(folder, exist_ok=True)
    for name, canvas in bitmaps().items():
        path = os.path.join(folder, name + '.png')
        with open(path, 'wb') as f:
            f.write(canvas.png())
        print(os.path.relpath(path, top))


if __name__ == '__main__':
    main()
