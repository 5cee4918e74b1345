#!/usr/bin/env python3
"""The seed inputs of the media fuzz targets pictures, image_names, verify_disc and
image_structure, written into tests/fuzz/corpus/<target>/seed-*: small pictures of each
kind (PNG through tests/cli/png_kinds.py, BMP and ICO by hand), names inside an image,
damages to a disc and to an image's structures. The pe_resources seeds come from the
test stub (fuzz_replay_test.cpp).

  tests/fuzz/media_seeds.py      (from the top of the repository)
"""
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'tests', 'cli'))
import png_kinds as pk  # noqa: E402

out = os.path.join(ROOT, 'tests', 'fuzz', 'corpus') + '/'

def w(target, name, data):
    open(out + target + '/' + name, 'wb').write(data)

# Pictures: bit 0 of the first byte clear for a logo, set for an icon.
pk.WIDTH, pk.HEIGHT = 5, 3
for name, kind, depth, interlaced in [('png-grey1-interlaced', pk.grey_kind(1, False), 1, True),
                                      ('png-grey16-trns', pk.grey_kind(16, True), 16, False),
                                      ('png-rgba8', pk.rgba_kind(8), 8, False),
                                      ('png-rgb16-interlaced', pk.rgb_kind(16, True), 16, True),
                                      ('png-palette4-trns', pk.palette_kind(4, True), 4, False),
                                      ('png-grey-alpha16', pk.grey_alpha_kind(16), 16, True)]:
    colour_type, extra, samples, _ = kind
    w('pictures', 'seed-' + name, b'\0' + pk.png_bytes(colour_type, depth, interlaced, samples, extra))

def bmp(width, height, bits, rows, palette=b'', compression=0, masks=b''):
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, compression, len(rows), 0, 0,
                         len(palette) // 4, 0)
    offset = 14 + len(header) + len(masks) + len(palette)
    return b'BM' + struct.pack('<IHHI', offset + len(rows), 0, 0, offset) + header + masks + palette + rows
pal16 = b''.join(bytes((i * 16, 255 - i * 16, i * 8, 0)) for i in range(16))
w('pictures', 'seed-bmp24', b'\0' + bmp(3, 2, 24, bytes(range(9)) + b'\0\0\0' + bytes(range(9, 18)) + b'\0\0\0'))
w('pictures', 'seed-bmp32-top-down-bitfields', b'\0' + bmp(2, -2, 32, bytes(range(16)), compression=3,
                                                           masks=struct.pack('<III', 0xFF0000, 0xFF00, 0xFF)))
w('pictures', 'seed-bmp8', b'\0' + bmp(3, 2, 8, bytes((0, 5, 15, 0, 1, 2, 3, 0)), pal16))
w('pictures', 'seed-bmp4', b'\0' + bmp(5, 2, 4, bytes((0x12, 0x34, 0x50, 0, 0xFE, 0xDC, 0xB0, 0)), pal16))
# Icons: one and two images.
def ico(images):
    head = struct.pack('<HHH', 0, 1, len(images))
    at = 6 + 16 * len(images)
    entries, data = b'', b''
    for width, image in images:
        entries += struct.pack('<BBBBHHII', width, width, 0, 0, 1, 32, len(image), at + len(data))
        data += image
    return head + entries + data
w('pictures', 'seed-ico-one', b'\1' + ico([(16, bytes(range(40)))]))
w('pictures', 'seed-ico-two', b'\1' + ico([(16, b'\x89PNG' + bytes(20)), (32, bytes(range(60)))]))

# Names: flags (bit 0 flat, bits 1-2 code page, bits 3- destination), then the name.
names = [(0, b'data/readme.txt'), (1, b'data/sub/file.bin'), (0, b'../evil'), (8, b'a/../../evil'),
         (16, b'/etc/passwd'), (2, b'C:\\Windows\\evil'), (4, b'a\\..\\..\\evil'), (24, b'. . /x'),
         (0, b'caf\xe9/na\xefve.txt'), (2, b'\xc0\xae\xc0\xae/x'), (32, b'./a/.'), (0, b'a/..'),
         (1, b'..\\..\\x'), (0, b'sub/.. ./x'), (8, b'\xe2\x80\xa4\xe2\x80\xa4/x'), (0, b'a//b///c')]
for i, (flags, name) in enumerate(names):
    w('image_names', 'seed-%02d' % i, bytes((flags,)) + name)

# Verify: a flag byte (bit 0: the stub is known), then damages of 4 bytes: file (b % 3:
# install.q, install.q.sha256, setup.exe) and kind (b / 3 % 4: xor, set, cut, insert),
# the place (16 bits) and the value.
def op(file, kind, place, value):
    return struct.pack('<BHB', file + 3 * kind, place, value)
verify = {'sound-stub-known': b'\1', 'sound': b'\0',
          'flip-archive': b'\1' + op(0, 0, 40, 1), 'cut-archive': b'\0' + op(0, 2, 100, 0),
          'flip-list-digest': b'\0' + op(1, 0, 5, 0x20), 'list-line-end': b'\0' + op(1, 3, 64, 13),
          'flip-stub-code': b'\1' + op(2, 0, 0x410, 0x80), 'flip-stub-unknown': b'\0' + op(2, 0, 0x410, 0x80),
          'insert-archive-end': b'\0' + op(0, 3, 0xFFFF, 0), 'two-damages': b'\1' + op(0, 1, 8, 0) + op(1, 2, 70, 0)}
for name, data in verify.items():
    w('verify_disc', 'seed-' + name, data)

# Image structures: damages of 4 bytes, a place (24 bits, in the image's first 64 sectors)
# and the bits flipped there: the primary descriptor's volume space size (big-endian half),
# its L path table's place, the Joliet descriptor's root record, a folder's first record.
def flip(place, value):
    return struct.pack('<I', place)[:3] + bytes((value,))
structure = {'sound': b'', 'space-size-be': flip(16 * 2048 + 84, 1), 'l-table-place': flip(16 * 2048 + 140, 2),
             'joliet-root': flip(17 * 2048 + 158, 4), 'folder-record': flip(20 * 2048 + 40, 0x80),
             'two-damages': flip(16 * 2048 + 132, 1) + flip(16 * 2048 + 813 + 5, 9)}
for name, data in structure.items():
    w('image_structure', 'seed-' + name, data)
