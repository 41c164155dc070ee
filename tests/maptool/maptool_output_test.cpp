// What the map tool writes: the picture (drawn exactly as the editor's canvas
// draws the map), the TMX, JSON and CSV exports, and the text for git diff.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <filesystem>
#include <functional>
#include <sstream>

#include "bmp_writer.h"
#include "canvas.h"
#include "maptool_fixture.h"

namespace {

namespace fs = std::filesystem;

// ---- Picture ------------------------------------------------------------------------------
struct RenderCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters and digits.
    const char* name;
    bool transparent;
    int tileset_rows;  // rows of tiles in the tileset: fewer than 13 leaves tiles outside it
};

// Both picture modes are paired with both tileset heights. With 9 rows of 21 tiles only indices 0
// to 188 lie inside the tileset, so a map using higher indices reaches the code for tiles outside
// it.
const RenderCase RENDER_CASES[] = {
    {.name = "Opaque", .transparent = false, .tileset_rows = 13},
    {.name = "Transparent", .transparent = true, .tileset_rows = 13},
    {.name = "OpaqueShortTileset", .transparent = false, .tileset_rows = 9},
    {.name = "TransparentShortTileset", .transparent = true, .tileset_rows = 9},
};

class Render : public ::testing::TestWithParam<RenderCase> {};

