// Our files checked against the real Tiled (Debian's `tiled` package, run
// with no display through QT_QPA_PLATFORM=offscreen): tmxrasterizer draws our
// TMX exactly as `render --transparent` does, Tiled's own conversions of our
// TMX and JSON import back to the same map file, and Tiled's CSV export of
// our TMX is our CSV export. Without Tiled these tests fail; they never skip.
#include <gtest/gtest.h>

#include <filesystem>

#include "maptool_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string QT_OFFSCREEN = "QT_QPA_PLATFORM=offscreen ";

// Runs one of Tiled's programs with no display.
ToolRun run_tiled(const std::string& program, const std::vector<std::string>& arguments, const TempFolder& scratch)
{
    std::string command = QT_OFFSCREEN + program;
    for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
    return run_command(command, scratch);
}

// A folder holding mosaic.dat, a map that uses every tile index in both layers.
struct MapFolder {
    MapFolder() { EXPECT_TRUE(save_map(every_index_map(), folder / "mosaic.dat").ok); }
    TempFolder folder;
    TempFolder scratch;
};

enum class TilesetKind { Shipped, Fixture };

struct RasterCase {
    const char* name;
    TilesetKind tileset;
};

const RasterCase RASTER_CASES[] = {
    {.name = "ShippedTileset", .tileset = TilesetKind::Shipped},
    {.name = "FixtureTilesetWithSparePixels", .tileset = TilesetKind::Fixture},
};

class TiledRaster : public ::testing::TestWithParam<RasterCase> {};

