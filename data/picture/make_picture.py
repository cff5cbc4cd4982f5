#!/usr/bin/env python3
"""Draw the Tessaro main window picture and write it as trxw10a.rle.

The picture is a sunrise behind a cross on a hill, with an open Bible and a
fan of flash cards in the foreground and the name TESSARO in the sky.  It is
drawn with plain geometry into an 8-bit palette image and written as a
Windows bitmap (BITMAPINFOHEADER, bottom-up rows) compressed with RLE8.

Usage: make_picture.py [output file]   (default: trxw10a.rle next to this script)

Only the Python standard library is used and the output is the same on every
run.
"""

import math
import os
import struct
import sys

WIDTH = 628
HEIGHT = 243

HORIZON = 166                 # where the sky meets the distant hills
SKY_BANDS = 28
SUN_X, SUN_Y, SUN_R = 470.0, 150.0, 30.0


# --------------------------------------------------------------------------
# Canvas with a growing palette
# --------------------------------------------------------------------------

class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray(width * height)   # top-down, one index each
        self.palette = []                          # list of (r, g, b)
        self._index = {}

    def colour(self, rgb):
        """Palette index of an (r, g, b) colour, added on first use."""
        rgb = tuple(max(0, min(255, int(round(c)))) for c in rgb)
        idx = self._index.get(rgb)
        if idx is None:
            if len(self.palette) == 256:
                raise ValueError("more than 256 colours")
            idx = len(self.palette)
            self.palette.append(rgb)
            self._index[rgb] = idx
        return idx

    def compact(self):
        """Drop palette entries that no pixel uses any more, keeping the
        order in which the colours were first asked for."""
        used = set(self.pixels)
        keep = [i for i in range(len(self.palette)) if i in used]
        remap = bytearray(256)
        for new, old in enumerate(keep):
            remap[old] = new
        self.pixels = bytearray(self.pixels.translate(remap))
        self.palette = [self.palette[i] for i in keep]
        self._index = {rgb: i for i, rgb in enumerate(self.palette)}

    def rgb_at(self, x, y):
        return self.palette[self.pixels[y * self.width + x]]

    def put(self, x, y, idx):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = idx

    def span(self, y, x0, x1, idx):
        """Fill pixels x0..x1 (inclusive) of row y."""
        if not 0 <= y < self.height:
            return
        x0 = max(x0, 0)
        x1 = min(x1, self.width - 1)
        if x0 > x1:
            return
        start = y * self.width
        self.pixels[start + x0:start + x1 + 1] = bytes((idx,)) * (x1 - x0 + 1)

    def spans_of_polygon(self, points):
        """Yield (y, x0, x1) pixel spans inside a polygon (even-odd rule,
        pixel centres sampled)."""
        ys = [p[1] for p in points]
        y_start = max(0, int(math.floor(min(ys))))
        y_end = min(self.height - 1, int(math.ceil(max(ys))))
        n = len(points)
        for y in range(y_start, y_end + 1):
            cy = y + 0.5
            xs = []
            for i in range(n):
                ax, ay = points[i]
                bx, by = points[(i + 1) % n]
                if (ay <= cy < by) or (by <= cy < ay):
                    xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                x0 = int(math.ceil(xs[i] - 0.5))
                x1 = int(math.floor(xs[i + 1] - 0.5))
                if x0 <= x1:
                    yield y, x0, x1

    def polygon(self, points, idx):
        for y, x0, x1 in self.spans_of_polygon(points):
            self.span(y, x0, x1, idx)

    def tint_polygon(self, points, tint):
        """Recolour the pixels inside a polygon with tint(rgb) -> rgb."""
        for y, x0, x1 in self.spans_of_polygon(points):
            for x in range(max(x0, 0), min(x1, self.width - 1) + 1):
                self.put(x, y, self.colour(tint(self.rgb_at(x, y))))

    def ellipse(self, cx, cy, rx, ry, idx):
        self.polygon(ellipse_points(cx, cy, rx, ry), idx)


def ellipse_points(cx, cy, rx, ry, steps=96):
    return [(cx + rx * math.cos(2 * math.pi * k / steps),
             cy + ry * math.sin(2 * math.pi * k / steps)) for k in range(steps)]


