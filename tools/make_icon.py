#!/usr/bin/env python3
"""Draws the launcher's crystal cluster (pale violet shards on a transparent ground).

    make_icon.py [out.rgba]       the window icon, 32x32 RGBA, into config/icon.rgba
    make_icon.py theme FOLDER NAME SIZE...
                                  the application icons in the hicolor layout below FOLDER:
                                  a smoothed PNG of each SIZE and the scalable SVG

Every picture comes from the one list of shards below, so the window and the
application menus show the same crystal."""
import os
import struct
import sys
import zlib

SIZE = 32
# Crystals as (tip x, tip y, base half-width, base y) on the 32-pixel grid: tall shards fanning out.
SHARDS = [(16, 2, 5, 28), (9, 8, 4, 28), (23, 8, 4, 28), (5, 16, 3, 28), (27, 16, 3, 28)]
# A shard widens from its tip for 1/WIDENING of its height, then falls straight to its base.
WIDENING = 2.2
BASE_COLOUR = (212, 190, 250)
LIT, SHADED = 0.78 + 0.22, 0.78 + 0.22 * -0.4  # the left face catches the light


def face_colour(light):
    return tuple(int(c * light) for c in BASE_COLOUR)


def inside(px, py, tip_x, tip_y, half, base_y):
    if py < tip_y or py > base_y:
        return None
    t = (py - tip_y) / max(1, base_y - tip_y)
    width = half * min(1.0, t * WIDENING)
    offset = px - tip_x
    if abs(offset) > width:
        return None
    return offset / max(width, 0.5)


def window_icon(out):
    """Pixel for pixel the icon the window has always shown."""
    pixels = bytearray(SIZE * SIZE * 4)
    for y in range(SIZE):
        for x in range(SIZE):
            for shard in SHARDS:
                side = inside(x + 0.5, y + 0.5, *shard)
                if side is None:
                    continue
                r, g, b = face_colour(LIT if side < 0 else SHADED)
                i = (y * SIZE + x) * 4
                pixels[i:i + 4] = bytes((r, g, b, 255))
    with open(out, "wb") as f:
        f.write(pixels)


def faces(tip_x, tip_y, half, base_y):
    """The shard's two faces as polygons on the 32-pixel grid, lit face first."""
    shoulder_y = tip_y + max(1, base_y - tip_y) / WIDENING
    lit = [(tip_x, tip_y), (tip_x - half, shoulder_y), (tip_x - half, base_y), (tip_x, base_y)]
    shaded = [(tip_x, tip_y), (tip_x, base_y), (tip_x + half, base_y), (tip_x + half, shoulder_y)]
    return [(lit, face_colour(LIT)), (shaded, face_colour(SHADED))]


def face_span(polygon, y):
    """The x range a convex face covers on the line y, or None."""
    xs = []
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        if y0 == y1 or not min(y0, y1) <= y <= max(y0, y1):
            continue
        xs.append(x0 + (x1 - x0) * (y - y0) / (y1 - y0))
    return (min(xs), max(xs)) if len(xs) >= 2 else None


def png_icon(size, out):
    """The shards scaled to `size`, each pixel's coverage sampled on four lines."""
    scale = size / SIZE
    lines = 4
    rows = []
    for y in range(size):
        acc = [0.0] * (size * 4)  # premultiplied RGBA, summed over the lines
        for k in range(lines):
            grid_y = (y + (k + 0.5) / lines) / scale
            line = {}  # x -> premultiplied RGBA of the pixels this line touches
            for shard in SHARDS:
                for polygon, colour in faces(*shard):
                    span = face_span(polygon, grid_y)
                    if not span:
                        continue
                    x0, x1 = span[0] * scale, span[1] * scale
                    r, g, b = (c / 255 for c in colour)
                    for x in range(max(0, int(x0)), min(size, int(x1) + 1)):
                        cover = min(x + 1, x1) - max(x, x0)
                        if cover <= 0:
                            continue
                        # A later shard lies over the earlier ones.
                        pr, pg, pb, pa = line.get(x, (0.0, 0.0, 0.0, 0.0))
                        keep = 1 - cover
                        line[x] = (r * cover + pr * keep, g * cover + pg * keep, b * cover + pb * keep,
                                   cover + pa * keep)
            for x, px in line.items():
                for c in range(4):
                    acc[x * 4 + c] += px[c] / lines
        row = bytearray(size * 4 + 1)  # the first byte: filter type none
        for x in range(size):
            a = acc[x * 4 + 3]
            if a > 0:
                row[1 + x * 4:5 + x * 4] = bytes(round(min(1, v) * 255) for v in (
                    acc[x * 4] / a, acc[x * 4 + 1] / a, acc[x * 4 + 2] / a, a))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
                chunk(b"IEND", b""))


def svg_icon(out):
    shapes = []
    for shard in SHARDS:
        for polygon, (r, g, b) in faces(*shard):
            points = " ".join(f"{x:g},{y:g}" for x, y in polygon)
            shapes.append(f'  <polygon points="{points}" fill="#{r:02x}{g:02x}{b:02x}"/>')
    with open(out, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
                f'viewBox="0 0 {SIZE} {SIZE}">\n' + "\n".join(shapes) + "\n</svg>\n")


def theme_icons(folder, name, sizes):
    """<folder>/<N>x<N>/apps/<name>.png for each size and scalable/apps/<name>.svg, as
    the hicolor icon theme lays them out."""
    for size in sizes:
        os.makedirs(f"{folder}/{size}x{size}/apps", exist_ok=True)
        png_icon(size, f"{folder}/{size}x{size}/apps/{name}.png")
    os.makedirs(f"{folder}/scalable/apps", exist_ok=True)
    svg_icon(f"{folder}/scalable/apps/{name}.svg")


def main(args):
    if args[:1] == ["theme"] and len(args) >= 4:
        theme_icons(args[1], args[2], [int(size) for size in args[3:]])
    elif len(args) <= 1:
        window_icon(args[0] if args else "config/icon.rgba")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