// The picture holds, pixel for pixel, what the editor's canvas shows below
// its header bar: transparent exactly where the canvas shows the background.
TEST_P(Render, MatchesTheEditorsCanvas)
{
    const RenderCase& c = GetParam();
    TempFolder folder;
    // Only the height varies, 312 or 216 pixels. The width stays at 21 tiles, so an index means
    // the same column and row of the tileset in every case.
    write_fixture_tileset(folder / "tiles.bmp", TILESET_COLUMNS * TILE_SIZE, c.tileset_rows * TILE_SIZE);
    ImageHandle tileset(folder / "tiles.bmp");
    ASSERT_TRUE(tileset.bitmap);
    TileMap map = every_index_map();

    ImageHandle canvas(SCREEN_WIDTH, SCREEN_HEIGHT);
    // Pixels that no tile covers must hold exactly this colour, because the comparison below
    // recognises the background by its value.
    clear_to_color(canvas.bitmap, background_color());
    draw_canvas(EditorState{}, map, tileset, canvas);

    std::string png;
    ASSERT_TRUE(render_png(map, tileset, c.transparent, png).ok);
    write_file(folder / "map.png", Bytes(png.begin(), png.end()));
    Picture picture;
    bool has_alpha = false;
    ASSERT_TRUE(read_png(folder / "map.png", picture, &has_alpha));
    ASSERT_EQ(picture.width, MAP_COLUMNS * TILE_SIZE);
    ASSERT_EQ(picture.height, MAP_ROWS * TILE_SIZE);
    EXPECT_EQ(has_alpha, c.transparent);

    int mismatches = 0, transparent_pixels = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The canvas has its header bar on top, so picture row 0 corresponds to canvas row
            // HEADER_HEIGHT.
            int shown = getpixel(canvas.bitmap, x, y + HEADER_HEIGHT);
            // The test goes by colour alone: a tile pixel of exactly the background colour would
            // count as background too, and the transparent cases would then expect nothing there.
            // The fixture's tiles have to avoid that colour.
            bool background = shown == background_color();
            // Pixels are packed with red in the top byte and alpha in the lowest, so opaque pure
            // red is 0xFF0000FF. The casts come before the shifts because a red of 128 or more
            // shifted by 24 does not fit a signed int.
            std::uint32_t expected = std::uint32_t(getr(shown)) << 24 | std::uint32_t(getg(shown)) << 16 |
                                     std::uint32_t(getb(shown)) << 8 | 0xFF;
            // A transparent pixel must be zero in its colour bytes as well as in its alpha.
            if (c.transparent && background) expected = 0;
            // Differences are counted and checked once after the loops, since a check per pixel
            // could print a failure for each of the 792 x 576 pixels.
            transparent_pixels += (picture.at(x, y) & 0xFF) == 0;
            mismatches += picture.at(x, y) != expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // With the short tileset, cells whose two tiles both lie outside it show nothing.
    if (!c.transparent) {
        EXPECT_EQ(transparent_pixels, 0);
    } else if (c.tileset_rows < 13) {
        // Shows that the short tileset really leaves empty cells. Without it the comparison could
        // pass without having met a transparent pixel.
        EXPECT_GT(transparent_pixels, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Render, ::testing::ValuesIn(RENDER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A cell where only the light layer has a tile shows the light tile; where
// the light tile is masked the tile below shows; where neither layer draws,
// the picture shows the background, or nothing.
TEST(RenderCells, LayersAndMaskSeenThroughTheFixture)
{
    TempFolder folder;
    write_fixture_tileset(folder / "tiles.bmp");
    ImageHandle tileset(folder / "tiles.bmp");
    // Cells not set below keep the layers' default values. The last check, on cell 4, relies on
    // those defaults drawing nothing in either layer.
    TileMap map;
    map.tiles[0] = 5;                   // tile only
    map.light[1] = 9;                   // light only
    map.tiles[2] = 5, map.light[2] = 9; // light over tile
    // In cell 3 the masked half is on the left: the checks expect tile 5 at x = 2 within the cell
    // and the light tile at x = 20.
    map.tiles[3] = 5, map.light[3] = HALF_MASKED_TILE;
    for (bool transparent : {false, true}) {
        std::string png;
        ASSERT_TRUE(render_png(map, tileset, transparent, png).ok);
        write_file(folder / "cells.png", Bytes(png.begin(), png.end()));
        Picture picture;
        ASSERT_TRUE(read_png(folder / "cells.png", picture));
        auto rgba = [](int color) {
            return std::uint32_t(getr(color)) << 24 | std::uint32_t(getg(color)) << 16 |
                   std::uint32_t(getb(color)) << 8 | 0xFF;
        };
        // The one expectation that depends on the mode. Pixels covered by a tile must be the same
        // opaque colour in both.
        const std::uint32_t empty = transparent ? 0 : rgba(background_color());
        // Cells are 24 pixels wide, so cell n of the top row starts at x = 24 * n; the added 5, 2
        // or 20 picks a pixel inside it.
        EXPECT_EQ(picture.at(5, 5), rgba(frame_tile_color(5)));
        EXPECT_EQ(picture.at(24 + 5, 5), rgba(frame_tile_color(9)));
        EXPECT_EQ(picture.at(48 + 5, 5), rgba(frame_tile_color(9)));
        EXPECT_EQ(picture.at(72 + 2, 5), rgba(frame_tile_color(5)));
        EXPECT_EQ(picture.at(72 + 20, 5), rgba(frame_tile_color(HALF_MASKED_TILE)));
        EXPECT_EQ(picture.at(96 + 5, 5), empty);
    }
}

// ---- Exports --------------------------------------------------------------------------------
// The image a 516 x 320 tileset (21 columns, 13 rows, with spare pixels) gives.
TilesetImage odd_sized_image()
{
    // 516 / 24 is 21 with 12 pixels left over, and 320 / 24 is 13 with 8 left over. The exports
    // must round down for the columns and rows yet still state the image's real size.
    return TilesetImage{.source = "art/tiles.bmp", .width = 516, .height = 320};
}

// The text is checked twice: with an independent XML parser for the facts other programs depend
// on, then through the tool's own reader. A round trip alone would not notice a mistake that
// writer and reader share.
TEST(TmxExport, HoldsTheFormatsFactsAndReadsBack)
{
    TileMap map = every_index_map();
    std::string text = tmx_text(map, odd_sized_image());
    // rfind with position 0 can only match at the very start, so this means "begins with" and does
    // not search the rest of the text.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    pugi::xml_node root = document.child("map");
    EXPECT_STREQ(root.attribute("orientation").value(), "orthogonal");
    EXPECT_EQ(root.attribute("width").as_int(), 33);
    EXPECT_EQ(root.attribute("height").as_int(), 24);
    EXPECT_EQ(root.attribute("infinite").as_int(), 0);
    pugi::xml_node tileset = root.child("tileset");
    EXPECT_EQ(tileset.attribute("columns").as_int(), 21);
    EXPECT_EQ(tileset.attribute("tilecount").as_int(), 21 * 13);
    EXPECT_STREQ(tileset.child("image").attribute("source").value(), "art/tiles.bmp");
    EXPECT_STREQ(tileset.child("image").attribute("trans").value(), "ff00ff");
    EXPECT_EQ(tileset.child("image").attribute("width").as_int(), 516);
    pugi::xml_node tiles = root.child("layer"), light = tiles.next_sibling("layer");
    EXPECT_STREQ(tiles.attribute("name").value(), "tiles");
    EXPECT_STREQ(light.attribute("name").value(), "light");
    EXPECT_STREQ(tiles.child("data").attribute("encoding").value(), "csv");
    std::string data = tiles.child("data").text().get();
    EXPECT_EQ(data.rfind("\n1,2,3,", 0), 0u) << "gid = index + 1, never 0";
    // One newline comes before the first row and one after each of the 24 rows, 25 in all.
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), MAP_ROWS + 1);

    TiledMap tiled;
    TileMap back;
    ASSERT_TRUE(read_tmx(text, ".", tiled).ok);
    ASSERT_TRUE(map_from_tiled(tiled, back).ok);
    EXPECT_TRUE(same_map(back, map));
}

TEST(JsonExport, HoldsTheFormatsFactsAndReadsBack)
{
    TileMap map = every_index_map();
    std::string text = tmj_text(map, odd_sized_image());
    nlohmann::json document = nlohmann::json::parse(text);
    // On this non-const document, [] adds a null for a missing key, so an absent field shows up as
    // a failed comparison with the expected value.
    EXPECT_EQ(document["type"], "map");
    EXPECT_EQ(document["version"], "1.8");
    EXPECT_EQ(document["infinite"], false);
    EXPECT_EQ(document["tilesets"][0]["transparentcolor"], "#ff00ff");
    EXPECT_EQ(document["tilesets"][0]["image"], "art/tiles.bmp");
    EXPECT_EQ(document["tilesets"][0]["columns"], 21);
    EXPECT_EQ(document["tilesets"][0]["tilecount"], 273);
    EXPECT_EQ(document["layers"][1]["name"], "light");
    // Cell 0 of the light layer holds index 255 in this map, and the export adds 1 as the TMX
    // does.
    EXPECT_EQ(document["layers"][1]["data"][0], 256);
    // One flat array of 33 * 24 numbers, not an array per row.
    EXPECT_EQ(document["layers"][0]["data"].size(), 792u);

    TiledMap tiled;
    TileMap back;
    ASSERT_TRUE(read_tmj(text, ".", tiled).ok);
    ASSERT_TRUE(map_from_tiled(tiled, back).ok);
    EXPECT_TRUE(same_map(back, map));
}

// Each cell holds Tiled's local tile id, the gid - 1: the tile index, or -1
// for an empty cell (here tile 0, which draws nothing, and the tiles past the
// tileset's first 200).
TEST(CsvExport, OneFilePerLayerOfTileIndices)
{
    TileMap map = every_index_map();
    auto files = csv_files(map, export_gids(200, true), "out/level.csv");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].first, "out/level_tiles.csv");
    EXPECT_EQ(files[1].first, "out/level_light.csv");
    for (int layer = 0; layer < 2; ++layer) {
        std::istringstream lines(files[layer].second);
        std::string line;
        int row = 0;
        while (std::getline(lines, line)) {
            std::string expected;
            for (int column = 0; column < MAP_COLUMNS; ++column) {
                int i = cell_index(column, row);
                const int tile = layer == 0 ? map.tiles[i] : map.light[i];
                expected += std::to_string(tile == 0 || tile >= 200 ? -1 : tile);
                if (column + 1 < MAP_COLUMNS) expected += ',';
            }
            EXPECT_EQ(line, expected) << "row " << row;
            ++row;
        }
        EXPECT_EQ(row, MAP_ROWS);
        EXPECT_EQ(files[layer].second.back(), '\n');
    }
}