def rotated_rect(cx, cy, w, h, degrees, x0=None, y0=None, x1=None, y1=None):
    """Corners of the local rectangle (x0, y0)-(x1, y1) of a w x h card
    centred on (cx, cy) and turned by the given angle.  Without local
    bounds the whole card is returned."""
    if x0 is None:
        x0, y0, x1, y1 = -w / 2, -h / 2, w / 2, h / 2
    a = math.radians(degrees)
    ca, sa = math.cos(a), math.sin(a)
    return [(cx + px * ca - py * sa, cy + px * sa + py * ca)
            for px, py in ((x0, y0), (x1, y0), (x1, y1), (x0, y1))]


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def ramp(stops, t):
    """Colour at t (0..1) on a list of (position, rgb) stops."""
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0))
    return stops[-1][1]


# --------------------------------------------------------------------------
# The scene
# --------------------------------------------------------------------------

SKY_STOPS = [
    (0.00, (16, 30, 74)),
    (0.30, (44, 76, 150)),
    (0.58, (118, 128, 190)),
    (0.80, (236, 164, 148)),
    (1.00, (255, 214, 148)),
]
SUN_LIGHT = (255, 238, 186)


def sky_colour(y):
    """Sky colour of row y: a gradient in flat horizontal bands."""
    band = min(SKY_BANDS - 1, y * SKY_BANDS // HORIZON)
    return ramp(SKY_STOPS, band / (SKY_BANDS - 1))


def draw_sky(cv):
    for y in range(cv.height):
        cv.span(y, 0, cv.width - 1, cv.colour(sky_colour(y)))


def draw_rays(cv):
    """Faint wedges of light fanning upwards from the sun."""
    reach = 420.0
    for k in range(9):
        mid = math.radians(198 + k * 18)
        half = math.radians(3.2)
        tip = (SUN_X, SUN_Y)
        a = (SUN_X + reach * math.cos(mid - half), SUN_Y + reach * math.sin(mid - half))
        b = (SUN_X + reach * math.cos(mid + half), SUN_Y + reach * math.sin(mid + half))
        cv.tint_polygon([tip, a, b], lambda c: mix(c, SUN_LIGHT, 0.11))


def draw_sun(cv):
    # the halo covers the rays: each ring takes its colour from the sky band
    for radius, strength in ((SUN_R + 26, 0.22), (SUN_R + 13, 0.45)):
        for y, x0, x1 in cv.spans_of_polygon(ellipse_points(SUN_X, SUN_Y, radius, radius)):
            cv.span(y, x0, x1, cv.colour(mix(sky_colour(y), SUN_LIGHT, strength)))
    cv.ellipse(SUN_X, SUN_Y, SUN_R, SUN_R, cv.colour((255, 244, 204)))
    cv.ellipse(SUN_X, SUN_Y, SUN_R - 9, SUN_R - 9, cv.colour((255, 251, 232)))


def draw_clouds(cv):
    glow = (255, 206, 196)
    for cx, cy, rx, ry in ((110, 112, 66, 4.5), (150, 106, 34, 4.0),
                           (300, 92, 84, 3.5), (262, 87, 30, 3.0),
                           (585, 70, 46, 3.5), (250, 134, 56, 3.5),
                           (612, 122, 40, 3.0)):
        cv.tint_polygon(ellipse_points(cx, cy, rx, ry),
                        lambda c: mix(c, glow, 0.32))


GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
}


def draw_title(cv, text, left, top, cell):
    shadow = cv.colour((10, 18, 48))
    face = cv.colour((250, 214, 112))
    light = cv.colour((255, 240, 178))
    for layer, dx, dy in (("shadow", 2, 2), ("face", 0, 0)):
        x = left
        for ch in text:
            for row, bits in enumerate(GLYPHS[ch]):
                for col, bit in enumerate(bits):
                    if bit != "#":
                        continue
                    px, py = x + col * cell + dx, top + row * cell + dy
                    for yy in range(py, py + cell):
                        cv.span(yy, px, px + cell - 1,
                                shadow if layer == "shadow" else face)
                    if layer == "face":
                        cv.span(py, px, px + cell - 1, light)
            x += 6 * cell


def draw_hills(cv):
    far = cv.colour((112, 102, 150))
    near = cv.colour((80, 82, 124))
    for x in range(cv.width):
        top = HORIZON - 10 + 7 * math.sin(x / 47.0) + 4 * math.sin(x / 19.0 + 1.3)
        for y in range(int(round(top)), cv.height):
            cv.put(x, y, far)
    for x in range(cv.width):
        top = HORIZON + 2 + 6 * math.sin(x / 61.0 + 2.0) + 3 * math.sin(x / 23.0)
        for y in range(int(round(top)), cv.height):
            cv.put(x, y, near)


