#!/usr/bin/env python3
"""Draws the program's icon: two flash cards, the front one with two lines of text.

Writes tessaro.svg (scalable) and tessaro.png (48 x 48) from the same shapes, with only the
standard library: the PNG is rendered with 4 x 4 samples per pixel.
"""
import struct
import zlib

SIZE = 48
# (x, y, width, height, corner radius, colour) from back to front, in a 48 x 48 square.
SHAPES = [
    (12, 5, 31, 23, 3, (0xF3, 0xC2, 0x4A)),   # the card behind
    (5, 15, 35, 27, 3.5, (0x1D, 0x4F, 0x91)),  # the front card's border
    (7, 17, 31, 23, 2, (0xFF, 0xFF, 0xFF)),    # the front card
    (11, 23, 23, 3, 1.5, (0x1D, 0x4F, 0x91)),  # question line
    (11, 31, 16, 3, 1.5, (0x00, 0xAA, 0xCC)),  # answer line
]


def inside(px, py, shape):
    x, y, w, h, r, _ = shape
    if px < x or py < y or px > x + w or py > y + h:
        return False
    cx = min(max(px, x + r), x + w - r)
    cy = min(max(py, y + r), y + h - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def render():
    rows = []
    n = 4
    for j in range(SIZE):
        row = bytearray([0])  # filter: none
        for i in range(SIZE):
            acc = [0, 0, 0, 0]
            for sj in range(n):
                for si in range(n):
                    px, py = i + (si + 0.5) / n, j + (sj + 0.5) / n
                    colour = None
                    for shape in SHAPES:
                        if inside(px, py, shape):
                            colour = shape[5]
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            samples = n * n
            alpha = acc[3] // samples
            if alpha:
                covered = acc[3] // 255
                row += bytes([acc[0] // covered, acc[1] // covered, acc[2] // covered, alpha])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def write_png(path):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(render(), 9)))
        f.write(chunk(b"IEND", b""))


def write_svg(path):
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">']
    for x, y, w, h, r, (red, green, blue) in SHAPES:
        parts.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" '
                     f'fill="#{red:02x}{green:02x}{blue:02x}"/>')
    parts.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    write_svg("tessaro.svg")
    write_png("tessaro.png")
