#!/usr/bin/env python3
# Draws setup.exe's pictures at build time: the product logo (150 x 49), the maker's logo
# (73 x 85) and the program icon (32 x 32), all 4 bits per pixel with the standard
# 16-colour palette, written as .bmp and .ico for the resource compiler.
# Usage: make_images.py OUTPUT_DIR
import os
import struct
import sys

# The standard 16-colour palette in its usual order, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_RED, DARK_GREEN, NAVY, GREY, SILVER = 0, 1, 2, 4, 8, 7
RED, GREEN, YELLOW, BLUE, CYAN, WHITE = 9, 10, 11, 12, 14, 15

# A 5 x 7 capital font of our own: one string per row, '#' for ink.
FONT = {
    'A': [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    'B': ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    'C': [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    'D': ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    'E': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    'F': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    'G': [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    'H': ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    'I': [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    'K': ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    'L': ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    'M': ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    'N': ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    'O': [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    'P': ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    'Q': [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    'R': ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    'S': [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    'T': ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    'U': ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    'W': ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
    '1': ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    '2': [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    '.': ["     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "],
    ' ': ["     "] * 7,
}
GLYPH_WIDTH, GLYPH_HEIGHT = 5, 7


class Canvas:
    """A picture as palette indices, white to begin with; (0, 0) is the top-left."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[WHITE] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x, y, width, height, colour):
        for row in range(y, y + height):
            for column in range(x, x + width):
                self.put(column, row, colour)

    def disc(self, cx, cy, radius, colour, keep=lambda x, y: True):
        # Pixel centres within the radius; keep() clips the disc to a region. The third
        # of a pixel taken off the radius avoids single pixels sticking out at the top,
        # bottom and sides of a disc whose radius is a whole number.
        limit = (radius - 0.35) ** 2
        for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
            for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= limit and keep(x, y):
                    self.put(x, y, colour)

    def text(self, x, y, text, colour, scale=1, spacing=1):
        for character in text:
            for row, bits in enumerate(FONT[character]):
                for column, bit in enumerate(bits):
                    if bit == '#':
                        self.rect(x + column * scale, y + row * scale, scale, scale, colour)
            x += (GLYPH_WIDTH + spacing) * scale

    @staticmethod
    def text_width(text, scale=1, spacing=1):
        return len(text) * (GLYPH_WIDTH + spacing) * scale - spacing * scale


def product_logo():
    """'QUILLON' in dark blue with a grey shadow, a rule, and the edition below."""
    canvas = Canvas(150, 49)
    name, scale = "QUILLON", 3
    left = (canvas.width - Canvas.text_width(name, scale)) // 2
    canvas.text(left + 2, 5, name, GREY, scale)   # the shading, drawn first
    canvas.text(left, 3, name, NAVY, scale)
    canvas.rect(left, 30, Canvas.text_width(name, scale), 1, SILVER)
    edition = "WRITER 2.1"
    edition_left = (canvas.width - Canvas.text_width(edition, 1, 2)) // 2
    canvas.text(edition_left + 1, 36, edition, GREY, 1, 2)
    canvas.text(edition_left, 35, edition, NAVY, 1, 2)
    return canvas


def draw_emblem(canvas, cx, cy, radius):
    """The maker's emblem: a sun rising over two hills inside a navy ring."""
    inside = lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= (radius - 2) ** 2
    canvas.disc(cx, cy, radius, NAVY)
    canvas.disc(cx, cy, radius - 2, CYAN)
    canvas.disc(cx, cy + radius * 0.05, radius * 0.42, YELLOW, inside)
    canvas.disc(cx, cy + radius * 0.05, radius * 0.42, RED,
                lambda x, y: inside(x, y) and (x - cx) ** 2 + (y - cy - radius * 0.05) ** 2
                >= (radius * 0.42 - 1.2) ** 2)
    canvas.disc(cx - radius * 0.55, cy + radius * 1.05, radius * 0.8, DARK_GREEN, inside)
    canvas.disc(cx + radius * 0.6, cy + radius * 1.2, radius * 0.85, GREEN, inside)


def maker_logo():
    """The emblem above 'BRIGHTMOOR' and 'SOFTWARE' in black; last column and row white."""
    canvas = Canvas(73, 85)
    draw_emblem(canvas, 36, 29, 26)
    for top, word in ((62, "BRIGHTMOOR"), (73, "SOFTWARE")):
        canvas.text((72 - Canvas.text_width(word)) // 2, top, word, BLACK)
    assert all(canvas.pixels[y][72] == WHITE for y in range(85))
    assert all(pixel == WHITE for pixel in canvas.pixels[84])
    return canvas


def icon_picture():
    """The emblem alone at 32 x 32, with a mask that leaves the corners transparent."""
    canvas = Canvas(32, 32)
    draw_emblem(canvas, 15.5, 15.5, 15.5)
    mask = [[(x - 15.5) ** 2 + (y - 15.5) ** 2 > 15.5 ** 2 for x in range(32)]
            for y in range(32)]
    return canvas, mask


def packed_rows(canvas):
    """4-bit pixel rows, bottom row first, each padded to a multiple of four bytes."""
    rows = []
    for y in reversed(range(canvas.height)):
        row = canvas.pixels[y] + [0] * (canvas.width % 2)
        data = bytes((row[i] << 4) | row[i + 1] for i in range(0, len(row), 2))
        rows.append(data + b"\0" * (-len(data) % 4))
    return b"".join(rows)


def info_header(width, height, image_size):
    # BITMAPINFOHEADER: uncompressed (BI_RGB), 4 bits per pixel, 16 colours used.
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 0, 0, 16, 16)


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def bmp_file(canvas):
    pixels = packed_rows(canvas)
    header_size = 14 + 40 + 16 * 4
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(pixels), 0, 0, header_size)
    return file_header + info_header(canvas.width, canvas.height, len(pixels)) + \
        palette_bytes() + pixels


def ico_file(canvas, mask):
    # One image: the colour rows, then the 1-bit AND mask (set = transparent), both
    # bottom-up; the header's height counts both halves.
    colour = packed_rows(canvas)
    mask_rows = []
    for y in reversed(range(canvas.height)):
        bits = 0
        for x in range(canvas.width):
            bits = (bits << 1) | int(mask[y][x])
        mask_rows.append(bits.to_bytes(canvas.width // 8, "big"))
    mask_bytes = b"".join(mask_rows)  # 32 pixels: 4 bytes a row, already aligned
    image = info_header(canvas.width, canvas.height * 2, len(colour) + len(mask_bytes))
    image += palette_bytes() + colour + mask_bytes
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", canvas.width, canvas.height, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_images.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    icon, mask = icon_picture()
    files = {
        "product_logo.bmp": bmp_file(product_logo()),
        "maker_logo.bmp": bmp_file(maker_logo()),
        "setup.ico": ico_file(icon, mask),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as handle:
            handle.write(data)


if __name__ == "__main__":
    main()
