#!/usr/bin/env python3
"""Draws the utility's icon and writes KorUtility.ico (16, 32 and 48 pixels, 32-bit with alpha).

The picture: a blue rounded square with a white tick and a small orange spark, drawn from
distance functions with 4x4 supersampling. Run it from anywhere; it writes beside itself.
Only the standard library is used.
"""
import math
import os
import struct

SIZES = (16, 32, 48)
SAMPLES = 4


def rounded_square(x, y, half, radius):
    """Signed distance to a square of half-size `half` centred at 0.5, corners rounded."""
    qx = abs(x - 0.5) - (half - radius)
    qy = abs(y - 0.5) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def segment(x, y, ax, ay, bx, by):
    """Distance from (x, y) to the segment a-b."""
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - t * dx, py - t * dy)


def over(dst, src, cover):
    """Composes colour src (r, g, b) with coverage `cover` over dst (r, g, b, a), premultiplied."""
    r, g, b, a = dst
    k = 1.0 - cover
    return (src[0] * cover + r * k, src[1] * cover + g * k, src[2] * cover + b * k, cover + a * k)


def shade(x, y):
    """Colour of one sample point in unit coordinates, premultiplied (r, g, b, a) in 0..1."""
    pixel = (0.0, 0.0, 0.0, 0.0)
    if rounded_square(x, y, 0.46, 0.12) <= 0.0:
        t = y  # darker towards the bottom
        pixel = over(pixel, (0.10 + 0.08 * (1 - t), 0.33 + 0.15 * (1 - t), 0.72 + 0.12 * (1 - t)), 1.0)
    stroke = 0.075
    tick = min(segment(x, y, 0.24, 0.52, 0.42, 0.70), segment(x, y, 0.42, 0.70, 0.76, 0.30))
    if tick <= stroke:
        pixel = over(pixel, (1.0, 1.0, 1.0), 1.0)
    # A four-pointed spark at the upper left.
    sx, sy = x - 0.28, y - 0.27
    if abs(sx) * abs(sy) * 90.0 + (abs(sx) + abs(sy)) * 4.0 <= 0.48 and abs(sx) + abs(sy) < 0.14:
        pixel = over(pixel, (1.0, 0.70, 0.15), 1.0)
    return pixel


def render(size):
    """Rows top-down of (b, g, r, a) bytes, straight alpha."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    for i, v in enumerate(shade(x, y)):
                        acc[i] += v
            r, g, b, a = (v / n for v in acc)
            if a <= 0.0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(min(1.0, c) * 255)) for c in (b / a, g / a, r / a, a)))
        rows.append(row)
    return rows


def dib(size):
    """One icon image: BITMAPINFOHEADER, 32-bit colour rows bottom-up, then the AND mask."""
    rows = render(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b''.join(bytes(v for px in row for v in px) for row in reversed(rows))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for i, px in enumerate(row):
            if px[3] == 0:
                line[i // 8] |= 0x80 >> (i % 8)
        mask += line
    return header + colour + bytes(mask)


def main():
    images = [dib(s) for s in SIZES]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'KorUtility.ico')
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
