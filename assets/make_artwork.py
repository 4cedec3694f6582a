#!/usr/bin/env python3
"""Draws Valomer's pictures and writes them as PNG files (and the program icon as .ico).

Standard library only, and deterministic: running it again gives byte-identical files, so the
outputs are committed and the build does not need Python. Run it from anywhere:

    python3 assets/make_artwork.py

The window icon and the Start picture keep to the sixteen colours of the classic VGA palette,
so they look at home at the small sizes they are shown at; the lamps are shaded freely.

Each picture the window shows also comes at twice its size, "<name>@2x.png", which Qt takes on
a screen of 150 % or 200 %: the icon and the lamps drawn again at that size from their shapes,
the Start picture and the switches enlarged by Scale2x, which rounds their diagonals and
curves (the hand, the ring, the knobs) within the same colours instead of doubling each pixel.
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "..", "src", "window", "resources")
THEME = os.path.join(HERE, "icons", "hicolor")  # laid out as the installed icon theme

# The sixteen VGA colours, by the names the drawings below use.
BLACK = (0, 0, 0, 255)
DARK_GREEN = (0, 128, 0, 255)
TEAL = (0, 128, 128, 255)
SILVER = (192, 192, 192, 255)
GREY = (128, 128, 128, 255)
LIME = (0, 255, 0, 255)
AQUA = (0, 255, 255, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[CLEAR] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the rectangle with corners (x0, y0) and (x1, y1), both included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0, colour)
        self.rect(x0, y1, x1, y1, colour)
        self.rect(x0, y0, x0, y1, colour)
        self.rect(x1, y0, x1, y1, colour)

    def stamp(self, x0, y0, rows, colours):
        """Copies a character map: each character names a colour, '.' leaves the pixel alone."""
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != ".":
                    self.set(x0 + dx, y0 + dy, colours[ch])

    def outlined_shape(self, x0, y0, rows, outline, fill):
        """Stamps an outline ('X') and fills what it encloses: every '.' that cannot be reached
        from the map's border without crossing the outline."""
        h, w = len(rows), len(rows[0])
        outside = set()
        todo = [(x, y) for y in range(h) for x in range(w)
                if (x in (0, w - 1) or y in (0, h - 1)) and rows[y][x] != "X"]
        while todo:
            x, y = todo.pop()
            if (x, y) in outside:
                continue
            outside.add((x, y))
            for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if 0 <= nx < w and 0 <= ny < h and rows[ny][nx] != "X" and (nx, ny) not in outside:
                    todo.append((nx, ny))
        for y in range(h):
            for x in range(w):
                if rows[y][x] == "X":
                    self.set(x0 + x, y0 + y, outline)
                elif (x, y) not in outside:
                    self.set(x0 + x, y0 + y, fill)

    def scale2x(self):
        """The picture at twice the size by Scale2x (EPX): each pixel becomes four, and a
        corner takes the colour of the two neighbours that meet there where they agree, so
        that edges running diagonally stay one step of the new size instead of two. No colour
        is made that the picture did not have."""
        w, h = self.width, self.height
        p = self.pixels

        def at(x, y, px):
            return p[y][x] if 0 <= x < w and 0 <= y < h else px

        out = Canvas(2 * w, 2 * h)
        for y in range(h):
            for x in range(w):
                e = p[y][x]
                a, b, c, d = at(x, y - 1, e), at(x + 1, y, e), at(x - 1, y, e), at(x, y + 1, e)
                out.pixels[2 * y][2 * x] = a if c == a and c != d and a != b else e
                out.pixels[2 * y][2 * x + 1] = b if a == b and a != c and b != d else e
                out.pixels[2 * y + 1][2 * x] = c if d == c and d != b and c != a else e
                out.pixels[2 * y + 1][2 * x + 1] = d if b == d and b != a and d != c else e
        return out

    def png(self):
        raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)  # 8-bit RGBA
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

    def ico_bitmap(self):
        """The picture as an .ico image entry: a 32-bit bottom-up bitmap (alpha in the fourth
        byte) with the 1-bit mask that Windows before XP used for transparency."""
        xor = b"".join(bytes((b, g, r, a)) for row in reversed(self.pixels) for (r, g, b, a) in row)
        mask_stride = ((self.width + 31) // 32) * 4
        mask = b""
        for row in reversed(self.pixels):
            bits = bytearray(mask_stride)
            for x, px in enumerate(row):
                if px[3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(bits)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height * 2, 1, 32, 0,
                           len(xor) + len(mask), 0, 0, 0, 0)
        return info + xor + mask


def ico(canvases):
    """An .ico holding each canvas as one image, smallest first. Images under 256 pixels are
    bitmaps, which every Windows reads; the 256-pixel one is a PNG (Vista and later), a tenth of
    its bitmap's size. A width or height of 256 is written as 0 in the directory."""
    images = [c.png() if c.width >= 256 else c.ico_bitmap() for c in canvases]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for c, image in zip(canvases, images):
        directory += struct.pack("<BBBBHHII", c.width % 256, c.height % 256, 0, 0, 1, 32,
                                 len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


class GridDrawing:
    """A picture made of rectangles on a 32 x 32 grid, drawn crisply at any size: every edge
    falls on a pixel boundary, and every one-cell stroke is the same whole number of pixels
    wide. At 32 pixels each cell is one pixel; at 64, 128 and 256 the picture is an exact
    enlargement; in between, edges snap to the nearest pixel rather than blur."""

    GRID = 32

    def __init__(self):
        self.ops = []

    def area(self, x0, y0, x1, y1, colour):
        """Fills the cells from (x0, y0) to (x1, y1), both included."""
        self.ops.append(("area", x0, y0, x1, y1, colour))

    def stroke(self, x0, y0, x1, y1, colour):
        """A horizontal or vertical line of one cell's width through the cells given."""
        self.ops.append(("stroke", x0, y0, x1, y1, colour))

    def dotted(self, x0, x1, y, colour):
        """A dotted horizontal line: a one-cell dot on every second cell from x0 up to x1."""
        self.ops.append(("dotted", x0, y, x1, y, colour))

    def render(self, size):
        scale = size / self.GRID
        width = max(1, int(scale + 0.5))            # one cell's stroke, in whole pixels

        def at(cell):                               # the pixel where a cell begins
            return int(cell * scale + 0.5)

        c = Canvas(size, size)
        for kind, x0, y0, x1, y1, colour in self.ops:
            if kind == "area":
                c.rect(at(x0), at(y0), max(at(x0), at(x1 + 1) - 1),
                       max(at(y0), at(y1 + 1) - 1), colour)
            elif kind == "stroke":
                c.rect(at(x0), at(y0), at(x1) + width - 1, at(y1) + width - 1, colour)
            else:
                for x in range(at(x0), at(x1 + 1), 2 * width):
                    c.rect(x, at(y0), x + width - 1, at(y0) + width - 1, colour)
        return c

    def svg(self):
        """The same rectangles as a scalable picture, edges kept sharp."""
        def fill(colour):
            return "#%02x%02x%02x" % colour[:3]

        shapes = []
        for kind, x0, y0, x1, y1, colour in self.ops:
            cells = ([(x, y0) for x in range(x0, x1 + 1, 2)] if kind == "dotted"
                     else [(x0, y0)])
            for x, y in cells:
                w, h = (1, 1) if kind == "dotted" else (x1 - x0 + 1, y1 - y0 + 1)
                shapes.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" '
                              f'fill="{fill(colour)}"/>')
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" '
                'viewBox="0 0 32 32" shape-rendering="crispEdges">\n'
                + "\n".join(shapes) + "\n</svg>\n").encode()


