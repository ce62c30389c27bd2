#!/usr/bin/env python3
"""Paints the kit's small raster assets: the application icon and the check marks of form check boxes.

Run from the repository root: python3 scripts/make_kit_images.py
"""
import math
import struct
import zlib


def write_png(path, width, height, pixels):
    """pixels: list of rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def inside_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def star(cx, cy, reach, inner):
    return [(cx, cy - reach), (cx + inner, cy - inner), (cx + reach, cy), (cx + inner, cy + inner),
            (cx, cy + reach), (cx - inner, cy + inner), (cx - reach, cy), (cx - inner, cy - inner)]


def app_icon(path, size=256, samples=4):
    # The star mark of the icon set, centred in the square.
    s = size / 24.0
    big = [(x * s + 1.5 * s, y * s + 1.0 * s) for x, y in
           [(10, 4), (11.9, 8.6), (16.5, 10.5), (11.9, 12.4), (10, 17), (8.1, 12.4), (3.5, 10.5), (8.1, 8.6)]]
    small = [(x * s + 1.5 * s, y * s + 1.0 * s) for x, y in star(18, 5.5, 3, 0.9)]
    tiny = [(x * s + 1.5 * s, y * s + 1.0 * s) for x, y in star(18, 18.1, 2.6, 0.8)]
    top, bottom = (0xD0, 0x6A, 0x3A), (0x8E, 0x3C, 0x1C)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            t = (px + py) / (2.0 * size)
            bg = tuple(int(top[k] + (bottom[k] - top[k]) * t) for k in range(3))
            cover = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    if inside_polygon(x, y, big) or inside_polygon(x, y, small) or inside_polygon(x, y, tiny):
                        cover += 1
            a = cover / float(samples * samples)
            cream = (0xFB, 0xF1, 0xE4)
            row.append(tuple(int(bg[k] * (1 - a) + cream[k] * a) for k in range(3)) + (255,))
        rows.append(row)
    write_png(path, size, size, rows)


def check_mark(path, color, size=32, samples=4):
    # A check from (5, 12.5) through (9.5, 17) to (19, 7.5) in a 24 box, stroke 2.6, round caps.
    stroke(path, color, [(5, 12.5), (9.5, 17), (19, 7.5)], 1.5, size, samples)


def chevron(path, color, size=32, samples=4):
    # The choice box's arrow: a chevron from (6, 9.5) through (12, 15.5) to (18, 9.5) in a 24 box.
    stroke(path, color, [(6, 9.5), (12, 15.5), (18, 9.5)], 1.1, size, samples)


def stroke(path, color, points, half_width, size, samples):
    # A polyline through points of a 24 box, round caps and joins.
    s = size / 24.0
    segs = [((a[0] * s, a[1] * s), (b[0] * s, b[1] * s)) for a, b in zip(points, points[1:])]
    half = half_width * s

    def dist(x, y, a, b):
        ax, ay = a
        bx, by = b
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy))

    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            cover = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    if min(dist(x, y, a, b) for a, b in segs) <= half:
                        cover += 1
            row.append(color + (int(255 * cover / float(samples * samples)),))
        rows.append(row)
    write_png(path, size, size, rows)


if __name__ == "__main__":
    app_icon("assets/images/oru-icon.png")
    check_mark("assets/icons/form-check-light.png", (0xFF, 0xFF, 0xFF))
    check_mark("assets/icons/form-check-dark.png", (0x5A, 0x20, 0x00))
    # Look.sub in light and dark.
    chevron("assets/icons/form-chevron-light.png", (0x35, 0x32, 0x2E))
    chevron("assets/icons/form-chevron-dark.png", (0xC8, 0xC4, 0xBE))
