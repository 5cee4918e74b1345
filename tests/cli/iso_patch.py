"""Damages one field of an ISO 9660 image, found by reading the image's own structures:
iso_patch.py IN OUT FIELD. The fields are those a reader other than the one qarc's check
goes through may use: the big-endian halves of both-endian numbers, the path tables, a
directory record's date, a Rock Ridge entry's signature. Prints nothing; exits 1 when the
field cannot be found (the image is not what the test made)."""
import struct
import sys

SECTOR = 2048


def descriptors(image):
    """The primary and the Joliet descriptor's offsets."""
    primary = joliet = None
    for k in range(16, 48):
        at = k * SECTOR
        kind = image[at]
        if kind == 255:
            break
        if kind == 1 and primary is None:
            primary = at
        if kind == 2 and image[at + 88:at + 90] == b"%/":
            joliet = at
    return primary, joliet


def records(image, descriptor):
    """(offset, name bytes) of each record of the root folder, "." and ".." left out."""
    root = descriptor + 156
    extent, size = struct.unpack_from("<I", image, root + 2)[0], struct.unpack_from("<I", image, root + 10)[0]
    at, end, found = extent * SECTOR, extent * SECTOR + size, []
    while at < end:
        length = image[at]
        if length == 0:
            at = (at // SECTOR + 1) * SECTOR
            continue
        name = bytes(image[at + 33:at + 33 + image[at + 32]])
        if name not in (b"\0", b"\1"):
            found.append((at, name))
        at += length
    return found


def record_named(image, descriptor, wanted):
    for at, name in records(image, descriptor):
        if name.lower().startswith(wanted.lower()):
            return at
    sys.exit("no record " + repr(wanted))


def path_table_entry(image, descriptor, big, number):
    """The offset of entry number (from 1) of the L (big false) or M path table."""
    location = struct.unpack_from(">I" if big else "<I", image, descriptor + (148 if big else 140))[0]
    at = location * SECTOR
    for _ in range(number - 1):
        at += 8 + image[at] + image[at] % 2
    if image[at] == 0:
        sys.exit("no path table entry %d" % number)
    return at


def flip(image, at):
    image[at] ^= 0x01


def patch(image, field):
    primary, joliet = descriptors(image)
    setup = record_named(image, primary, b"SETUP.EXE")
    wide_setup = record_named(image, joliet, "setup.exe".encode("utf-16-be"))
    if field == "space_be":
        flip(image, primary + 80 + 4 + 3)
    elif field == "joliet_space_be":
        flip(image, joliet + 80 + 4 + 3)
    elif field == "table_size_be":
        flip(image, primary + 132 + 4 + 3)
    elif field == "block_size_be":
        flip(image, primary + 128 + 2)
    elif field == "l_table_extent":
        at = path_table_entry(image, primary, False, 2)
        struct.pack_into("<I", image, at + 2, struct.unpack_from("<I", image, at + 2)[0] + 1)
    elif field == "m_table_parent":
        at = path_table_entry(image, primary, True, 2)
        struct.pack_into(">H", image, at + 6, 2)  # its own number: no parent before it
    elif field == "joliet_m_table_extent":
        at = path_table_entry(image, joliet, True, 2)
        struct.pack_into(">I", image, at + 2, struct.unpack_from(">I", image, at + 2)[0] + 1)
    elif field == "size_be":
        flip(image, setup + 10 + 4 + 3)
    elif field == "joliet_extent_be":
        flip(image, wide_setup + 2 + 4 + 3)
    elif field == "month":
        image[setup + 18 + 1] = 13
    elif field == "joliet_hour":
        image[wide_setup + 18 + 3] = 24
    elif field == "descriptor_date":
        image[primary + 813 + 4:primary + 813 + 6] = b"13"
    elif field in ("px_signature", "px_mode_be"):
        name_length = image[setup + 32]
        use = setup + 33 + name_length + (1 - name_length % 2)
        end = setup + image[setup]
        while use + 4 <= end and image[use:use + 2] != b"PX":
            use += image[use + 2]
        if image[use:use + 2] != b"PX":
            sys.exit("no PX entry")
        if field == "px_signature":
            image[use + 1] = ord("Y")
        else:
            flip(image, use + 4 + 4 + 3)
    elif field == "escape_tail":
        image[joliet + 100] = 1
    elif field == "root_unit_size":
        image[primary + 156 + 26] = 1
    elif field == "joliet_gap":
        image[wide_setup + 27] = 1
    elif field == "list_attribute_length":
        image[record_named(image, primary, b"INSTALL_.SHA") + 1] = 1
    elif field == "appended":
        image.extend(bytes(SECTOR))
    else:
        sys.exit("unknown field " + field)


if __name__ == "__main__":
    data = bytearray(open(sys.argv[1], "rb").read())
    patch(data, sys.argv[3])
    open(sys.argv[2], "wb").write(data)