// tmxrasterizer's picture of our TMX equals our transparent render: same
// alpha everywhere, same colour wherever a pixel is drawn. Its exit code says
// nothing (it exits 0 with a blank picture when the tileset cannot be
// loaded), so the pixels are what is checked, and drawn pixels are counted.
TEST_P(TiledRaster, TmxrasterizerDrawsOurTmxAsRenderDoes)
{
    MapFolder map;
    const std::string tileset = map.folder / "art/tileset.bmp";
    fs::create_directory(map.folder / "art");
    if (GetParam().tileset == TilesetKind::Shipped)
        fs::copy_file(MOSAICFORGE_SHIPPED_TILESET, tileset);
    else
        write_fixture_tileset(tileset, 516, 320);
    fs::create_directory(map.folder / "maps");

    const std::string tmx = map.folder / "maps/level.tmx", ours = map.folder / "ours.png",
                      theirs = map.folder / "theirs.png";
    ToolRun exported = run_tool({"export", "--tileset", tileset, map.folder / "mosaic.dat", tmx}, map.scratch);
    ASSERT_EQ(exported.code, 0) << exported.error;
    ToolRun rendered = run_tool({"render", "--transparent", "--tileset", tileset, map.folder / "mosaic.dat", ours},
                                map.scratch);
    ASSERT_EQ(rendered.code, 0) << rendered.error;
    ToolRun rasterized = run_tiled("tmxrasterizer", {tmx, theirs}, map.scratch);
    ASSERT_EQ(rasterized.code, 0) << "tmxrasterizer (from the tiled package) did not run: " << rasterized.error;

    Picture our_picture, their_picture;
    ASSERT_TRUE(read_png(ours, our_picture));
    ASSERT_TRUE(read_png(theirs, their_picture));
    ASSERT_EQ(their_picture.width, our_picture.width);
    ASSERT_EQ(their_picture.height, our_picture.height);
    int drawn = 0, differing = 0;
    for (int y = 0; y < our_picture.height; ++y) {
        for (int x = 0; x < our_picture.width; ++x) {
            std::uint32_t a = our_picture.at(x, y), b = their_picture.at(x, y);
            bool both_clear = (a & 0xFF) == 0 && (b & 0xFF) == 0;
            drawn += (b & 0xFF) != 0;
            if (!both_clear && a != b && ++differing <= 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): ours " << std::hex << a << ", Tiled's " << b;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, our_picture.width * our_picture.height / 2) << "Tiled's picture is (nearly) blank";
}

INSTANTIATE_TEST_SUITE_P(Cases, TiledRaster, ::testing::ValuesIn(RASTER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct ConversionCase {
    const char* name;
    const char* ours;    // the file we export
    const char* format;  // what Tiled converts it to
    const char* theirs;
};

const ConversionCase CONVERSION_CASES[] = {
    {.name = "OurTmxToTiledJson", .ours = "ours.tmx", .format = "json", .theirs = "theirs.tmj"},
    {.name = "OurJsonToTiledTmx", .ours = "ours.tmj", .format = "tmx", .theirs = "theirs.tmx"},
    {.name = "OurTmxToTiledTmx", .ours = "ours.tmx", .format = "tmx", .theirs = "theirs.tmx"},
};

class TiledConversion : public ::testing::TestWithParam<ConversionCase> {};

// Tiled reads our file and writes its own; importing that gives back the
// same 1584 bytes.
TEST_P(TiledConversion, ImportsBackToTheSameMapFile)
{
    MapFolder map;
    fs::copy_file(MOSAICFORGE_SHIPPED_TILESET, map.folder / "tiles.bmp");
    const std::string ours = map.folder / GetParam().ours, theirs = map.folder / GetParam().theirs;
    ASSERT_EQ(run_tool({"export", map.folder / "mosaic.dat", ours}, map.scratch).code, 0);
    ToolRun converted = run_tiled("tiled --export-map", {GetParam().format, ours, theirs}, map.scratch);
    ASSERT_EQ(converted.code, 0) << "tiled --export-map did not run: " << converted.error;
    ToolRun imported = run_tool({"import", theirs, map.folder / "back.dat"}, map.scratch);
    ASSERT_EQ(imported.code, 0) << imported.error;
    Bytes back = read_file(map.folder / "back.dat");
    EXPECT_EQ(back.size(), static_cast<std::size_t>(MAP_FILE_SIZE));
    EXPECT_EQ(back, read_file(map.folder / "mosaic.dat"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TiledConversion, ::testing::ValuesIn(CONVERSION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Our TMX is laid out byte for byte as Tiled 1.8 writes the same map.
TEST(TiledTmx, TiledWritesOurTmxUnchanged)
{
    MapFolder map;
    fs::copy_file(MOSAICFORGE_SHIPPED_TILESET, map.folder / "tiles.bmp");
    ASSERT_EQ(run_tool({"export", map.folder / "mosaic.dat", map.folder / "ours.tmx"}, map.scratch).code, 0);
    ToolRun converted = run_tiled("tiled --export-map", {"tmx", map.folder / "ours.tmx", map.folder / "theirs.tmx"},
                                  map.scratch);
    ASSERT_EQ(converted.code, 0) << converted.error;
    EXPECT_EQ(read_file(map.folder / "theirs.tmx"), read_file(map.folder / "ours.tmx"));
}

// Tiled's CSV export of our TMX is our CSV export, file for file.
TEST(TiledCsv, TiledsCsvOfOurTmxIsOurCsv)
{
    MapFolder map;
    fs::copy_file(MOSAICFORGE_SHIPPED_TILESET, map.folder / "tiles.bmp");
    ASSERT_EQ(run_tool({"export", map.folder / "mosaic.dat", map.folder / "level.tmx"}, map.scratch).code, 0);
    ASSERT_EQ(run_tool({"export", map.folder / "mosaic.dat", map.folder / "ours.csv"}, map.scratch).code, 0);
    ToolRun converted = run_tiled("tiled --export-map", {"csv", map.folder / "level.tmx", map.folder / "theirs.csv"},
                                  map.scratch);
    ASSERT_EQ(converted.code, 0) << converted.error;
    for (const char* layer : {"tiles", "light"}) {
        Bytes theirs = read_file(map.folder / ("theirs_" + std::string(layer) + ".csv"));
        EXPECT_FALSE(theirs.empty()) << layer;
        EXPECT_EQ(read_file(map.folder / ("ours_" + std::string(layer) + ".csv")), theirs) << layer;
    }
}

}  // namespace
