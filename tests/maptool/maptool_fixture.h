// Helpers shared by the map tool's tests: running the program, a map that
// uses every tile index in both layers, fixture tilesets written as BMP
// files, reading PNG pictures back, and layer data encoded as Tiled does.
#pragma once

#include <filesystem>

#include <allegro.h>
#include <png.h>
#include <zlib.h>
#include <zstd.h>

extern "C" {
#include <b64/cencode.h>  // a C header without C++ guards
}

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_tileset.h"
#include "kept_mark.h"
#include "maptool.h"
#include "picture_draw.h"
#include "test_files.h"

// ---- Running the program --------------------------------------------------------
struct ToolRun {
    int code = -1;       // exit code, or -1 if it did not exit normally
    std::string output;  // what it printed on stdout
    std::string error;   // what it printed on stderr
};

// `text` quoted for the shell.
inline std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `command` in a shell with stdout and stderr captured in `scratch`.
inline ToolRun run_command(const std::string& command, const TempFolder& scratch)
{
    const std::string out = scratch / "run.out", err = scratch / "run.err";
    int status = std::system((command + " >" + shell_quoted(out) + " 2>" + shell_quoted(err)).c_str());
    ToolRun run;
    if (status != -1 && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    Bytes out_bytes = read_file(out), err_bytes = read_file(err);
    run.output.assign(out_bytes.begin(), out_bytes.end());
    run.error.assign(err_bytes.begin(), err_bytes.end());
    return run;
}

// The shell command that runs mosaicforge-map with `arguments`, after
// `prefix` (such as "setpriv ... --", or "" for none).
inline std::string tool_command(const std::vector<std::string>& arguments, const TempFolder& scratch,
                                const std::string& prefix = "")
{
    // Its temporary folder is the scratch folder's "tmp", so a test sees (and
    // the system's /tmp never keeps) what the tool leaves there; its state
    // folder is the scratch folder's "state", never the real home's.
    std::filesystem::create_directories(scratch / "tmp");
    std::string command = "TMPDIR=" + shell_quoted(scratch / "tmp") + " XDG_STATE_HOME=" +
                          shell_quoted(scratch / "state") + " " + prefix + " " + shell_quoted(MAPTOOL_PROGRAM);
    for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
    return command;
}

// The files in the state folder tool_command gives the tool (where a save's
// recovery copy goes first), none when it was never made; the secret kept
// files are marked with is not one of them.
inline std::vector<std::string> kept_files(const TempFolder& scratch)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scratch / "state/mosaicforge", error))
        if (entry.path().filename() != KEPT_SECRET_FILE) files.push_back(entry.path().filename().string());
    return files;
}

// Runs mosaicforge-map with `arguments`.
inline ToolRun run_tool(const std::vector<std::string>& arguments, const TempFolder& scratch)
{
    return run_command(tool_command(arguments, scratch), scratch);
}

// ---- Maps and tilesets ------------------------------------------------------------
// A map in which every tile index appears in both layers: cell i holds tile
// i mod 256 and light 255 - (i mod 256).
inline TileMap every_index_map()
{
    TileMap map;
    for (int i = 0; i < MAP_CELLS; ++i) {
        map.tiles[i] = static_cast<std::uint8_t>(i % TILE_COUNT);
        map.light[i] = static_cast<std::uint8_t>(TILE_COUNT - 1 - i % TILE_COUNT);
    }
    return map;
}

// Whether two maps hold the same cells.
inline bool same_map(const TileMap& a, const TileMap& b)
{
    return std::equal(a.tiles, a.tiles + MAP_CELLS, b.tiles) && std::equal(a.light, a.light + MAP_CELLS, b.light);
}

// Writes the fixture tileset (solid tiles, tile 0 masked, tile 21 half masked)
// as a BMP of `width` x `height` pixels, the rest filled with the mask colour.
inline void write_fixture_tileset(const std::string& path, int width = TILESET_COLUMNS * TILE_SIZE,
                                  int height = TILESET_ROWS * TILE_SIZE)
{
    ImageHandle tiles = make_fixture_tileset();
    ImageHandle image(width, height);
    clear_to_color(image.bitmap, mask_color());
    blit(tiles.bitmap, image.bitmap, 0, 0, 0, 0, tiles.width(), tiles.height());
    save_bmp(path.c_str(), image.bitmap, nullptr);
}

// ---- PNG pictures ---------------------------------------------------------------------
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, row by row

    // The pixel at (x, y) as 0xRRGGBBAA.
    std::uint32_t at(int x, int y) const
    {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
};

// Reads a PNG file as RGBA; false if it is not a readable PNG.
inline bool read_png(const std::string& path, Picture& picture, bool* has_alpha = nullptr)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    if (has_alpha) *has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

// ---- Layer data as Tiled encodes it ----------------------------------------------------
// `bytes` as base64 text.
inline std::string base64_of(const std::string& bytes)
{
    std::string text(bytes.size() * 2 + 16, '\0');
    base64_encodestate state;
    base64_init_encodestate(&state);
    int length = base64_encode_block(bytes.data(), static_cast<int>(bytes.size()), text.data(), &state);
    length += base64_encode_blockend(text.data() + length, &state);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// `bytes` compressed with "zlib", "gzip" or "zstd" ("" leaves them as they are).
inline std::string compressed(const std::string& bytes, const std::string& compression)
{
    if (compression.empty()) return bytes;
    if (compression == "zstd") {
        std::string out(ZSTD_compressBound(bytes.size()), '\0');
        out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
        return out;
    }
    z_stream stream{};
    const int window_bits = compression == "gzip" ? 15 + 16 : 15;
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Gids as little-endian 32-bit bytes.
inline std::string gid_bytes(const std::vector<std::uint32_t>& gids)
{
    std::string bytes;
    for (std::uint32_t gid : gids)
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((gid >> shift) & 0xFF);
    return bytes;
}

// The gids Tiled stores for one of the editor's layers.
inline std::vector<std::uint32_t> gids_of(const std::uint8_t* layer)
{
    std::vector<std::uint32_t> gids;
    for (int i = 0; i < MAP_CELLS; ++i) gids.push_back(layer[i] + 1u);
    return gids;
}
