// The display going away under the editor: the X server ending, the window's
// client killed as xkill does, the window destroyed by another client. Each
// time the map is saved with every edit, the program says so in one sentence
// and ends by itself with 0 (or 2 when the save fails). And start-up with no
// display to open: exit 1, one sentence, the map file left alone.
//
// Each case runs several times on a fresh X server: ending the program used
// to hang only now and then.
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <regex>

#include "editor_window_fixture.h"

namespace window_test {
namespace {

const int REPEATS = 3;               // runs of each case
const double ENDS_WITHIN_S = 10.0;   // the program ends by itself well within this
const Point EDITED = {7, 5};         // painted (and released) before the display goes
const Point HELD = {12, 9};          // the left button is down here when the display goes
const int LOADED_TILE = 5;           // what EDITED and HELD hold before painting

// The pattern map with EDITED and HELD holding LOADED_TILE and no light, so a
// paint there shows; tile 1, the one painted, has a transparent quarter.
std::vector<std::uint8_t> loaded_map()
{
    std::vector<std::uint8_t> map = pattern_map();
    for (const Point& cell : {EDITED, HELD}) {
        map[static_cast<size_t>(2 * cell_index(cell.x, cell.y))] = LOADED_TILE;
        map[static_cast<size_t>(2 * cell_index(cell.x, cell.y) + 1)] = 0;
    }
    return map;
}

// ---- The display goes away while the editor runs ------------------------------------

// How the display goes away.
enum class Loss { ServerEnds, ClientKilled, WindowDestroyed };

struct LossCase {
    const char* name;
    WindowManager window_manager;
    Loss loss;
    bool button_held;  // the left button is down on HELD when the display goes
    bool save_fails;   // fsync fails in the working folder (a failing disk), so the save fails
};

// Names the case in GoogleTest's messages.
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

// What the editor says about the loss, in parentheses.
std::string loss_words(const LossCase& c, const std::string& display)
{
    if (c.loss == Loss::WindowDestroyed) return "its window on " + display + " was destroyed";
    return "the connection to " + display + " broke";
}

// Runs make their own X server, which some cases end.
class DisplayLoss : public EditorWindowTest, public ::testing::WithParamInterface<LossCase> {
protected:
    void SetUp() override {}
    void TearDown() override {}

    // One run of the case on a fresh X server.
    void run_once(const LossCase& c)
    {
        XServer server(c.window_manager);
        run = std::make_unique<EditorRun>(server, program_under_test());
        run_case_on(server, c);
        if (HasFailure()) run->keep_folder();
        run.reset();
    }

    // Presses the left button on `cell` and waits, the button still down, until
    // the cell holds tile 1: its transparent quarter then shows the background
    // under the preview, where it showed LOADED_TILE before.
    void press_until_painted(Point cell)
    {
        const Point centre = cell_center(cell.x, cell.y);
        const Point quarter = cell_origin(cell.x, cell.y);
        run->press_buttons(centre.x, centre.y, {1});
        EXPECT_TRUE(run->wait_pixel(quarter.x, quarter.y, BACKGROUND_COLOR))
            << "the held button did not paint cell (" << cell.x << "," << cell.y << ")";
    }