def icon_drawing():
    """An oscilloscope screen, black face in a bright green frame, showing a bright green
    square-wave pulse, above a grey bar."""
    d = GridDrawing()
    d.area(1, 1, 30, 24, LIME)                  # the frame, two cells wide
    d.area(3, 3, 28, 22, BLACK)                 # the face
    d.dotted(4, 27, 13, DARK_GREEN)             # a faint centre line on the face
    d.stroke(4, 18, 9, 18, LIME)                # the pulse: low, up, high, down, low
    d.stroke(10, 7, 10, 18, LIME)
    d.stroke(10, 7, 20, 7, LIME)
    d.stroke(21, 7, 21, 18, LIME)
    d.stroke(21, 18, 27, 18, LIME)
    d.area(1, 26, 30, 30, GREY)                 # the grey bar with a raised edge
    d.stroke(1, 26, 30, 26, SILVER)
    d.stroke(1, 30, 30, 30, BLACK)
    d.stroke(30, 26, 30, 30, BLACK)
    for x in (22, 26):                          # two small knobs on the bar
        d.area(x, 28, x + 1, 28, BLACK)
    return d


def window_icon():
    return icon_drawing().render(32)


# The sizes of the icon theme's folders that desktops look in for an application's icon.
THEME_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# The sizes Windows picks from a program's icon: 16, 24, 32 and 48 at 100 %, 20 and 40 for the
# small and large icons at 125 %, 64 and 256 for Explorer's large views and high-DPI taskbars.
WINDOWS_ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


