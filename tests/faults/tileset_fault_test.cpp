// Tilesets with the real editor: missing, not a picture, of every size and
// depth, cut short, and lying in their headers. Each row runs and draws what
// the picture holds, or refuses with exit 1 naming tiles.bmp; never a crash,
// and the map file stays byte for byte as it was.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "../test_files.h"
#include "tileset_fault_cases.h"

namespace window_test {
namespace {

const Pace PLAIN = {{}, 30.0, 10.0, 200, EXIT_TIMEOUT_S};

class TilesetFault : public TilesetFaultTest, public ::testing::WithParamInterface<TilesetCase> {};

// Runs and draws, or refuses naming tiles.bmp; the map file is unchanged.
TEST_P(TilesetFault, RunsAndDrawsOrRefusesAndNeverChangesTheMap)
{
    run_row(GetParam(), PLAIN);
}

const int TIGHT_MEMORY_MB = 80;  // room to start, not for a 4096 x 4096 picture (64 MiB)

// The test picture converted by ImageMagick's `convert` with `options` to
// `format` (e.g. "PNG32").
std::vector<std::uint8_t> converted(const std::string& options, const std::string& format)
{
    char pattern[] = "/tmp/mosaicforge-convert-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    write_bytes(folder + "/in.bmp", picture_bmp24(504, 312));
    const std::string command =
        "convert " + folder + "/in.bmp " + options + " " + format + ":" + folder + "/out >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::vector<std::uint8_t> out = status == 0 ? read_bytes(folder + "/out") : std::vector<std::uint8_t>{};
    std::filesystem::remove_all(folder);
    return out;
}

// Makes magenta transparent (in a colour that is not magenta) for formats with alpha.
const char* const MAGENTA_TO_TRANSPARENT =
    "-alpha set -channel RGBA -fill 'rgba(0,128,0,0)' -opaque magenta";
// This ImageMagick's TGA marks its rows bottom-up by default but stores them
// top-down; told to, it marks and stores them top-down.
const char* const TGA_ROWS = " -orient TopLeft";

// The shared rows plus those too slow or pointless under valgrind.
std::vector<TilesetCase> all_cases()
{
    std::vector<TilesetCase> cases = common_tileset_cases();
    const auto text = [] {
        const std::string text = "This is not a picture.\n";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    const std::vector<TilesetCase> more = {
        {.name = "Missing", .outcome = Outcome::Refuses, .reason = "no such file or directory"},
        {.name = "TextFile", .file = text, .outcome = Outcome::Refuses,
         .reason = "it is not an image; use a PNG, TGA or uncompressed BMP picture"},
        {.name = "Picture4096x4096", .file = [] { return picture_bmp24(4096, 4096); }, .width = 4096, .height = 4096},
        // Pictures from an image editor, one row per format.
        {.name = "ImageMagickBmpVersion5", .file = [] { return converted("", "BMP"); }, .width = 504, .height = 312},
        {.name = "Png32TransparentWhereMagenta", .file = [] { return converted(MAGENTA_TO_TRANSPARENT, "PNG32"); },
         .width = 504, .height = 312},
        {.name = "Png8", .file = [] { return converted("", "PNG8"); }, .width = 504, .height = 312},
        {.name = "Tga32TransparentWhereMagenta",
         .file = [] { return converted(std::string(MAGENTA_TO_TRANSPARENT) + TGA_ROWS, "TGA"); }, .width = 504,
         .height = 312},
        {.name = "Gif", .file = [] { return converted("", "GIF"); }, .outcome = Outcome::Refuses,
         .reason = "it is a GIF picture; save it as a PNG, TGA or uncompressed BMP picture"},
        // Files that are not files, and a machine short of memory or file descriptors.
        {.name = "Folder", .outcome = Outcome::Refuses,
         .place = [](const std::string& path) { std::filesystem::create_directory(path); },
         .reason = "it is a folder"},
        {.name = "Fifo", .outcome = Outcome::Refuses,
         .place = [](const std::string& path) { mkfifo(path.c_str(), 0644); },
         .reason = "it is a FIFO, not a regular file"},
        // Under a memory limit too, so that a reader that reads it does not take the machine's memory.
        {.name = "LinkToDevZero", .outcome = Outcome::Refuses,
         .place = [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         .memory_limit_mb = TIGHT_MEMORY_MB, .reason = "it is a device, not a regular file"},
        {.name = "MemoryLimit", .file = [] { return picture_bmp24(4096, 4096); }, .outcome = Outcome::Refuses,
         .memory_limit_mb = TIGHT_MEMORY_MB, .reason = "there is not enough memory to load it"},
        {.name = "FourFileDescriptors", .file = [] { return picture_bmp24(504, 312); }, .outcome = Outcome::Refuses,
         .open_files_limit = 4, .without_map = true, .reason = "too many open files"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// An editor installed as PREFIX/bin/mosaicforge, started where there is no
// tiles.bmp, names the tileset installed with it in PREFIX/share/mosaicforge
// and the command that copies it; with none installed it says only why it
// did not start. Either way no window shows and no file is made.
struct InstalledCase {
    const char* name;
    bool tileset_installed;
};

class MissingTilesetInstalled : public TilesetFaultTest, public ::testing::WithParamInterface<InstalledCase> {};

TEST_P(MissingTilesetInstalled, NamesTheInstalledTilesetWhenThereIsOne)
{
    const TempFolder prefix;
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::copy_file(program_under_test(), prefix / "bin/mosaicforge");
    const std::string installed = prefix / "share/mosaicforge/tiles.bmp";
    if (GetParam().tileset_installed) {
        std::filesystem::create_directories(prefix / "share/mosaicforge");
        write_bytes(installed, picture_bmp24(504, 312));
    }
    run = std::make_unique<EditorRun>(shared_x_server(), prefix / "bin/mosaicforge");
    run->start();
    const std::optional<int> code = run->wait_exit(PLAIN.start_timeout_s);
    ASSERT_TRUE(code.has_value()) << "the editor still runs without a tileset";
    EXPECT_EQ(*code, 1) << describe_exit(*code);
    const std::string reason = "no such file or directory";
    EXPECT_EQ(run->stderr_text(),
              GetParam().tileset_installed
                  ? "Mosaicforge cannot load the tileset tiles.bmp (" + reason +
                        "), so it did not start; to begin with the tileset that comes with it: cp " + installed + " .\n"
                  : refusal_sentence(reason));
    EXPECT_TRUE(std::filesystem::is_empty(run->folder())) << "the editor made a file";
}

INSTANTIATE_TEST_SUITE_P(Prefixes, MissingTilesetInstalled,
                         ::testing::Values(InstalledCase{"TilesetInstalled", true}, InstalledCase{"NoneInstalled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Tilesets, TilesetFault, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
