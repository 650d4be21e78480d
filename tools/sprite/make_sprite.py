#!/usr/bin/env python3
"""Draws the shell's sprite sheet (shell/resources/sprite.png).

The sheet is our own artwork: a soft grey backdrop, and at (261, 57) the 24 x 24 tile the window shadow is
made from. The tile is the top-left corner of a window with its shadow, drawn in grey: the shadow's opacity
is 255 minus the blue value, so white is clear and darker greys are denser shadow. Its last row walks the
shadow from the outside in (RAMP), then meets the window, which is white.

Usage: make_sprite.py OUTPUT.png
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 300, 100
TILE_X, TILE_Y, TILE = 261, 57, 24
DEPTH = 12  # the shadow's thickness inside the tile; the window starts at (DEPTH, DEPTH)
# Shadow opacity from the outer edge (0) to the window's edge (DEPTH - 1).
RAMP = [9, 11, 14, 19, 24, 34, 45, 55, 67, 79, 96, 111]


def tile_alpha(x, y):
    """Shadow opacity of tile pixel (x, y)."""
    if x >= DEPTH and y >= DEPTH:
        return 0  # the window itself
    if y >= DEPTH:
        return RAMP[x]  # beside the window's left edge
    if x >= DEPTH:
        return RAMP[y]  # above the window's top edge
    return (RAMP[x] * RAMP[y] + RAMP[-1] // 2) // RAMP[-1]  # the rounded corner fades both ways


def backdrop(x, y):
    """A quiet diagonal wash so the sheet is not a flat field."""
    shade = 200 + (x + y) * 40 // (WIDTH + HEIGHT)
    return shade, shade, shade


def pixel(x, y):
    if TILE_X <= x < TILE_X + TILE and TILE_Y <= y < TILE_Y + TILE:
        grey = 255 - tile_alpha(x - TILE_X, y - TILE_Y)
        return grey, grey, grey
    return backdrop(x, y)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            row.extend(pixel(x, y))
        rows.append(row)
    with open(sys.argv[1], "wb") as out:
        out.write(png(WIDTH, HEIGHT, rows))


if __name__ == "__main__":
    main()
