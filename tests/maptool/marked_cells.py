"""Prints which cells a diff or merge picture of mosaicforge-map marks, read
from the PNG with Python's own zlib: for each panel (one map, or two side by
side), one line "panel N: pink CELLS; cyan CELLS", a cell marked when the two
outermost pixel rings of its square hold the outline colour all round.

usage: marked_cells.py PICTURE.png
"""
import struct
import sys
import zlib

TILE = 24
COLUMNS, ROWS = 33, 24
GAP = 8
OUTLINE = 2
COLOURS = {"pink": (255, 0, 128), "cyan": (0, 255, 255)}


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path} is not a PNG")
    offset, idat = 8, b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour_type not in (2, 6) or interlace:
                sys.exit(f"{path}: only 8-bit RGB or RGBA without interlace is read here")
            channels = 3 if colour_type == 2 else 4
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(line)
        previous = line
    return width, height, lambda x, y: tuple(rows[y][x * channels:x * channels + 3])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    width, height, pixel = read_png(sys.argv[1])
    panel_width = COLUMNS * TILE
    panels = (width + GAP) // (panel_width + GAP)
    if height != ROWS * TILE or width != panels * panel_width + (panels - 1) * GAP:
        sys.exit(f"the picture is {width} x {height}")
    for panel in range(panels):
        origin = panel * (panel_width + GAP)
        found = {name: [] for name in COLOURS}
        for cell in range(COLUMNS * ROWS):
            left, top = origin + cell % COLUMNS * TILE, cell // COLUMNS * TILE
            ring = [(left + x, top + y) for y in range(TILE) for x in range(TILE)
                    if min(x, y, TILE - 1 - x, TILE - 1 - y) < OUTLINE]
            for name, colour in COLOURS.items():
                if all(pixel(x, y) == colour for x, y in ring):
                    found[name].append(cell)
        print(f"panel {panel}: " + "; ".join(f"{name} {' '.join(map(str, cells)) or '-'}"
                                            for name, cells in found.items()))


if __name__ == "__main__":
    main()
