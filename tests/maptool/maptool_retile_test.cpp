// retile: where each tile goes, in process (tiles as plain pixel blocks),
// and the command as a program on tilesets drawn here: every map it writes
// renders with the new tileset byte for byte as it rendered with the old one,
// and a map it refuses, or cannot write, leaves every map as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "maptool_fixture.h"
#include "retile.h"

namespace {

namespace fs = std::filesystem;

// ---- Where each tile goes ------------------------------------------------------------
// A tileset as the colour of each place (0: wholly transparent); places past
// the list are not in the image, so they draw nothing.
using Sheet = std::map<int, std::uint32_t>;

std::vector<TileLook> looks_of(const Sheet& sheet, std::size_t places = TILE_COUNT)
{
    std::vector<TileLook> looks(places);
    for (TileLook& look : looks) look.fill(MASK_PIXEL);
    for (const auto& [place, colour] : sheet)
        if (colour != 0) looks[place].fill(colour);
    return looks;
}

// Tile i is colour 0x10000 + i, tile 0 transparent: every tile its own.
Sheet numbered_sheet()
{
    Sheet sheet;
    for (int tile = 1; tile < TILE_COUNT; ++tile) sheet[tile] = 0x10000u + tile;
    return sheet;
}

// A map holding `tiles` {cell: tile} in its tile layer and `light` in its light layer.
TileMap map_with(const std::map<int, int>& tiles, const std::map<int, int>& light = {})
{
    TileMap map;
    for (const auto& [cell, tile] : tiles) map.tiles[cell] = static_cast<std::uint8_t>(tile);
    for (const auto& [cell, tile] : light) map.light[cell] = static_cast<std::uint8_t>(tile);
    return map;
}

struct PlanCase {
    const char* name;
    std::function<Sheet()> new_sheet;          // the old sheet is numbered_sheet()
    std::size_t new_places = TILE_COUNT;
    std::vector<TileMap> maps;                 // named a.dat, b.dat, ...
    std::vector<TileChoice> choices;
    std::map<int, int> places;                 // tile -> the place expected (the others keep theirs)
    std::function<int(int)> place_of;          // set: the place expected of every tile
    std::vector<std::string> problems;
};

const PlanCase PLAN_CASES[] = {
    {.name = "ShuffledEachToItsPlace",
     .new_sheet =
         [] {
             Sheet sheet;
             for (int place = 1; place < TILE_COUNT; ++place) sheet[place] = 0x10000u + (TILE_COUNT - place);
             return sheet;
         },
     .maps = {every_index_map()},
     .place_of = [](int tile) { return tile == 0 ? 0 : TILE_COUNT - tile; }},
    {.name = "KeptWhereItStillIsThoughCopiedElsewhere",
     .new_sheet = [] { Sheet sheet = numbered_sheet(); sheet[9] = 0x10000u + 5; return sheet; },
     .maps = {map_with({{0, 5}, {1, 9}})},
     .places = {{5, 5}},
     .problems = {"tile 9 at row 0, column 1, tile of a.dat is not in new.bmp"}},
    {.name = "ChangedInPlaceNamedAtEachUse",
     .new_sheet = [] { Sheet sheet = numbered_sheet(); sheet[5] = 0x99; return sheet; },
     .maps = {map_with({{35, 5}}), map_with({}, {{99, 5}}), map_with({{0, 6}})},
     .problems = {"tile 5 at row 1, column 2, tile of a.dat is not in new.bmp",
                  "tile 5 at row 3, column 0, light of b.dat is not in new.bmp"}},
    {.name = "HeldAtSeveralPlacesNeedsAChoice",
     .new_sheet = [] { Sheet sheet = numbered_sheet(); sheet[5] = 0x99; sheet[7] = sheet[9] = 0x10000u + 5; return sheet; },
     .maps = {map_with({{0, 5}})},
     .problems = {"tile 5 is in new.bmp at places 7 and 9: --tile 5=PLACE says which to take"}},
    {.name = "ChoiceTakesOneOfThem",
     .new_sheet = [] { Sheet sheet = numbered_sheet(); sheet[5] = 0x99; sheet[7] = sheet[9] = 0x10000u + 5; return sheet; },
     .maps = {map_with({{0, 5}})},
     .choices = {{.tile = 5, .place = 9}},
     .places = {{5, 9}}},
    {.name = "ChoiceOfAPlaceWithoutTheTile",
     .new_sheet = [] { Sheet sheet = numbered_sheet(); sheet[5] = 0x99; sheet[7] = sheet[9] = 0x10000u + 5; return sheet; },
     .maps = {map_with({{0, 5}})},
     .choices = {{.tile = 5, .place = 8}},
     .problems = {"--tile 5=8: place 8 of new.bmp does not hold tile 5"}},
    {.name = "OnlyPastIndex255",
     .new_sheet = [] { Sheet sheet = numbered_sheet(); sheet[250] = 0x99; sheet[256] = 0x10000u + 250; return sheet; },
     .new_places = 273,
     .maps = {map_with({{0, 250}})},
     .problems = {"tile 250 is in new.bmp only at place 256, past 255, which a map's cell cannot hold"}},
    {.name = "ChoicePastIndex255",
     .new_sheet = [] {
         Sheet sheet = numbered_sheet();
         sheet[5] = 0x99;
         sheet[7] = sheet[260] = 0x10000u + 5;
         return sheet;
     },
     .new_places = 273,
     .maps = {map_with({{0, 5}})},
     .choices = {{.tile = 5, .place = 260}},
     .problems = {"--tile 5=260: place 260 is past 255, which a map's cell cannot hold"}},
    {.name = "NothingDrawnGoesToTheFirstEmptyPlace",
     .new_sheet = [] { Sheet sheet = numbered_sheet(); sheet[0] = 0x99; sheet[3] = 0; sheet[40] = 0; return sheet; },
     .maps = {map_with({{0, 0}, {1, 1}})},
     .places = {{0, 3}},
     .problems = {}},
    {.name = "TilesNoMapUsesAreNotLookedFor",
     .new_sheet = [] { Sheet sheet = numbered_sheet(); sheet[6] = 0x99; sheet[8] = sheet[9] = 0x10006; return sheet; },
     .maps = {map_with({{0, 5}})}},
};

class RetilePlanRow : public testing::TestWithParam<PlanCase> {};

TEST_P(RetilePlanRow, PlacesEachTileOrNamesWhyNot)
{
    const PlanCase& c = GetParam();
    std::vector<NamedMap> maps;
    for (const TileMap& map : c.maps) maps.push_back({std::string(1, static_cast<char>('a' + maps.size())) + ".dat", map});
    const RetilePlan plan =
        plan_retile(looks_of(numbered_sheet()), looks_of(c.new_sheet(), c.new_places), maps, c.choices, "new.bmp");
    EXPECT_EQ(plan.problems, c.problems);
    for (int tile = 0; tile < TILE_COUNT; ++tile) {
        const auto listed = c.places.find(tile);
        const int expected = c.place_of ? c.place_of(tile) : listed != c.places.end() ? listed->second : tile;
        EXPECT_EQ(plan.place[tile], expected) << "tile " << tile;
    }
}

INSTANTIATE_TEST_SUITE_P(Retile, RetilePlanRow, testing::ValuesIn(PLAN_CASES),
                         [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// ---- The command ------------------------------------------------------------------------
const int NEW_TILE = -1;    // a place holding a tile the old tileset has nowhere
const int EMPTY_PLACE = -2;  // a place wholly transparent

// Draws a tileset of `rows` rows: each place `old_tile(place)` of the
// fixture tileset, or NEW_TILE (a colour of its own) or EMPTY_PLACE. As a
// BMP, or with `alpha` as an RGBA PNG whose transparent pixels are black
// with alpha 0 where the BMP has magenta.
void write_arranged_tileset(const std::string& path, const std::function<int(int)>& old_tile, int rows, bool alpha)
{
    ImageHandle fixture = make_fixture_tileset();
    ImageHandle image(TILESET_COLUMNS * TILE_SIZE, rows * TILE_SIZE);
    clear_to_color(image.bitmap, mask_color());
    for (int place = 0; place < TILESET_COLUMNS * rows; ++place) {
        const TileSource to = tile_source(place);
        const int tile = old_tile(place);
        if (tile == NEW_TILE)
            rectfill(image.bitmap, to.x, to.y, to.x + TILE_SIZE - 1, to.y + TILE_SIZE - 1,
                     makecol(0, place & 0xFF, place >> 8));  // red + blue is 255 in every fixture tile
        else if (tile >= 0 && tile_in_image(fixture, tile))
            blit(fixture.bitmap, image.bitmap, tile_source(tile).x, tile_source(tile).y, to.x, to.y, TILE_SIZE,
                 TILE_SIZE);
    }
    if (!alpha) {
        save_bmp(path.c_str(), image.bitmap, nullptr);
        return;
    }
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int colour = getpixel(image.bitmap, x, y);
            const bool clear = colour == mask_color();
            for (int channel : {getr(colour), getg(colour), getb(colour)}) rgba.push_back(clear ? 0 : channel);
            rgba.push_back(clear ? 0 : 255);
        }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr));
}

