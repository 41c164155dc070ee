// The session journal with the real editor: a killed editor's edits up to a
// second before are kept and `mosaicforge-map recover` puts them back; the
// next start says so; a close leaves no journal; a second editor is told of
// the first; an unusable state folder is one sentence and the close still
// saves; fifty kills during a long stroke leave only whole journals; a map
// folder renamed before the kill, journals of another host name, and two
// editors in PID namespaces of their own.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "editor_window_fixture.h"
#include "journal.h"
#include "kept_files.h"
#include "kept_mark.h"

namespace window_test {
namespace {

namespace fs = std::filesystem;

const std::string JOURNAL_MAGIC_LINE = std::string(JOURNAL_MAGIC) + " " + std::to_string(JOURNAL_VERSION) + "\n";
const double JOURNAL_WAIT_S = 15.0;  // generous: the journal comes about a second after a change

// What the map tool printed and its exit code.
struct ToolRun {
    int code = -1;
    std::string output;  // stdout and stderr together
};

// Runs `mosaicforge-map recover ARGS` in the run's folder with its state folder.
ToolRun recover(const EditorRun& run, const std::string& state_home, const std::string& arguments)
{
    const std::string command = "cd '" + run.folder() + "' && XDG_STATE_HOME='" + state_home + "' '" +
                                MAPTOOL_PROGRAM + "' recover " + arguments + " 2>&1";
    ToolRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The names in `folder` that end in one of `ends`.
std::vector<std::string> names_ending(const std::string& folder, const std::vector<std::string>& ends)
{
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder))
        for (const std::string& end : ends)
            if (name.ends_with(end)) {
                found.push_back(name);
                break;
            }
    return found;
}

// The journal files in `folder`.
std::vector<std::string> journals_in(const std::string& folder)
{
    return names_ending(folder, {JOURNAL_EXTENSION});
}

// The map a journal file holds, read from outside: the magic line, a header
// ended by an empty line, then exactly 1584 bytes. Empty if it is not whole.
std::vector<std::uint8_t> journal_map(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = read_bytes(path);
    const std::string text(bytes.begin(), bytes.end());
    if (text.rfind(JOURNAL_MAGIC_LINE, 0) != 0) return {};
    const size_t end = text.find("\n\n");
    if (end == std::string::npos || bytes.size() - (end + 2) != static_cast<size_t>(MAP_FILE_SIZE)) return {};
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(end + 2), bytes.end());
}

// `map` with tile 1 painted into `cells`.
std::vector<std::uint8_t> painted(std::vector<std::uint8_t> map, const std::vector<Point>& cells)
{
    for (const Point& cell : cells) map[2 * (cell.y * MAP_COLUMNS + cell.x)] = 1;
    return map;
}

class JournalWindowTest : public EditorWindowTest {
protected:
    // XDG_STATE_HOME of the first run, shared by the runs that follow.
    std::string state_home() const { return fs::path(first_state()).parent_path(); }
    std::string first_state() const { return first ? first->state_folder() : run->state_folder(); }

    std::unique_ptr<EditorRun> first;  // the first editor, once a second one runs

    // Makes the next run work in the first run's folder (or `folder`) with its state folder.
    void next_run(const std::string& folder = "")
    {
        std::unique_ptr<EditorRun> previous = std::move(run);
        if (!first) first = std::move(previous);
        run = std::make_unique<EditorRun>(shared_x_server(), program_under_test());
        ASSERT_EQ(rmdir(run->folder().c_str()), 0);
        ASSERT_EQ(symlink((folder.empty() ? first->folder() : folder).c_str(), run->folder().c_str()), 0);
        run->set_environment("XDG_STATE_HOME", state_home());
    }

    // Waits until the state folder holds a journal; false after the wait.
    bool wait_for_journal()
    {
        return wait_until([&] { return !journals_in(first_state()).empty(); }, JOURNAL_WAIT_S);
    }

    // `recover` lists one unsaved session, `cells` cells off the map, and
    // its --restore writes `want` into the map.
    void expect_session_listed_and_restored(int cells, const std::vector<std::uint8_t>& want)
    {
        const ToolRun listed = recover(*run, state_home(), "");
        EXPECT_EQ(listed.code, 0);
        EXPECT_TRUE(std::regex_match(listed.output, std::regex("1  [-0-9]{10} [:0-9]{8}  unsaved session  " +
                                                               std::to_string(cells) +
                                                               " cells differ from mosaic\\.dat  .+\\.journal\n")))
            << listed.output;
        const ToolRun restored = recover(*run, state_home(), "--restore");
        EXPECT_EQ(restored.code, 0) << restored.output;
        expect_saved_map(want);
    }

