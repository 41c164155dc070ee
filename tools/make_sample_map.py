#!/usr/bin/env python3
"""Draws the sample map shown in the README's screenshot: two rooms, a house,
a pond, paths, trees and some light and shadow, from the shipped tileset.

Usage: make_sample_map.py OUTPUT.dat   (writes the 1584-byte map file)
"""
import sys

COLUMNS, ROWS = 33, 24

# Tile indices in the shipped tileset.
GRASS, GRASS_TUFTS, DAISIES = 1, 2, 3
PLANKS, FLAGSTONES = 13, 11
WATER, LILY_PADS = 21, 35
SHORE_N, SHORE_E, SHORE_S, SHORE_W = 22, 23, 24, 25
SHORE_NW, SHORE_NE, SHORE_SW, SHORE_SE = 26, 27, 28, 29
PATH_ACROSS, PATH_DOWN, CROSSROADS = 55, 56, 61
BRICK, STONE = 63, 65
LIT_WINDOW, DOOR, DOORWAY = 74, 75, 77
ROOF_RIDGE, ROOF_MIDDLE, ROOF_EAVE, ROOF_LEFT, ROOF_RIGHT, CHIMNEY = 84, 85, 86, 87, 88, 104
FIREPLACE = 117
TREE, DARK_TREE, PINE, BUSH = 126, 127, 130, 135
FLOWERS = (142, 143, 144, 145)
ROCK = 147
CHEST, BARREL, CRATE, TABLE, CHAIR, BED, BOOKSHELF = 153, 157, 159, 164, 165, 166, 167
SIGN, LAMP_LIT, CAMPFIRE = 168, 183, 185
SHADOW_FROM_N = 213
WARM_HALF, WARM_GLOW = 232, 237

tiles = [[GRASS] * COLUMNS for _ in range(ROWS)]
light = [[0] * COLUMNS for _ in range(ROWS)]


def fill(layer, c0, r0, c1, r1, value):
    """Sets every cell from (c0, r0) to (c1, r1) inclusive."""
    for r in range(r0, r1 + 1):
        for c in range(c0, c1 + 1):
            layer[r][c] = value


# Grass with a little variety.
for r in range(ROWS):
    for c in range(COLUMNS):
        v = (c * 7 + r * 13) % 17
        tiles[r][c] = GRASS_TUFTS if v == 0 else DAISIES if v == 5 else GRASS

# Two rooms: stone walls, plank floors, a doorway between them and one out.
fill(tiles, 1, 1, 13, 8, STONE)
fill(tiles, 2, 2, 6, 7, PLANKS)
fill(tiles, 8, 2, 12, 7, FLAGSTONES)
tiles[4][7] = DOORWAY
tiles[8][10] = DOORWAY
light[2][2], light[2][3], light[2][6] = BOOKSHELF, BOOKSHELF, BED
light[5][4], light[5][5], light[6][4] = TABLE, CHAIR, CHEST
tiles[2][10] = FIREPLACE
light[7][8], light[7][12], light[6][12] = BARREL, CRATE, CRATE
fill(light, 9, 3, 11, 4, WARM_HALF)
light[3][10] = WARM_GLOW

# A house with a red roof, lit windows and a door.
fill(tiles, 19, 2, 27, 2, ROOF_RIDGE)
fill(tiles, 19, 3, 27, 3, ROOF_MIDDLE)
fill(tiles, 19, 4, 27, 4, ROOF_EAVE)
for r in (2, 3, 4):
    tiles[r][19], tiles[r][27] = ROOF_LEFT, ROOF_RIGHT
tiles[2][25] = CHIMNEY
fill(tiles, 19, 5, 27, 7, BRICK)
for c in (20, 22, 24, 26):
    tiles[6][c] = LIT_WINDOW
tiles[7][23] = DOOR
fill(light, 19, 8, 27, 8, SHADOW_FROM_N)

# Paths: one across the map, one down from each door, a crossroads.
fill(tiles, 0, 10, COLUMNS - 1, 10, PATH_ACROSS)
fill(tiles, 23, 8, 23, 9, PATH_DOWN)
fill(tiles, 10, 9, 10, 9, PATH_DOWN)
fill(tiles, 16, 11, 16, ROWS - 1, PATH_DOWN)
tiles[10][16] = CROSSROADS
tiles[10][10] = CROSSROADS
tiles[10][23] = CROSSROADS
light[11][15], light[11][17] = LAMP_LIT, SIGN
light[12][15] = WARM_GLOW

# A pond with lily pads.
fill(tiles, 4, 14, 9, 19, WATER)
fill(tiles, 4, 14, 9, 14, SHORE_N)
fill(tiles, 4, 19, 9, 19, SHORE_S)
fill(tiles, 4, 14, 4, 19, SHORE_W)
fill(tiles, 9, 14, 9, 19, SHORE_E)
tiles[14][4], tiles[14][9], tiles[19][4], tiles[19][9] = SHORE_NW, SHORE_NE, SHORE_SW, SHORE_SE
tiles[16][6], tiles[17][8] = LILY_PADS, LILY_PADS

# Trees, flowers and rocks; a dark wood in the south-east corner.
for c, r, t in [(1, 12, TREE), (12, 13, TREE), (2, 21, DARK_TREE), (12, 20, BUSH), (14, 16, ROCK),
                (30, 2, TREE), (31, 6, PINE), (29, 12, BUSH), (20, 13, ROCK)]:
    light[r][c] = t
for i, (c, r) in enumerate([(18, 12), (19, 14), (21, 12), (3, 11), (7, 12), (11, 22), (13, 18)]):
    light[r][c] = FLOWERS[i % len(FLOWERS)]
for c, r in [(25, 16), (28, 15), (31, 17), (26, 19), (29, 20), (24, 21), (31, 21), (27, 22)]:
    light[r][c] = PINE
    light[r + 1][c] = SHADOW_FROM_N
light[19][21] = CAMPFIRE
for c, r in [(20, 19), (22, 19), (21, 18), (21, 20)]:
    light[r][c] = WARM_GLOW

data = bytearray()
for r in range(ROWS):
    for c in range(COLUMNS):
        data += bytes((tiles[r][c], light[r][c]))
assert len(data) == 2 * COLUMNS * ROWS
with open(sys.argv[1], "wb") as out:
    out.write(data)