int reversed(int place)
{
    return place == 0 || place >= TILE_COUNT ? EMPTY_PLACE : TILE_COUNT - place;
}

int row_inserted(int place)
{
    return place < TILESET_COLUMNS ? NEW_TILE : place - TILESET_COLUMNS;
}

// Tile 7 painted over where it was; `copies` hold it now.
std::function<int(int)> seven_repainted(std::vector<int> copies)
{
    return [copies](int place) {
        if (place == 7) return NEW_TILE;
        return std::find(copies.begin(), copies.end(), place) != copies.end() ? 7 : place;
    };
}

// A map holding tiles 0 to 200 in both layers.
TileMap low_tiles_map()
{
    TileMap map;
    for (int cell = 0; cell < MAP_CELLS; ++cell) {
        map.tiles[cell] = static_cast<std::uint8_t>(cell % 201);
        map.light[cell] = static_cast<std::uint8_t>(cell % 3 == 0 ? 21 : 0);
    }
    return map;
}

struct ToolCase {
    const char* name;
    std::function<int(int)> old_tile;    // what each place of the new tileset holds
    int rows = TILESET_ROWS;
    int old_rows = TILESET_ROWS;         // of the old tileset (the fixture's, cut)
    bool alpha = false;                  // the new tileset an RGBA PNG
    std::vector<TileMap> maps;
    std::vector<std::string> options;
    int code = 0;
    std::vector<std::string> said;       // on stdout when it exits 0, else on stderr
    bool written = true;                 // the maps carried over; else every map as it was
};

