#!/usr/bin/env python3
# Checks a screenshot of the start screen against the logos built into setup.exe: the
# window's place on a 640 x 480 screen, both logos pixel for pixel where they are drawn,
# the whole text over the maker's logo's margin, and white everywhere else in between.
# At a DPI other than 96 the layout is scaled by DPI / 96, the logos stretched by whole
# pixels: each pixel must then be one of the logo's pixels next to where it maps.
#
#   start_screen_check.py check SHOT.ppm IMAGE_DIR [DPI [TEXT_END]]
#                                    all checks; prints each failure; with TEXT_END the
#                                    text must end before that x (client area, at 96 DPI)
#   start_screen_check.py probe SHOT.ppm IMAGE_DIR [DPI]   exit 0 when the product logo is seen
import sys

ROOT = (0, 0, 0)  # Xvfb started with -br
WHITE = (255, 255, 255)
DPI = 96
TEXT_END = None


def scaled(pixels):
    """pixels at 96 DPI at the DPI checked, rounded half up as MulDiv does."""
    return (pixels * DPI + 48) // 96


def window_box():
    """Left, top, width and height of the window, frame included, on 640 x 480."""
    width, height = scaled(180), scaled(150)
    return 320 - width // 2, 240 - height // 2, width, height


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


def logo_pixels(rows, width, height, x, y):
    """The logo's colours that may show at (x, y) of its drawn (scaled) area."""
    if DPI == 96:
        return {rows[y][x]}
    source_x, source_y = x * width // scaled(width), y * height // scaled(height)
    return {rows[j][i]
            for j in range(max(source_y - 1, 0), min(source_y + 2, height))
            for i in range(max(source_x - 1, 0), min(source_x + 2, width))}


def mismatches(pixel, left, top, logo, xs, ys):
    """Pixels of the logo drawn at (left, top), in its columns xs and rows ys as drawn
    (scaled), that show none of the colours the logo has there."""
    width, height, rows = logo
    return sum(1 for y in ys for x in xs
               if pixel(left + x, top + y) not in logo_pixels(rows, width, height, x, y))


def find_frame(pixel, product):
    """The frame width: where the white client area begins, level with the window's
    middle (the client area's left margin is white there), provided the product logo is
    centred in the client area of that width."""
    width, height, _ = product
    screen_left, screen_top, window_width, window_height = window_box()
    middle = screen_top + window_height // 2
    frame = next((f for f in range(0, 13) if pixel(screen_left + f, middle) == WHITE), None)
    if frame is None:
        return None
    client_width = window_width - 2 * frame
    left = screen_left + frame + (client_width - scaled(width)) // 2
    top = screen_top + frame + scaled(90)
    if mismatches(pixel, left, top, product, range(scaled(width)), range(scaled(height))):
        return None
    return frame


def is_dark(colour):
    return sum(colour) < 3 * 96


def column_runs(dark_columns):
    """(first, last) of each run of neighbouring columns that hold a dark pixel."""
    runs = []
    for x in sorted(dark_columns):
        if runs and x == runs[-1][1] + 1:
            runs[-1] = (runs[-1][0], x)
        else:
            runs.append((x, x))
    return runs


def check_text(pixel, client_left, client_top, client_width):
    """The text from x = 70 on, over the maker's logo's margin (x = 70 to 76), and whole:
    it ends in the three dots of "...", with white after them inside the window."""
    failures = []
    band = range(scaled(5), scaled(25))

    def dark(x, y):
        return is_dark(pixel(client_left + x, client_top + y))
    if not any(dark(x, y) for y in band for x in range(scaled(70), scaled(77))):
        failures.append("no text over the maker's logo's margin at x = 70 to 76")
    columns = {x: [y for y in band if dark(x, y)] for x in range(scaled(77), client_width)}
    runs = column_runs(x for x, ys in columns.items() if ys)
    if sum(len(ys) for ys in columns.values()) < scaled(40) or len(runs) < 4:
        return failures + ["no text to the right of the maker's logo"]
    # A dot is a few pixels high and stands on the line's bottom; a letter cut off by the
    # window's edge is taller, and a text cut within the dots has fewer of them.
    dots = runs[-3:]
    spans = [[y for x in range(first, last + 1) for y in columns[x]] for first, last in dots]
    letter_bottom = max(y for x in range(runs[0][0], runs[-4][1] + 1) for y in columns[x])
    if any(max(ys) - min(ys) + 1 > scaled(4) or abs(max(ys) - letter_bottom) > 1
           for ys in spans):
        failures.append("the text does not end in three dots: it is cut off")
    # At 96 DPI the text ends two pixels short of the edge.
    if dots[-1][1] >= client_width - 1:
        failures.append("the text reaches the window's right edge")
    if TEXT_END is not None and dots[-1][1] >= scaled(TEXT_END):
        failures.append(f"the text ends at x = {dots[-1][1]}, not before {scaled(TEXT_END)}")
    return failures


