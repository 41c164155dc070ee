// Tilesets for the fault suites: BMP files of odd sizes and depths, cut short
// or lying in their headers, and the test every row runs with the real
// editor: it runs and draws what the picture holds (map view and Pick Tool
// view), or it refuses with exit 1 naming tiles.bmp; it never crashes, and
// the map file is left byte for byte as it was. Shared by the plain suite and
// the one under valgrind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>

#include "../bmp_writer.h"
#include "fault_fixture.h"

namespace window_test {

// Whether a row's tileset must load, must be refused, or may be either.
enum class Outcome { Runs, Refuses, Either };

// How fast the program under test goes: plainly, or under valgrind.
struct Pace {
    std::vector<std::string> command_prefix;  // e.g. valgrind and its options
    double start_timeout_s;   // start to first frame, or to the exit
    double screen_timeout_s;  // for the screen to show an expected state
    int hold_ms;              // mouse presses
    double exit_timeout_s;    // close request to exit
};

// One tileset file and what the editor must make of it.
struct TilesetCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;  // the bytes of tiles.bmp; null: no file
    int width = 0;           // the picture's size (0: none known, nothing on screen is compared)
    int height = 0;
    int known_from_row = 0;  // rows above this one are not in the file (cut short)
    int tolerance = 0;       // per colour channel, for palette conversion
    Outcome outcome = Outcome::Runs;
    std::function<void(const std::string& path)> place;  // makes tiles.bmp otherwise (a folder, a FIFO, a link)
    int memory_limit_mb = 0;   // the editor's address space limit (0: none)
    int open_files_limit = 0;  // the editor's open file limit (0: none)
    bool without_map = false;  // no mosaic.dat (which would take the last file descriptor first)
    const char* reason = nullptr;  // a refusal's reason: stderr must be exactly its one sentence
};

// The sentence the editor prints when it refuses a tileset for `reason`.
inline std::string refusal_sentence(const std::string& reason)
{
    return "Mosaicforge cannot load the tileset tiles.bmp (" + reason + "), so it did not start.\n";
}

// Names the case in GoogleTest's messages.
inline void PrintTo(const TilesetCase& c, std::ostream* os) { *os << c.name; }

// ---- The pictures ------------------------------------------------------------

// Colour of 24x24 block n of every test picture: solid, every fifth block
// magenta (transparent), at most 251 colours so that a palette holds them.
inline Rgb block_color(int n)
{
    return n % 5 == 4 ? MAGENTA : window_tile_color(1 + n % 250);
}

// Palette index of block n in the 8-bit picture: 0 is magenta.
inline int block_index(int n) { return n % 5 == 4 ? 0 : 1 + n % 250; }

// Block number of picture pixel (x, y): tile n of the editor is block n.
inline int block_at(int x, int y) { return (y / TILE_SIZE) * TILESET_COLUMNS + x / TILE_SIZE; }

// Colour of picture pixel (x, y).
inline Rgb picture_color(int x, int y) { return block_color(block_at(x, y)); }

// The palette of the 8-bit pictures: index 0 magenta, then the tile colours.
inline std::vector<std::array<std::uint8_t, 3>> picture_palette()
{
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int i = 0; i < 256; ++i) {
        const Rgb c = i == 0 ? MAGENTA : (i <= 250 ? window_tile_color(i) : BLACK);
        palette.push_back({static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                           static_cast<std::uint8_t>(c.b)});
    }
    return palette;
}

// File and info headers of an uncompressed or RLE8 BMP (bits 8 or 24) with
// `pixel_bytes` of data after them.
inline std::vector<std::uint8_t> bmp_header(int width, int height, int bits, std::uint32_t compression,
                                            std::uint32_t pixel_bytes)
{
    bmp_writer::Layout layout{.width = width, .height = height, .bits = bits, .compression = compression};
    if (bits == 8) layout.palette = picture_palette();
    std::vector<std::uint8_t> out = bmp_writer::file_with_data(layout, std::vector<std::uint8_t>(pixel_bytes));
    out.resize(out.size() - pixel_bytes);  // the sizes say pixel_bytes follow; the caller adds them
    return out;
}

