// Limits and signals as batch systems and desktops set and send them, with
// the real editor (the quit signals themselves are rows of the window tests'
// SignalSaves): a soft CPU-time limit saves; a file-size limit
// fails the save with a sentence instead of killing it; a signal during
// start-up, or a window manager that never shows the window, ends the start
// with exit 1 and one sentence, the map file untouched.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "fault_fixture.h"

namespace window_test {
namespace {

const Point EDITED_CELL = {24, 7};  // cell 255: no light over it; painted with tile 1
const double WINDOW_WAIT_LIMIT_S = 10.0;  // the editor's wait for the window manager
const double SIGNAL_EXIT_TIMEOUT_S = 15.0;
const double CPU_LIMIT_EXIT_TIMEOUT_S = 120.0;  // the soft limit is CPU time, not wall time

std::vector<std::uint8_t> old_map() { return pattern_map(); }

std::vector<std::uint8_t> edited_map()
{
    std::vector<std::uint8_t> map = old_map();
    map[static_cast<size_t>(2 * cell_index(EDITED_CELL.x, EDITED_CELL.y))] = 1;
    return map;
}

class SignalFault : public FaultTest {
protected:
    std::string recovery_folder;  // the editor's TMPDIR, beside the working folder

    void SetUp() override
    {
        FaultTest::SetUp();
        recovery_folder = std::filesystem::path(run->folder()).parent_path().string() + "/tmp";
        ASSERT_EQ(mkdir(recovery_folder.c_str(), 0700), 0);
        run->set_environment("TMPDIR", recovery_folder);
        run->write_file(MAP_FILE, old_map());
    }

    // Starts, paints the edit and parks the pointer.
    void start_and_edit()
    {
        start_synced(old_map());
        ASSERT_FALSE(HasFatalFailure());
        paint_tile_one(EDITED_CELL);
    }

    // What every run that saved shows: exit 0, the edit in the file, nothing
    // said, no temporary file, no recovery file.
    void expect_saved(const std::optional<int>& code)
    {
        ASSERT_TRUE(code.has_value()) << "still running; stderr: " << run->stderr_text();
        EXPECT_EQ(*code, 0) << describe_exit(*code) << "; stderr: " << run->stderr_text();
        EXPECT_EQ(describe_differences(run->map_bytes(), edited_map()), "");
        EXPECT_EQ(joined(editor_sentences(run->stderr_text())), "");
        EXPECT_EQ(joined(temp_files_in(run->folder())), "");
        EXPECT_EQ(joined(kept_in_tmpdir(recovery_folder)), "");
        EXPECT_EQ(joined(names_in(run->state_folder())), "");
    }
};

// ---- Limits set from outside (prlimit), as PAM, systemd and batch systems set them.

// A soft CPU-time limit: the busy loop reaches it by itself; SIGXCPU saves
// before the hard limit's SIGKILL.
TEST_F(SignalFault, SoftCpuLimitSavesTheMap)
{
    run->set_command_prefix({"prlimit", "--cpu=8:120", "--"});
    start_and_edit();
    ASSERT_FALSE(HasFatalFailure());
    expect_saved(run->wait_exit(CPU_LIMIT_EXIT_TIMEOUT_S));
}

// A file-size limit below one map file, with SIGXFSZ left at its default by
// whoever set it: the write fails (EFBIG) instead of killing the editor, the
// old map stays whole, no cut-off file is left, and one sentence says why.
// The session journal, a file of more than 1000 bytes too, cannot be written
// either: its own sentence comes first, once, at the first edit.
TEST_F(SignalFault, FileSizeLimitFailsTheSaveWithOneSentence)
{
    run->set_command_prefix({"prlimit", "--fsize=1000", "--"});
    start_and_edit();
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<int> code = close_and_wait();
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    EXPECT_EQ(*code, 2) << describe_exit(*code) << "; stderr: " << run->stderr_text();
    const std::vector<std::string> said = editor_sentences(run->stderr_text());
    ASSERT_EQ(said.size(), 2u) << run->stderr_text();
    EXPECT_NE(said[0].find("cannot write its journal of mosaic.dat"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("file too large"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("mosaic.dat (file too large)"), std::string::npos) << said[1];
    EXPECT_NE(said[1].find("a recovery copy could not be written either"), std::string::npos) << said[1];
    EXPECT_EQ(describe_differences(run->map_bytes(), old_map()), "");
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
    EXPECT_EQ(joined(kept_in_tmpdir(recovery_folder)), "");
    EXPECT_EQ(joined(names_in(run->state_folder())), "");
}

// ---- Start-up: the window manager stopped (SIGSTOP), so the window is never
// shown; openbox is continued at the end of each test.

class StoppedWindowManager {
public:
    explicit StoppedWindowManager(pid_t pid) : pid_(pid) { stopped_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0; }
    ~StoppedWindowManager()
    {
        if (stopped_) kill(pid_, SIGCONT);
    }
    StoppedWindowManager(const StoppedWindowManager&) = delete;
    StoppedWindowManager& operator=(const StoppedWindowManager&) = delete;
    bool stopped() const { return stopped_; }

private:
    pid_t pid_;
    bool stopped_ = false;
};

struct StartupRow {
    const char* name;
    int signal_number;    // sent while the editor waits for its window; 0: none
    const char* said;     // a phrase of the one sentence
};

class StartupEnd : public SignalFault, public ::testing::WithParamInterface<StartupRow> {};

TEST_P(StartupEnd, EndsWithExitOneAndOneSentenceAndTheMapUntouched)
{
    const StartupRow& row = GetParam();
    run->write_fixture_tileset();
    StoppedWindowManager stopped(shared_x_server().window_manager_pid());
    ASSERT_TRUE(stopped.stopped()) << "cannot stop openbox";
    run->start();
    const double started = now_seconds();
    std::optional<int> code;
    if (row.signal_number != 0) {
        // Well inside the wait for the window: the library is in it by now.
        sleep_ms(2000);
        ASSERT_TRUE(run->running()) << "ended before the signal; stderr: " << run->stderr_text();
        run->send_signal(row.signal_number);
        code = run->wait_exit(SIGNAL_EXIT_TIMEOUT_S);
    } else {
        code = run->wait_exit(WINDOW_WAIT_LIMIT_S + 30.0);
        if (code) {
            EXPECT_GE(now_seconds() - started, WINDOW_WAIT_LIMIT_S - 0.5) << "gave up before the limit";
        }
    }
    ASSERT_TRUE(code.has_value()) << "still running; stderr: " << run->stderr_text();
    EXPECT_EQ(*code, 1) << describe_exit(*code) << "; stderr: " << run->stderr_text();
    const std::vector<std::string> said = editor_sentences(run->stderr_text());
    ASSERT_EQ(said.size(), 1u) << run->stderr_text();
    EXPECT_NE(said[0].find(row.said), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("left the map file mosaic.dat as it was"), std::string::npos) << said[0];
    EXPECT_EQ(describe_differences(run->map_bytes(), old_map()), "");
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
}

INSTANTIATE_TEST_SUITE_P(
    WindowNeverShown, StartupEnd,
    ::testing::Values(StartupRow{"SigintWhileWaiting", SIGINT, "stopped by SIGINT while starting"},
                      StartupRow{"SigtermWhileWaiting", SIGTERM, "stopped by SIGTERM while starting"},
                      StartupRow{"SigquitWhileWaiting", SIGQUIT, "stopped by SIGQUIT while starting"},
                      StartupRow{"WaitLimit", 0, "the window manager did not show it within 10 seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