def check(pixel, product, maker):
    failures = []
    frame = find_frame(pixel, product)
    screen_left, screen_top, window_width, window_height = window_box()
    if frame is None:
        return [f"the product logo is not at x = (client width - {scaled(150)}) / 2, "
                f"y = {scaled(90)} of the client area of a {window_width} x {window_height} "
                f"window at ({screen_left}, {screen_top}) for any frame width"]
    client_left, client_top = screen_left + frame, screen_top + frame
    client_width = window_width - 2 * frame
    client_height = window_height - 2 * frame

    # The window covers exactly its size from its corner: the root shows around it.
    right, bottom = screen_left + window_width, screen_top + window_height
    outside = [(screen_left - 1, y) for y in range(screen_top, bottom)] + \
              [(right, y) for y in range(screen_top, bottom)] + \
              [(x, screen_top - 1) for x in range(screen_left, right)] + \
              [(x, bottom) for x in range(screen_left, right)]
    if any(pixel(x, y) != ROOT for x, y in outside):
        failures.append(f"something is drawn just outside the {window_width} x "
                        f"{window_height} window at ({screen_left}, {screen_top})")
    # The white client area ends exactly at the frame on all four sides. (Wine without a
    # window manager leaves the frame to the absent manager: it stays the root's colour.)
    probe_y, probe_x = client_top + scaled(60), client_left + scaled(100)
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
    maker_left, maker_top = client_left + scaled(5), client_top + scaled(5)
    text_column, below_text = scaled(70) - scaled(5), scaled(25) - scaled(5)
    drawn_width, drawn_height = scaled(72), scaled(84)
    wrong = mismatches(pixel, maker_left, maker_top, maker, range(text_column),
                       range(drawn_height)) + \
        mismatches(pixel, maker_left, maker_top, maker, range(text_column, drawn_width),
                   range(below_text, drawn_height))
    if wrong:
        failures.append(f"the maker's logo differs in {wrong} pixels at (5, 5)")

    failures += check_text(pixel, client_left, client_top, client_width)

    # Nothing else: white between the text and the product logo, and below the logo.
    blank = [(x, y) for y in range(scaled(30), scaled(88))
             for x in range(scaled(80), client_width)] + \
            [(x, y) for y in range(scaled(90 + 49), client_height) for x in range(client_width)]
    stray = sum(1 for x, y in blank if pixel(client_left + x, client_top + y) != WHITE)
    if stray:
        failures.append(f"{stray} pixels that should show the white background do not")
    return failures


def main():
    global DPI, TEXT_END
    if len(sys.argv) not in (4, 5, 6) or sys.argv[1] not in ("check", "probe"):
        sys.exit("usage: start_screen_check.py check|probe SHOT.ppm IMAGE_DIR [DPI [TEXT_END]]")
    mode, shot, images = sys.argv[1:4]
    if len(sys.argv) >= 5:
        DPI = int(sys.argv[4])
    if len(sys.argv) == 6:
        TEXT_END = int(sys.argv[5])
    width, height, pixel = read_ppm(shot)
    if (width, height) != (640, 480):
        sys.exit(f"{shot}: the screen is {width} x {height}, not 640 x 480")
    product = read_bmp(f"{images}/product_logo.bmp")
    # Drawn without its last column and row.
    maker_width, maker_height, maker_rows = read_bmp(f"{images}/maker_logo.bmp")
    maker = (maker_width - 1, maker_height - 1, maker_rows)
    if mode == "probe":
        sys.exit(0 if find_frame(pixel, product) is not None else 1)
    failures = check(pixel, product, maker)
    for failure in failures:
        print(f"start screen: {failure}")
    if not failures:
        print(f"start screen at {DPI} DPI: window, logos and text as expected")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