const ToolCase TOOL_CASES[] = {
    {.name = "Shuffled", .old_tile = reversed, .maps = {every_index_map(), low_tiles_map()},
     .said = {"tile 5 -> 251\n", "m0.dat: 792 cells changed"}},
    {.name = "AlphaLikeMagenta", .old_tile = reversed, .alpha = true, .maps = {every_index_map()}},
    {.name = "TileOutsideTheOldImageDrawsNothing", .old_tile = reversed, .old_rows = TILESET_ROWS - 1,
     .maps = {map_with({{0, 253}, {1, 1}})}, .said = {"tile 253 -> 0\n", "tile 1 -> 255\n"}},
    {.name = "RowInserted", .old_tile = row_inserted, .rows = TILESET_ROWS + 1, .maps = {low_tiles_map()},
     .said = {"tile 0 -> 21\n", "tile 200 -> 221\n"}},
    {.name = "RowInsertedPushesTilesPast255", .old_tile = row_inserted, .rows = TILESET_ROWS + 1,
     .maps = {low_tiles_map(), map_with({{0, 250}})}, .code = 1,
     .said = {"tile 250 is in", "only at place 271, past 255", "no map was written"}, .written = false},
    {.name = "ChangedInPlace", .old_tile = seven_repainted({}), .maps = {low_tiles_map(), map_with({{3, 7}}, {{40, 7}})},
     .code = 1,
     .said = {"tile 7 at row 0, column 3, tile of", "m1.dat is not in", "tile 7 at row 1, column 7, light of"},
     .written = false},
    {.name = "HeldAtSeveralPlaces", .old_tile = seven_repainted({40, 41}), .maps = {map_with({{3, 7}})}, .code = 1,
     .said = {"tile 7 is in", "at places 40 and 41: --tile 7=PLACE says which"}, .written = false},
    {.name = "HeldAtSeveralPlacesOneChosen", .old_tile = seven_repainted({40, 41}), .maps = {map_with({{3, 7}})},
     .options = {"--tile", "7=41"}, .said = {"tile 7 -> 41\n"}},
    {.name = "DryRun", .old_tile = reversed, .maps = {every_index_map()}, .options = {"--dry-run"},
     .said = {"tile 5 -> 251\n", "m0.dat: 792 cells changed", "nothing written (--dry-run)"}, .written = false},
};

class RetileTool : public testing::TestWithParam<ToolCase> {};

