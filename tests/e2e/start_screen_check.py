#!/usr/bin/env python3
# Checks a screenshot of the start screen against the logos built into setup.exe: the
# window's place on a 640 x 480 screen, both logos pixel for pixel where they are drawn,
# the text over the maker's logo's margin, and white everywhere else in between.
#
#   start_screen_check.py check SHOT.ppm IMAGE_DIR   all checks; prints each failure
#   start_screen_check.py probe SHOT.ppm IMAGE_DIR   exit 0 when the product logo is seen
import sys

SCREEN_LEFT, SCREEN_TOP = 230, 165  # (640 / 2 - 90, 480 / 2 - 75)
WINDOW_WIDTH, WINDOW_HEIGHT = 180, 150
ROOT = (0, 0, 0)  # Xvfb started with -br
WHITE = (255, 255, 255)
# Where the text may cover the maker's logo: it starts at x = 70 (logo column 65), and a
# line of the system font is under 20 pixels high.
TEXT_LEFT, TEXT_TOP, TEXT_BOTTOM = 70, 5, 25


def read_ppm(path):
    data = open(path, "rb").read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position + 1:]

    def pixel(x, y):
        offset = (y * width + x) * 3
        return tuple(pixels[offset:offset + 3])
    return width, height, pixel


def read_bmp(path):
    """A 4-bit uncompressed bitmap as rows of (r, g, b), top row first."""
    data = open(path, "rb").read()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    bits = int.from_bytes(data[28:30], "little")
    if bits != 4 or height <= 0:
        sys.exit(f"{path}: expected a bottom-up 4-bit bitmap")
    palette = [tuple(data[54 + 4 * i:54 + 4 * i + 3][::-1]) for i in range(16)]
    stride = ((width * 4 + 31) // 32) * 4
    rows = []
    for row in range(height):
        start = offset + (height - 1 - row) * stride
        line = []
        for x in range(width):
            byte = data[start + x // 2]
            line.append(palette[(byte >> 4) if x % 2 == 0 else (byte & 15)])
        rows.append(line)
    return width, height, rows


def mismatches(pixel, left, top, rows, columns, row_range):
    return sum(1 for y in row_range for x in columns
               if pixel(left + x, top + y) != rows[y][x])


def find_frame(pixel, product):
    """The frame width at which the product logo sits centred in the client area."""
    width, height, rows = product
    for frame in range(0, 9):
        client_width = WINDOW_WIDTH - 2 * frame
        left = SCREEN_LEFT + frame + (client_width - width) // 2
        top = SCREEN_TOP + frame + 90
        if mismatches(pixel, left, top, rows, range(width), range(height)) == 0:
            return frame
    return None


def is_dark(colour):
    return sum(colour) < 3 * 96


def check(pixel, product, maker):
    failures = []
    frame = find_frame(pixel, product)
    if frame is None:
        return ["the product logo is not at x = (client width - 150) / 2, y = 90 of the "
                "client area of a 180 x 150 window at (230, 165) for any frame width"]
    client_left, client_top = SCREEN_LEFT + frame, SCREEN_TOP + frame
    client_width = WINDOW_WIDTH - 2 * frame
    client_height = WINDOW_HEIGHT - 2 * frame

    # The window covers exactly 180 x 150 from (230, 165): the root shows around it.
    right, bottom = SCREEN_LEFT + WINDOW_WIDTH, SCREEN_TOP + WINDOW_HEIGHT
    outside = [(SCREEN_LEFT - 1, y) for y in range(SCREEN_TOP, bottom)] + \
              [(right, y) for y in range(SCREEN_TOP, bottom)] + \
              [(x, SCREEN_TOP - 1) for x in range(SCREEN_LEFT, right)] + \
              [(x, bottom) for x in range(SCREEN_LEFT, right)]
    if any(pixel(x, y) != ROOT for x, y in outside):
        failures.append("something is drawn just outside the 180 x 150 window at (230, 165)")
    # The white client area ends exactly at the frame on all four sides. (Wine without a
    # window manager leaves the frame to the absent manager: it stays the root's colour.)
    probe_y, probe_x = client_top + 60, client_left + 100
    edges = [pixel(client_left, probe_y) == WHITE,
             pixel(client_left - 1, probe_y) != WHITE,
             pixel(client_left + client_width - 1, probe_y) == WHITE,
             pixel(client_left + client_width, probe_y) != WHITE,
             pixel(probe_x, client_top) == WHITE,
             pixel(probe_x, client_top - 1) != WHITE,
             pixel(probe_x, client_top + client_height - 1) == WHITE,
             pixel(probe_x, client_top + client_height) != WHITE]
    if not all(edges):
        failures.append(f"the white client area is not {client_width} x {client_height} "
                        f"at ({client_left}, {client_top})")

    # The maker's logo: its top-left 72 x 84 pixels at (5, 5); where the text may lie
    # over the logo's margin, only the rows below the text are compared.
    _, _, maker_rows = maker
    text_column = TEXT_LEFT - 5
    below_text = range(TEXT_BOTTOM - 5, 84)
    wrong = mismatches(pixel, client_left + 5, client_top + 5, maker_rows,
                       range(text_column), range(84)) + \
        mismatches(pixel, client_left + 5, client_top + 5, maker_rows,
                   range(text_column, 72), below_text)
    if wrong:
        failures.append(f"the maker's logo differs in {wrong} pixels at (5, 5)")

    # The text: dark pixels over the logo's white margin (so it is drawn after the logo)
    # and to the right of the logo.
    def dark_count(x0, x1, y0, y1):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1)
                   if is_dark(pixel(client_left + x, client_top + y)))
    if dark_count(TEXT_LEFT, 77, TEXT_TOP, TEXT_BOTTOM) == 0:
        failures.append("no text over the maker's logo's margin at x = 70 to 76")
    if dark_count(77, client_width, TEXT_TOP, TEXT_BOTTOM) < 40:
        failures.append("no text to the right of the maker's logo")

    # Nothing else: white between the text and the product logo, and below the logo.
    blank = [(x, y) for y in range(TEXT_BOTTOM + 5, 88) for x in range(80, client_width)] + \
            [(x, y) for y in range(90 + 49, client_height) for x in range(client_width)]
    stray = sum(1 for x, y in blank if pixel(client_left + x, client_top + y) != WHITE)
    if stray:
        failures.append(f"{stray} pixels that should show the white background do not")
    return failures


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("check", "probe"):
        sys.exit("usage: start_screen_check.py check|probe SHOT.ppm IMAGE_DIR")
    mode, shot, images = sys.argv[1:]
    width, height, pixel = read_ppm(shot)
    if (width, height) != (640, 480):
        sys.exit(f"{shot}: the screen is {width} x {height}, not 640 x 480")
    product = read_bmp(f"{images}/product_logo.bmp")
    maker = read_bmp(f"{images}/maker_logo.bmp")
    if mode == "probe":
        sys.exit(0 if find_frame(pixel, product) is not None else 1)
    failures = check(pixel, product, maker)
    for failure in failures:
        print(f"start screen: {failure}")
    if not failures:
        print(f"start screen: window, logos and text as expected")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