SMALL_FONT = {  # 4 x 5 glyphs for the display
    "k": ["X...", "X..X", "XXX.", "X..X", "X..X"],
    "H": ["X..X", "X..X", "XXXX", "X..X", "X..X"],
    "z": ["....", "XXXX", "..X.", ".X..", "XXXX"],
}

KNOB = [".XX.", "XXXX", "XXXX", ".XX."]

HAND = [  # a pointing hand, index finger up, outline only: the inside is filled white
    "....XX.......",
    "...X..X......",
    "...X..X......",
    "...X..X......",
    "...X..XXX....",
    "...X..X..XX..",
    "...X..X..X.XX",
    ".XXX.......XX",
    "X..X........X",
    "X...........X",
    ".X..........X",
    ".X..........X",
    "..X........X.",
    "..X........X.",
    "...X......X..",
    "...X......X..",
    "...XXXXXXXX..",
]


def display_text(c, scale):
    """The display's "kHz", each pixel of its glyphs a square of `scale` pixels: letters stay
    crisp where Scale2x would bend their strokes."""
    x = 9
    for ch in "kHz":
        for dy, row in enumerate(SMALL_FONT[ch]):
            for dx, mark in enumerate(row):
                if mark == "X":
                    c.rect((x + dx) * scale, (4 + dy) * scale, (x + dx + 1) * scale - 1,
                           (4 + dy + 1) * scale - 1, BLACK)
        x += 5


def start_picture_2x():
    """The Start picture at twice the size: Scale2x of the panel and the hand, the display's
    letters enlarged as they are."""
    c = start_picture().scale2x()
    c.rect(8, 6, 55, 19, AQUA)                  # the display's face, at twice the size
    display_text(c, 2)
    return c


def start_picture():
    """An instrument panel: a cyan display reading kHz over a row of five black knobs, with a
    pointing hand at the lower right. Below the panel the picture is transparent, so the
    button's face shows through around the hand."""
    c = Canvas(32, 32)
    c.rect(0, 0, 31, 19, SILVER)                # the panel, lit from the top left
    c.rect(0, 0, 31, 0, WHITE)
    c.rect(0, 0, 0, 19, WHITE)
    c.rect(0, 19, 31, 19, BLACK)
    c.rect(31, 0, 31, 19, BLACK)
    c.rect(1, 18, 30, 18, GREY)
    c.rect(30, 1, 30, 18, GREY)
    c.frame(3, 2, 28, 10, GREY)                 # the display, sunk into the panel
    c.rect(4, 3, 27, 9, AQUA)
    display_text(c, 1)
    for cx in (5, 10, 15, 20, 25):              # five knobs, each with a marker
        c.stamp(cx - 1, 12, KNOB, {"X": BLACK})
        c.set(cx, 13, WHITE)
    c.outlined_shape(19, 15, HAND, BLACK, WHITE)
    return c


def rocker_switch(on):
    """A vertical rocker switch, 24 x 47. Off: the upper half stands out and bears a circle,
    the lower half is pressed in. On: the upper half is pressed in, the lower half stands out
    and bears a bar."""
    c = Canvas(24, 47)
    c.rect(0, 0, 23, 46, GREY)                  # the bezel
    c.frame(0, 0, 23, 46, BLACK)
    c.rect(1, 1, 22, 1, SILVER)
    c.rect(1, 1, 1, 45, SILVER)
    c.rect(3, 3, 20, 43, BLACK)                 # the opening the rocker sits in
    upper, lower = (3, 22), (24, 43)
    raised, pressed = (upper, lower) if not on else (lower, upper)

    # The raised half: light face, white top and left edges, dark bottom and right edges.
    top, bottom = raised
    c.rect(4, top, 19, bottom, SILVER)
    c.rect(4, top, 19, top, WHITE)
    c.rect(4, top, 4, bottom, WHITE)
    c.rect(19, top, 19, bottom, GREY)
    c.rect(4, bottom, 19, bottom, GREY)

    # The pressed half: darker, in the shadow of the raised one next to the pivot.
    top, bottom = pressed
    c.rect(5, top, 18, bottom, GREY)
    shadow_top = top if not on else bottom - 1  # two rows next to the pivot
    c.rect(5, shadow_top, 18, shadow_top + 1, BLACK)

    if not on:                                  # off symbol: a ring on the upper half
        ring = ["..XXXX..", ".X....X.", "X......X", "X......X",
                "X......X", "X......X", ".X....X.", "..XXXX.."]
        c.stamp(8, 9, ring, {"X": BLACK})
    else:                                       # on symbol: a bar on the lower half
        c.rect(11, 29, 12, 38, BLACK)
    return c


