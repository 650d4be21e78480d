#!/usr/bin/env python3
"""Draws the update dialog's images (background, buttons, text box, window icon) as small PNG files.

Run it from anywhere: python3 update/resources/make_artwork.py. Only the standard library is used; the
output goes next to this script and is committed, so the build never runs it.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 3  # supersampling per axis for smooth edges


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with float coordinates at pixel centres; edges are supersampled."""
    rows = bytearray()
    step = 1.0 / SAMPLES
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = pixel(x + (sx + 0.5) * step, y + (sy + 0.5) * step)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                color = [acc[i] / acc[3] for i in range(3)]
            else:
                color = [0, 0, 0]
            rows.extend(int(round(max(0, min(255, c)))) for c in color)
            rows.append(int(round(max(0.0, min(1.0, alpha)) * 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(png)


def hex_color(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def rounded_panel(width, height, radius, top_color, bottom_color, border_color, border=1.0):
    top_color, bottom_color, border_color = map(hex_color, (top_color, bottom_color, border_color))

    def pixel(x, y):
        if not inside_rounded(x, y, 0, 0, width, height, radius):
            return (0, 0, 0, 0)
        if not inside_rounded(x, y, border, border, width - border, height - border, max(0.0, radius - border)):
            return border_color + (1.0,)
        return mix(top_color, bottom_color, y / height) + (1.0,)

    return pixel


def dialog_background(width, height):
    panel = rounded_panel(width, height, 10, "#30353d", "#1f2227", "#3d7eff")
    accent = hex_color("#3d7eff")

    def pixel(x, y):
        r, g, b, a = panel(x, y)
        if a and 1.5 < y < 44 and 1.5 < x < width - 1.5:
            # Title band with a thin accent line under it.
            base = mix(hex_color("#2b3a55"), hex_color("#25282e"), y / 44)
            return base + (a,)
        if a and 44 <= y < 46 and 1.5 < x < width - 1.5:
            return accent + (a,)
        # An upward arrow in a ring, left of the number label.
        cx, cy, ring = 80.0, 80.0, 22.0
        d = math.hypot(x - cx, y - cy)
        if a and abs(d - ring) < 2.0:
            return accent + (a,)
        if a and d < ring - 4:
            head = y < cy - 2 and abs(x - cx) < (y - (cy - 14)) * 0.8
            shaft = cy - 4 <= y <= cy + 12 and abs(x - cx) < 3.5
            if head or shaft:
                return hex_color("#ffffff") + (a,)
        return (r, g, b, a)

    return pixel


def close_button(color):
    rgb = hex_color(color)

    def pixel(x, y):
        u, v = x - 7.5, y - 7.5
        near = min(abs(u - v), abs(u + v)) / math.sqrt(2)
        if near < 1.1 and abs(u) < 6 and abs(v) < 6:
            return rgb + (1.0,)
        return (0, 0, 0, 0)

    return pixel


def icon(size):
    accent = hex_color("#3d7eff")

    def pixel(x, y):
        c = size / 2.0
        d = math.hypot(x - c, y - c)
        if d > c - 0.5:
            return (0, 0, 0, 0)
        u, v = (x - c) / c, (y - c) / c
        head = -0.6 < v < 0.05 and abs(u) < (v + 0.6) * 0.9
        shaft = 0.0 <= v < 0.6 and abs(u) < 0.16
        if head or shaft:
            return (255, 255, 255, 1.0)
        return accent + (1.0,)

    return pixel


def main():
    write_png("bg_update.png", 375, 304, dialog_background(375, 304))
    for name, color in (("close_normal", "#9aa0a8"), ("close_hover", "#ffffff"), ("close_press", "#3d7eff")):
        write_png(name + ".png", 15, 15, close_button(color))
    for name, top, bottom in (("cancel_n", "#4a4f57", "#3a3e45"), ("cancel_h", "#5a606a", "#494e56"),
                              ("cancel_p", "#33373d", "#2b2e33")):
        write_png(name + ".png", 94, 30, rounded_panel(94, 30, 5, top, bottom, "#5c626b"))
    for name, top, bottom in (("uninstall_n", "#4d8cff", "#2f6be0"), ("uninstall_h", "#6a9fff", "#4a80ef"),
                              ("uninstall_p", "#2a5fc8", "#2353b0")):
        write_png(name + ".png", 94, 30, rounded_panel(94, 30, 5, top, bottom, "#8fb4ff"))
    write_png("text_edit_background.png", 345, 100, rounded_panel(345, 100, 6, "#1a1c20", "#1d2024", "#3a3f46"))
    write_png("icon.png", 32, 32, icon(32))


if __name__ == "__main__":
    main()
