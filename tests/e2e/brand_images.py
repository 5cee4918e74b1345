#!/usr/bin/env python3
# Draws a publisher's logos for the branded-disc case, unlike the built-in ones: 4-bit
# bitmaps in the standard 16-colour palette, so that qarc media's conversion keeps every
# pixel and the screenshot can be compared with them exactly.
# Usage: brand_images.py OUTPUT_DIR
import os
import struct
import sys

PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
GREEN, MAGENTA, WHITE, RED, YELLOW = 10, 13, 15, 9, 11


def bmp(path, width, height, index):
    stride = (width * 4 + 31) // 32 * 4
    rows = b""
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            row[x // 2] |= index(x, y) << (4 if x % 2 == 0 else 0)
        rows += bytes(row)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(rows), 0, 0, 16, 0)
    offset = 14 + len(header) + len(palette)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + header +
                  palette + rows)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # Green and magenta bands over white.
    bmp(f"{out}/product_logo.bmp", 150, 49,
        lambda x, y: GREEN if (x // 10) % 2 == 0 else (MAGENTA if y < 30 else WHITE))
    # A red square with a yellow core; white on the right (where the text lies over it)
    # and in its last rows and columns, as the start screen expects of the maker's logo.
    bmp(f"{out}/maker_logo.bmp", 73, 85,
        lambda x, y: WHITE if x >= 60 or y >= 70 else
        (YELLOW if 20 <= x < 40 and 20 <= y < 50 else RED))


if __name__ == "__main__":
    main()