    // Edits, takes the display away as the case says, and checks the ending.
    void run_case_on(XServer& server, const LossCase& c)
    {
        const std::string recovery_folder = run->folder() + "/../recovery";
        ASSERT_EQ(mkdir(recovery_folder.c_str(), 0755), 0);
        run->set_environment("TMPDIR", recovery_folder);
        if (c.save_fails) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            run->set_environment("LD_PRELOAD", FAIL_FSYNC_LIBRARY);
            run->set_environment("MOSAICFORGE_FAIL_FSYNC_UNDER", run->folder());
            // The preloaded shim comes before the sanitizer's runtime.
            run->set_environment("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
        }
        std::vector<std::uint8_t> want = loaded_map();
        start_editor(want, {1});
        ASSERT_FALSE(HasFatalFailure());

        press_until_painted(EDITED);
        run->release_buttons({1});
        run->move_mouse(PARK.x, PARK.y);
        want[static_cast<size_t>(2 * cell_index(EDITED.x, EDITED.y))] = 1;
        if (c.button_held) {
            press_until_painted(HELD);
            want[static_cast<size_t>(2 * cell_index(HELD.x, HELD.y))] = 1;
        }

        const std::string display = server.display_name();
        switch (c.loss) {
        case Loss::ServerEnds: server.end(); break;
        case Loss::ClientKilled: run->kill_window_client(); break;
        case Loss::WindowDestroyed: run->destroy_window(); break;
        }
        const std::optional<int> code = run->wait_exit(ENDS_WITHIN_S);
        ASSERT_TRUE(code.has_value()) << "still running " << ENDS_WITHIN_S << " s after the display went";

        const std::string lost = "Mosaicforge lost its display (" + loss_words(c, display) + ")";
        const std::vector<std::string> said = editor_sentences(run->stderr_text());
        ASSERT_EQ(said.size(), 1u) << "stderr: " << run->stderr_text();
        // No temporary save file is left behind by a save cut short.
        EXPECT_EQ(names_in(run->folder()), (std::vector<std::string>{DEFAULT_MAP_FILE, DEFAULT_TILESET_FILE}));
        if (!c.save_fails) {
            EXPECT_EQ(*code, 0) << "stderr: " << run->stderr_text();
            EXPECT_EQ(said[0], lost + ", so it saved the map to mosaic.dat and closed.");
            expect_saved_map(want);
            return;
        }
        EXPECT_EQ(*code, 2) << "stderr: " << run->stderr_text();
        std::smatch recovery;
        const std::regex sentence(std::regex_replace(lost, std::regex(R"([().])"), R"(\$&)") +
                                  R"( and could not save the map file mosaic\.dat \(input/output error\), )"
                                  R"(so the old file was left as it was; the map was written to (\S+\.dat) instead, )"
                                  R"(and the session's journal (\S+\.journal) keeps it too\.)");
        ASSERT_TRUE(std::regex_match(said[0], recovery, sentence)) << "said: " << said[0];
        // The recovery copy and the journal stay in the state folder.
        EXPECT_EQ(recovery[1].str().rfind(run->state_folder() + "/", 0), 0u) << "recovery copy " << recovery[1];
        EXPECT_EQ(recovery[2].str().rfind(run->state_folder() + "/", 0), 0u) << "journal " << recovery[2];
        EXPECT_EQ(names_in(recovery_folder), std::vector<std::string>{}) << "a copy in TMPDIR";
        EXPECT_EQ(describe_differences(read_bytes(recovery[1].str()), want), "");
        const std::vector<std::uint8_t> journal = read_bytes(recovery[2].str());
        ASSERT_GE(journal.size(), static_cast<size_t>(MAP_FILE_SIZE));
        EXPECT_EQ(describe_differences(std::vector<std::uint8_t>(journal.end() - MAP_FILE_SIZE, journal.end()), want), "");
        EXPECT_EQ(describe_differences(run->map_bytes(), loaded_map()), "") << "the old map file changed";
    }
};

// Several runs: exit code, the sentence, the saved bytes, all within a few seconds.
TEST_P(DisplayLoss, MapIsSavedAndTheProgramEndsByItself)
{
    for (int repeat = 0; repeat < REPEATS && !HasFailure(); ++repeat) {
        SCOPED_TRACE("run " + std::to_string(repeat + 1) + " of " + std::to_string(REPEATS));
        run_once(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Losses, DisplayLoss,
    ::testing::Values(
        LossCase{.name = "ServerEndsAfterAnEdit", .window_manager = WindowManager::Openbox,
                 .loss = Loss::ServerEnds, .button_held = false, .save_fails = false},
        LossCase{.name = "ServerEndsWhileTheButtonIsHeld", .window_manager = WindowManager::Openbox,
                 .loss = Loss::ServerEnds, .button_held = true, .save_fails = false},
        LossCase{.name = "WindowClientKilled", .window_manager = WindowManager::Openbox,
                 .loss = Loss::ClientKilled, .button_held = false, .save_fails = false},
        LossCase{.name = "WindowDestroyedWithNoWindowManager", .window_manager = WindowManager::Absent,
                 .loss = Loss::WindowDestroyed, .button_held = false, .save_fails = false},
        LossCase{.name = "ServerEndsAndTheSaveFails", .window_manager = WindowManager::Openbox,
                 .loss = Loss::ServerEnds, .button_held = false, .save_fails = true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The display lost during a slow save at close ---------------------------------------

// A save at close slowed by a preloaded fsync that waits (a network folder,
// a USB stick), the session's journal writing at the same time, and the X
// server ended while the save runs, as a logout does both: the save wins.
// One save (exit 0, the map saved, nothing said), no copy of the editor's
// own save kept as a version another program wrote, no journal left, no
// abort and no hang.
class SlowSaveLoss : public EditorWindowTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {}
    void TearDown() override {}
};

TEST_P(SlowSaveLoss, TheSaveInProgressWins)
{
    const int fsync_ms = GetParam();
    XServer server(WindowManager::Openbox);
    run = std::make_unique<EditorRun>(server, program_under_test());
    const std::string recovery_folder = run->folder() + "/../recovery";
    ASSERT_EQ(mkdir(recovery_folder.c_str(), 0755), 0);
    run->set_environment("TMPDIR", recovery_folder);
    const char* asan = std::getenv("ASAN_OPTIONS");
    run->set_environment("LD_PRELOAD", FAIL_FSYNC_LIBRARY);
    run->set_environment("MOSAICFORGE_SLOW_FSYNC_MS", std::to_string(fsync_ms));
    run->set_environment("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    std::vector<std::uint8_t> want = loaded_map();
    start_editor(want);
    ASSERT_FALSE(HasFatalFailure());

    // The journal starts writing this change (its flushes as slow as the save's).
    paint_cell(EDITED.x, EDITED.y, window_tile_color(1));
    want[static_cast<size_t>(2 * cell_index(EDITED.x, EDITED.y))] = 1;
    run->close_window();
    // The save has begun once its temporary file is there; it then waits in its first flush.
    const bool saving = wait_until(
        [&] {
            for (const std::string& name : names_in(run->folder()))
                if (name.starts_with(".mosaic.dat.")) return true;
            return false;
        },
        ENDS_WITHIN_S);
    ASSERT_TRUE(saving) << "no save began after the close request; stderr: " << run->stderr_text();
    server.end();
    const double save_limit_s = 60.0;  // every flush of the save and the journal's end, each slowed
    const std::optional<int> code = run->wait_exit(save_limit_s);
    ASSERT_TRUE(code.has_value()) << "still running " << save_limit_s << " s after the display went";
    EXPECT_EQ(*code, 0) << "stderr: " << run->stderr_text();
    EXPECT_EQ(editor_sentences(run->stderr_text()), std::vector<std::string>{}) << run->stderr_text();
    expect_saved_map(want);
    EXPECT_EQ(names_in(run->folder()), (std::vector<std::string>{DEFAULT_MAP_FILE, DEFAULT_TILESET_FILE}));
    EXPECT_EQ(names_in(run->state_folder()), std::vector<std::string>{}) << "a journal or a copy of its own save";
    EXPECT_EQ(names_in(recovery_folder), std::vector<std::string>{});
    if (HasFailure()) run->keep_folder();
    run.reset();
}

INSTANTIATE_TEST_SUITE_P(FsyncMilliseconds, SlowSaveLoss, ::testing::Values(2000, 3000),
                         [](const auto& info) { return "Fsync" + std::to_string(info.param) + "ms"; });

// ---- No display at start-up ------------------------------------------------------------

// A display number no X server of this machine uses: no lock file, no socket.
std::string unused_display()
{
    for (int n = 900;; ++n) {
        struct stat info;
        const std::string number = std::to_string(n);
        if (stat(("/tmp/.X" + number + "-lock").c_str(), &info) != 0 &&
            stat(("/tmp/.X11-unix/X" + number).c_str(), &info) != 0)
            return ":" + number;
    }
}

struct NoDisplayCase {
    const char* name;
    std::function<void(EditorRun&)> set_display;
    std::function<std::string()> sentence;
};

// Names the case in GoogleTest's messages.
void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class NoDisplay : public EditorWindowTest, public ::testing::WithParamInterface<NoDisplayCase> {};

// Exit 1 and only the sentence on stderr; a map file is left as it was and
// none is made. Alternate runs start with and without a map file.
TEST_P(NoDisplay, ExitsOneWithASentenceAndLeavesTheMapAlone)
{
    for (int repeat = 0; repeat < REPEATS && !HasFailure(); ++repeat) {
        SCOPED_TRACE("run " + std::to_string(repeat + 1) + " of " + std::to_string(REPEATS));
        const bool with_map = repeat % 2 == 1;
        run = std::make_unique<EditorRun>(shared_x_server(), program_under_test());
        run->write_fixture_tileset();
        if (with_map) run->write_file(DEFAULT_MAP_FILE, pattern_map());
        GetParam().set_display(*run);
        run->start();
        const std::optional<int> code = run->wait_exit(ENDS_WITHIN_S);
        ASSERT_TRUE(code.has_value()) << "still running " << ENDS_WITHIN_S << " s after start";
        EXPECT_EQ(*code, 1);
        EXPECT_EQ(run->stderr_text(), GetParam().sentence() + "\n");
        struct stat info;
        if (with_map) {
            EXPECT_EQ(describe_differences(run->map_bytes(), pattern_map()), "");
        } else {
            EXPECT_NE(lstat(run->path(DEFAULT_MAP_FILE).c_str(), &info), 0) << "mosaic.dat was created";
        }
        if (HasFailure()) run->keep_folder();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, NoDisplay,
    ::testing::Values(
        NoDisplayCase{.name = "DisplayUnset",
                      .set_display = [](EditorRun& run) { run.unset_environment("DISPLAY"); },
                      .sentence = [] { return "Mosaicforge needs a display and found none: DISPLAY is not set."; }},
        NoDisplayCase{.name = "DisplayEmpty",
                      .set_display = [](EditorRun& run) { run.set_environment("DISPLAY", ""); },
                      .sentence = [] { return "Mosaicforge needs a display and found none: DISPLAY is empty."; }},
        NoDisplayCase{.name = "DisplayNamesNoServer",
                      .set_display = [](EditorRun& run) { run.set_environment("DISPLAY", unused_display()); },
                      .sentence =
                          [] {
                              return "Mosaicforge needs a display and could not open the display " +
                                     unused_display() + " that DISPLAY names.";
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