def lamp(body, rim, scale=1):
    """A round lamp, 16 x 16 (times `scale`), shaded towards the rim, with a small highlight at
    the top left. The edge is smoothed with partial transparency."""
    size = 16 * scale
    c = Canvas(size, size)
    cx = cy = 7.5
    for y in range(size):
        for x in range(size):
            # Coverage of the pixel by the disc, from a 4 x 4 grid of sample points.
            inside = sum(1 for sy in range(4) for sx in range(4)
                         if ((x + (sx + 0.5) / 4) / scale - 8) ** 2 +
                         ((y + (sy + 0.5) / 4) / scale - 8) ** 2 <= 7.4 ** 2)
            if inside == 0:
                continue
            u, v = (x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5  # the centre, in 16ths
            d = ((u - cx) ** 2 + (v - cy) ** 2) ** 0.5 / 7.5
            t = min(1.0, max(0.0, (d - 0.35) / 0.65))  # 0 in the middle, 1 at the rim
            colour = tuple(round(b + (r - b) * t) for b, r in zip(body, rim))
            c.set(x, y, colour + (round(255 * inside / 16),))
    if scale == 1:
        spots = ((4, 4, 255), (5, 4, 255), (4, 5, 255), (5, 5, 200),
                 (6, 4, 120), (4, 6, 120), (3, 5, 90), (5, 3, 90))
    else:  # the same highlight as a soft spot, at the finer pixels
        spots = []
        for y in range(size):
            for x in range(size):
                u, v = (x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5
                k = min(1.0, max(0.0, (1.9 - ((u - 4.4) ** 2 + (v - 4.4) ** 2) ** 0.5) / 1.1))
                if k > 0:
                    spots.append((x, y, round(255 * k)))
    for (x, y, alpha) in spots:
        r, g, b, a = c.pixels[y][x]
        k = alpha / 255
        c.set(x, y, (round(r + (255 - r) * k), round(g + (255 - g) * k), round(b + (255 - b) * k), a))
    return c


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    print("wrote", os.path.relpath(path, os.path.join(HERE, "..")), len(data), "bytes")


def main():
    icon = window_icon()
    write(os.path.join(RESOURCES, "icon.png"), icon.png())
    write(os.path.join(HERE, "valomer.ico"), ico([icon_drawing().render(s) for s in WINDOWS_ICON_SIZES]))
    drawing = icon_drawing()
    for size in THEME_ICON_SIZES:
        folder = os.path.join(THEME, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "valomer.png"), drawing.render(size).png())
    os.makedirs(os.path.join(THEME, "scalable", "apps"), exist_ok=True)
    write(os.path.join(THEME, "scalable", "apps", "valomer.svg"), drawing.svg())
    write(os.path.join(RESOURCES, "icon@2x.png"), drawing.render(64).png())
    write(os.path.join(RESOURCES, "start.png"), start_picture().png())
    write(os.path.join(RESOURCES, "start@2x.png"), start_picture_2x().png())
    for name, picture in (("switch_off", rocker_switch(False)), ("switch_on", rocker_switch(True))):
        write(os.path.join(RESOURCES, name + ".png"), picture.png())
        write(os.path.join(RESOURCES, name + "@2x.png"), picture.scale2x().png())
    for name, body, rim in (("lamp_green", (40, 235, 40), (0, 90, 0)),
                            ("lamp_red", (240, 40, 30), (110, 0, 0))):
        write(os.path.join(RESOURCES, name + ".png"), lamp(body, rim).png())
        write(os.path.join(RESOURCES, name + "@2x.png"), lamp(body, rim, 2).png())


if __name__ == "__main__":
    main()
