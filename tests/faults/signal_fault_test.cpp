// Limits and signals as batch systems and desktops set and send them, with
// the real editor (the quit signals themselves are rows of the window tests'
// SignalSaves): a soft CPU-time limit saves; a file-size limit
// fails the save with a sentence instead of killing it; a signal during
// start-up, or a window manager that never shows the window, ends the start
// with exit 1 and one sentence, the map file untouched. No thread to be had
// (a small pids cgroup, as systemd's TasksMax= makes one, or an address space
// limit): exit 1 with one true sentence, or the editor runs; never a signal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
        run->write_file(DEFAULT_MAP_FILE, old_map());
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

// ---- No thread to be had: a pids cgroup or an address space limit -----------------------

// A pids cgroup of the test's own, removed at the end: under the first
// hierarchy that has the pids controller (cgroup v1's pids hierarchy, or
// cgroup v2 with pids enabled below the root). `why_not` says why there is none.
class PidsCgroup {
public:
    explicit PidsCgroup(int pids_max)
    {
        const std::string name = "/mosaicforge-test-" + std::to_string(getpid());
        if (geteuid() != 0) {
            why_not_ = "making a cgroup needs root";
            return;
        }
        for (const std::string parent : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
            if (parent == "/sys/fs/cgroup") std::ofstream(parent + "/cgroup.subtree_control") << "+pids";
            if (mkdir((parent + name).c_str(), 0755) != 0) continue;
            std::ofstream limit(parent + name + "/pids.max");
            if ((limit << pids_max).flush()) {
                path_ = parent + name;
                return;
            }
            rmdir((parent + name).c_str());
        }
        why_not_ = "no pids cgroup can be made here (neither cgroup v1's pids hierarchy nor v2's pids controller)";
    }
    ~PidsCgroup()
    {
        if (!path_.empty()) wait_until([&] { return rmdir(path_.c_str()) == 0; }, 10.0);
    }
    PidsCgroup(const PidsCgroup&) = delete;
    PidsCgroup& operator=(const PidsCgroup&) = delete;

    const std::string& path() const { return path_; }
    const std::string& why_not() const { return why_not_; }

    // Runs the program inside the cgroup: the shell moves itself in and becomes the program.
    std::vector<std::string> command_prefix() const
    {
        return {"sh", "-c", "echo $$ > '" + path_ + "/cgroup.procs' && exec \"$0\""};
    }

private:
    std::string path_;
    std::string why_not_;
};

enum class Outcome { Refuses, Runs, Either };

struct NoThreadRow {
    const char* name;
    int pids_max;       // the cgroup's limit on tasks (the editor's threads); 0: none
    long address_mb;    // the address space limit in MiB; 0: none
    Outcome outcome;
};

void PrintTo(const NoThreadRow& row, std::ostream* os) { *os << row.name; }

// What the editor may truly say when a thread or memory cannot be had: at
// exit 1 one of these, and the journal's while it runs.
const char* const TRUE_REFUSALS[] = {
    "cannot start a thread to watch its start-up (resource temporarily unavailable), so it did not start and "
    "left the map file mosaic.dat as it was.",
    "cannot start the graphics library, which needs a thread (resource temporarily unavailable).",
    "cannot load the tileset tiles.bmp (there is not enough memory to load it), so it did not start.",
    "cannot open its window (Can not create XImage).",
    "cannot create its back buffer (out of memory).",
    "ran out of memory while starting, and its connection to the display broke, so it left the map file "
    "mosaic.dat as it was.",
};
const char* const JOURNAL_THREAD_SENTENCE =
    "Mosaicforge cannot start a thread to keep its journal of mosaic.dat (resource temporarily unavailable); "
    "it goes on without one, and closing the window still saves the map.";

class NoThread : public SignalFault, public ::testing::WithParamInterface<NoThreadRow> {};

TEST_P(NoThread, ExitsOneWithATrueSentenceOrRuns)
{
    const NoThreadRow& row = GetParam();
    std::optional<PidsCgroup> cgroup;
    if (row.pids_max > 0) {
#ifdef __SANITIZE_ADDRESS__
        GTEST_SKIP() << "LeakSanitizer starts a task of its own at exit, which the cgroup's limit counts";
#endif
        cgroup.emplace(row.pids_max);
        if (cgroup->path().empty()) GTEST_SKIP() << cgroup->why_not();
        run->set_command_prefix(cgroup->command_prefix());
    } else {
#ifdef __SANITIZE_ADDRESS__
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit a test can set";
#endif
        run->set_command_prefix({"prlimit", "--as=" + std::to_string(row.address_mb * 1024 * 1024), "--"});
    }
    run->write_fixture_tileset();
    run->start();
    bool shown = false;
    ASSERT_TRUE(wait_until(
        [&] {
            if (!run->running()) return true;
            try {
                run->wait_for_window(0.0);
                shown = true;
            } catch (const HarnessError&) {
            }
            return shown;
        },
        SIGNAL_EXIT_TIMEOUT_S))
        << "neither ended nor showed its window; stderr: " << run->stderr_text();

    const std::vector<std::string> said = editor_sentences(run->stderr_text());
    if (!shown) {
        const std::optional<int> code = run->wait_exit(SIGNAL_EXIT_TIMEOUT_S);
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(row.outcome, Outcome::Runs) << "ended; stderr: " << run->stderr_text();
        EXPECT_EQ(*code, 1) << describe_exit(*code) << "; stderr: " << run->stderr_text();
        ASSERT_EQ(said.size(), 1u) << run->stderr_text();
        bool known = false;
        for (const char* refusal : TRUE_REFUSALS) known = known || said[0] == std::string("Mosaicforge ") + refusal;
        EXPECT_TRUE(known) << "not a true sentence for a missing thread or memory: " << said[0];
        EXPECT_EQ(describe_differences(run->map_bytes(), old_map()), "");
        EXPECT_EQ(joined(temp_files_in(run->folder())), "");
        return;
    }
    EXPECT_NE(row.outcome, Outcome::Refuses) << "runs; stderr: " << run->stderr_text();
    ASSERT_TRUE(wait_until_drawn());
    ASSERT_TRUE(sync_pointer(preview_cell(old_map())));
    paint_tile_one(EDITED_CELL);
    const std::optional<int> code = close_and_wait();
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    EXPECT_EQ(*code, 0) << describe_exit(*code) << "; stderr: " << run->stderr_text();
    EXPECT_EQ(describe_differences(run->map_bytes(), edited_map()), "");
    for (const std::string& sentence : editor_sentences(run->stderr_text()))
        EXPECT_EQ(sentence, JOURNAL_THREAD_SENTENCE);
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
}

// The editor needs its main thread, the start-up watch's, the library's
// input thread and the journal's; the library starts one more of its own.
INSTANTIATE_TEST_SUITE_P(
    Limits, NoThread,
    ::testing::Values(NoThreadRow{"PidsMax1", 1, 0, Outcome::Refuses},
                      NoThreadRow{"PidsMax2", 2, 0, Outcome::Refuses},
                      NoThreadRow{"PidsMax3", 3, 0, Outcome::Runs},
                      NoThreadRow{"PidsMax4", 4, 0, Outcome::Runs},
                      NoThreadRow{"AddressSpace20MiB", 0, 20, Outcome::Either},
                      NoThreadRow{"AddressSpace26MiB", 0, 26, Outcome::Either},
                      NoThreadRow{"AddressSpace32MiB", 0, 32, Outcome::Either},
                      NoThreadRow{"AddressSpace38MiB", 0, 38, Outcome::Either},
                      NoThreadRow{"AddressSpace50MiB", 0, 50, Outcome::Either}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
