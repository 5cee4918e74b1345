#!/usr/bin/env python3
"""PNG pictures of every kind the format has, and the check of what setup.exe would draw.

  png_kinds.py make DIR          writes DIR/KIND.png (150 x 49, the product logo's size) and
                                 DIR/KIND.want (the 16-colour indices expected), one per kind,
                                 and prints the kinds
  png_kinds.py check DIR         compares bitmap 101 of each DIR/KIND.exe pixel by pixel
                                 with DIR/KIND.want, and prints what differs

Each picture is written here from its samples, interlaced (Adam7) or not, at every bit depth
of every colour type, with and without a tRNS chunk. The expected picture is the source laid
onto white (8 bits: the high byte of 16-bit samples) and mapped to the nearest of the
standard 16 colours; the colours are chosen so that a sample one step off in 8 bits maps the
same, while a picture read with another gamma, the bytes of 16-bit samples swapped or
interlaced rows put in the wrong place maps to other colours.
"""
import functools
import struct
import sys
import zlib

PALETTE16 = [(0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
             (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
             (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
             (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF)]
WIDTH, HEIGHT = 150, 49
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
# Grey levels away from the midpoints between the palette's greys (64, 160, 223.5), with
# mid-tones that another gamma would move across them.
GREYS = [0, 40, 100, 128, 150, 200, 230, 255]
COLOURS = [(0, 0, 0), (200, 30, 30), (30, 120, 40), (128, 128, 0), (20, 20, 150), (140, 10, 130),
           (0, 120, 140), (190, 190, 190), (110, 110, 110), (250, 10, 10), (20, 240, 20),
           (240, 240, 30), (10, 10, 240), (230, 20, 230), (10, 230, 240), (255, 255, 255)]
ALPHAS = [255, 255, 0, 128, 255, 64]


def nearest(rgb):
    best, best_distance = 0, None
    for i, colour in enumerate(PALETTE16):
        distance = sum((a - b) ** 2 for a, b in zip(rgb, colour))
        if best_distance is None or distance < best_distance:
            best, best_distance = i, distance
    return best


nearest_cached = functools.lru_cache(maxsize=None)(nearest)


def on_white(rgb, alpha):
    return tuple((c * alpha + 255 * (255 - alpha) + 127) // 255 for c in rgb)


def pattern(x, y, n):
    return (x * 7 + y * 13 + (x * y) % 5) % n


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(samples, depth):
    """samples: the integers of one row, each channel of each pixel in turn."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, bits, filled = bytearray(), 0, 0
    for s in samples:
        bits = (bits << depth) | s
        filled += depth
        if filled == 8:
            out.append(bits)
            bits, filled = 0, 0
    if filled:
        out.append(bits << (8 - filled))
    return bytes(out)


def png_bytes(colour_type, depth, interlaced, samples_at, extra_chunks=b""):
    """samples_at(x, y) gives the pixel's channel samples at the file's depth."""
    if interlaced:
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, WIDTH, dx), range(y0, HEIGHT, dy)
            if len(xs) == 0 or len(ys) == 0:
                continue
            for y in ys:
                raw += b"\0" + pack_row([s for x in xs for s in samples_at(x, y)], depth)
    else:
        raw = b"".join(b"\0" + pack_row([s for x in range(WIDTH) for s in samples_at(x, y)], depth)
                       for y in range(HEIGHT))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, colour_type, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra_chunks + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def wide(value8, depth):
    """An 8-bit value at depth 16, with a low byte of its own, so that the high byte is
    what must be kept."""
    return (value8 << 8) | 0x5A if depth == 16 else value8


def grey_kind(depth, trns):
    levels = [round(i * 255 / (2 ** depth - 1)) for i in range(2 ** depth)] if depth < 8 else GREYS
    raw = list(range(2 ** depth)) if depth < 8 else [wide(g, depth) for g in GREYS]
    transparent = 1 if trns else None  # the second level, made transparent by tRNS
    extra = chunk(b"tRNS", struct.pack(">H", raw[1])) if trns else b""

    def want(x, y):
        i = pattern(x, y, len(raw))
        return on_white((levels[i],) * 3, 0 if i == transparent else 255)
    return 0, extra, lambda x, y: [raw[pattern(x, y, len(raw))]], want


def grey_alpha_kind(depth):
    def want(x, y):
        return on_white((GREYS[pattern(x, y, len(GREYS))],) * 3, ALPHAS[pattern(y, x, len(ALPHAS))])
    return 4, b"", lambda x, y: [wide(GREYS[pattern(x, y, len(GREYS))], depth),
                                 wide(ALPHAS[pattern(y, x, len(ALPHAS))], depth)], want


def rgb_kind(depth, trns):
    transparent = COLOURS[2] if trns else None
    extra = chunk(b"tRNS", struct.pack(">HHH", *[wide(c, depth) for c in transparent])) if trns else b""

    def want(x, y):
        colour = COLOURS[pattern(x, y, len(COLOURS))]
        return on_white(colour, 0 if colour == transparent else 255)
    return 2, extra, lambda x, y: [wide(c, depth) for c in COLOURS[pattern(x, y, len(COLOURS))]], want


def rgba_kind(depth):
    def want(x, y):
        return on_white(COLOURS[pattern(x, y, len(COLOURS))], ALPHAS[pattern(y, x, len(ALPHAS))])
    return 6, b"", lambda x, y: ([wide(c, depth) for c in COLOURS[pattern(x, y, len(COLOURS))]]
                                 + [wide(ALPHAS[pattern(y, x, len(ALPHAS))], depth)]), want


def palette_kind(depth, trns):
    entries = COLOURS[:2 ** depth] if depth < 8 else COLOURS * 4
    alphas = [ALPHAS[i % len(ALPHAS)] for i in range(len(entries))] if trns else [255] * len(entries)
    extra = chunk(b"PLTE", b"".join(bytes(c) for c in entries))
    if trns:
        extra += chunk(b"tRNS", bytes(alphas))

    def want(x, y):
        i = pattern(x, y, len(entries))
        return on_white(entries[i], alphas[i])
    return 3, extra, lambda x, y: [pattern(x, y, len(entries))], want


def kinds():
    table = []
    for depth in (1, 2, 4, 8, 16):
        table.append(("grey%d" % depth, depth, grey_kind(depth, False)))
        table.append(("grey%d_trns" % depth, depth, grey_kind(depth, True)))
    for depth in (8, 16):
        table.append(("greyalpha%d" % depth, depth, grey_alpha_kind(depth)))
        table.append(("rgb%d" % depth, depth, rgb_kind(depth, False)))
        table.append(("rgb%d_trns" % depth, depth, rgb_kind(depth, True)))
        table.append(("rgba%d" % depth, depth, rgba_kind(depth)))
    for depth in (1, 2, 4, 8):
        table.append(("palette%d" % depth, depth, palette_kind(depth, False)))
        table.append(("palette%d_trns" % depth, depth, palette_kind(depth, True)))
    return table


@functools.lru_cache(maxsize=None)
def robust(rgb):
    """The colour maps to the same index when a channel is one step off (rounding of a
    16-bit sample, of a blend)."""
    index = nearest(rgb)
    return all(nearest(tuple(min(255, max(0, c + d * (k == j))) for k, c in enumerate(rgb))) == index
               for j in range(3) for d in (-1, 1))


def make(folder):
    for name, depth, (colour_type, extra, samples, want) in kinds():
        for interlaced in (False, True):
            kind = name + ("_adam7" if interlaced else "")
            with open("%s/%s.png" % (folder, kind), "wb") as out:
                out.write(png_bytes(colour_type, depth, interlaced, samples, extra))
            rows = []
            for y in range(HEIGHT):
                colours = [want(x, y) for x in range(WIDTH)]
                if not all(robust(c) for c in colours):
                    sys.exit("png_kinds.py: a colour of %s lies on a boundary" % kind)
                rows.append(bytes(nearest_cached(c) for c in colours))
            with open("%s/%s.want" % (folder, kind), "wb") as out:
                out.write(b"".join(rows))
            print(kind)


def bitmap_101(exe):
    """The pixels of bitmap resource 101 as palette indices, top row first."""
    data = open(exe, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    resource_rva = struct.unpack_from("<I", data, optional + 96 + 2 * 8)[0]
    table = optional + optional_size
    spans = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(sections)]

    def at(rva):
        for size, address, raw_size, raw_at in spans:
            if address <= rva < address + max(size, raw_size):
                return raw_at + rva - address
        raise ValueError("RVA outside the sections")
    base = at(resource_rva)

    def child(directory, wanted):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            ident, offset = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            if wanted is None or ident == wanted:
                return offset & 0x7FFFFFFF
        raise ValueError("no resource %s" % wanted)
    leaf = child(child(child(0, 2), 101), None)
    rva, size = struct.unpack_from("<II", data, base + leaf)
    dib = data[at(rva):at(rva) + size]
    header, width, height, _, bits = struct.unpack_from("<IiiHH", dib, 0)
    if bits != 4:
        raise ValueError("bitmap 101 has %d bits a pixel" % bits)
    stride = (width * 4 + 31) // 32 * 4
    pixels = dib[header + 16 * 4:]
    rows = []
    for y in range(height):
        row = pixels[(height - 1 - y) * stride:]
        rows.append(bytes((row[x // 2] >> 4) if x % 2 == 0 else (row[x // 2] & 15) for x in range(width)))
    return width, height, b"".join(rows)


def difference(exe, want_path):
    width, height, got = bitmap_101(exe)
    want = open(want_path, "rb").read()
    if (width, height) != (WIDTH, HEIGHT):
        return "bitmap 101 is %d x %d" % (width, height)
    wrong = [i for i in range(len(want)) if got[i] != want[i]]
    if wrong:
        first = wrong[0]
        return ("%d pixels differ; the first at (%d, %d): colour %d, expected %d"
                % (len(wrong), first % WIDTH, first // WIDTH, got[first], want[first]))
    return ""


def check(folder):
    failed = 0
    for name, _, _ in kinds():
        for kind in (name, name + "_adam7"):
            try:
                problem = difference("%s/%s.exe" % (folder, kind), "%s/%s.want" % (folder, kind))
            except (OSError, ValueError, struct.error) as error:
                problem = str(error)
            if problem:
                print("%s: %s" % (kind, problem))
                failed += 1
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        sys.exit(__doc__)
