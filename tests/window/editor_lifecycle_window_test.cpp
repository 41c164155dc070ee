// The editor's window from start to exit: what it shows at first, how closing,
// keys and signals end it and save the map, and how start-up failures leave
// the folder alone.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "editor_window_fixture.h"

namespace window_test {
namespace {

const double START_FAILURE_TIMEOUT_S = 15.0;

// True if every pixel of the rectangle is `colour`; names the first that is not.
::testing::AssertionResult all_pixels(const EditorRun& run, int x, int y, int w, int h, const Rgb& colour)
{
    const std::vector<Rgb> image = run.pixels(x, y, w, h);
    for (size_t i = 0; i < image.size(); ++i) {
        if (image[i] != colour) {
            return ::testing::AssertionFailure()
                   << "pixel (" << x + static_cast<int>(i) % w << "," << y + static_cast<int>(i) / w
                   << ") is " << to_string(image[i]) << ", want " << to_string(colour);
        }
    }
    return ::testing::AssertionSuccess();
}

using Lifecycle = EditorWindowTest;

// With no map file: titled 800x600 window, white header with black text over
// an empty map; closing saves an all-zero map.
TEST_F(Lifecycle, FirstStartShowsEmptyMapAndCloseSavesZeros)
{
    start_editor();
    EXPECT_EQ(run->window_name(), "Mosaicforge");
    EXPECT_EQ(run->window_size().x, SCREEN_WIDTH);
    EXPECT_EQ(run->window_size().y, SCREEN_HEIGHT);
    // Polled: the tile preview leaves the map once the parked pointer is seen.
    const auto map_area_empty = [&] {
        return all_pixels(*run, 0, HEADER_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT - HEADER_HEIGHT, BACKGROUND_COLOR);
    };
    wait_until([&] { return bool(map_area_empty()); }, 5.0);
    EXPECT_TRUE(map_area_empty());
    EXPECT_EQ(run->pixel(795, 2), WHITE);
    // Text rows 8..15 hold only black and white; the rows above and below are white.
    const int text_bottom = TEXT_Y + FONT_CHAR_HEIGHT;
    EXPECT_TRUE(all_pixels(*run, 0, 0, SCREEN_WIDTH, TEXT_Y, WHITE));
    EXPECT_TRUE(all_pixels(*run, 0, text_bottom, SCREEN_WIDTH, HEADER_HEIGHT - text_bottom, WHITE));
    int ink = 0;
    int other = 0;
    for (const Rgb& c : run->pixels(0, TEXT_Y, SCREEN_WIDTH, FONT_CHAR_HEIGHT)) {
        ink += c == BLACK;
        other += c != BLACK && c != WHITE;
    }
    EXPECT_GT(ink, 0) << "no header text";
    EXPECT_EQ(other, 0) << "header text rows hold colours other than black and white";
    EXPECT_TRUE(header_cell_has_ink(PLACE_TILE_BRACKET)) << "Place Tile is not marked as the tool";

    close_and_expect_success();
    expect_saved_map(empty_map());
}

// A loaded map is drawn cell by cell, light over tiles, and saved back unchanged
// when nothing was clicked.
TEST_F(Lifecycle, LoadedMapIsShownAndWrittenBackUnchanged)
{
    const std::vector<std::uint8_t> map = pattern_map();
    start_editor(map);
    const auto wrong_cells = [&] {
        const std::vector<Rgb> screen = run->pixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
        std::string text;
        for (int i = 0; i < MAP_CELLS; ++i) {
            const Rgb want = expected_cell_color(map[2 * i], map[2 * i + 1]);
            const Point c = cell_center(i % MAP_COLUMNS, i / MAP_COLUMNS);
            const Rgb got = screen[static_cast<size_t>(c.y * SCREEN_WIDTH + c.x)];
            if (got != want && text.size() < 300) {
                text += "cell " + std::to_string(i) + " shows " + to_string(got) + ", want " + to_string(want) + "; ";
            }
        }
        return text;
    };
    wait_until([&] { return wrong_cells().empty(); }, 5.0);
    EXPECT_EQ(wrong_cells(), "");
    close_and_expect_success();
    expect_saved_map(map);
}

// Keys typed into the focused window.
class KeysDoNothing : public EditorWindowTest, public ::testing::WithParamInterface<const char*> {};

// The key neither ends the program nor edits; the close button still works.
TEST_P(KeysDoNothing, ProgramKeepsRunningAndClosesNormally)
{
    start_editor();
    run->send_keys(GetParam());
    const std::optional<int> code = run->wait_exit(1.0);
    ASSERT_FALSE(code.has_value()) << "ended by the key with code " << *code << "; stderr: " << run->stderr_text();
    EXPECT_TRUE(run->window_exists());
    EXPECT_TRUE(run->wait_pixel(400, 300, BACKGROUND_COLOR));
    close_and_expect_success();
    expect_saved_map(empty_map());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysDoNothing, ::testing::Values("Escape", "ctrl+alt+End"),
                         [](const auto& info) {
                             return std::string(info.param) == "Escape" ? "Escape" : "CtrlAltEnd";
                         });

// A termination signal and its name.
struct SignalCase {
    int number;
    const char* name;
};

// Names the case in GoogleTest's messages.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalSaves : public EditorWindowTest, public ::testing::WithParamInterface<SignalCase> {};

// The signal ends the loop and the map, with the edit made, is saved; exit 0,
// nothing said, no file left beside the map and the tileset.
TEST_P(SignalSaves, EditedMapIsSavedAndExitIsZero)
{
    std::vector<std::uint8_t> map = pattern_map();
    start_editor(map);
    // Cell (24,7) is cell 255: light 0, so the tile layer shows there.
    paint_cell(24, 7, window_tile_color(1));
    run->send_signal(GetParam().number);
    const std::optional<int> code = run->wait_exit(15.0);
    ASSERT_TRUE(code.has_value()) << "still running 15 s after " << GetParam().name;
    EXPECT_EQ(*code, 0) << "stderr: " << run->stderr_text();
    map[2 * cell_index(24, 7)] = 1;
    expect_saved_map(map);
    EXPECT_TRUE(editor_sentences(run->stderr_text()).empty()) << run->stderr_text();
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(run->folder()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{DEFAULT_MAP_FILE, DEFAULT_TILESET_FILE}));
}

// Every signal whose default would end the program and that can be caught
// (SIGXCPU: a soft CPU-time limit reached).
INSTANTIATE_TEST_SUITE_P(Signals, SignalSaves,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGINT, "SIGINT"},
                                           SignalCase{SIGHUP, "SIGHUP"}, SignalCase{SIGQUIT, "SIGQUIT"},
                                           SignalCase{SIGUSR1, "SIGUSR1"}, SignalCase{SIGUSR2, "SIGUSR2"},
                                           SignalCase{SIGALRM, "SIGALRM"}, SignalCase{SIGPWR, "SIGPWR"},
                                           SignalCase{SIGXCPU, "SIGXCPU"}, SignalCase{SIGVTALRM, "SIGVTALRM"},
                                           SignalCase{SIGPROF, "SIGPROF"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder that makes start-up fail, and what must hold afterwards.
struct StartFailureCase {
    const char* name;
    std::function<void(EditorRun&)> prepare;
    const char* named_file;                        // the file the message names
    std::function<void(EditorRun&)> check_after;  // the map file is left as it was
};

// Names the case in GoogleTest's messages.
void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }

class StartFailure : public EditorWindowTest, public ::testing::WithParamInterface<StartFailureCase> {};

// Exit 1 with a message naming the file, and "mosaic.dat" neither made nor changed.
TEST_P(StartFailure, ExitsOneNamingTheFileAndLeavesTheMapAlone)
{
    GetParam().prepare(*run);
    run->start();
    const std::optional<int> code = run->wait_exit(START_FAILURE_TIMEOUT_S);
    ASSERT_TRUE(code.has_value()) << "still running " << START_FAILURE_TIMEOUT_S << " s after start";
    EXPECT_EQ(*code, 1);
    EXPECT_NE(run->stderr_text().find(GetParam().named_file), std::string::npos)
        << "stderr: " << run->stderr_text();
    GetParam().check_after(*run);
}

// Expects no "mosaic.dat" in the folder.
void expect_no_map(EditorRun& run)
{
    struct stat info;
    EXPECT_NE(lstat(run.path(DEFAULT_MAP_FILE).c_str(), &info), 0) << "mosaic.dat was created";
}

// Expects "mosaic.dat" to still be of file type `type` (S_IFDIR, S_IFIFO).
std::function<void(EditorRun&)> expect_map_type(mode_t type)
{
    return [type](EditorRun& run) {
        struct stat info;
        ASSERT_EQ(lstat(run.path(DEFAULT_MAP_FILE).c_str(), &info), 0) << "mosaic.dat is gone";
        EXPECT_EQ(info.st_mode & S_IFMT, type);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartFailure,
    ::testing::Values(
        StartFailureCase{"MissingTileset", [](EditorRun&) {}, "tiles.bmp", expect_no_map},
        StartFailureCase{"UnloadableTilesetWithMap",
                         [](EditorRun& run) {
                             run.write_file(DEFAULT_TILESET_FILE, {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
                             run.write_file(DEFAULT_MAP_FILE, pattern_map());
                         },
                         "tiles.bmp",
                         [](EditorRun& run) { EXPECT_EQ(describe_differences(run.map_bytes(), pattern_map()), ""); }},
        StartFailureCase{"MapIsAFolder",
                         [](EditorRun& run) {
                             run.write_fixture_tileset();
                             ASSERT_EQ(mkdir(run.path(DEFAULT_MAP_FILE).c_str(), 0755), 0);
                         },
                         "mosaic.dat", expect_map_type(S_IFDIR)},
        StartFailureCase{"MapIsAFifo",
                         [](EditorRun& run) {
                             run.write_fixture_tileset();
                             ASSERT_EQ(mkfifo(run.path(DEFAULT_MAP_FILE).c_str(), 0644), 0);
                         },
                         "mosaic.dat", expect_map_type(S_IFIFO)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
