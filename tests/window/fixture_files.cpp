// Fixture files for window tests: the fixture tileset drawn through the tests'
// one BMP writer, the two map file images, whole-file reads and writes, a
// folder's names, and the differences between two file images.
#include "fixture_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../bmp_writer.h"
#include "window_harness.h"

namespace window_test {
namespace {

const int TILESET_WIDTH = TILESET_COLUMNS * TILE_SIZE;        // 504
const int TILESET_HEIGHT = FIXTURE_TILESET_ROWS * TILE_SIZE;  // 312

}  // namespace

// Solid colour of fixture tile n; magenta for tile 0.
Rgb window_tile_color(int n)
{
    if (n == 0) return MAGENTA;
    return {16 + (n % 7) * 32, 16 + (n / 7 % 7) * 32, 16 + (n / 49 % 7) * 32};
}

// Writes the fixture tileset BMP.
void write_fixture_tileset(const std::string& path, const std::set<int>& quartered)
{
    bmp_writer::Layout layout;
    layout.width = TILESET_WIDTH;
    layout.height = TILESET_HEIGHT;
    layout.bits = 24;
    write_bytes(path, bmp_writer::file(layout, [&](int x, int y) {
                    const int n = (y / TILE_SIZE) * TILESET_COLUMNS + x / TILE_SIZE;
                    const bool in_quarter = x % TILE_SIZE < TILE_SIZE / 2 && y % TILE_SIZE < TILE_SIZE / 2;
                    const Rgb c = (quartered.count(n) != 0 && in_quarter) ? MAGENTA : window_tile_color(n);
                    return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
                }));
}

// All-zero map file image.
std::vector<std::uint8_t> empty_map() { return std::vector<std::uint8_t>(MAP_FILE_SIZE, 0); }

// Cell i: tile i%256, light 255-(i%256).
std::vector<std::uint8_t> pattern_map()
{
    std::vector<std::uint8_t> bytes(MAP_FILE_SIZE);
    for (int i = 0; i < MAP_CELLS; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(i % 256);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(255 - i % 256);
    }
    return bytes;
}

// Writes `bytes` to `path`.
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw HarnessError("cannot write " + path);
}

// Reads the whole file at `path`.
std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HarnessError("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in `folder`, sorted; empty if it cannot be read. The secret the
// programs mark kept files with ("secret" in the state folder) is not one of
// the files kept for a map, and is left out.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename() != "secret") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// First differing bytes of two file images, "" if equal.
std::string describe_differences(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want)
{
    std::string text;
    if (got.size() != want.size()) {
        text += "size " + std::to_string(got.size()) + ", want " + std::to_string(want.size()) + "; ";
    }
    int shown = 0;
    for (size_t i = 0; i < got.size() && i < want.size() && shown < 10; ++i) {
        if (got[i] == want[i]) continue;
        text += "byte " + std::to_string(i) + ": got " + std::to_string(got[i]) + ", want " +
                std::to_string(want[i]) + "; ";
        ++shown;
    }
    return text;
}

}  // namespace window_test