// Each map is rendered with the old tileset before and with the new one after.
TEST_P(RetileTool, DrawsEveryMapAsBeforeOrWritesNone)
{
    const ToolCase& c = GetParam();
    TempFolder folder, scratch;
    write_fixture_tileset(folder / "old.bmp", TILESET_COLUMNS * TILE_SIZE, c.old_rows * TILE_SIZE);
    const std::string new_tileset = folder / (c.alpha ? "new.png" : "new.bmp");
    write_arranged_tileset(new_tileset, c.old_tile, c.rows, c.alpha);
    std::vector<std::string> arguments = {"retile"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {folder / "old.bmp", new_tileset});
    std::vector<Bytes> before, pictures;
    for (std::size_t i = 0; i < c.maps.size(); ++i) {
        const std::string map = folder / ("m" + std::to_string(i) + ".dat");
        ASSERT_TRUE(save_map(c.maps[i], map).ok);
        before.push_back(read_file(map));
        ASSERT_EQ(run_tool({"render", "--tileset", folder / "old.bmp", map, map + ".png"}, scratch).code, 0);
        pictures.push_back(read_file(map + ".png"));
        arguments.push_back(map);
    }
    const ToolRun run = run_tool(arguments, scratch);
    EXPECT_EQ(run.code, c.code) << run.error;
    for (const std::string& said : c.said)
        EXPECT_NE((c.code == 0 ? run.output : run.error).find(said), std::string::npos) << said << " in\n"
                                                                                        << run.output << run.error;
    for (std::size_t i = 0; i < c.maps.size(); ++i) {
        const std::string map = folder / ("m" + std::to_string(i) + ".dat");
        if (!c.written) {
            EXPECT_EQ(read_file(map), before[i]) << map;
            continue;
        }
        EXPECT_NE(read_file(map), before[i]) << map << " was not rewritten";
        ASSERT_EQ(run_tool({"render", "--tileset", new_tileset, map, map + ".new.png"}, scratch).code, 0);
        EXPECT_EQ(read_file(map + ".new.png"), pictures[i]) << map << " draws differently with the new tileset";
    }
}

