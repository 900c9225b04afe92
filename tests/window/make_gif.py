#!/usr/bin/env python3
"""Writes an animated GIF: make_gif.py <path> <width> <height> <frames> <delay in
hundredths>. Frame t is one flat colour (red, green, blue, red, …) with a
diagonal stripe, so neighbouring frames differ in every row."""
import struct
import sys


def lzw(pixels, min_size=2):
    clear, end = 1 << min_size, (1 << min_size) + 1
    codes = []  # (code, width in bits)

    def reset():
        return {}, min_size + 1, end + 1

    table, size, next_code = reset()
    codes.append((clear, size))
    prefix = pixels[0]
    for p in pixels[1:]:
        known = table.get((prefix, p))
        if known is not None:
            prefix = known
            continue
        codes.append((prefix, size))
        table[(prefix, p)] = next_code
        next_code += 1
        # The reader adds its entry one code later, so it widens on the next code.
        if next_code > (1 << size) and size < 12:
            size += 1
        if next_code == 4096:
            codes.append((clear, size))
            table, size, next_code = reset()
        prefix = p
    codes += [(prefix, size), (end, size)]
    bits = count = 0
    out = bytearray()
    for code, width in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = bytearray([min_size])
    for at in range(0, len(out), 255):
        piece = out[at:at + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b"\x00")


def frame_pixels(width, height, colour):
    return [0 if (x + y) % 64 < 4 else colour for y in range(height) for x in range(width)]


def main():
    path, width, height, frames, delay = sys.argv[1], *map(int, sys.argv[2:6])
    gif = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF1, 0, 0))
    gif += bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    gif += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    streams = {}
    for t in range(frames):
        colour = t % 3 + 1
        if colour not in streams:
            streams[colour] = lzw(frame_pixels(width, height, colour))
        gif += b"\x21\xf9\x04" + struct.pack("<BHBB", 1 << 2, delay, 0, 0)
        gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + streams[colour]
    gif += b"\x3b"
    with open(path, "wb") as f:
        f.write(gif)


main()