struct TilesetPathCase {
    const char* name;
    const char* tileset;
    const char* output;
    const char* source;  // as written in the export
};

const TilesetPathCase TILESET_PATH_CASES[] = {
    {.name = "SameFolder", .tileset = "/maps/tiles.bmp", .output = "/maps/level.tmx", .source = "tiles.bmp"},
    {.name = "SiblingFolder", .tileset = "/game/art/tiles.bmp", .output = "/game/maps/level.tmx",
     .source = "../art/tiles.bmp"},
    {.name = "Subfolder", .tileset = "/game/art/tiles.bmp", .output = "/game/level.tmj", .source = "art/tiles.bmp"},
};

class TilesetPath : public ::testing::TestWithParam<TilesetPathCase> {};

// The tileset is referred to relative to the exported file's folder.
TEST_P(TilesetPath, IsRelativeToTheOutput)
{
    TilesetImage image;
    // The size is passed in, exactly 21 x 13 tiles of 24 pixels, so the width check is met and
    // only the path matters here.
    ASSERT_TRUE(describe_tileset(GetParam().tileset, 504, 312, GetParam().output, image).ok);
    EXPECT_EQ(image.source, GetParam().source);
}

INSTANTIATE_TEST_SUITE_P(Cases, TilesetPath, ::testing::ValuesIn(TILESET_PATH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// An export written through a link (to its folder or to the file) names the
// tileset by a path that leads to it from where the file really is.
struct LinkedExportCase {
    const char* name;
    const char* output;  // under game/, where out/ links to ../elsewhere/deep and level.* to a file there
};

const LinkedExportCase LINKED_EXPORT_CASES[] = {
    {.name = "TmxInALinkedFolder", .output = "out/level.tmx"},
    {.name = "TmxThroughALinkedFile", .output = "level.tmx"},
    {.name = "JsonInALinkedFolder", .output = "out/level.tmj"},
    {.name = "JsonThroughALinkedFile", .output = "level.tmj"},
};

class LinkedExport : public ::testing::TestWithParam<LinkedExportCase> {};

TEST_P(LinkedExport, NamesTheTilesetFromTheFilesRealFolder)
{
    TempFolder folder, scratch;
    const fs::path game = folder / "game", deep = folder / "elsewhere/deep";
    fs::create_directories(game / "art");
    fs::create_directories(deep);
    fs::copy_file(MOSAICFORGE_SHIPPED_TILESET, game / "art/tiles.bmp");
    ASSERT_TRUE(save_map(every_index_map(), game / "mosaic.dat").ok);
    fs::create_directory_symlink("../elsewhere/deep", game / "out");
    fs::create_symlink("../elsewhere/deep/level.tmx", game / "level.tmx");
    fs::create_symlink("../elsewhere/deep/level.tmj", game / "level.tmj");

    const fs::path output = game / GetParam().output;
    const fs::path written = deep / output.filename();
    // The map names the tileset it was given, or the engine-ready one written at the name beside the output.
    for (const bool original : {true, false}) {
        std::vector<std::string> arguments = {"export", "--tileset", game / "art/tiles.bmp"};
        if (original) arguments.push_back("--original-tileset");
        arguments.insert(arguments.end(), {game / "mosaic.dat", output});
        ToolRun run = run_tool(arguments, scratch);
        ASSERT_EQ(run.code, 0) << run.error;
        const Bytes bytes = read_file(written);
        const std::string text(bytes.begin(), bytes.end());
        std::string source;
        if (output.extension() == ".tmx") {
            pugi::xml_document document;
            ASSERT_TRUE(document.load_string(text.c_str()));
            source = document.child("map").child("tileset").child("image").attribute("source").value();
        } else {
            source = nlohmann::json::parse(text)["tilesets"][0]["image"];
        }
        const fs::path wanted = original ? game / "art/tiles.bmp" : fs::path(tileset_png_name(output));
        std::error_code error;
        EXPECT_TRUE(fs::equivalent(deep / source, wanted, error)) << source << " from " << deep;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkedExport, ::testing::ValuesIn(LINKED_EXPORT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A tileset whose rows are not 21 tiles would be numbered differently by
// other programs, so it is refused; spare pixels at the right are fine.
TEST(TilesetWidth, RowsOf21TilesOnly)
{
    TilesetImage image;
    // 527 is 21 * 24 + 23, the widest image that still has 21 whole columns.
    EXPECT_TRUE(describe_tileset("tiles.bmp", 527, 312, "level.tmx", image).ok);
    // The widths give 20, 22, 1 and 0 whole columns: one pixel too few, one too many, a single
    // tile, and less than a tile. Width 1 also needs the singular "pixel" in the message.
    for (int width : {503, 528, 24, 1}) {
        FileResult result = describe_tileset("tiles.bmp", width, 312, "level.tmx", image);
        ASSERT_FALSE(result.ok) << width;
        EXPECT_NE(result.error.find("its rows are not 21 tiles"), std::string::npos);
        const std::string wide = "(it is " + std::to_string(width) + (width == 1 ? " pixel wide)" : " pixels wide)");
        EXPECT_NE(result.error.find(wide), std::string::npos) << result.error;
    }
}

// ---- The tileset's size, read from its header ----------------------------------------------
// export reads only the tileset's size, from the file's header. For each kind
// of picture the image module loads, it is the size that loading gives; a
// file refused by its header is refused for the reason loading gives.

const int HEADER_WIDTH = 510, HEADER_HEIGHT = 97;

// A BMP with these headers and zero pixels.
Bytes bmp_file(bmp_writer::Layout layout)
{
    const int rows = bmp_writer::row_bytes(layout.width, layout.bits) * layout.height;
    const bmp_writer::Bytes bytes = bmp_writer::file_with_data(layout, bmp_writer::Bytes(std::size_t(rows), 0));
    return Bytes(bytes.begin(), bytes.end());
}

// A magenta picture HEADER_WIDTH x HEADER_HEIGHT written by ImageMagick:
// `convert <size> xc:magenta <options> <format>:out`.
Bytes converted(const std::string& options, const std::string& format)
{
    TempFolder folder;
    // The options go in unquoted because one string may hold several arguments; only the path is
    // quoted.
    const std::string command = "convert -size " + std::to_string(HEADER_WIDTH) + "x" + std::to_string(HEADER_HEIGHT) +
                                " xc:magenta " + options + " " + format + ":" + shell_quoted(folder / "out");
    // EXPECT is used because ASSERT cannot return from a function that has a result. If the
    // command fails, the test is marked failed with the command shown, and reading the file is
    // still tried.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_file(folder / "out");
}

struct HeaderCase {
    const char* name;
    // A function rather than the bytes themselves, so that ImageMagick runs only inside the test
    // that needs the file, not while the table is being built at program start.
    std::function<Bytes()> file;  // nothing at all for "Missing", a folder for "Folder"
    // What load_image must do with the file. Stating it here keeps the test from passing when
    // loading and header reading go wrong in the same way.
    bool loads;
};

// The cases copy this with auto, which drops the const, and change only the field they are about.
const bmp_writer::Layout PLAIN_BMP = {.width = HEADER_WIDTH, .height = HEADER_HEIGHT, .bits = 24};

// In a BMP the info header follows the 14-byte file header and begins with its own size, so
// setting b[14] to 20 makes that size an unknown one. Cutting the file to 20 bytes ends it inside
// the info header.
const HeaderCase HEADER_CASES[] = {
    {"Bmp40", [] { return bmp_file(PLAIN_BMP); }, true},
    {"Bmp40TopDown", [] { auto l = PLAIN_BMP; l.top_down = true; return bmp_file(l); }, true},
    {"BmpOs2", [] { auto l = PLAIN_BMP; l.info_size = 12; return bmp_file(l); }, true},
    {"Bmp124", [] { auto l = PLAIN_BMP; l.info_size = 124; return bmp_file(l); }, true},
    {"Png", [] { return converted("", "png"); }, true},
    {"PngInterlaced16Bit", [] { return converted("-interlace PNG -depth 16", "png"); }, true},
    {"Tga", [] { return converted("", "tga"); }, true},
    {"TgaRle", [] { return converted("-compress RLE", "tga"); }, true},
    {"TgaColourMapped", [] { return converted("-type Palette", "tga"); }, true},
    {"TgaGrey", [] { return converted("-type Grayscale", "tga"); }, true},
    {"NotAnImage", [] { return Bytes{'<', 'm', 'a', 'p', '>', '\n'}; }, false},
    {"Gif", [] { return converted("", "gif"); }, false},
    {"BmpOfAnUnknownHeader", [] { Bytes b = bmp_file(PLAIN_BMP); b[14] = 20; return b; }, false},
    {"BmpCutShort", [] { Bytes b = bmp_file(PLAIN_BMP); b.resize(20); return b; }, false},
    {"BmpOfNoSize", [] { auto l = PLAIN_BMP; l.width = 0; return bmp_file(l); }, false},
    {"BmpTooLarge", [] { auto l = PLAIN_BMP; l.width = 20000; l.height = 1; return bmp_file(l); }, false},
    {"Folder", nullptr, false},
    {"Missing", nullptr, false},
};

class TilesetHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(TilesetHeader, GivesTheSizeLoadingGivesOrItsReason)
{
    const HeaderCase& c = GetParam();
    TempFolder folder;
    const std::string file = folder / "tiles.bmp";
    // An entry made from nullptr is empty and tests false; calling it would throw. "Missing"
    // therefore leaves no file at the path.
    if (c.file) write_file(file, c.file());
    // Converted to std::string because == on two const char* would compare addresses instead of
    // text.
    if (std::string(c.name) == "Folder") fs::create_directory(file);
    ImageHandle loaded;
    const FileResult load = load_image(loaded, file);
    // Loading is the reference for all that follows, so the test stops here if it does not behave
    // as the table says.
    ASSERT_EQ(load.ok, c.loads) << load.error;
    int width = 0, height = 0;
    const FileResult read = read_tileset_size(file, width, height);
    EXPECT_EQ(read.ok, load.ok) << read.error;
    // Both calls get the same path, so the messages can be compared whole, even where they name
    // the file.
    EXPECT_EQ(read.error, load.error);
    if (c.loads) {
        EXPECT_EQ(width, HEADER_WIDTH);
        EXPECT_EQ(height, HEADER_HEIGHT);
        EXPECT_EQ(width, loaded.width());
        EXPECT_EQ(height, loaded.height());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TilesetHeader, ::testing::ValuesIn(HEADER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Text ---------------------------------------------------------------------------------
// Two titled blocks of 24 lines of 33 numbers; a change in one cell changes
// exactly one line, which is what git diff then shows.
TEST(MapText, TwoTitledBlocksOneLinePerRow)
{
    TileMap map = every_index_map();
    std::istringstream lines(map_text(map));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // Each block is a title and 24 rows, with one line between the blocks: 2 * 25 + 1 = 51 lines.
    // The size is asserted because the indexing below depends on it.
    ASSERT_EQ(all.size(), 2u * (MAP_ROWS + 1) + 1);
    EXPECT_EQ(all[0].rfind("Tile layer", 0), 0u);
    EXPECT_EQ(all[MAP_ROWS + 2].rfind("Light layer", 0), 0u);
    for (int row = 0; row < MAP_ROWS; ++row) {
        std::istringstream tiles(all[1 + row]), light(all[MAP_ROWS + 3 + row]);
        for (int column = 0; column < MAP_COLUMNS; ++column) {
            // Reset for each cell: when a row has run out of numbers, >> leaves the variable as it
            // was, and -1 is not a tile index.
            int tile = -1, shade = -1;
            tiles >> tile;
            light >> shade;
            EXPECT_EQ(tile, map.tiles[cell_index(column, row)]);
            EXPECT_EQ(shade, map.light[cell_index(column, row)]);
        }
    }

    TileMap changed = map;
    // The new value has to differ from the one every_index_map puts in this cell, or the texts
    // would be equal and the count below 0.
    changed.light[cell_index(4, 7)] = 3;
    std::istringstream before(map_text(map)), after(map_text(changed));
    int differing = 0;
    // Both texts are read in step, and each pair of unequal lines adds 1.
    for (std::string a, b; std::getline(before, a) && std::getline(after, b);) differing += a != b;
    EXPECT_EQ(differing, 1);
}

}  // namespace

// Every row of the format table says which files a write makes before the
// map is read (export checks each one first): they are the files its write
// makes, in order, for names in either case; and each of its extensions
// finds that row again.
TEST(FormatTable, FilesAreWhatAWriteMakes)
{
    const TilesetImage image{.source = "tiles.bmp", .width = 504, .height = 312};
    for (const MapFormat& format : map_formats())
        for (const char* extension : format.extensions)
            for (const std::string& output : {std::string("out/level") + extension, std::string("LEVEL") + extension}) {
                std::vector<std::string> written;
                for (const auto& [name, content] : format.write(every_index_map(), image, output)) {
                    written.push_back(name);
                    EXPECT_FALSE(content.empty()) << name;
                }
                EXPECT_EQ(format.files(output), written) << format.name << " " << output;
                EXPECT_EQ(format_of(output, false), &format) << output;
                EXPECT_EQ(format_of(output, true), format.read != nullptr ? &format : nullptr) << output;
            }
    EXPECT_EQ(format_extensions(false), ".tmx, .tmj, .json or .csv");
    EXPECT_EQ(format_extensions(true), ".tmx, .tmj or .json");
}
