// What the editor prints on stderr on a machine without sound: its own
// sentences and nothing else. ALSA_CARD names a card no machine has, so the
// sound library finds no card here whatever hardware the tests run on.
// And the editor started with stderr (or all three standard descriptors)
// closed, as some launchers, cron jobs and service managers leave them: a
// sentence at start-up or in mid-session must not reach the X connection.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "editor_window_fixture.h"

namespace window_test {
namespace {

const char* const NO_SUCH_CARD = "mosaicforge_test_no_such_card";

class QuietStart : public EditorWindowTest {
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        run->set_environment("ALSA_CARD", NO_SUCH_CARD);
    }
};

// A normal start and close prints nothing at all.
TEST_F(QuietStart, StartAndClosePrintNothing)
{
    start_editor();
    close_and_expect_success();
    EXPECT_EQ(run->stderr_text(), "");
}

// A start that fails prints its one sentence and nothing besides.
TEST_F(QuietStart, FailedStartPrintsOneSentence)
{
    run->write_fixture_tileset();
    ASSERT_TRUE(std::filesystem::create_directory(run->path(DEFAULT_MAP_FILE)));  // a map file that cannot be read
    run->start();
    const std::optional<int> code = run->wait_exit(15.0);
    ASSERT_TRUE(code.has_value()) << "still running 15 s after a start that must fail";
    EXPECT_EQ(*code, 1);
    const std::string text = run->stderr_text();
    std::istringstream lines(text);
    std::string first, second;
    std::getline(lines, first);
    EXPECT_EQ(first.rfind("Mosaicforge ", 0), 0u) << "stderr: " << text;
    EXPECT_FALSE(std::getline(lines, second)) << "stderr: " << text;
}

// ---- Standard descriptors closed at start ----------------------------------------------

const double JOURNAL_WAIT_S = 15.0;  // a journal comes about a second after a change

// Whether `folder` holds a session journal (a name ending in ".journal").
bool holds_journal(const std::string& folder)
{
    for (const std::string& name : names_in(folder))
        if (name.ends_with(".journal")) return true;
    return false;
}

struct ClosedCase {
    const char* name;
    const char* closing;  // the shell's redirections that close the descriptors
    bool kept_session;    // a killed editor's journal is there, so start-up has a sentence to say
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedDescriptors : public EditorWindowTest, public ::testing::WithParamInterface<ClosedCase> {
protected:
    std::unique_ptr<EditorRun> first;  // the killed editor of a kept session

    void TearDown() override
    {
        if (HasFailure() && first) first->keep_folder();
        EditorWindowTest::TearDown();
        first.reset();
    }

    // An editor paints cell (1,1), waits for its journal and is killed; the
    // next run works in its folder with its state folder.
    void leave_a_kept_session()
    {
        start_editor(empty_map());
        ASSERT_FALSE(HasFatalFailure());
        paint_cell(1, 1, window_tile_color(1));
        ASSERT_TRUE(wait_until([&] { return holds_journal(run->state_folder()); }, JOURNAL_WAIT_S));
        run->send_signal(SIGKILL);
        ASSERT_TRUE(run->wait_exit(10.0).has_value());
        first = std::move(run);
        run = std::make_unique<EditorRun>(shared_x_server(), program_under_test());
        ASSERT_EQ(rmdir(run->folder().c_str()), 0);
        ASSERT_EQ(symlink(first->folder().c_str(), run->folder().c_str()), 0);
        run->set_environment("XDG_STATE_HOME", std::filesystem::path(first->state_folder()).parent_path());
    }
};

// The window shows, edits work, a sentence in mid-session (the journal moved
// to TMPDIR, the state folder being a file) does not stop it, and the close
// saves with exit 0.
TEST_P(ClosedDescriptors, WindowShowsAndTheCloseSaves)
{
    const ClosedCase& c = GetParam();
    if (c.kept_session) {
        ASSERT_NO_FATAL_FAILURE(leave_a_kept_session());
    }
    const std::string tmpdir = std::filesystem::path(run->folder()).parent_path() / "tmp";
    ASSERT_EQ(mkdir(tmpdir.c_str(), 0700), 0);
    // In the temporary folder the journal goes into the user's own folder there.
    const std::string user_tmp = tmpdir + "/mosaicforge-" + std::to_string(geteuid());
    run->set_environment("TMPDIR", tmpdir);
    if (!c.kept_session) {
        const std::string state_home = std::filesystem::path(run->state_folder()).parent_path();
        write_bytes(state_home + "/mosaicforge", {1, 2, 3});  // not a folder: the journal goes to TMPDIR
    }
    run->set_command_prefix({"sh", "-c", std::string("exec \"$0\" ") + c.closing});
    start_editor(c.kept_session ? std::nullopt : std::optional(empty_map()));
    ASSERT_FALSE(HasFatalFailure());
    paint_cell(4, 4, window_tile_color(1));
    if (!c.kept_session) {
        ASSERT_TRUE(wait_until([&] { return holds_journal(user_tmp); }, JOURNAL_WAIT_S)) << "no journal in TMPDIR";
    }
    paint_cell(6, 4, window_tile_color(1));
    close_and_expect_success();
    std::vector<std::uint8_t> want = empty_map();
    for (const Point& cell : {Point{4, 4}, Point{6, 4}}) want[static_cast<size_t>(2 * cell_index(cell.x, cell.y))] = 1;
    expect_saved_map(want);  // a kept session's edit (1,1) stays in its journal, not in the file
    EXPECT_FALSE(holds_journal(user_tmp));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ClosedDescriptors,
    ::testing::Values(ClosedCase{"StderrClosedWithAKeptSession", "2>&-", true},
                      ClosedCase{"StderrClosedWithAMidSessionSentence", "2>&-", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
