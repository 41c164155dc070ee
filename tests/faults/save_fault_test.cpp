// Saving under faults, with the real editor: a full file system, a file-size
// limit, and SIGKILL at random moments around the save. The old map must stay
// whole, the edit must reach a recovery file where one could be written, and
// a run that ended leaves no temporary file behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <random>

#include "fault_fixture.h"

namespace window_test {
namespace {

const Point EDITED_CELL = {24, 7};    // cell 255: no light over it; painted with tile 1
const long SIZE_LIMIT = 1000;         // bytes, below one map file
const char* const FILLER_NAME = "filler";
const char* const TMPFS_SIZE = "size=1m";  // the fixture tileset (~470 KB), the map, the filler

// The map every run starts from.
std::vector<std::uint8_t> old_map() { return pattern_map(); }

// The old map with tile 1 painted into EDITED_CELL.
std::vector<std::uint8_t> edited_map()
{
    std::vector<std::uint8_t> map = old_map();
    map[static_cast<size_t>(2 * cell_index(EDITED_CELL.x, EDITED_CELL.y))] = 1;
    return map;
}

// Fills the file system holding `folder` with one file until nothing more fits.
void fill_up(const std::string& folder)
{
    const int fd = open((folder + "/" + FILLER_NAME).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const int error = errno;
    close(fd);
    ASSERT_EQ(error, ENOSPC) << "filling stopped with: " << std::strerror(error);
    // Nothing as small as one byte fits any more.
    const std::string probe = folder + "/probe";
    const int p = open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(p, 0) << std::strerror(errno);
    const bool wrote = write(p, "x", 1) == 1;
    close(p);
    unlink(probe.c_str());
    ASSERT_FALSE(wrote) << "the file system still takes data";
}

// A tmpfs mounted on a folder for the length of a test, detached at the end
// even if the editor still has it as its working folder.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& folder) : folder_(folder)
    {
        if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, TMPFS_SIZE) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallTmpfs()
    {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

// Watches a folder for file events (a file created, opened, written or
// renamed into it) from its construction on: after the close request, the
// first one is the start of the save.
class FolderEvents {
public:
    explicit FolderEvents(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_OPEN | IN_MODIFY | IN_MOVED_TO);
    }
    ~FolderEvents()
    {
        if (fd_ >= 0) close(fd_);
    }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    bool ok() const { return fd_ >= 0; }

    // True once an event has arrived, false after the timeout.
    bool wait(double timeout_s)
    {
        pollfd p = {fd_, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(timeout_s * 1000)) == 1;
    }

private:
    int fd_;
};

class SaveFault : public FaultTest {
protected:
    std::string recovery_folder;  // the editor's TMPDIR

    // Gives the run a TMPDIR of its own beside the working folder (removed with it).
    void SetUp() override
    {
        FaultTest::SetUp();
        give_own_tmpdir();
    }

    // Makes the run's TMPDIR and sets it for the program.
    void give_own_tmpdir()
    {
        recovery_folder = std::filesystem::path(run->folder()).parent_path().string() + "/tmp";
        ASSERT_EQ(mkdir(recovery_folder.c_str(), 0700), 0);
        run->set_environment("TMPDIR", recovery_folder);
    }

    // Starts on the old map, paints the edit, closes: the exit code.
    std::optional<int> edit_and_close()
    {
        start_synced(old_map());
        if (HasFatalFailure()) return std::nullopt;
        paint_tile_one(EDITED_CELL);
        return close_and_wait();
    }

    // The checks every failed save shares: exit 2, a message naming the map
    // file and `reason`, the old map whole, no temporary file left.
    void expect_failed_save(const std::optional<int>& code, const std::string& reason)
    {
        ASSERT_TRUE(code.has_value()) << "still running after the close request";
        EXPECT_EQ(*code, 2) << describe_exit(*code) << "; stderr: " << run->stderr_text();
        const std::string said = run->stderr_text();
        EXPECT_NE(said.find("mosaic.dat"), std::string::npos) << said;
        EXPECT_NE(said.find(reason), std::string::npos) << "no reason \"" << reason << "\" in: " << said;
        EXPECT_EQ(describe_differences(run->map_bytes(), old_map()), "");
        EXPECT_EQ(joined(temp_files_in(run->folder())), "");
    }
};

// No room left on the file system: the edit goes to the recovery file named
// in the message, inside TMPDIR.
TEST_F(SaveFault, FullFileSystemKeepsTheOldMapAndWritesTheEditToARecoveryFile)
{
    SmallTmpfs tmpfs(run->folder());
    if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs on the working folder: " << tmpfs.error();
    run->write_fixture_tileset();
    run->write_file(MAP_FILE, old_map());
    ASSERT_NO_FATAL_FAILURE(fill_up(run->folder()));

    const std::optional<int> code = edit_and_close();
    expect_failed_save(code, "no space left on device");
    const std::string recovery = recovery_path_in(run->stderr_text());
    ASSERT_NE(recovery, "") << "no recovery file named in: " << run->stderr_text();
    EXPECT_EQ(std::filesystem::path(recovery).parent_path().string(), recovery_folder);
    EXPECT_EQ(describe_differences(read_bytes(recovery), edited_map()), "");
    EXPECT_EQ(names_in(recovery_folder), std::vector<std::string>{std::filesystem::path(recovery).filename().string()});
    EXPECT_EQ(names_in(run->folder()), (std::vector<std::string>{FILLER_NAME, MAP_FILE, TILESET_FILE}));
}

// A file-size limit below one map file, soft and hard (SIGXFSZ ignored, so
// writes fail with EFBIG). The limit holds for every file the editor writes,
// so no recovery copy can be written either: the message must say so, and no
// cut-off recovery or temporary file may be left anywhere.
TEST_F(SaveFault, FileSizeLimitKeepsTheOldMapAndLeavesNoPartialFile)
{
    run->write_file(MAP_FILE, old_map());
    run->limit_file_size(SIZE_LIMIT);

    const std::optional<int> code = edit_and_close();
    expect_failed_save(code, "file too large");
    EXPECT_EQ(recovery_path_in(run->stderr_text()), "");
    EXPECT_NE(run->stderr_text().find("a recovery copy could not be written either"), std::string::npos)
        << run->stderr_text();
    EXPECT_EQ(joined(names_in(recovery_folder)), "");
    EXPECT_EQ(names_in(run->folder()), (std::vector<std::string>{MAP_FILE, TILESET_FILE}));
}

// Kills the editor with SIGKILL after the close request, many times:
// "mosaic.dat" is always the old map or the edited map, whole. Half the kills
// come at a random moment within the time a first, normally closed run took
// from the close request to its exit; the other half come a random few
// microseconds after the first file event in the folder, inside the save.
TEST_F(SaveFault, KillDuringCloseLeavesTheOldOrTheEditedMapWhole)
{
    const int KILLS = 30;
    const int MAX_DELAY_AFTER_EVENT_US = 3000;
    run->write_file(MAP_FILE, old_map());
    start_synced(old_map());
    ASSERT_FALSE(HasFatalFailure());
    paint_tile_one(EDITED_CELL);
    run->close_window();
    const double closed_at = now_seconds();
    const std::optional<int> first = run->wait_exit(EXIT_TIMEOUT_S);
    const int close_ms = static_cast<int>((now_seconds() - closed_at) * 1000);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(*first, 0) << run->stderr_text();
    ASSERT_EQ(describe_differences(run->map_bytes(), edited_map()), "");
    ASSERT_EQ(joined(temp_files_in(run->folder())), "");

    std::mt19937 random(7031);
    int saw_old = 0;
    int saw_edited = 0;
    int exited = 0;
    int temp_files_left = 0;
    for (int k = 0; k < KILLS; ++k) {
        const bool inside_save = k % 2 == 1;
        run = std::make_unique<EditorRun>(shared_x_server(), program_under_test());
        give_own_tmpdir();
        run->write_file(MAP_FILE, old_map());
        start_synced(old_map());
        ASSERT_FALSE(HasFatalFailure()) << "run " << k;
        paint_tile_one(EDITED_CELL);

        FolderEvents events(run->folder());
        ASSERT_TRUE(events.ok()) << "inotify: " << std::strerror(errno);
        run->close_window();
        if (inside_save) {
            ASSERT_TRUE(events.wait(EXIT_TIMEOUT_S)) << "run " << k << ": no file event after the close request";
            usleep(static_cast<useconds_t>(random() % MAX_DELAY_AFTER_EVENT_US));
        } else {
            sleep_ms(static_cast<int>(random() % static_cast<unsigned>(close_ms * 3 / 2 + 1)));
        }
        kill(run->pid(), SIGKILL);
        const std::optional<int> code = run->wait_exit(EXIT_TIMEOUT_S);
        ASSERT_TRUE(code.has_value()) << "run " << k << " did not end after SIGKILL";
        exited += *code == 0;

        const std::vector<std::uint8_t> on_disk = run->map_bytes();
        ASSERT_TRUE(on_disk == old_map() || on_disk == edited_map())
            << "run " << k << " left neither map whole: " << describe_differences(on_disk, edited_map());
        saw_old += on_disk == old_map();
        saw_edited += on_disk == edited_map();
        if (*code == 0) {
            EXPECT_EQ(joined(temp_files_in(run->folder())), "") << "run " << k << " exited 0";
        }
        temp_files_left += static_cast<int>(temp_files_in(run->folder()).size());
    }
    std::cout << "closing took " << close_ms << " ms; " << KILLS << " kills: old map " << saw_old
              << ", edited map " << saw_edited << ", exited before the kill " << exited
              << ", temporary files left by killed runs " << temp_files_left << "\n";
}

}  // namespace
}  // namespace window_test
