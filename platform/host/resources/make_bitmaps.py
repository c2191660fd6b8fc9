#!/usr/bin/env python3
"""Writes the host's generated bitmaps (24-bit BMP, rows bottom-up):
269 and 334 the ball's room reflections, 452 the ball dirt, 378 the arcade
logo. Run from this folder; the outputs are kept in the tree."""
import math
import random
import struct


def write_bmp(path, width, height, pixel):
    row_bytes = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom row first
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def clamp(v):
    return max(0, min(255, int(v)))


def room(bright, tint):
    # A light room seen in a sphere: brighter towards the top, a window band.
    def pixel(x, y):
        t = 1.0 - y / 63.0
        base = bright - 40 * (1 - t)
        band = 30 if 18 <= y <= 24 and 10 <= x <= 53 else 0
        return clamp(base + band + tint[0]), clamp(base + band + tint[1]), clamp(base + band + tint[2])
    return pixel


def dirt():
    rng = random.Random(452)
    spots = [(rng.randrange(64), rng.randrange(64), rng.uniform(1.5, 4.0)) for _ in range(40)]

    def pixel(x, y):
        v = 245
        for sx, sy, r in spots:
            d = math.hypot(x - sx, y - sy)
            if d < r:
                v -= 60 * (1 - d / r)
        return clamp(v), clamp(v - 8), clamp(v - 20)
    return pixel


def logo(x, y):
    # A ring and a bar on dark blue.
    d = math.hypot(x - 32, y - 32)
    if 20 <= d <= 28 or (28 <= x <= 100 and 28 <= y <= 36):
        return 250, 210, 60
    return 20, 30, 90


if __name__ == "__main__":
    write_bmp("269.bmp", 64, 64, room(235, (0, 0, 10)))
    write_bmp("334.bmp", 64, 64, room(225, (5, 5, 0)))
    write_bmp("452.bmp", 64, 64, dirt())
    write_bmp("378.bmp", 128, 64, logo)
