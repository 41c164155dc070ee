// The real editor started on every kind of "mosaic.dat" we can make here:
// files of odd lengths, a folder, a FIFO, a link loop, and links to a missing
// file and to a file in another folder. Each row says whether the editor runs
// or refuses, and exactly what is on disk after it ends.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "fault_fixture.h"

namespace window_test {
namespace {

const char* const OTHER_FOLDER = "maps";  // beside the working folder

// The folder beside the run's working folder that links may point into.
std::string other_folder(const EditorRun& run)
{
    return std::filesystem::path(run.folder()).parent_path().string() + "/" + OTHER_FOLDER;
}

// The file type of `path` itself (S_IFREG, S_IFLNK, ...), or 0 if it is missing.
mode_t type_of(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Where the link at `path` points, "" if it is not a link.
std::string link_target(const std::string& path)
{
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
}

// A map file situation and what the editor must make of it.
struct MapFileCase {
    const char* name;
    std::function<void(EditorRun&)> prepare;  // puts "mosaic.dat" (and what it points to) in place
    bool starts;                              // window appears; else exit 1 naming mosaic.dat
    std::vector<std::uint8_t> shown;          // the map on screen and saved (when it starts)
    std::function<void(EditorRun&)> check_after;  // what is on disk once it has ended
};

// Names the case in GoogleTest's messages.
void PrintTo(const MapFileCase& c, std::ostream* os) { *os << c.name; }

// A row for a plain "mosaic.dat" of `size` bytes: it runs and saves the first
// 1584 bytes (zeros after a short file) as a plain file.
MapFileCase length_case(const char* name, size_t size)
{
    const std::vector<std::uint8_t> content = noise_bytes(size);
    const std::vector<std::uint8_t> saved = saved_form(content);
    return {name, [content](EditorRun& run) { run.write_file(DEFAULT_MAP_FILE, content); }, true, saved,
            [saved](EditorRun& run) {
                EXPECT_EQ(type_of(run.path(DEFAULT_MAP_FILE)), S_IFREG);
                EXPECT_EQ(describe_differences(run.map_bytes(), saved), "");
            }};
}

// The cells whose screen colour differs from `map` with both layers shown
// (first few), "" if all match.
std::string wrong_cells(const EditorRun& run, const std::vector<std::uint8_t>& map)
{
    const std::vector<Rgb> screen = run.pixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    std::string text;
    for (int i = 0; i < MAP_CELLS && text.size() < 300; ++i) {
        const Rgb want = expected_cell_color(map[2 * i], map[2 * i + 1]);
        const Point o = cell_origin(i % MAP_COLUMNS, i / MAP_COLUMNS);
        const Rgb got = screen[static_cast<size_t>(o.y * SCREEN_WIDTH + o.x)];
        if (got != want) text += "cell " + std::to_string(i) + " shows " + to_string(got) + ", want " + to_string(want) + "; ";
    }
    return text;
}

class MapFileFault : public FaultTest, public ::testing::WithParamInterface<MapFileCase> {};

// The editor runs (showing the map) and saves with exit 0, or refuses with
// exit 1 and a message naming mosaic.dat; afterwards the files are exactly
// as the row says and no temporary file is left in either folder.
TEST_P(MapFileFault, RunsOrRefusesAndLeavesExactlyTheExpectedFiles)
{
    const MapFileCase& c = GetParam();
    ASSERT_EQ(mkdir(other_folder(*run).c_str(), 0755), 0);
    run->write_fixture_tileset();
    c.prepare(*run);
    run->start();
    if (c.starts) {
        ASSERT_NO_THROW(run->wait_for_window());
        ASSERT_TRUE(wait_until_drawn());
        run->move_mouse(PARK.x, PARK.y);
        wait_until([&] { return wrong_cells(*run, c.shown).empty(); }, 5.0);
        EXPECT_EQ(wrong_cells(*run, c.shown), "");
        const std::optional<int> code = close_and_wait();
        ASSERT_TRUE(code.has_value()) << "still running after the close request";
        EXPECT_EQ(*code, 0) << describe_exit(*code) << "; stderr: " << run->stderr_text();
    } else {
        const std::optional<int> code = run->wait_exit(EXIT_TIMEOUT_S);
        ASSERT_TRUE(code.has_value()) << "still running " << EXIT_TIMEOUT_S << " s after start";
        EXPECT_EQ(*code, 1) << describe_exit(*code) << "; stderr: " << run->stderr_text();
        EXPECT_NE(run->stderr_text().find("mosaic.dat"), std::string::npos) << "stderr: " << run->stderr_text();
    }
    c.check_after(*run);
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
    EXPECT_EQ(joined(temp_files_in(other_folder(*run))), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, MapFileFault,
    ::testing::Values(
        length_case("Empty", 0), length_case("OneByte", 1), length_case("OneShort", 1583),
        length_case("Exact", 1584), length_case("OneLong", 1585), length_case("Long2000", 2000),
        length_case("OneMebibyte", 1 << 20),
        MapFileCase{"Folder",
                    [](EditorRun& run) {
                        ASSERT_EQ(mkdir(run.path(DEFAULT_MAP_FILE).c_str(), 0755), 0);
                        run.write_file(std::string(DEFAULT_MAP_FILE) + "/inside", noise_bytes(40));
                    },
                    false, {},
                    [](EditorRun& run) {
                        EXPECT_EQ(type_of(run.path(DEFAULT_MAP_FILE)), S_IFDIR);
                        EXPECT_EQ(names_in(run.path(DEFAULT_MAP_FILE)), std::vector<std::string>{"inside"});
                        EXPECT_EQ(read_bytes(run.path(DEFAULT_MAP_FILE) + "/inside"), noise_bytes(40));
                    }},
        MapFileCase{"Fifo", [](EditorRun& run) { ASSERT_EQ(mkfifo(run.path(DEFAULT_MAP_FILE).c_str(), 0644), 0); },
                    false, {},
                    [](EditorRun& run) {
                        EXPECT_EQ(type_of(run.path(DEFAULT_MAP_FILE)), S_IFIFO);
                        // The same words as for a tileset that is a FIFO.
                        EXPECT_NE(run.stderr_text().find("cannot read the map file mosaic.dat (it is a FIFO, not a "
                                                         "regular file)"),
                                  std::string::npos)
                            << "stderr: " << run.stderr_text();
                    }},
        MapFileCase{"LinkLoop", [](EditorRun& run) { ASSERT_EQ(symlink(DEFAULT_MAP_FILE, run.path(DEFAULT_MAP_FILE).c_str()), 0); },
                    false, {},
                    [](EditorRun& run) {
                        EXPECT_EQ(type_of(run.path(DEFAULT_MAP_FILE)), S_IFLNK);
                        EXPECT_EQ(link_target(run.path(DEFAULT_MAP_FILE)), DEFAULT_MAP_FILE);
                    }},
        MapFileCase{"LinkToMissingFile",
                    [](EditorRun& run) { ASSERT_EQ(symlink("new.dat", run.path(DEFAULT_MAP_FILE).c_str()), 0); }, true,
                    empty_map(),
                    [](EditorRun& run) {
                        EXPECT_EQ(link_target(run.path(DEFAULT_MAP_FILE)), "new.dat");
                        EXPECT_EQ(type_of(run.path("new.dat")), S_IFREG);
                        EXPECT_EQ(describe_differences(read_bytes(run.path("new.dat")), empty_map()), "");
                    }},
        MapFileCase{"LinkToFileInOtherFolder",
                    [](EditorRun& run) {
                        write_bytes(other_folder(run) + "/real.dat", noise_bytes(2000));
                        const std::string target = std::string("../") + OTHER_FOLDER + "/real.dat";
                        ASSERT_EQ(symlink(target.c_str(), run.path(DEFAULT_MAP_FILE).c_str()), 0);
                    },
                    true, saved_form(noise_bytes(2000)),
                    [](EditorRun& run) {
                        EXPECT_EQ(link_target(run.path(DEFAULT_MAP_FILE)), std::string("../") + OTHER_FOLDER + "/real.dat");
                        EXPECT_EQ(describe_differences(read_bytes(other_folder(run) + "/real.dat"),
                                                       saved_form(noise_bytes(2000))),
                                  "");
                        EXPECT_EQ(names_in(other_folder(run)), std::vector<std::string>{"real.dat"});
                        EXPECT_EQ(names_in(run.folder()), (std::vector<std::string>{DEFAULT_MAP_FILE, DEFAULT_TILESET_FILE}));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