def ground_top(x):
    """Skyline of the green foreground; the hill of the cross peaks at the sun."""
    hill = 28 * math.exp(-((x - SUN_X) / 70.0) ** 2)
    return 196 + 3 * math.sin(x / 37.0) - hill


def draw_ground(cv):
    shades = [cv.colour(mix((74, 112, 66), (22, 48, 32), k / 9)) for k in range(10)]
    for x in range(cv.width):
        top = int(round(ground_top(x)))
        for y in range(top, cv.height):
            band = min(9, max(0, (y - 168) // 8))
            cv.put(x, y, shades[band])


def draw_cross(cv):
    dark = cv.colour((34, 28, 44))
    base = ground_top(SUN_X)
    cv.polygon([(SUN_X - 3.5, 100), (SUN_X + 3.5, 100),
                (SUN_X + 3.5, base + 4), (SUN_X - 3.5, base + 4)], dark)
    cv.polygon([(SUN_X - 21, 116), (SUN_X + 21, 116),
                (SUN_X + 21, 122), (SUN_X - 21, 122)], dark)


class Lcg:
    """Small fixed-seed generator, so the page text comes out the same on
    every run."""

    def __init__(self, seed):
        self.state = seed

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 16) % n


def draw_book(cv):
    spine_x = 200.0
    bulge = 9.0
    cover = cv.colour((118, 28, 34))
    cover_dark = cv.colour((78, 16, 22))
    page = cv.colour((250, 244, 224))
    page_edge = cv.colour((214, 202, 172))
    gutter = cv.colour((196, 182, 150))
    ink = cv.colour((128, 118, 104))
    ribbon = cv.colour((190, 40, 44))
    shadow = cv.colour((18, 38, 26))
    rng = Lcg(20)

    def half(side, outer_top, outer_bot, spine_top, spine_bot, width):
        """Page outline of one half: t = 0 at the spine, 1 at the outer edge."""
        def top(t):
            return (spine_x + side * width * t,
                    spine_top + (outer_top - spine_top) * t - bulge * math.sin(math.pi * t))

        def bot(t):
            return (spine_x + side * (width + 4) * t,
                    spine_bot + (outer_bot - spine_bot) * t - bulge * math.sin(math.pi * t))
        return top, bot

    def outline(top, bot, grow=0.0, drop=0.0):
        steps = 40
        pts = [(top(k / steps)[0], top(k / steps)[1] - grow) for k in range(steps + 1)]
        pts += [(bot(k / steps)[0], bot(k / steps)[1] + drop)
                for k in range(steps, -1, -1)]
        return pts

    cv.ellipse(spine_x, 236, 128, 7, shadow)
    halves = [half(-1, 177, 224, 182, 230, 104), half(1, 177, 224, 182, 230, 104)]
    # cover under the pages
    for top, bot in halves:
        def ctop(t, top=top):
            x, y = top(t)
            return (spine_x + (x - spine_x) * 1.04, y)

        def cbot(t, bot=bot):
            x, y = bot(t)
            return (spine_x + (x - spine_x) * 1.04, y)
        cv.polygon(outline(ctop, cbot, grow=-2, drop=7), cover_dark)
        cv.polygon(outline(ctop, cbot, grow=-2, drop=4), cover)
    # page block edges, then the open pages
    for top, bot in halves:
        cv.polygon(outline(top, bot, drop=3), page_edge)
        cv.polygon(outline(top, bot), page)

    # gutter shading and text lines, column by column
    for side, (top, bot) in zip((-1, 1), halves):
        for line in range(12):
            v = 0.13 + line * 0.066
            t = 0.10
            while t < 0.92:
                word = (3 + rng.next(9)) / 104.0
                end = min(t + word, 0.92)
                if line == 0 and side == -1 and t < 0.2:
                    end = min(t + 0.06, 0.92)      # short heading
                steps = int((end - t) * 104) + 1
                for s in range(steps + 1):
                    tt = t + (end - t) * s / steps
                    tx, ty = top(tt)
                    bx, by = bot(tt)
                    cv.put(int(round(tx + (bx - tx) * v)), int(round(ty + (by - ty) * v)), ink)
                t = end + (2 + rng.next(3)) / 104.0
                if rng.next(11) == 0:
                    break                           # end of a paragraph
        for k in range(0, 7):
            tt = k / 104.0
            tx, ty = top(tt)
            bx, by = bot(tt)
            cv.polygon([(tx - 0.5, ty + 1), (tx + 0.5, ty + 1),
                        (bx + 0.5, by), (bx - 0.5, by)], gutter)
    cv.polygon([(spine_x - 0.5, 182), (spine_x + 0.5, 182),
                (spine_x + 0.5, 230), (spine_x - 0.5, 230)], cover_dark)
    # ribbon marker hanging from the spine
    cv.polygon([(spine_x + 2, 226), (spine_x + 8, 226), (spine_x + 9, 243),
                (spine_x + 5.5, 239), (spine_x + 2, 243)], ribbon)


def draw_cards(cv):
    white = cv.colour((250, 250, 242))
    rim = cv.colour((96, 100, 118))
    header = cv.colour((116, 166, 226))
    red_rule = cv.colour((222, 96, 96))
    blue_rule = cv.colour((150, 182, 222))
    shadow = cv.colour((18, 38, 26))
    w, h = 92.0, 56.0
    cv.ellipse(388, 236, 66, 6, shadow)
    for cx, cy, angle in ((372, 208, -15.0), (386, 206, -5.0), (398, 210, 6.0)):
        cv.polygon(rotated_rect(cx, cy, w + 2, h + 2, angle), rim)
        cv.polygon(rotated_rect(cx, cy, w, h, angle), white)
        cv.polygon(rotated_rect(cx, cy, w, h, angle, -w / 2, -h / 2, w / 2, -h / 2 + 11),
                   header)
        cv.polygon(rotated_rect(cx, cy, w, h, angle, -w / 2 + 3, -h / 2 + 14,
                                w / 2 - 3, -h / 2 + 15.3), red_rule)
        for k in range(4):
            y0 = -h / 2 + 22 + k * 8
            cv.polygon(rotated_rect(cx, cy, w, h, angle, -w / 2 + 3, y0,
                                    w / 2 - 3, y0 + 1.2), blue_rule)


def draw_scene():
    cv = Canvas(WIDTH, HEIGHT)
    draw_sky(cv)
    draw_rays(cv)
    draw_clouds(cv)
    draw_sun(cv)
    draw_title(cv, "TESSARO", 28, 22, 4)
    draw_hills(cv)
    draw_ground(cv)
    draw_cross(cv)
    draw_book(cv)
    draw_cards(cv)
    cv.compact()
    return cv


# --------------------------------------------------------------------------
# RLE8 bitmap writer
# --------------------------------------------------------------------------

def rle8_row(row):
    """Encode one row: encoded runs for repeats, absolute mode for stretches
    of differing pixels (3..255 long, padded to a 16-bit boundary)."""
    out = bytearray()
    n = len(row)
    i = 0
    while i < n:
        j = i + 1
        while j < n and j - i < 255 and row[j] == row[i]:
            j += 1
        if j - i >= 2:
            out += bytes((j - i, row[i]))
            i = j
            continue
        k = i + 1
        while k < n and k - i < 255 and not (k + 1 < n and row[k] == row[k + 1]):
            k += 1
        literal = row[i:k]
        if len(literal) >= 3:
            out += bytes((0, len(literal))) + literal
            if len(literal) & 1:
                out.append(0)
        else:
            for p in literal:
                out += bytes((1, p))
        i = k
    return out


def rle8_encode(pixels, width, height):
    """Bottom-up RLE8 stream: an end-of-line mark after every row but the
    last, an end-of-bitmap mark after the last."""
    out = bytearray()
    for y in range(height - 1, -1, -1):
        out += rle8_row(bytes(pixels[y * width:(y + 1) * width]))
        out += b"\x00\x00" if y > 0 else b"\x00\x01"
    return bytes(out)


def bmp_rle8(cv):
    data = rle8_encode(cv.pixels, cv.width, cv.height)
    palette = bytearray()
    for r, g, b in cv.palette + [(0, 0, 0)] * (256 - len(cv.palette)):
        palette += bytes((b, g, r, 0))
    offset = 14 + 40 + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII",
                              40, cv.width, cv.height, 1, 8,
                              1,            # BI_RLE8
                              len(data),    # compressed image size
                              3780, 3780,   # 96 dots per inch
                              0, 0)         # all 256 palette entries
    return file_header + info_header + bytes(palette) + data


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    target = argv[1] if len(argv) > 1 else os.path.join(here, "trxw10a.rle")
    cv = draw_scene()
    blob = bmp_rle8(cv)
    with open(target, "wb") as f:
        f.write(blob)
    print("%s: %d x %d, %d colours, %d bytes"
          % (target, cv.width, cv.height, len(cv.palette), len(blob)))


if __name__ == "__main__":
    main(sys.argv)
