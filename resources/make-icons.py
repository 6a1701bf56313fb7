#!/usr/bin/env python3
"""Draws Kolvar's icons and writes them as .ico files.

Usage: python3 resources/make-icons.py   (from anywhere)

The pictures are computed per pixel, so the files can be rebuilt from this
script alone; the output is the same bytes on every run.
"""

import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SUBSAMPLES = 4  # per axis; edges get partial alpha instead of jaggies

PAGE = (255, 255, 255)
FOLD = (214, 220, 228)
OUTLINE = (80, 90, 100)
TEXT = (150, 170, 195)
STROKE = (214, 40, 40)
STROKE_EDGE = (140, 20, 20)


def distance_to_segment(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def document_with_stroke(size, text_lines):
    """Returns the colour at a point (unit square, y down) or None if clear."""
    pixel = 1.0 / size
    outline = (1.5 if size >= 32 else 1.0) * pixel
    left, right, top, bottom = 0.17, 0.79, 0.05, 0.95
    fold = 0.22
    line_gap = 0.5 / text_lines

    def colour(x, y):
        # The stroke lies on top of everything, a darker rim keeps it apart.
        d = distance_to_segment(x, y, 0.14, 0.86, 0.88, 0.20)
        if d <= 0.075:
            return STROKE if d <= 0.075 - outline else STROKE_EDGE

        inside = left <= x <= right and top <= y <= bottom
        corner = x - (right - fold) > y - top  # cut off by the folded corner
        if not inside or corner:
            return None
        near_edge = (x - left < outline or right - x < outline
                     or y - top < outline or bottom - y < outline)
        near_cut = (x - (right - fold)) - (y - top) > -outline * math.sqrt(2)
        if near_edge or near_cut:
            return OUTLINE
        in_fold = x >= right - fold and y <= top + fold
        if in_fold:
            on_fold_edge = x - (right - fold) < outline or top + fold - y < outline
            return OUTLINE if on_fold_edge else FOLD
        for i in range(text_lines):
            line_y = 0.36 + i * line_gap
            if 0.28 <= x <= 0.68 and abs(y - line_y) <= 0.025:
                return TEXT
        return PAGE

    return colour


def render(size, shape):
    """Rows top-down of (r, g, b, a), straight alpha."""
    rows = []
    n = SUBSAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(n):
                for sx in range(n):
                    c = shape((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if c is not None:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / covered), round(g / covered), round(b / covered),
                            round(255 * covered / (n * n))))
        rows.append(row)
    return rows


def mask_row_bytes(size):
    return (size + 31) // 32 * 4


def icon_file(rows):
    """One 32-bit image in an icon file: BGRA bottom-up, then the AND mask."""
    size = len(rows)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes(size))
        for x, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image),
                        len(directory) + 16)
    return directory + entry + image


def check(data, size):
    """The layout Windows expects; a mistake here stops the script."""
    reserved, kind, count = struct.unpack_from('<HHH', data, 0)
    assert (reserved, kind, count) == (0, 1, 1)
    width, height, _, _, planes, bpp, length, offset = struct.unpack_from('<BBBBHHII', data, 6)
    assert (width, height, planes, bpp) == (size, size, 1, 32)
    assert offset == 22 and offset + length == len(data)
    _, bi_width, bi_height, _, bi_bpp = struct.unpack_from('<IiiHH', data, offset)
    assert (bi_width, bi_height, bi_bpp) == (size, size * 2, 32)
    assert len(data) == 22 + 40 + size * size * 4 + size * mask_row_bytes(size)


def write(name, size, text_lines):
    data = icon_file(render(size, document_with_stroke(size, text_lines)))
    check(data, size)
    path = os.path.join(ROOT, 'resources', name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as out:
        out.write(data)
    return data


def main():
    write('kolvar.ico', 48, text_lines=4)
    form = write('form.ico', 24, text_lines=3)
    assert len(form) == 2462


if __name__ == '__main__':
    main()