    void TearDown() override
    {
        if (HasFailure() && first) first->keep_folder();
        EditorWindowTest::TearDown();
        first.reset();
    }
};

const std::vector<Point> PAINTED_CELLS = {{2, 2}, {5, 3}, {7, 9}};

// Killed a second and a half after painting: mosaic.dat is as it was, the
// next start says where the edits are and starts from the old file, and
// recover lists the session and restores exactly the painted map.
TEST_F(JournalWindowTest, KilledEditorsEditsAreRecovered)
{
    const std::vector<std::uint8_t> old_map = pattern_map();
    std::vector<std::uint8_t> start = old_map;
    for (const Point& cell : PAINTED_CELLS) start[2 * (cell.y * MAP_COLUMNS + cell.x) + 1] = 0;  // light off there
    start_editor(start);
    ASSERT_FALSE(HasFatalFailure());
    for (const Point& cell : PAINTED_CELLS) paint_cell(cell.x, cell.y, window_tile_color(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run->send_signal(SIGKILL);
    ASSERT_TRUE(run->wait_exit(10.0).has_value());
    EXPECT_EQ(describe_differences(run->map_bytes(), start), "") << "a killed editor wrote the map file";
    const std::vector<std::uint8_t> want = painted(start, PAINTED_CELLS);

    next_run();
    start_editor();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> said = editor_sentences(run->stderr_text());
    ASSERT_EQ(said.size(), 1u) << run->stderr_text();
    const std::regex sentence("Mosaicforge found edits of mosaic\\.dat from a session that ended at [0-9]{2}:[0-9]{2} "
                              "without saving \\(3 cells differ from the file\\); they are kept in (.+), and "
                              "`mosaicforge-map recover` puts them back\\.");
    std::smatch kept;
    ASSERT_TRUE(std::regex_match(said[0], kept, sentence)) << said[0];
    EXPECT_EQ(journal_map(kept[1].str()), want);
    // It started from the old file: the first painted cell shows the old map's colour.
    const Point o = cell_origin(PAINTED_CELLS[0].x, PAINTED_CELLS[0].y);
    const int i = PAINTED_CELLS[0].y * MAP_COLUMNS + PAINTED_CELLS[0].x;
    EXPECT_TRUE(run->wait_pixel(o.x, o.y, expected_cell_color(start[2 * i], start[2 * i + 1])));
    close_and_expect_success();
    expect_saved_map(start);

    expect_session_listed_and_restored(3, want);
    const ToolRun after = recover(*run, state_home(), "");
    EXPECT_NE(after.output.find("1  "), std::string::npos) << after.output;
    EXPECT_NE(after.output.find("replaced by a later save  3 cells differ"), std::string::npos) << after.output;
    EXPECT_EQ(after.output.find("unsaved session"), std::string::npos) << after.output;
}

// A session killed after its cells were painted back to what the file holds
// has nothing to recover: the next start says nothing and keeps no journal.
TEST_F(JournalWindowTest, SessionPaintedBackIsNotAnnounced)
{
    start_editor(empty_map());
    ASSERT_FALSE(HasFatalFailure());
    paint_cell(4, 4, window_tile_color(1));
    ASSERT_TRUE(wait_for_journal()) << "no journal after a change";
    choose_tool(PICK_TOOL_X, PICK_TOOL_BRACKET);  // tile 0, the file's, from the tileset
    const Point tile0 = cell_center(0, 0);
    run->hold_left(tile0.x, tile0.y);
    choose_tool(PLACE_TILE_X, PLACE_TILE_BRACKET);
    paint_cell(4, 4, expected_cell_color(0, 0));  // tile 0 is see-through: the cell shows as the file's
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(wait_until([&] {
        const std::vector<std::string> journals = journals_in(first_state());
        return journals.size() == 1 && journal_map(first_state() + "/" + journals[0]) == empty_map();
    }, JOURNAL_WAIT_S)) << "the journal never held the painted-back map";
    run->send_signal(SIGKILL);
    ASSERT_TRUE(run->wait_exit(10.0).has_value());

    next_run();
    start_editor();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(editor_sentences(run->stderr_text()), std::vector<std::string>{}) << run->stderr_text();
    EXPECT_EQ(journals_in(first_state()), std::vector<std::string>{}) << "the painted-back session was kept";
    close_and_expect_success();
    const ToolRun listed = recover(*run, state_home(), "");
    EXPECT_EQ(listed.output, "nothing kept for mosaic.dat\n");
}

// How a run ends after a change or none.
struct EndingCase {
    const char* name;
    bool paint;                       // change a cell first and wait for its journal
    std::function<void(EditorRun&)> end;
};

class JournalEndingTest : public JournalWindowTest, public ::testing::WithParamInterface<EndingCase> {};

// A close that saved (the window's close button, or a lost display) leaves
// no journal, and a session that changed nothing never made one.
TEST_P(JournalEndingTest, LeavesNoJournal)
{
    const EndingCase& c = GetParam();
    start_editor(empty_map());
    ASSERT_FALSE(HasFatalFailure());
    if (c.paint) {
        paint_cell(4, 4, window_tile_color(1));
        ASSERT_TRUE(wait_for_journal()) << "no journal after a change";
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(journals_in(run->state_folder()), std::vector<std::string>{}) << "a journal without a change";
    }
    c.end(*run);
    const std::optional<int> code = run->wait_exit(15.0);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << run->stderr_text();
    EXPECT_EQ(journals_in(run->state_folder()), std::vector<std::string>{});
    std::vector<std::uint8_t> want = empty_map();
    if (c.paint) want = painted(want, {{4, 4}});
    expect_saved_map(want);
}

INSTANTIATE_TEST_SUITE_P(Endings, JournalEndingTest, ::testing::Values(
    EndingCase{"closed", true, [](EditorRun& run) { run.close_window(); }},
    EndingCase{"display_lost", true, [](EditorRun& run) { run.kill_window_client(); }},
    EndingCase{"unchanged", false, [](EditorRun& run) { run.close_window(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A second editor on the same map is told that the first has it open.
TEST_F(JournalWindowTest, SecondEditorIsToldOfTheFirst)
{
    start_editor(empty_map());
    ASSERT_FALSE(HasFatalFailure());
    paint_cell(4, 4, window_tile_color(1));
    ASSERT_TRUE(wait_for_journal());
    const pid_t first_pid = run->pid();
    ASSERT_EQ(shared_x_server().run_tool({"xdotool", "windowminimize", "--sync", std::to_string(run->window())}), 0);
    next_run();
    run->start_and_wait_for_window();
    const std::vector<std::string> said = editor_sentences(run->stderr_text());
    ASSERT_EQ(said.size(), 1u) << run->stderr_text();
    EXPECT_EQ(said[0], "Mosaicforge found that another editor (process " + std::to_string(first_pid) +
                           ") has mosaic.dat open; whichever closes last keeps the other's version as a copy.");
    close_and_expect_success();
    first->close_window();
    const std::optional<int> code = first->wait_exit(15.0);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << first->stderr_text();
}

// A state folder that cannot be used: one sentence, the journal goes to
// TMPDIR, the close still saves and exits 0, and no journal stays anywhere.
// A home folder of another user (root started with a user's HOME) gets no
// folder made in it.
struct UnusableStateCase {
    const char* name;
    bool as_nobody_when_root;  // root writes into a read-only folder: as root the editor runs as nobody
    bool needs_root;           // the row gives a folder to nobody
    // Spoils the state folder of `run` (XDG_STATE_HOME is `state_home`); returns the folder the sentence names.
    std::function<std::string(EditorRun& run, const std::string& state_home)> spoil;
    const char* reason;
};

const uid_t NOBODY = 65534;  // nobody and nogroup on Debian
const std::vector<std::string> AS_NOBODY = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};

// Gives the run's working folder, its files and `tmpdir` to nobody, and lets
// nobody reach them, so that the editor can run as nobody.
void hand_to_nobody(const EditorRun& run, const std::string& tmpdir)
{
    chmod(fs::path(run.folder()).parent_path().c_str(), 0755);
    for (const std::string& path : {run.folder(), run.path(DEFAULT_MAP_FILE), run.path(DEFAULT_TILESET_FILE), tmpdir})
        ASSERT_EQ(chown(path.c_str(), NOBODY, NOBODY), 0) << path << ": " << std::strerror(errno);
}

void PrintTo(const UnusableStateCase& c, std::ostream* os) { *os << c.name; }

class UnusableStateTest : public JournalWindowTest, public ::testing::WithParamInterface<UnusableStateCase> {};

TEST_P(UnusableStateTest, OneSentenceAndTheCloseStillSaves)
{
    const UnusableStateCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "needs root (to give a home folder to nobody)";
    const std::string home = state_home();
    const std::string named = c.spoil(*run, home);
    const std::string tmpdir = fs::path(run->folder()).parent_path() / "tmp";
    ASSERT_EQ(mkdir(tmpdir.c_str(), 0700), 0);
    run->set_environment("TMPDIR", tmpdir);
    run->write_fixture_tileset();
    run->write_file(DEFAULT_MAP_FILE, empty_map());
    const bool as_nobody = c.as_nobody_when_root && geteuid() == 0;
    if (as_nobody) {
        ASSERT_NO_FATAL_FAILURE(hand_to_nobody(*run, tmpdir));
        run->set_command_prefix(AS_NOBODY);
    }
    // In the temporary folder the journal goes into the user's own folder there.
    const std::string user_tmp = tmpdir + "/mosaicforge-" + std::to_string(as_nobody ? NOBODY : geteuid());
    start_editor();
    ASSERT_FALSE(HasFatalFailure());
    paint_cell(4, 4, window_tile_color(1));
    ASSERT_TRUE(wait_until([&] { return !journals_in(user_tmp).empty(); }, JOURNAL_WAIT_S)) << run->stderr_text();
    paint_cell(6, 4, window_tile_color(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    close_and_expect_success();
    const std::vector<std::string> said = editor_sentences(run->stderr_text());
    ASSERT_EQ(said.size(), 1u) << run->stderr_text();
    EXPECT_EQ(said[0], "Mosaicforge cannot keep its journal of mosaic.dat in " + named + " (" + c.reason +
                           "), so it keeps it in " + user_tmp + " instead.");
    expect_saved_map(painted(empty_map(), {{4, 4}, {6, 4}}));
    EXPECT_EQ(names_in(user_tmp), std::vector<std::string>{});
    const std::string others_home = fs::path(run->folder()).parent_path() / "home";
    EXPECT_FALSE(fs::exists(others_home + "/.local")) << "a folder was made in another user's home";
    chmod(home.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(States, UnusableStateTest, ::testing::Values(
    UnusableStateCase{"read_only", true, false,
                      [](EditorRun&, const std::string& home) {
                          chmod(home.c_str(), 0555);
                          return home + "/mosaicforge";
                      },
                      "permission denied"},
    UnusableStateCase{"not_a_folder", false, false,
                      [](EditorRun&, const std::string& home) {
                          write_bytes(home + "/mosaicforge", {1, 2, 3});
                          return home + "/mosaicforge";
                      },
                      "it is not a folder"},
    UnusableStateCase{"no_home", false, false,
                      [](EditorRun& run, const std::string&) {
                          run.unset_environment("HOME");
                          run.unset_environment("XDG_STATE_HOME");
                          return std::string("the state folder");
                      },
                      "neither XDG_STATE_HOME nor HOME is set"},
    UnusableStateCase{"home_of_another_user", false, true,
                      [](EditorRun& run, const std::string&) {
                          const std::string home = fs::path(run.folder()).parent_path() / "home";
                          EXPECT_EQ(mkdir(home.c_str(), 0755), 0);
                          EXPECT_EQ(chown(home.c_str(), NOBODY, NOBODY), 0);
                          run.set_environment("HOME", home);
                          run.unset_environment("XDG_STATE_HOME");
                          return home + "/.local/state/mosaicforge";
                      },
                      "HOME belongs to another user"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fifty editors killed at different moments of a long stroke along row 10:
// every journal left is whole and holds a map the stroke passed through
// (tile 1 in stroke cells only), and no temporary file stays once the next
// editor has started.
TEST_F(JournalWindowTest, KillsDuringALongStrokeLeaveWholeJournals)
{
    const int KILLS = 50;
    const int ROW = 10;
    const int STEP_MS = 60;
    const std::vector<std::uint8_t> start = empty_map();
    int journals_with_paint = 0;
    for (int k = 0; k < KILLS; ++k) {
        if (k > 0) next_run();
        start_editor(k == 0 ? std::optional(start) : std::nullopt);
        ASSERT_FALSE(HasFatalFailure());
        const int steps = 17 + (k * 7) % 16;  // 1 to 2 seconds of stroke before the kill
        const Point begin = cell_center(0, ROW);
        run->press_buttons(begin.x, begin.y, {1});
        for (int s = 1; s <= steps; ++s) {
            const Point p = cell_center(s % MAP_COLUMNS, ROW);
            run->move_mouse(p.x, p.y);
            std::this_thread::sleep_for(std::chrono::milliseconds(STEP_MS + (k % 5) * 7));
        }
        run->send_signal(SIGKILL);
        ASSERT_TRUE(run->wait_exit(10.0).has_value());
        shared_x_server().run_tool({"xdotool", "mouseup", "1"});
    }
    next_run();
    start_editor();
    ASSERT_FALSE(HasFatalFailure());
    close_and_expect_success();
    EXPECT_EQ(describe_differences(run->map_bytes(), start), "");

    for (const std::string& name : names_in(first_state())) {
        ASSERT_EQ(name.compare(name.size() - 8, 8, ".journal"), 0) << "not a journal: " << name;
        const std::vector<std::uint8_t> map = journal_map(first_state() + "/" + name);
        ASSERT_EQ(map.size(), static_cast<size_t>(MAP_FILE_SIZE)) << name << " is not whole";
        int furthest = -1;
        for (int i = 0; i < MAP_CELLS; ++i) {
            const bool changed = map[2 * i] != start[2 * i] || map[2 * i + 1] != start[2 * i + 1];
            if (!changed) continue;
            EXPECT_TRUE(i / MAP_COLUMNS == ROW && map[2 * i] == 1 && map[2 * i + 1] == 0)
                << name << ": cell " << i << " was never on the stroke";
            furthest = std::max(furthest, i);
        }
        if (furthest >= 0) ++journals_with_paint;
    }
    EXPECT_GT(journals_with_paint, KILLS / 2) << "most kills came after a second of stroke, so most must keep one";
}

// The "found edits" sentence of a start after a killed session; its group 1 is where they are kept.
std::regex found_edits(int cells)
{
    return std::regex("Mosaicforge found edits of mosaic\\.dat from a session that ended at [0-9]{2}:[0-9]{2} "
                      "without saving \\(" + std::to_string(cells) + " cells differ from the file\\); they are kept "
                      "in (.+), and `mosaicforge-map recover` puts them back\\.");
}

// The map's folder renamed while the editor ran (a cell painted before and
// one after), then the editor killed, on a map file that existed and on one
// that did not yet: the editor started in the new place announces the
// session, and `recover` there lists it and restores it, also after that
// editor saved the map (another inode).
class FolderRenamedTest : public JournalWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FolderRenamedTest, BeforeTheKillIsFoundInTheNewPlace)
{
    const bool map_existed = GetParam();
    start_editor(map_existed ? std::optional(empty_map()) : std::nullopt);
    ASSERT_FALSE(HasFatalFailure());
    paint_cell(2, 2, window_tile_color(1));
    ASSERT_TRUE(wait_for_journal()) << "no journal after a change";
    const std::string renamed = fs::path(run->folder()).parent_path() / "renamed";
    ASSERT_EQ(rename(run->folder().c_str(), renamed.c_str()), 0);
    paint_cell(5, 3, window_tile_color(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run->send_signal(SIGKILL);
    ASSERT_TRUE(run->wait_exit(10.0).has_value());
    const std::vector<std::uint8_t> want = painted(empty_map(), {{2, 2}, {5, 3}});

    next_run(renamed);
    start_editor();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> said = editor_sentences(run->stderr_text());
    ASSERT_EQ(said.size(), 1u) << run->stderr_text();
    std::smatch kept;
    ASSERT_TRUE(std::regex_match(said[0], kept, found_edits(2))) << said[0];
    EXPECT_EQ(journal_map(kept[1].str()), want);
    close_and_expect_success();
    if (map_existed) expect_saved_map(empty_map());

    expect_session_listed_and_restored(2, want);
}

INSTANTIATE_TEST_SUITE_P(Maps, FolderRenamedTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "map_existed" : "no_map_yet"; });

// A journal written under another host name. Of this boot (the machine
// renamed, a container on this kernel), or of another boot under this
// machine's id (renamed, then restarted), or of another machine (its own boot
// and id, a shared home folder) whose editor was killed: the next start
// announces it as a session that ended, a later start says nothing, and
// `recover` lists it with its host named and restores it. Of another machine
// whose editor still runs (and holds its journal's lock): named with its host
// at each start, never taken for an editor running here, and left alone.
struct OtherHostCase {
    const char* name;
    bool other_boot;
    bool other_machine;
    bool killed;  // else the first editor runs on until the end
};

// Whether this machine has an id (/etc/machine-id, else dbus's copy).
bool machine_id_known()
{
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        std::string id;
        if (in >> id && !id.empty()) return true;
    }
    return false;
}

// Replaces the value of the journal's first line starting with `key`.
void rewrite_journal_line(const std::string& journal, const std::string& key, const std::string& value)
{
    const std::vector<std::uint8_t> bytes = read_bytes(journal);
    std::string text(bytes.begin(), bytes.end());
    const std::regex line("(\n" + key + " )[^\n]*\n");
    ASSERT_TRUE(std::regex_search(text, line)) << "no " << key << " line in the journal";
    text = std::regex_replace(text, line, "$01" + value + "\n", std::regex_constants::format_first_only);
    write_bytes(journal, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The journals and their editors' lock files in `folder`.
std::vector<std::string> journals_and_locks_in(const std::string& folder)
{
    return names_ending(folder, {JOURNAL_EXTENSION, std::string(JOURNAL_EXTENSION) + JOURNAL_LOCK_EXTENSION});
}

void PrintTo(const OtherHostCase& c, std::ostream* os) { *os << c.name; }

class OtherHostTest : public JournalWindowTest, public ::testing::WithParamInterface<OtherHostCase> {};

const char* const OTHER_HOST = "old-name";

TEST_P(OtherHostTest, IsListedOrNamedWithItsHost)
{
    if (geteuid() != 0 || system("unshare -u true") != 0)
        GTEST_SKIP() << "needs root and a host name namespace of its own (unshare -u)";
    if (GetParam().other_boot && !GetParam().other_machine && !machine_id_known())
        GTEST_SKIP() << "this machine has no machine id to tell a restart by";
    run->set_command_prefix({"unshare", "-u", "sh", "-c", std::string("hostname ") + OTHER_HOST + " && exec \"$@\"", "sh"});
    start_editor(empty_map());
    ASSERT_FALSE(HasFatalFailure());
    paint_cell(3, 4, window_tile_color(1));
    paint_cell(6, 4, window_tile_color(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const pid_t writer = run->pid();
    if (GetParam().killed) {
        run->send_signal(SIGKILL);
        ASSERT_TRUE(run->wait_exit(10.0).has_value());
    } else {
        ASSERT_EQ(shared_x_server().run_tool({"xdotool", "windowminimize", "--sync", std::to_string(run->window())}), 0);
    }
    const std::vector<std::string> journals = journals_in(first_state());
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = first_state() + "/" + journals[0];
    EXPECT_NE(journals[0].find(std::string("-") + OTHER_HOST + ".journal"), std::string::npos) << journals[0];
    if (GetParam().other_boot) {
        const std::vector<std::uint8_t> bytes = read_bytes(journal);
        const std::string text(bytes.begin(), bytes.end());
        std::smatch started;
        ASSERT_TRUE(std::regex_search(text, started, std::regex("\nstarted ([0-9]+) [-0-9a-f]+\n")))
            << "no boot in the journal";
        rewrite_journal_line(journal, "started", started[1].str() + " 00000000-0000-0000-0000-000000000000");
    }
    if (GetParam().other_machine) rewrite_journal_line(journal, "machine", "ffffffffffffffffffffffffffffffff");
    ASSERT_FALSE(HasFatalFailure());
    const bool left_alone = !GetParam().killed;
    const std::vector<std::uint8_t> want = painted(empty_map(), {{3, 4}, {6, 4}});

    for (int start = 0; start < 2; ++start) {
        next_run();
        start_editor();
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<std::string> said = editor_sentences(run->stderr_text());
        if (left_alone) {
            EXPECT_EQ(said, std::vector<std::string>{"Mosaicforge found that an editor on " + std::string(OTHER_HOST) +
                                                     " (process " + std::to_string(writer) + ") may have mosaic.dat "
                                                     "open; its journal " + journal + " is left as it is."});
        } else if (start == 0) {
            ASSERT_EQ(said.size(), 1u) << run->stderr_text();
            std::smatch kept;
            ASSERT_TRUE(std::regex_match(said[0], kept, found_edits(2))) << said[0];
            EXPECT_EQ(journal_map(kept[1].str()), want);
        } else {
            EXPECT_EQ(said, std::vector<std::string>{}) << "a listed session is announced at every start";
        }
        close_and_expect_success();
    }
    const ToolRun listed = recover(*run, state_home(), "");
    EXPECT_EQ(listed.code, 0);
    if (left_alone) {
        const std::string named = "mosaicforge-map: leaves the journal " + journal + " alone: an editor on " +
                                  OTHER_HOST + " (process " + std::to_string(writer) + ") may still be writing it.\n";
        EXPECT_EQ(listed.output, named + "nothing kept for mosaic.dat\n");
        for (const char* arguments : {"--restore", "--discard all"})
            EXPECT_EQ(recover(*run, state_home(), arguments).output.rfind(named, 0), 0u) << arguments;
        EXPECT_EQ(journal_map(journal), want);
        first->close_window();
        const std::optional<int> code = first->wait_exit(15.0);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0) << first->stderr_text();
        EXPECT_EQ(journals_and_locks_in(first_state()), std::vector<std::string>{}) << "a saved session left them";
        return;
    }
    EXPECT_TRUE(std::regex_match(listed.output, std::regex("1  [-0-9]{10} [:0-9]{8}  unsaved session on old-name  2 "
                                                           "cells differ from mosaic\\.dat  .+\\.journal\n")))
        << listed.output;
    const ToolRun restored = recover(*run, state_home(), "--restore");
    EXPECT_EQ(restored.code, 0) << restored.output;
    expect_saved_map(want);
    EXPECT_EQ(journals_and_locks_in(first_state()), std::vector<std::string>{}) << "a restored session left them";
}

INSTANTIATE_TEST_SUITE_P(Hosts, OtherHostTest, ::testing::Values(
    OtherHostCase{"this_boot", false, false, true},
    OtherHostCase{"restarted", true, false, true},
    OtherHostCase{"other_machine", true, true, true},
    OtherHostCase{"other_machine_running", true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Files a repository can commit beside its map under the names of kept files:
// the editor announces none and leaves each as it is, and recover lists none
// and restores none into the map. A journal there with this user's mark is
// announced and restored.
struct RepositoryFileCase {
    const char* name;
    bool journal;  // a killed editor's journal, else the copy of a failed save
    bool own;      // marked with this user's secret, as the editor marks its journals
};

void PrintTo(const RepositoryFileCase& c, std::ostream* os) { *os << c.name; }

class RepositoryFileTest : public JournalWindowTest, public ::testing::WithParamInterface<RepositoryFileCase> {};

TEST_P(RepositoryFileTest, IsNeitherAnnouncedNorRestored)
{
    const bool journal = GetParam().journal;
    const std::string absolute = absolute_map_path(run->path(DEFAULT_MAP_FILE));
    const std::vector<std::uint8_t> theirs = painted(empty_map(), {{1, 1}, {2, 1}});
    JournalRecord record;
    record.map_path = absolute;
    record.pid = 999999;  // above the default pid_max: an editor that ended
    record.host = this_host();
    record.written = static_cast<long long>(std::time(nullptr));
    record.map = theirs;
    const std::string name = journal ? map_key(absolute) + LIVE_PREFIX + "999999-" + map_key(this_host()) +
                                           JOURNAL_EXTENSION
                                     : map_key(absolute) + FAILED_SAVE_PREFIX + "20260101-000000-abcdef" +
                                           KEPT_COPY_EXTENSION;
    Bytes secret;
    if (GetParam().own) {
        setenv("XDG_STATE_HOME", state_home().c_str(), 1);  // the secret of the runs' state folder
        ASSERT_TRUE(load_kept_secret(true, secret).ok);
        unsetenv("XDG_STATE_HOME");
    }
    ASSERT_TRUE(write_journal(run->path(name), record, secret).ok || !journal);
    if (!journal) write_bytes(run->path(name), theirs);
    const std::vector<std::uint8_t> content = read_bytes(run->path(name));
    const std::string planted = "./" + name;  // as both programs name a file of the map's folder
    start_editor(empty_map());
    ASSERT_FALSE(HasFatalFailure());
    if (GetParam().own) {
        const std::vector<std::string> said = editor_sentences(run->stderr_text());
        ASSERT_EQ(said.size(), 1u) << run->stderr_text();
        EXPECT_TRUE(std::regex_match(said[0], found_edits(2))) << said[0];
        close_and_expect_success();
        expect_session_listed_and_restored(2, theirs);
        return;
    }
    const std::string untrusted = std::string("cannot ") + (journal ? "trust the journal " : "use the kept copy ") +
                                  planted + " (it does not carry your editor's mark)";
    EXPECT_EQ(editor_sentences(run->stderr_text()),
              journal ? std::vector<std::string>{"Mosaicforge " + untrusted + ", so it left it alone."}
                      : std::vector<std::string>{});
    close_and_expect_success();
    const std::string named = journal ? "mosaicforge-map: cannot use the journal " + planted +
                                            " (it does not carry your editor's mark).\n"
                                      : "mosaicforge-map: " + untrusted + ".\n";
    EXPECT_EQ(recover(*run, state_home(), "").output, named + "nothing kept for mosaic.dat\n");
    const ToolRun restored = recover(*run, state_home(), "--restore");
    EXPECT_EQ(restored.code, 1);
    EXPECT_EQ(restored.output, named + "mosaicforge-map: nothing is kept for mosaic.dat.\n");
    expect_saved_map(empty_map());
    EXPECT_EQ(read_bytes(run->path(name)), content) << "the repository's file was moved or changed";
}

INSTANTIATE_TEST_SUITE_P(Files, RepositoryFileTest, ::testing::Values(
    RepositoryFileCase{"killed_editors_journal", true, false},
    RepositoryFileCase{"failed_save_copy", false, false},
    RepositoryFileCase{"own_killed_editors_journal", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The editor's process in a PID namespace of its own under `unshare -f`
// (`launcher`): the one child of the launcher; -1 when there is none.
pid_t launched_editor(pid_t launcher)
{
    std::ifstream children("/proc/" + std::to_string(launcher) + "/task/" + std::to_string(launcher) + "/children");
    pid_t child = -1;
    return children >> child ? child : -1;
}

// Two editors on one map, each in a PID namespace of its own (a sandboxed
// launcher, a container), so that both are process 1: each keeps a journal of
// its own. The first killed while the second runs: `recover` lists the
// first's session alone and restores it, and the second's journal is left as
// it was.
TEST_F(JournalWindowTest, EditorsInPidNamespacesOfTheirOwnKeepTheirOwnJournals)
{
    const std::vector<std::string> own_pids = {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
    if (geteuid() != 0 || system("unshare --pid --fork --mount-proc true") != 0)
        GTEST_SKIP() << "needs root and PID namespaces of its own (unshare --pid)";
    run->set_command_prefix(own_pids);
    start_editor(empty_map());
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::uint8_t> first_map = painted(empty_map(), {{2, 2}, {5, 3}});
    paint_cell(2, 2, window_tile_color(1));
    paint_cell(5, 3, window_tile_color(1));
    const auto journal_holding = [&](const std::vector<std::uint8_t>& map) {
        for (const std::string& name : journals_in(first_state()))
            if (journal_map(first_state() + "/" + name) == map) return first_state() + "/" + name;
        return std::string();
    };
    ASSERT_TRUE(wait_until([&] { return !journal_holding(first_map).empty(); }, JOURNAL_WAIT_S));
    ASSERT_EQ(shared_x_server().run_tool({"xdotool", "windowminimize", "--sync", std::to_string(run->window())}), 0);

    next_run();
    run->set_command_prefix(own_pids);
    start_editor();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(editor_sentences(run->stderr_text()),
              std::vector<std::string>{"Mosaicforge found that another editor (process 1) has mosaic.dat open; "
                                       "whichever closes last keeps the other's version as a copy."});
    const std::vector<std::uint8_t> second_map = painted(empty_map(), {{7, 9}});
    paint_cell(7, 9, window_tile_color(1));
    ASSERT_TRUE(wait_until([&] { return !journal_holding(second_map).empty(); }, JOURNAL_WAIT_S));
    const std::string second_journal = journal_holding(second_map);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    const pid_t killed = launched_editor(first->pid());
    ASSERT_GT(killed, 0) << "no editor under the first launcher";
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_TRUE(first->wait_exit(10.0).has_value());
    expect_session_listed_and_restored(2, first_map);
    EXPECT_EQ(journal_map(second_journal), second_map) << "the running editor's journal was taken";
    EXPECT_EQ(journal_holding(second_map), second_journal);
    close_and_expect_success();
    expect_saved_map(second_map);
}

}  // namespace
}  // namespace window_test
