"""Prints which cells a diff or merge picture of mosaicforge-map marks, read
from the PNG with Python's own zlib: for each panel (one map, or two side by
side), one line "panel N: pink CELLS; cyan CELLS", a cell marked when the two
outermost pixel rings of its square hold the outline colour all round.

usage: marked_cells.py PICTURE.png
"""
import itertools
import struct
import sys
import zlib

TILE = 24
COLUMNS, ROWS = 33, 24
GAP = 8
OUTLINE = 2
COLOURS = {"pink": (255, 0, 128), "cyan": (0, 255, 255)}


def read_rows(path):
    """(width, height, rows): each row a list of the (r, g, b) of its pixels, or
    None where the picture is transparent (8-bit RGB or RGBA, or a palette of 1
    to 8 bits with transparent entries; only wholly transparent or wholly
    opaque pixels)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path} is not a PNG")
    offset, idat, palette, alpha = 8, b"", [], b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if interlace or not ((depth == 8 and colour_type in (2, 6)) or (depth in (1, 2, 4, 8) and colour_type == 3)):
                sys.exit(f"{path}: only 8-bit RGB or RGBA, or a palette, without interlace is read here")
            channels = {2: 3, 6: 4, 3: 1}[colour_type]
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, length, 3)]
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    if any(value not in (0, 255) for value in alpha):
        sys.exit(f"{path}: a palette entry is partly transparent")
    colours = [None if index < len(alpha) and alpha[index] == 0 else colour for index, colour in enumerate(palette)]
    raw = zlib.decompress(idat)
    stride = (width * channels * depth + 7) // 8
    step = max(1, channels * depth // 8)
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride if kind else 0):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            up_left = previous[i - step] if i >= step else 0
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
        previous = line
        if colour_type == 3 and depth == 8:
            rows.append([colours[index] for index in line])
        elif colour_type == 3:
            per_byte, top = 8 // depth, (1 << depth) - 1
            rows.append([colours[line[x // per_byte] >> (8 - depth * (x % per_byte + 1)) & top] for x in range(width)])
        elif channels == 3:
            rows.append(list(zip(line[0::3], line[1::3], line[2::3])))
        else:
            if any(value not in (0, 255) for value in line[3::4]):
                sys.exit(f"{path}: a pixel is partly transparent")
            rows.append([colour if opaque else None
                         for colour, opaque in zip(zip(line[0::4], line[1::4], line[2::4]), line[3::4])])
    return width, height, rows


def read_png(path):
    """(width, height, pixel): pixel(x, y) as read_rows reads it."""
    width, height, rows = read_rows(path)
    return width, height, lambda x, y: rows[y][x]


def write_png(path, width, rows):
    """Writes opaque rows of (r, g, b), `width` pixels each, as an 8-bit RGB PNG."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(itertools.chain.from_iterable(row)) for row in rows)
    header = struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 1)) +
                           chunk(b"IEND", b""))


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
