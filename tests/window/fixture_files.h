// Fixture files for window tests: the fixture tileset (solid tiles of known,
// distinct colours, some with a transparent quarter), the empty and pattern
// map files, plain whole-file reads and writes, a listing of a folder, and a
// short description of how two file images differ.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "harness_basics.h"

namespace window_test {

// Colour of the window tests' solid fixture tile n (n >= 1); all distinct, none equal to the
// background, white, black or magenta. Tile 0 is all magenta.
Rgb window_tile_color(int n);

// Writes a 504x312 24-bit BMP: tile n is solid window_tile_color(n), tile 0
// all magenta, and each tile in `quartered` has a magenta top-left 12x12 quarter.
void write_fixture_tileset(const std::string& path, const std::set<int>& quartered = {});

// A map file image: tile byte then light byte for each of the 792 cells.
std::vector<std::uint8_t> empty_map();

// The pattern map: cell i holds tile i%256 and light 255-(i%256).
std::vector<std::uint8_t> pattern_map();

// Writes `bytes` to `path`, replacing it.
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Reads the whole file at `path`; throws if it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::string& path);

// The names in `folder`, sorted; empty if it cannot be read.
std::vector<std::string> names_in(const std::string& folder);

// "byte N: got A, want B; " for the first ten differing bytes (and a size
// mismatch); "" if the two are equal.
std::string describe_differences(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want);

}  // namespace window_test