// A 24-bit BMP of the test picture.
inline std::vector<std::uint8_t> picture_bmp24(int width, int height)
{
    return bmp_writer::file({.width = width, .height = height, .bits = 24}, [](int x, int y) {
        const Rgb c = picture_color(x, y);
        return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
    });
}

// An 8-bit paletted BMP of the test picture.
inline std::vector<std::uint8_t> picture_bmp8(int width, int height)
{
    return bmp_writer::file({.width = width, .height = height, .bits = 8, .palette = picture_palette()},
                            [](int x, int y) { return static_cast<std::uint32_t>(block_index(block_at(x, y))); });
}

// The first `size` bytes of `bytes`.
inline std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The first image row wholly inside a 24-bit BMP of width x height cut to
// half its length (rows are stored bottom-up).
inline int first_whole_row_of_half(int width, int height)
{
    const size_t size = picture_bmp24(width, height).size() / 2;
    const int whole_rows = static_cast<int>((size - 54) / static_cast<size_t>(bmp_writer::row_bytes(width, 24)));
    return height - whole_rows;
}

// A 24x24 RLE8 BMP whose first run repeats one pixel 255 times into a line
// of 24, twice, then ends the picture: a reader must stop at the line's end.
inline std::vector<std::uint8_t> rle_run_past_line_end()
{
    const std::vector<std::uint8_t> runs = {255, 5, 255, 5, 0, 1};
    std::vector<std::uint8_t> out = bmp_header(24, 24, 8, 1, static_cast<std::uint32_t>(runs.size()));
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

// A 24x24 RLE8 BMP of block 0 of the test picture, each line given by
// `line` (RLE data without the line's end mark), then the picture's end.
inline std::vector<std::uint8_t> rle_picture(const std::vector<std::uint8_t>& line)
{
    std::vector<std::uint8_t> runs;
    for (int y = 0; y < TILE_SIZE; ++y) {
        runs.insert(runs.end(), line.begin(), line.end());
        runs.insert(runs.end(), {0, 0});
    }
    runs.insert(runs.end(), {0, 1});
    std::vector<std::uint8_t> out = bmp_header(TILE_SIZE, TILE_SIZE, 8, 1, static_cast<std::uint32_t>(runs.size()));
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

// One RLE8 run of `count` pixels of block 0's colour.
inline std::vector<std::uint8_t> rle_run(int count)
{
    return {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(block_index(0))};
}

// One RLE8 literal run of `count` pixels of block 0's colour, padded to an
// even number of bytes.
inline std::vector<std::uint8_t> rle_literal(int count)
{
    std::vector<std::uint8_t> run = {0, static_cast<std::uint8_t>(count)};
    run.insert(run.end(), static_cast<size_t>(count), static_cast<std::uint8_t>(block_index(0)));
    if (count % 2 == 1) run.push_back(0);
    return run;
}

// An 8-bit BMP header claiming 65536 x 65536 pixels (2^32 bytes, which
// overflows a 32-bit size) followed by no pixels at all.
inline std::vector<std::uint8_t> header_claims_huge_picture()
{
    return bmp_header(65536, 65536, 8, 0, 0);
}

// ---- What the screen must show -------------------------------------------------

// The map of every row: cell i holds tile i % 256 and light (i * 7) % 256.
inline std::vector<std::uint8_t> every_index_map()
{
    std::vector<std::uint8_t> map(MAP_FILE_SIZE);
    for (int i = 0; i < MAP_CELLS; ++i) {
        map[static_cast<size_t>(2 * i)] = static_cast<std::uint8_t>(i % 256);
        map[static_cast<size_t>(2 * i + 1)] = static_cast<std::uint8_t>(i * 7 % 256);
    }
    return map;
}

// What a drawn tile shows: its colour, nothing (transparent or not drawn), or
// unknown (its pixels are not in the cut-off file).
struct TileLook {
    bool known = true;
    bool drawn = false;
    Rgb color;
};

// How tile `t` of the row's picture is drawn: only if it lies wholly inside.
inline TileLook tile_look(const TilesetCase& c, int t)
{
    if (c.width == 0) return {false, false, {}};  // no picture known: nothing to compare
    const int x = (t % TILESET_COLUMNS) * TILE_SIZE;
    const int y = (t / TILESET_COLUMNS) * TILE_SIZE;
    if (x + TILE_SIZE > c.width || y + TILE_SIZE > c.height) return {};
    if (y < c.known_from_row) return {false, false, {}};
    const Rgb color = block_color(t);
    return {true, color != MAGENTA, color};
}

// Colour of a map cell with both layers shown; nothing if it is not known.
inline std::optional<Rgb> cell_look(const TilesetCase& c, int tile, int light)
{
    for (int t : {light, tile}) {
        const TileLook look = tile_look(c, t);
        if (!look.known) return std::nullopt;
        if (look.drawn) return look.color;
    }
    return BACKGROUND_COLOR;
}

// Colour of window pixel (x, y) below the header in the Pick Tool view.
inline std::optional<Rgb> pick_view_look(const TilesetCase& c, int x, int y)
{
    if (c.width == 0) return std::nullopt;
    const int py = y - HEADER_HEIGHT;
    if (x >= c.width || py >= c.height) return BACKGROUND_COLOR;
    if (py < c.known_from_row) return std::nullopt;
    const Rgb color = picture_color(x, py);
    return color == MAGENTA ? BACKGROUND_COLOR : color;
}

// True if the two colours differ by at most `tolerance` in every channel.
inline bool near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// ---- The test -------------------------------------------------------------------

const Point PICK_CELL = {5, 3};      // Pick Tool view: tile 68
const int PICKED_TILE = 68;
const Point PREVIEW_CELL = {30, 20};  // where the picked tile's preview is looked at

// Runs one tileset row at one pace.
class TilesetFaultTest : public FaultTest {
protected:
    // Points of the window that differ from `want` (first few), "" if none.
    // `want` gives the expected colour of a point, or nothing to skip it.
    std::string differences(const std::vector<Point>& points,
                            const std::function<std::optional<Rgb>(Point)>& want, int tolerance) const
    {
        const std::vector<Rgb> screen = run->pixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
        std::string text;
        for (const Point& p : points) {
            const std::optional<Rgb> w = want(p);
            const Rgb got = screen[static_cast<size_t>(p.y * SCREEN_WIDTH + p.x)];
            if (w && !near(got, *w, tolerance) && text.size() < 400) {
                text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") shows " + to_string(got) +
                        ", want " + to_string(*w) + "; ";
            }
        }
        return text;
    }

    // Waits until the window shows what `want` says at `points`; the
    // differences that remain, "" on success.
    std::string wait_for_screen(const std::vector<Point>& points,
                                const std::function<std::optional<Rgb>(Point)>& want, int tolerance,
                                double timeout_s) const
    {
        std::string remaining;
        wait_until(
            [&] {
                try {
                    remaining = differences(points, want, tolerance);
                } catch (const HarnessError& e) {
                    remaining = e.what();
                }
                return remaining.empty();
            },
            timeout_s);
        return remaining;
    }

    // Clicks a tool on the header once and waits until its bracket shows.
    // The pointer stays on the tool until then: a press the editor latched
    // before it saw the pointer move goes down where the pointer is at the
    // pass that takes it, which under valgrind may come after the release.
    ::testing::AssertionResult choose_tool_seen(int x, int bracket_cell, const Pace& pace)
    {
        run->hold_left(x, HEADER_CLICK_Y, pace.hold_ms);
        const bool seen = wait_until([&] { return header_cell_has_ink(bracket_cell); }, pace.screen_timeout_s);
        run->move_mouse(PARK.x, PARK.y);
        if (seen) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the header never marked the tool at character " << bracket_cell;
    }

    // The whole row: start on the every-index map, then either the refusal
    // checks or the drawing checks, picking and closing.
    void run_row(const TilesetCase& c, const Pace& pace)
    {
        const std::vector<std::uint8_t> map = every_index_map();
        if (!c.without_map) run->write_file(DEFAULT_MAP_FILE, map);
        if (c.file) run->write_file(DEFAULT_TILESET_FILE, c.file());
        if (c.place) c.place(run->path(DEFAULT_TILESET_FILE));
        std::vector<std::string> prefix;
        if (c.memory_limit_mb > 0) {
#if defined(__SANITIZE_ADDRESS__)
            GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit a test can set";
#endif
            prefix = {"prlimit", "--as=" + std::to_string(c.memory_limit_mb * 1024L * 1024L)};
        }
        if (c.open_files_limit > 0) {
#if defined(__SANITIZE_ADDRESS__)
            // UndefinedBehaviorSanitizer tests whether memory can be read
            // through a pipe; with no descriptor left for it, it reports the
            // start-up thread's object as invalid.
            GTEST_SKIP() << "the sanitizers' runtime needs more descriptors than the limit this row sets";
#endif
            prefix = {"prlimit", "--nofile=" + std::to_string(c.open_files_limit)};
        }
        prefix.insert(prefix.end(), pace.command_prefix.begin(), pace.command_prefix.end());
        run->set_command_prefix(prefix);
        run->start();

        // The window opens before the tileset is loaded, so a refusal may come
        // before or after it shows.
        bool window_up = false;
        try {
            run->wait_for_window(pace.start_timeout_s);
            window_up = true;
        } catch (const HarnessError& e) {
            ASSERT_FALSE(run->running()) << e.what();
        }
        if (window_up) {
            wait_until([&] { return !run->running() || wait_until_drawn(0.0); }, pace.start_timeout_s);
        }
        if (!run->running()) {
            const std::optional<int> code = run->wait_exit(0.0);
            ASSERT_TRUE(code.has_value());
            std::cout << c.name << ": the editor ended before drawing, " << describe_exit(*code) << "\n";
            EXPECT_NE(c.outcome, Outcome::Runs) << "refused a tileset it must run with; stderr: " << run->stderr_text();
            EXPECT_EQ(*code, 1) << describe_exit(*code) << "; stderr: " << run->stderr_text();
            EXPECT_NE(run->stderr_text().find("tiles.bmp"), std::string::npos) << "stderr: " << run->stderr_text();
            if (c.reason) {
                EXPECT_EQ(run->stderr_text(), refusal_sentence(c.reason));
            }
        } else {
            ASSERT_TRUE(wait_until_drawn(0.0)) << "the editor still runs but drew no frame within "
                                                << pace.start_timeout_s << " s; stderr: " << run->stderr_text();
            std::cout << c.name << ": the editor runs\n";
            EXPECT_NE(c.outcome, Outcome::Refuses) << "runs with a tileset it must refuse";
            ASSERT_NO_FATAL_FAILURE(check_drawing(c, pace, map));
            const std::optional<int> code = close_and_wait(pace.exit_timeout_s);
            ASSERT_TRUE(code.has_value()) << "still running after the close request";
            EXPECT_EQ(*code, 0) << describe_exit(*code) << "; stderr: " << run->stderr_text();
        }
        if (c.without_map) {
            EXPECT_FALSE(std::filesystem::exists(run->path(DEFAULT_MAP_FILE))) << "a map file was made";
        } else {
            EXPECT_EQ(describe_differences(run->map_bytes(), map), "") << "the map file was changed";
        }
        EXPECT_EQ(joined(temp_files_in(run->folder())), "");
    }

    // Map view, Pick Tool view, a pick and its preview.
    void check_drawing(const TilesetCase& c, const Pace& pace, const std::vector<std::uint8_t>& map)
    {
        run->move_mouse(PARK.x, PARK.y);
        std::vector<Point> cells;
        for (int i = 0; i < MAP_CELLS; ++i) cells.push_back(cell_origin(i % MAP_COLUMNS, i / MAP_COLUMNS));
        const auto map_look = [&](Point p) {
            const int i = cell_index(p.x / TILE_SIZE, (p.y - HEADER_HEIGHT) / TILE_SIZE);
            return cell_look(c, map[static_cast<size_t>(2 * i)], map[static_cast<size_t>(2 * i + 1)]);
        };
        EXPECT_EQ(wait_for_screen(cells, map_look, c.tolerance, pace.screen_timeout_s), "") << "map view";

        ASSERT_TRUE(choose_tool_seen(PICK_TOOL_X, PICK_TOOL_BRACKET, pace));
        std::vector<Point> grid;
        for (int y = HEADER_HEIGHT; y < SCREEN_HEIGHT; y += 8) {
            for (int x = 0; x < SCREEN_WIDTH; x += 8) grid.push_back({x, y});
        }
        grid.push_back({SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1});
        const auto pick_look = [&](Point p) { return pick_view_look(c, p.x, p.y); };
        EXPECT_EQ(wait_for_screen(grid, pick_look, c.tolerance, pace.screen_timeout_s), "") << "Pick Tool view";

        // Pick, back to Place Tile, look at the preview.
        const Point pick = cell_center(PICK_CELL.x, PICK_CELL.y);
        const Point preview = cell_center(PREVIEW_CELL.x, PREVIEW_CELL.y);
        const Point o = cell_origin(PREVIEW_CELL.x, PREVIEW_CELL.y);
        const TileLook picked = tile_look(c, PICKED_TILE);
        const auto preview_look = [&](Point p) -> std::optional<Rgb> {
            if (!picked.known) return std::nullopt;
            if (picked.drawn) return picked.color;
            return map_look(p);
        };
        run->hold_left(pick.x, pick.y, pace.hold_ms);
        ASSERT_TRUE(choose_tool_seen(PLACE_TILE_X, PLACE_TILE_BRACKET, pace));
        run->move_mouse(preview.x, preview.y);
        const std::string preview_wrong = wait_for_screen({o}, preview_look, c.tolerance, pace.screen_timeout_s);
        EXPECT_EQ(preview_wrong, "") << "preview of the picked tile " << PICKED_TILE;
        run->move_mouse(PARK.x, PARK.y);
    }
};

// The rows both suites run: every size and depth, and files cut short or
// lying in their headers.
inline std::vector<TilesetCase> common_tileset_cases()
{
    const int half_row = first_whole_row_of_half(504, 312);
    return {
        {"OnePixel", [] { return picture_bmp24(1, 1); }, 1, 1},
        {"OneTile", [] { return picture_bmp24(24, 24); }, 24, 24},
        {"Picture500x300", [] { return picture_bmp24(500, 300); }, 500, 300},
        {"Picture504x504", [] { return picture_bmp24(504, 504); }, 504, 504},
        {"Paletted8Bit504x312", [] { return picture_bmp8(504, 312); }, 504, 312, 0, 3},
        {"CutToHalf", [] { return cut(picture_bmp24(504, 312), picture_bmp24(504, 312).size() / 2); }, 504, 312,
         half_row, 0, Outcome::Either},
        {"CutInsideHeader", [] { return cut(picture_bmp24(504, 312), 30); }, 0, 0, 0, 0, Outcome::Either},
        {"RleRunPastLineEnd", rle_run_past_line_end, 0, 0, 0, 0, Outcome::Either},
        {"HeaderClaimsHugePicture", header_claims_huge_picture, 0, 0, 0, 0, Outcome::Either},
        {.name = "RleRunEndsAtLineEnd", .file = [] { return rle_picture(rle_run(TILE_SIZE)); }, .width = TILE_SIZE,
         .height = TILE_SIZE},
        {.name = "RleRunOnePastLineEnd", .file = [] { return rle_picture(rle_run(TILE_SIZE + 1)); },
         .outcome = Outcome::Refuses},
        {.name = "RleLiteralEndsAtLineEnd", .file = [] { return rle_picture(rle_literal(TILE_SIZE)); }, .width = TILE_SIZE,
         .height = TILE_SIZE},
        {.name = "RleLiteralOnePastLineEnd", .file = [] { return rle_picture(rle_literal(TILE_SIZE + 1)); },
         .outcome = Outcome::Refuses},
    };
}

}  // namespace window_test
