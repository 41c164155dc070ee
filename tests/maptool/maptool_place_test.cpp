// Where a map's files are, as the map tool makes it from its command line
// (input_map_place): the map's folder, whether it is read as a stream, and
// the one tileset rule, also as review applies it to paths in a repository.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "map_place.h"
#include "maptool.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// What is at the map's name when the place is made.
enum class MapKind {
    File,        // a regular file
    Fifo,        // a FIFO
    None,        // nothing: standard input, a map to be made
    Repository,  // a path in a repository's tree: the rule alone (map_tileset), as review asks it
};

struct PlaceCase {
    const char* name;
    const char* map;              // relative to the working folder the test makes
    MapKind kind;
    const char* tileset_option;   // --tileset, "" when not given
    const char* tileset;          // the tileset the map is drawn with
    const char* folder;           // the map's folder ("" for a repository row)
    bool stream;
};

const PlaceCase PLACE_CASES[] = {
    {.name = "InTheWorkingFolder", .map = "mosaic.dat", .kind = MapKind::File, .tileset_option = "",
     .tileset = "tiles.bmp", .folder = ".", .stream = false},
    {.name = "InASubfolder", .map = "castle/level.dat", .kind = MapKind::File, .tileset_option = "",
     .tileset = "castle/tiles.bmp", .folder = "castle", .stream = false},
    {.name = "NotMadeYet", .map = "castle/new.dat", .kind = MapKind::None, .tileset_option = "",
     .tileset = "castle/tiles.bmp", .folder = "castle", .stream = false},
    {.name = "StandardInput", .map = "-", .kind = MapKind::None, .tileset_option = "", .tileset = "tiles.bmp",
     .folder = ".", .stream = true},
    {.name = "FifoInASubfolder", .map = "castle/pipe", .kind = MapKind::Fifo, .tileset_option = "",
     .tileset = "tiles.bmp", .folder = "castle", .stream = true},
    {.name = "TilesetGiven", .map = "castle/level.dat", .kind = MapKind::File, .tileset_option = "art/t.png",
     .tileset = "art/t.png", .folder = "castle", .stream = false},
    {.name = "TilesetGivenForStandardInput", .map = "-", .kind = MapKind::None, .tileset_option = "art/t.png",
     .tileset = "art/t.png", .folder = ".", .stream = true},
    {.name = "RepositoryTop", .map = "mosaic.dat", .kind = MapKind::Repository, .tileset_option = "",
     .tileset = "tiles.bmp", .folder = "", .stream = false},
    {.name = "RepositorySubfolder", .map = "levels/castle/mosaic.dat", .kind = MapKind::Repository,
     .tileset_option = "", .tileset = "levels/castle/tiles.bmp", .folder = "", .stream = false},
};

class PlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, NamesTheMapsFiles)
{
    const PlaceCase& c = GetParam();
    if (c.kind == MapKind::Repository) {
        EXPECT_EQ(map_tileset(c.map, false), c.tileset);
        return;
    }
    TempFolder folder;
    const std::string real = fs::canonical(folder.path());
    fs::create_directory(real + "/castle");
    WorkingFolderIn here(real);
    ASSERT_TRUE(here.entered());
    if (c.kind == MapKind::File) write_file(c.map, Bytes(1584, 0));
    if (c.kind == MapKind::Fifo) {
        ASSERT_EQ(mkfifo(c.map, 0600), 0);
    }

    const MapPlace place = input_map_place(c.map, c.tileset_option);
    EXPECT_EQ(place.path, c.map);
    EXPECT_EQ(place.tileset, c.tileset);
    EXPECT_EQ(place.folder, c.folder);
    EXPECT_EQ(place.stream, c.stream);
    EXPECT_EQ(place.absolute, real + "/" + c.map);
    ASSERT_FALSE(place.kept_folders.empty());
    EXPECT_EQ(place.kept_folders.back(), c.folder) << "the map's own folder is the last tried";
}

INSTANTIATE_TEST_SUITE_P(Rows, PlaceTest, ::testing::ValuesIn(PLACE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