INSTANTIATE_TEST_SUITE_P(Retile, RetileTool, testing::ValuesIn(TOOL_CASES),
                         [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// A folder holding the fixture tileset as old.bmp and `arranged` of it as new.bmp.
struct RetileFolder {
    TempFolder folder, scratch;
    std::string old_tileset = folder / "old.bmp", new_tileset = folder / "new.bmp";

    explicit RetileFolder(const std::function<int(int)>& arranged)
    {
        write_fixture_tileset(old_tileset);
        write_arranged_tileset(new_tileset, arranged, TILESET_ROWS, false);
    }

    // The map file `name` in the folder, as it is now.
    TileMap map(const std::string& name) const
    {
        TileMap read;
        EXPECT_TRUE(load_map(read, folder / name).ok) << name;
        return read;
    }
};

// Bad usage: one sentence, the command's usage, exit 1, and the map as it was.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;  // OLD, NEW and MAP are the files of the test
    const char* said;
};

const UsageCase USAGE_CASES[] = {
    {"UnknownOption", {"-x", "OLD", "NEW", "MAP"}, "unknown option -x for retile"},
    {"OneTileset", {"OLD"}, "retile needs the old tileset and the new one"},
    {"TileWithoutValue", {"OLD", "NEW", "MAP", "--tile"}, "--tile needs a value"},
    {"TileWithoutPlace", {"--tile", "7", "OLD", "NEW", "MAP"}, "--tile takes TILE=PLACE (a tile from 0 to 255"},
    {"TilePast255", {"--tile", "256=3", "OLD", "NEW", "MAP"}, "not 256=3"},
    {"PlaceNotANumber", {"--tile", "7=x", "OLD", "NEW", "MAP"}, "not 7=x"},
};

class RetileUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(RetileUsage, IsRefusedWithTheUsage)
{
    RetileFolder retile(reversed);
    const TempFolder &folder = retile.folder, &scratch = retile.scratch;
    ASSERT_TRUE(save_map(every_index_map(), folder / "m.dat").ok);
    const Bytes before = read_file(folder / "m.dat");
    std::vector<std::string> arguments = {"retile"};
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(argument == "OLD" ? folder / "old.bmp"
                            : argument == "NEW" ? folder / "new.bmp"
                            : argument == "MAP" ? folder / "m.dat"
                                                : argument);
    const ToolRun run = run_tool(arguments, scratch);
    EXPECT_EQ(run.code, EXIT_USAGE);
    EXPECT_EQ(run.error.rfind(std::string(PROGRAM) + ": ", 0), 0u) << run.error;
    EXPECT_NE(run.error.find(GetParam().said), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("Try 'mosaicforge-map retile --help'."), std::string::npos) << run.error;
    EXPECT_EQ(read_file(folder / "m.dat"), before);
}

INSTANTIATE_TEST_SUITE_P(Retile, RetileUsage, testing::ValuesIn(USAGE_CASES),
                         [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// After "--" a name that starts with "-" is a map.
TEST(RetileTool, EndOfOptionsTakesAMapNamedLikeAnOption)
{
    RetileFolder retile(reversed);
    const TempFolder &folder = retile.folder, &scratch = retile.scratch;
    ASSERT_TRUE(save_map(map_with({{0, 5}}), folder / "-m.dat").ok);
    const ToolRun run =
        run_command("cd " + shell_quoted(folder.path()) + " && " +
                        tool_command({"retile", "--", "old.bmp", "new.bmp", "-m.dat"}, scratch),
                    scratch);
    EXPECT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(retile.map("-m.dat").tiles[0], TILE_COUNT - 5);
}

// An option may follow the files, as GNU's commands take it: --tile last on the line.
TEST(RetileTool, OptionsMayFollowTheFiles)
{
    RetileFolder retile(seven_repainted({40, 41}));
    const TempFolder &folder = retile.folder, &scratch = retile.scratch;
    ASSERT_TRUE(save_map(map_with({{3, 7}}), folder / "m.dat").ok);
    const ToolRun run = run_tool({"retile", folder / "old.bmp", folder / "new.bmp", folder / "m.dat", "--tile", "7=41"},
                                 scratch);
    EXPECT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(retile.map("m.dat").tiles[3], 41);
}

// A map that cannot be read is refused before anything is loaded or written.
TEST(RetileTool, MapNotReadLeavesEveryMap)
{
    RetileFolder retile(reversed);
    const TempFolder &folder = retile.folder, &scratch = retile.scratch;
    ASSERT_TRUE(save_map(every_index_map(), folder / "m.dat").ok);
    const Bytes before = read_file(folder / "m.dat");
    const ToolRun run = run_tool(
        {"retile", folder / "old.bmp", folder / "new.bmp", folder / "m.dat", folder / "absent.dat"}, scratch);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.error, std::string(PROGRAM) + ": cannot read the map file " + folder / "absent.dat" +
                             " (no such file or directory).\n");
    EXPECT_EQ(read_file(folder / "m.dat"), before);
}

const uid_t NOBODY = 65534;  // nobody and nogroup on Debian

// A map that cannot be written: no map is written, the one that could be included.
TEST(RetileTool, MapNotWrittenLeavesEveryMap)
{
    RetileFolder retile(reversed);
    const TempFolder &folder = retile.folder, &scratch = retile.scratch;
    fs::create_directory(folder / "locked");
    const std::vector<std::string> maps = {folder / "m0.dat", folder / "locked/m1.dat"};
    std::vector<Bytes> before;
    for (const std::string& map : maps) {
        ASSERT_TRUE(save_map(every_index_map(), map).ok);
        before.push_back(read_file(map));
    }
    std::string prefix;
    if (geteuid() == 0) {
        // Modes bind root only through another user: nobody may write all but the locked folder.
        for (const std::string& open : {folder.path(), scratch.path(), folder / "m0.dat"}) chmod(open.c_str(), 0777);
        prefix = "setpriv --reuid=" + std::to_string(NOBODY) + " --regid=" + std::to_string(NOBODY) + " --clear-groups --";
    }
    chmod(maps[1].c_str(), 0444);
    chmod((folder / "locked").c_str(), 0555);
    const ToolRun run =
        run_command(tool_command({"retile", folder / "old.bmp", folder / "new.bmp", maps[0], maps[1]}, scratch, prefix),
                    scratch);
    chmod((folder / "locked").c_str(), 0755);
    EXPECT_EQ(run.code, 2) << run.error;
    EXPECT_NE(run.error.find("cannot write the map file " + maps[1]), std::string::npos) << run.error;
    for (std::size_t i = 0; i < maps.size(); ++i) EXPECT_EQ(read_file(maps[i]), before[i]) << maps[i];
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"locked", "m0.dat", "new.bmp", "old.bmp"}));
}

}  // namespace
