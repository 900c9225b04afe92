#!/usr/bin/env python3
"""Draws the window icon (a pale violet crystal cluster, 32x32 RGBA) into config/icon.rgba."""
import sys

SIZE = 32
# Crystals as (tip x, tip y, base half-width, base y): tall shards fanning out.
SHARDS = [(16, 2, 5, 28), (9, 8, 4, 28), (23, 8, 4, 28), (5, 16, 3, 28), (27, 16, 3, 28)]


def inside(px, py, tip_x, tip_y, half, base_y):
    if py < tip_y or py > base_y:
        return None
    t = (py - tip_y) / max(1, base_y - tip_y)
    width = half * min(1.0, t * 2.2)
    offset = px - tip_x
    if abs(offset) > width:
        return None
    return offset / max(width, 0.5)


def main(out):
    pixels = bytearray(SIZE * SIZE * 4)
    for y in range(SIZE):
        for x in range(SIZE):
            for tip_x, tip_y, half, base_y in SHARDS:
                side = inside(x + 0.5, y + 0.5, tip_x, tip_y, half, base_y)
                if side is None:
                    continue
                light = 0.78 + 0.22 * (1 if side < 0 else -0.4)
                r, g, b = int(212 * light), int(190 * light), int(250 * light)
                i = (y * SIZE + x) * 4
                pixels[i:i + 4] = bytes((r, g, b, 255))
    open(out, "wb").write(pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "config/icon.rgba")
