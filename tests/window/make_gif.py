#!/usr/bin/env python3
"""Writes an animated GIF: make_gif.py <path> <width> <height> <frames> <delay in
hundredths>. Frame t is one flat colour (red, green, blue, red, …)."""
import struct
import sys

path, width, height, frames, delay = sys.argv[1], *map(int, sys.argv[2:6])


def lzw(pixels):
    # A clear code before every second pixel keeps the code table from growing,
    # so every code stays 3 bits wide (4 colours, clear 4, end 5).
    codes = []
    for i in range(0, len(pixels), 2):
        codes += [4] + pixels[i:i + 2]
    codes.append(5)
    bits = 0
    count = 0
    out = bytearray()
    for code in codes:
        bits |= code << count
        count += 3
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = bytearray([2])
    for at in range(0, len(out), 255):
        piece = out[at:at + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b"\x00")


gif = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF1, 0, 0))
gif += bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
gif += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
for t in range(frames):
    gif += b"\x21\xf9\x04" + struct.pack("<BHBB", 1 << 2, delay, 0, 0)
    gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    gif += lzw([t % 3 + 1] * (width * height))
gif += b"\x3b"
open(path, "wb").write(gif)
