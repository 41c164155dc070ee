// Saving under faults, with the real editor: a full file system, a file-size
// limit, fsync failing, SIGKILL at random moments around the save (by rename
// and in place), files whose owner, group, mode, links or folder a save must
// keep, and two editors on one map. The old map must stay whole, the edit must
// reach a recovery file where one could be written, a run that ended leaves no
// temporary file behind, and nobody's saved map is lost without a word.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>

#include "../append_only_folder.h"
#include "fault_fixture.h"

namespace window_test {
namespace {

const Point EDITED_CELL = {24, 7};    // cell 255: no light over it; painted with tile 1
const long SIZE_LIMIT = 1000;         // bytes, below one map file
const char* const FILLER_NAME = "filler";
const char* const TMPFS_SIZE = "size=1m";  // the fixture tileset (~470 KB), the map, the filler
const char* const SECOND_LINK = "level.dat";  // another name of the map file, for in-place saves

// The map every run starts from.
std::vector<std::uint8_t> old_map() { return pattern_map(); }

// `loaded` (the old map by default) with tile 1 painted into `cell`.
std::vector<std::uint8_t> edited_map(const std::vector<std::uint8_t>& loaded = old_map(), Point cell = EDITED_CELL)
{
    std::vector<std::uint8_t> map = loaded;
    map[static_cast<size_t>(2 * cell_index(cell.x, cell.y))] = 1;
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

const double LOCK_GIVE_UP_S = 30.0;  // how long the editor waits for a folder another program holds locked

// The map's folder held locked (flock) by the test, as another save holds it.
class HeldFolderLock {
public:
    explicit HeldFolderLock(const std::string& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldFolderLock()
    {
        if (fd_ >= 0) close(fd_);
    }
    HeldFolderLock(const HeldFolderLock&) = delete;
    HeldFolderLock& operator=(const HeldFolderLock&) = delete;

    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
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

// The journal named in the editor's save-failure sentence, "" if none.
std::string journal_path_in(const std::string& text)
{
    std::smatch match;
    static const std::regex journal("the session's journal (\\S+\\.journal) keeps it too");
    return std::regex_search(text, match, journal) ? match[1].str() : "";
}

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

    // Makes `run` a new run working in `folder` (its working folder a link to
    // it), with a TMPDIR and a state folder of its own.
    void new_run_in(const std::string& folder)
    {
        run = std::make_unique<EditorRun>(shared_x_server(), program_under_test());
        give_own_tmpdir();
        ASSERT_EQ(rmdir(run->folder().c_str()), 0);
        ASSERT_EQ(symlink(folder.c_str(), run->folder().c_str()), 0);
    }

    // Preloads the fsync shim (../fail_fsync.cpp) into the run's editor; its
    // settings are the caller's.
    void preload_fsync_shim()
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        run->set_environment("LD_PRELOAD", FAIL_FSYNC_LIBRARY);
        // The preloaded shim comes before the sanitizer's runtime.
        run->set_environment("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    }

    // Starts on `loaded`, paints the edit, closes: the exit code.
    std::optional<int> edit_and_close(const std::vector<std::uint8_t>& loaded = old_map())
    {
        start_synced(loaded);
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

// No room left on the file system, one row per map file: a map file of 1584
// bytes takes the edit in place (writing over it needs no new space) after
// a recovery copy in the state folder, removed once the file reads back; with
// no map file, the edit goes to the recovery file named in the message, in
// the state folder beside the session's journal.
struct FullDiskRow {
    const char* name;
    bool map_file;  // a 1584-byte map file is there before the disk fills up
};

class FullDisk : public SaveFault, public ::testing::WithParamInterface<FullDiskRow> {};

TEST_P(FullDisk, SavesInPlaceOrWritesTheEditToARecoveryFile)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs on the working folder";
    SmallTmpfs tmpfs(run->folder());
    if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs on the working folder: " << tmpfs.error();
    const bool map_file = GetParam().map_file;
    run->write_fixture_tileset();
    if (map_file) run->write_file(DEFAULT_MAP_FILE, old_map());
    struct stat before = {};
    stat(run->path(DEFAULT_MAP_FILE).c_str(), &before);
    ASSERT_NO_FATAL_FAILURE(fill_up(run->folder()));

    const std::vector<std::uint8_t> loaded = map_file ? old_map() : empty_map();
    const std::optional<int> code = edit_and_close(loaded);
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
    if (map_file) {
        EXPECT_EQ(*code, 0) << describe_exit(*code) << "; stderr: " << run->stderr_text();
        EXPECT_EQ(joined(editor_sentences(run->stderr_text())), "");
        EXPECT_EQ(describe_differences(run->map_bytes(), edited_map(loaded)), "");
        struct stat after = {};
        ASSERT_EQ(stat(run->path(DEFAULT_MAP_FILE).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the map file was replaced, not written in place";
        EXPECT_EQ(joined(names_in(run->state_folder())), "") << "the recovery copy or the journal was not removed";
        EXPECT_EQ(joined(kept_in_tmpdir(recovery_folder)), "");
        EXPECT_EQ(names_in(run->folder()), (std::vector<std::string>{FILLER_NAME, DEFAULT_MAP_FILE, DEFAULT_TILESET_FILE}));
        return;
    }
    EXPECT_EQ(*code, 2) << describe_exit(*code) << "; stderr: " << run->stderr_text();
    EXPECT_NE(run->stderr_text().find("(no space left on device), so no mosaic.dat was created"), std::string::npos)
        << run->stderr_text();
    const std::string recovery = recovery_path_in(run->stderr_text());
    ASSERT_NE(recovery, "") << "no recovery file named in: " << run->stderr_text();
    EXPECT_EQ(std::filesystem::path(recovery).parent_path().string(), run->state_folder());
    EXPECT_EQ(describe_differences(read_bytes(recovery), edited_map(loaded)), "");
    const std::string journal = journal_path_in(run->stderr_text());
    EXPECT_EQ(std::filesystem::path(journal).parent_path().string(), run->state_folder()) << run->stderr_text();
    EXPECT_EQ(names_in(run->state_folder()),
              (std::vector<std::string>{std::filesystem::path(recovery).filename().string(),
                                        std::filesystem::path(journal).filename().string()}));
    EXPECT_EQ(joined(kept_in_tmpdir(recovery_folder)), "");
    EXPECT_EQ(names_in(run->folder()), (std::vector<std::string>{FILLER_NAME, DEFAULT_TILESET_FILE}));
}

INSTANTIATE_TEST_SUITE_P(Rows, FullDisk,
                         ::testing::Values(FullDiskRow{"MapFileIsWrittenInPlace", true},
                                           FullDiskRow{"NoMapFileGoesToARecoveryFile", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The working folder moved, replaced or removed while the editor is open.
enum class FolderChange { Moved, Replaced, Removed, RemovedAndMadeAgain };

struct FolderRow {
    const char* name;
    FolderChange change;
    int exit_code;
    const char* said;  // a phrase of the one sentence
};

class FolderChanged : public SaveFault, public ::testing::WithParamInterface<FolderRow> {};

// The map goes to the editor's folder where it now is (exit 0), or, when the
// folder is gone, to a recovery file (exit 2); one sentence says which, and
// nothing is written into a new folder of the old name.
TEST_P(FolderChanged, SavesWhereTheFolderNowIsOrToARecoveryFileAndSaysSo)
{
    const FolderRow& row = GetParam();
    run->write_file(DEFAULT_MAP_FILE, old_map());
    start_synced(old_map());
    ASSERT_FALSE(HasFatalFailure());
    paint_tile_one(EDITED_CELL);

    const std::string folder = run->folder();
    const std::string moved = folder + "-moved";
    std::error_code error;
    switch (row.change) {
    case FolderChange::Moved: ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0); break;
    case FolderChange::Replaced:
        ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        break;
    case FolderChange::Removed: std::filesystem::remove_all(folder, error); break;
    case FolderChange::RemovedAndMadeAgain:
        std::filesystem::remove_all(folder, error);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        break;
    }
    ASSERT_FALSE(error) << error.message();

    const std::optional<int> code = close_and_wait();
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    EXPECT_EQ(*code, row.exit_code) << describe_exit(*code) << "; stderr: " << run->stderr_text();
    const std::vector<std::string> said = editor_sentences(run->stderr_text());
    ASSERT_EQ(said.size(), 1u) << run->stderr_text();
    EXPECT_NE(said[0].find(row.said), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(folder), std::string::npos) << "the folder is not named: " << said[0];
    if (row.exit_code == 0) {
        EXPECT_NE(said[0].find(moved), std::string::npos) << "the folder's new place is not named: " << said[0];
        EXPECT_EQ(describe_differences(read_bytes(moved + "/" + DEFAULT_MAP_FILE), edited_map()), "");
        EXPECT_EQ(joined(temp_files_in(moved)), "");
    } else {
        const std::string recovery = recovery_path_in(said[0]);
        ASSERT_NE(recovery, "") << said[0];
        EXPECT_EQ(describe_differences(read_bytes(recovery), edited_map()), "");
    }
    if (std::filesystem::is_directory(folder)) {
        EXPECT_EQ(joined(names_in(folder)), "") << "something was written into the new folder";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FolderChanged,
    ::testing::Values(FolderRow{"Moved", FolderChange::Moved, 0, "moved, so it saved the map to mosaic.dat"},
                      FolderRow{"Replaced", FolderChange::Replaced, 0,
                                "replaced by another folder, so it saved the map to mosaic.dat"},
                      FolderRow{"Removed", FolderChange::Removed, 2, "removed, so it did not save the map file"},
                      FolderRow{"RemovedAndMadeAgain", FolderChange::RemovedAndMadeAgain, 2,
                                "removed and a new folder made in its place"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file-size limit below one map file, soft and hard (SIGXFSZ ignored, so
// writes fail with EFBIG). The limit holds for every file the editor writes,
// so no recovery copy can be written either: the message must say so, and no
// cut-off recovery or temporary file may be left anywhere.
TEST_F(SaveFault, FileSizeLimitKeepsTheOldMapAndLeavesNoPartialFile)
{
    run->write_file(DEFAULT_MAP_FILE, old_map());
    run->limit_file_size(SIZE_LIMIT);

    const std::optional<int> code = edit_and_close();
    expect_failed_save(code, "file too large");
    EXPECT_EQ(recovery_path_in(run->stderr_text()), "");
    EXPECT_NE(run->stderr_text().find("a recovery copy could not be written either"), std::string::npos)
        << run->stderr_text();
    EXPECT_EQ(joined(kept_in_tmpdir(recovery_folder)), "");
    EXPECT_EQ(joined(names_in(run->state_folder())), "");
    EXPECT_EQ(names_in(run->folder()), (std::vector<std::string>{DEFAULT_MAP_FILE, DEFAULT_TILESET_FILE}));
}

// Kills the editor with SIGKILL after the close request, many times:
// "mosaic.dat" is always the old map or the edited map, whole. Half the kills
// come at a random moment within the time a first, normally closed run took
// from the close request to its exit; the other half come a random few
// microseconds after the first file event in the folder, inside the save.
class SaveKill : public SaveFault, public ::testing::WithParamInterface<int> {
protected:
    // The old map as "mosaic.dat", with a second link to it when the row saves in place.
    void put_old_map()
    {
        run->write_file(DEFAULT_MAP_FILE, old_map());
        if (GetParam() == 2) {
            ASSERT_EQ(link(run->path(DEFAULT_MAP_FILE).c_str(), run->path(SECOND_LINK).c_str()), 0);
        }
    }
};

TEST_P(SaveKill, DuringCloseLeavesTheOldOrTheEditedMapWholeOrTheEditInARecoveryFile)
{
    const int KILLS = 30;
    const int MAX_DELAY_AFTER_EVENT_US = 3000;
    put_old_map();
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
    int saw_recovered = 0;
    int exited = 0;
    int temp_files_left = 0;
    for (int k = 0; k < KILLS; ++k) {
        const bool inside_save = k % 2 == 1;
        run = std::make_unique<EditorRun>(shared_x_server(), program_under_test());
        give_own_tmpdir();
        put_old_map();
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
        bool recovered = false;
        for (const std::string& folder : {run->state_folder(), user_tmp_folder(recovery_folder, geteuid())})
            for (const std::string& name : names_in(folder))
                recovered = recovered || read_bytes(folder + "/" + name) == edited_map();
        ASSERT_TRUE(on_disk == old_map() || on_disk == edited_map() || recovered)
            << "run " << k << " left neither map whole and no recovery file with the edit: "
            << describe_differences(on_disk, edited_map());
        if (GetParam() == 2) {
            struct stat first, second;
            ASSERT_EQ(stat(run->path(DEFAULT_MAP_FILE).c_str(), &first), 0);
            ASSERT_EQ(stat(run->path(SECOND_LINK).c_str(), &second), 0);
            EXPECT_EQ(first.st_ino, second.st_ino) << "run " << k << ": the linked file was replaced";
        }
        saw_old += on_disk == old_map();
        saw_edited += on_disk == edited_map();
        saw_recovered += on_disk != old_map() && on_disk != edited_map();
        if (*code == 0) {
            EXPECT_EQ(joined(temp_files_in(run->folder())), "") << "run " << k << " exited 0";
        }
        temp_files_left += static_cast<int>(temp_files_in(run->folder()).size());
    }
    std::cout << "links " << GetParam() << ": closing took " << close_ms << " ms; " << KILLS
              << " kills: old map " << saw_old << ", edited map " << saw_edited
              << ", neither but the edit in a recovery file " << saw_recovered << ", exited before the kill "
              << exited << ", temporary files left by killed runs " << temp_files_left << "\n";
}

// One link: the save goes by rename. Two: it is written in place.
INSTANTIATE_TEST_SUITE_P(Links, SaveKill, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? std::string("ByRename") : std::string("InPlace"); });


// ---- What a save keeps, with the real editor: one row per situation a user
// meets. Rows for an unprivileged user run the editor as nobody (setpriv).

const uid_t NOBODY = 65534;  // nobody and nogroup on Debian
const char* const AS_NOBODY[] = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};

enum class Who { Root, Nobody };             // who runs the editor, or owns the file
enum class Content { Old, Short, Edited, Missing }; // what the map file holds afterwards (Short: SHORT_OLD_FILE)
enum class Inode { Same, New };              // the map file afterwards, against before
enum class Recovery { None, State, Tmpdir, Tmp };  // where the message says the edit went
enum class StateFolder { Usable, AFile, ReadOnly };  // the editor's state folder, for nobody

// What a row's preparation may touch.
struct KeepScene {
    EditorRun& run;
    std::string tmpdir;  // the run's TMPDIR folder
    std::string file;    // the file the map file names (a link's target); set by prepare if not the map file
};

struct KeepRow {
    const char* name;
    Who editor;
    std::function<void(KeepScene&)> prepare;  // puts the map file (old map) and its folder in place
    bool fsync_fails;                         // fsync fails with EIO for files in the working folder
    int exit_code;
    const char* said;                         // a phrase of the one sentence on stderr; "" if nothing is said
    Content content;
    Inode inode;
    Who owner;                                // owner and group afterwards
    mode_t mode;
    nlink_t links;
    Recovery recovery;
    // Not usable: the journal's sentence ("cannot keep its journal") comes
    // before the save's, and the copies go down the chain from $TMPDIR.
    StateFolder state = StateFolder::Usable;
};

void PrintTo(const KeepRow& row, std::ostream* os) { *os << row.name; }

// An old map file shorter than a map: its first 100 bytes.
const std::vector<std::uint8_t> SHORT_OLD_FILE = [] {
    std::vector<std::uint8_t> bytes = old_map();
    bytes.resize(100);
    return bytes;
}();

// Writes the old map (or `bytes`) as `path` owned by `who` with `mode`.
void put_old_file(const std::string& path, Who who, mode_t mode, const std::vector<std::uint8_t>& bytes = old_map())
{
    write_bytes(path, bytes);
    const uid_t id = who == Who::Nobody ? NOBODY : 0;
    ASSERT_EQ(chown(path.c_str(), id, id), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

const KeepRow KEEP_ROWS[] = {
    {.name = "PlainFileIsReplacedByRename", .editor = Who::Root,
     .prepare = [](KeepScene& s) { put_old_file(s.file, Who::Root, 0644); },
     .fsync_fails = false, .exit_code = 0, .said = "", .content = Content::Edited, .inode = Inode::New,
     .owner = Who::Root, .mode = 0644, .links = 1, .recovery = Recovery::None},
    {.name = "SymlinkTargetIsReplacedAndTheLinkStays", .editor = Who::Root,
     .prepare = [](KeepScene& s) {
         s.file = std::filesystem::path(s.run.folder()).parent_path().string() + "/real.dat";
         put_old_file(s.file, Who::Root, 0640);
         ASSERT_EQ(symlink("../real.dat", s.run.path(DEFAULT_MAP_FILE).c_str()), 0);
     },
     .fsync_fails = false, .exit_code = 0, .said = "", .content = Content::Edited, .inode = Inode::New,
     .owner = Who::Root, .mode = 0640, .links = 1, .recovery = Recovery::None},
    // A single file bound over the map file (a container's volume of one file) cannot be renamed over.
    {.name = "BindMountedFileIsWrittenInPlace", .editor = Who::Root,
     .prepare = [](KeepScene& s) {
         if (std::system("unshare -m true") != 0) GTEST_SKIP() << "cannot make a private mount namespace (unshare -m)";
         put_old_file(s.file, Who::Root, 0644);
         s.file = std::filesystem::path(s.run.folder()).parent_path().string() + "/bound.dat";
         put_old_file(s.file, Who::Root, 0644);
         s.run.set_command_prefix({"unshare", "-m", "sh", "-c", "mount --bind ../bound.dat mosaic.dat && exec \"$@\"", "sh"});
     },
     .fsync_fails = false, .exit_code = 0, .said = "", .content = Content::Edited, .inode = Inode::Same,
     .owner = Who::Root, .mode = 0644, .links = 1, .recovery = Recovery::None},
    {.name = "ReadOnlyFileIsRefused", .editor = Who::Nobody,
     .prepare = [](KeepScene& s) {
         put_old_file(s.file, Who::Root, 0444);
         chmod(s.run.folder().c_str(), 0777);
     },
     .fsync_fails = false, .exit_code = 2, .said = "(it is read-only), so the old file was left as it was",
     .content = Content::Old, .inode = Inode::Same, .owner = Who::Root, .mode = 0444, .links = 1,
     .recovery = Recovery::State},
    {.name = "FolderThatRefusesNewFilesIsWrittenInPlace", .editor = Who::Nobody,
     .prepare = [](KeepScene& s) { put_old_file(s.file, Who::Nobody, 0644); },
     .fsync_fails = false, .exit_code = 0, .said = "", .content = Content::Edited, .inode = Inode::Same,
     .owner = Who::Nobody, .mode = 0644, .links = 1, .recovery = Recovery::None},
    {.name = "OthersFileInStickyFolderIsWrittenInPlace", .editor = Who::Nobody,
     .prepare = [](KeepScene& s) {
         put_old_file(s.file, Who::Root, 0666);
         chmod(s.run.folder().c_str(), 01777);
     },
     .fsync_fails = false, .exit_code = 0, .said = "", .content = Content::Edited, .inode = Inode::Same,
     .owner = Who::Root, .mode = 0666, .links = 1, .recovery = Recovery::None},
    {.name = "HardLinkedFileIsWrittenInPlace", .editor = Who::Root,
     .prepare = [](KeepScene& s) {
         put_old_file(s.file, Who::Root, 0644);
         ASSERT_EQ(link(s.file.c_str(), s.run.path(SECOND_LINK).c_str()), 0);
     },
     .fsync_fails = false, .exit_code = 0, .said = "", .content = Content::Edited, .inode = Inode::Same,
     .owner = Who::Root, .mode = 0644, .links = 2, .recovery = Recovery::None},
    {.name = "RootKeepsTheUsersOwnerGroupAndMode", .editor = Who::Root,
     .prepare = [](KeepScene& s) { put_old_file(s.file, Who::Nobody, 0640); },
     .fsync_fails = false, .exit_code = 0, .said = "", .content = Content::Edited, .inode = Inode::New,
     .owner = Who::Nobody, .mode = 0640, .links = 1, .recovery = Recovery::None},
    {.name = "StateFolderAFileSendsTheRecoveryFileToTmpdir", .editor = Who::Nobody,
     .prepare = [](KeepScene& s) { put_old_file(s.file, Who::Root, 0444); },
     .fsync_fails = false, .exit_code = 2, .said = "(it is read-only), so the old file was left as it was",
     .content = Content::Old, .inode = Inode::Same, .owner = Who::Root, .mode = 0444, .links = 1,
     .recovery = Recovery::Tmpdir, .state = StateFolder::AFile},
    {.name = "StateFolderReadOnlySendsTheRecoveryFileToTmpdir", .editor = Who::Nobody,
     .prepare = [](KeepScene& s) { put_old_file(s.file, Who::Root, 0444); },
     .fsync_fails = false, .exit_code = 2, .said = "(it is read-only), so the old file was left as it was",
     .content = Content::Old, .inode = Inode::Same, .owner = Who::Root, .mode = 0444, .links = 1,
     .recovery = Recovery::Tmpdir, .state = StateFolder::ReadOnly},
    {.name = "StateFolderAndTmpdirFilesSendTheRecoveryFileToTmp", .editor = Who::Nobody,
     .prepare = [](KeepScene& s) {
         put_old_file(s.file, Who::Root, 0444);
         rmdir(s.tmpdir.c_str());
         write_bytes(s.tmpdir, {1});
     },
     .fsync_fails = false, .exit_code = 2, .said = "(it is read-only), so the old file was left as it was",
     .content = Content::Old, .inode = Inode::Same, .owner = Who::Root, .mode = 0444, .links = 1,
     .recovery = Recovery::Tmp, .state = StateFolder::AFile},
    {.name = "NewFileInFolderThatRefusesItSaysNoFileWasCreated", .editor = Who::Nobody,
     .prepare = [](KeepScene&) {},
     .fsync_fails = false, .exit_code = 2, .said = "(permission denied), so no mosaic.dat was created",
     .content = Content::Missing, .inode = Inode::Same, .owner = Who::Root, .mode = 0, .links = 0,
     .recovery = Recovery::State},
    {.name = "FsyncFailureOnTheRenamePath", .editor = Who::Root,
     .prepare = [](KeepScene& s) { put_old_file(s.file, Who::Root, 0644); },
     .fsync_fails = true, .exit_code = 2, .said = "(input/output error), so the old file was left as it was",
     .content = Content::Old, .inode = Inode::Same, .owner = Who::Root, .mode = 0644, .links = 1,
     .recovery = Recovery::State},
    {.name = "FsyncFailureOnTheInPlacePath", .editor = Who::Root,
     .prepare = [](KeepScene& s) {
         put_old_file(s.file, Who::Root, 0644);
         ASSERT_EQ(link(s.file.c_str(), s.run.path(SECOND_LINK).c_str()), 0);
     },
     .fsync_fails = true, .exit_code = 2, .said = "(input/output error), so the old file was left as it was",
     .content = Content::Old, .inode = Inode::Same, .owner = Who::Root, .mode = 0644, .links = 2,
     .recovery = Recovery::State},
    // The put-back must cut the file to its old length, not leave 1584 bytes.
    {.name = "FsyncFailureInPlaceOverAShortFile", .editor = Who::Root,
     .prepare = [](KeepScene& s) {
         put_old_file(s.file, Who::Root, 0644, SHORT_OLD_FILE);
         ASSERT_EQ(link(s.file.c_str(), s.run.path(SECOND_LINK).c_str()), 0);
     },
     .fsync_fails = true, .exit_code = 2, .said = "(input/output error), so the old file was left as it was",
     .content = Content::Short, .inode = Inode::Same, .owner = Who::Root, .mode = 0644, .links = 2,
     .recovery = Recovery::State},
};

class SaveKeeps : public SaveFault, public ::testing::WithParamInterface<KeepRow> {};

TEST_P(SaveKeeps, WhatTheUserSetOnTheMapFile)
{
    const KeepRow& row = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root (to chown files and run the editor as nobody); run the suite as root";
    const std::string base = std::filesystem::path(run->folder()).parent_path().string();
    chmod(base.c_str(), 0755);           // nobody must reach the working folder and TMPDIR
    chmod(recovery_folder.c_str(), 0777);
    chmod(std::filesystem::path(run->state_folder()).parent_path().c_str(), 0777);  // nobody's journal
    if (row.state == StateFolder::AFile) write_bytes(run->state_folder(), {1});
    if (row.state == StateFolder::ReadOnly) {
        ASSERT_EQ(mkdir(run->state_folder().c_str(), 0555), 0);
    }
    KeepScene scene{*run, recovery_folder, run->path(DEFAULT_MAP_FILE)};
    row.prepare(scene);
    ASSERT_FALSE(HasFatalFailure());
    if (IsSkipped()) return;
    struct stat before = {}, named_before = {};
    stat(scene.file.c_str(), &before);
    lstat(run->path(DEFAULT_MAP_FILE).c_str(), &named_before);
    if (row.editor == Who::Nobody) run->set_command_prefix({std::begin(AS_NOBODY), std::end(AS_NOBODY)});
    const uid_t editor_uid = row.editor == Who::Nobody ? NOBODY : geteuid();
    if (row.fsync_fails) {
        preload_fsync_shim();
        run->set_environment("MOSAICFORGE_FAIL_FSYNC_UNDER", run->folder());
    }
    const std::vector<std::uint8_t> loaded = row.content == Content::Missing ? empty_map()
                                             : row.content == Content::Short ? saved_form(SHORT_OLD_FILE)
                                                                             : old_map();

    const std::optional<int> code = edit_and_close(loaded);
    ASSERT_TRUE(code.has_value()) << "still running after the close request";
    const std::string said = run->stderr_text();
    EXPECT_EQ(*code, row.exit_code) << describe_exit(*code) << "; stderr: " << said;
    std::vector<std::string> sentences = editor_sentences(said);
    if (row.state != StateFolder::Usable) {
        ASSERT_FALSE(sentences.empty()) << said;
        EXPECT_EQ(sentences[0].find("Mosaicforge cannot keep its journal of mosaic.dat in " + run->state_folder() + " ("),
                  0u) << said;
        sentences.erase(sentences.begin());
    }
    if (*row.said) {
        ASSERT_EQ(sentences.size(), 1u) << said;
        EXPECT_NE(sentences[0].find(row.said), std::string::npos) << "no \"" << row.said << "\" in: " << said;
    } else {
        EXPECT_EQ(joined(sentences), "");
    }

    struct stat after = {};
    const bool exists = stat(scene.file.c_str(), &after) == 0;
    EXPECT_EQ(exists, row.content != Content::Missing);
    if (exists) {
        const std::vector<std::uint8_t> want = row.content == Content::Old     ? old_map()
                                               : row.content == Content::Short ? SHORT_OLD_FILE
                                                                               : edited_map(loaded);
        EXPECT_EQ(describe_differences(read_bytes(scene.file), want), "");
        const uid_t owner = row.owner == Who::Nobody ? NOBODY : 0;
        EXPECT_EQ(after.st_uid, owner);
        EXPECT_EQ(after.st_gid, owner);
        EXPECT_EQ(after.st_mode & 07777, row.mode) << std::oct << (after.st_mode & 07777);
        EXPECT_EQ(after.st_nlink, row.links);
        if (row.inode == Inode::Same) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
        } else {
            EXPECT_NE(after.st_ino, before.st_ino) << "the file was written in place";
        }
        struct stat named = {};
        lstat(run->path(DEFAULT_MAP_FILE).c_str(), &named);
        EXPECT_EQ(S_ISLNK(named.st_mode), S_ISLNK(named_before.st_mode)) << "the link was replaced";
    }
    const std::string recovery = recovery_path_in(said);
    switch (row.recovery) {
    case Recovery::None: EXPECT_EQ(recovery, "") << said; break;
    case Recovery::State: EXPECT_EQ(std::filesystem::path(recovery).parent_path().string(), run->state_folder()) << said; break;
    case Recovery::Tmpdir:
        EXPECT_EQ(std::filesystem::path(recovery).parent_path().string(), user_tmp_folder(recovery_folder, editor_uid))
            << said;
        break;
    case Recovery::Tmp:
        EXPECT_EQ(std::filesystem::path(recovery).parent_path().string(), user_tmp_folder("/tmp", editor_uid)) << said;
        break;
    }
    if (!recovery.empty()) {
        EXPECT_EQ(describe_differences(read_bytes(recovery), edited_map(loaded)), "");
        if (row.recovery == Recovery::Tmp) {
            unlink(recovery.c_str());
            unlink(journal_path_in(said).c_str());  // the journal kept in /tmp beside it
        }
    }
    if (row.recovery != Recovery::Tmpdir && std::filesystem::is_directory(recovery_folder)) {
        EXPECT_EQ(joined(kept_in_tmpdir(recovery_folder)), "");
    }
    if (row.recovery != Recovery::State && std::filesystem::is_directory(run->state_folder())) {
        EXPECT_EQ(joined(names_in(run->state_folder())), "") << "a copy in the state folder";
    }
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveKeeps, ::testing::ValuesIn(KEEP_ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy of a changed map file named in the editor's sentence, "" if none.
std::string kept_path_in(const std::string& text)
{
    std::smatch match;
    static const std::regex kept_as("kept that version as (\\S+\\.dat)");
    return std::regex_search(text, match, kept_as) ? match[1].str() : "";
}

// Two editors on one folder: A paints (0,0), B paints (1,1); A closes, then
// B. B's map is in the file, A's map in the copy B names, both exit 0.
TEST_F(SaveFault, SecondEditorKeepsTheFirstEditorsMapBeforeSavingOverIt)
{
    const Point A_CELL = {0, 0};
    const Point B_CELL = {1, 1};
    run->write_file(DEFAULT_MAP_FILE, empty_map());
    start_synced(empty_map());
    ASSERT_FALSE(HasFatalFailure());
    paint_tile_one(A_CELL);
    std::unique_ptr<EditorRun> editor_a = std::move(run);
    // A's window is put away so that B's gets the pointer; A keeps running.
    ASSERT_EQ(shared_x_server().run_tool({"xdotool", "windowminimize", "--sync", std::to_string(editor_a->window())}), 0);

    // B works in A's folder: its working folder is a link to A's.
    new_run_in(editor_a->folder());
    ASSERT_FALSE(HasFatalFailure());
    start_synced(empty_map());
    ASSERT_FALSE(HasFatalFailure());
    paint_tile_one(B_CELL);

    editor_a->close_window();
    const std::optional<int> a_code = editor_a->wait_exit(EXIT_TIMEOUT_S);
    ASSERT_TRUE(a_code.has_value()) << "A still runs after the close request";
    EXPECT_EQ(*a_code, 0) << describe_exit(*a_code) << "; stderr: " << editor_a->stderr_text();
    EXPECT_EQ(joined(editor_sentences(editor_a->stderr_text())), "");
    EXPECT_EQ(describe_differences(editor_a->map_bytes(), edited_map(empty_map(), A_CELL)), "");

    const std::optional<int> b_code = close_and_wait();
    ASSERT_TRUE(b_code.has_value()) << "B still runs after the close request";
    const std::string said = run->stderr_text();
    EXPECT_EQ(*b_code, 0) << describe_exit(*b_code) << "; stderr: " << said;
    const std::vector<std::string> sentences = editor_sentences(said);
    ASSERT_EQ(sentences.size(), 1u) << said;
    EXPECT_NE(sentences[0].find("mosaic.dat had changed since it was read at start-up"), std::string::npos) << said;
    EXPECT_EQ(describe_differences(run->map_bytes(), edited_map(empty_map(), B_CELL)), "");
    const std::string kept = kept_path_in(said);
    ASSERT_NE(kept, "") << "no kept copy named in: " << said;
    EXPECT_EQ(std::filesystem::path(kept).parent_path().string(), run->state_folder());
    EXPECT_EQ(joined(kept_in_tmpdir(recovery_folder)), "");
    EXPECT_EQ(describe_differences(read_bytes(kept), edited_map(empty_map(), A_CELL)), "");
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
}

// Two editors on one folder that are ended by SIGTERM at the same moment, as a
// logout ends them, many times over: each time one map is in the file and the
// other in the copy the later save names, whichever saves first. With a slow
// disk each save takes seconds, so both are under way at once.
struct EndTogetherRow {
    const char* name;
    int runs;
    const char* fsync_ms;  // MOSAICFORGE_SLOW_FSYNC_MS of both editors, "" for none
};

class EndTogether : public SaveFault, public ::testing::WithParamInterface<EndTogetherRow> {
protected:
    // Starts the editor of `run` on the empty map file (already there) and paints `cell`.
    void start_and_paint(Point cell, const char* fsync_ms)
    {
        if (*fsync_ms) {
            preload_fsync_shim();
            run->set_environment("MOSAICFORGE_SLOW_FSYNC_MS", fsync_ms);
        }
        start_synced(empty_map());
        if (HasFatalFailure()) return;
        paint_tile_one(cell);
    }
};

TEST_P(EndTogether, NeitherEditorsMapIsLost)
{
    const EndTogetherRow& row = GetParam();
    const Point A_CELL = {0, 0};
    const Point B_CELL = {1, 1};
    int lost = 0;
    for (int round = 0; round < row.runs && !HasFatalFailure(); ++round) {
        if (round > 0) {
            run = std::make_unique<EditorRun>(shared_x_server(), program_under_test());
            give_own_tmpdir();
        }
        run->write_file(DEFAULT_MAP_FILE, empty_map());
        start_and_paint(A_CELL, row.fsync_ms);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<EditorRun> editor_a = std::move(run);
        ASSERT_EQ(shared_x_server().run_tool({"xdotool", "windowminimize", "--sync", std::to_string(editor_a->window())}), 0);
        new_run_in(editor_a->folder());
        ASSERT_FALSE(HasFatalFailure());
        start_and_paint(B_CELL, row.fsync_ms);
        ASSERT_FALSE(HasFatalFailure());

        editor_a->send_signal(SIGTERM);
        run->send_signal(SIGTERM);
        const std::optional<int> a_code = editor_a->wait_exit(EXIT_TIMEOUT_S);
        const std::optional<int> b_code = run->wait_exit(EXIT_TIMEOUT_S);
        ASSERT_TRUE(a_code.has_value() && b_code.has_value()) << "an editor still runs after SIGTERM";
        const std::string a_said = editor_a->stderr_text();
        const std::string b_said = run->stderr_text();
        EXPECT_EQ(*a_code, 0) << describe_exit(*a_code) << "; stderr: " << a_said;
        EXPECT_EQ(*b_code, 0) << describe_exit(*b_code) << "; stderr: " << b_said;

        // The map in the file is the later save's; the earlier one's is in the copy the later one names.
        const std::vector<std::uint8_t> a_map = edited_map(empty_map(), A_CELL);
        const std::vector<std::uint8_t> b_map = edited_map(empty_map(), B_CELL);
        const std::vector<std::uint8_t> in_file = run->map_bytes();
        const bool a_last = in_file == a_map;
        ASSERT_TRUE(a_last || in_file == b_map) << "the file holds neither editor's map";
        const std::string kept = kept_path_in(a_last ? a_said : b_said);
        if (kept.empty() || read_bytes(kept) != (a_last ? b_map : a_map)) {
            ++lost;
            ADD_FAILURE() << "run " << round + 1 << ": editor " << (a_last ? "B" : "A")
                          << "'s map is lost; A said: " << a_said << "; B said: " << b_said;
        }
        EXPECT_EQ(joined(temp_files_in(run->folder())), "");
    }
    EXPECT_EQ(lost, 0) << lost << " of " << row.runs << " runs lost an editor's map";
}

const EndTogetherRow END_TOGETHER_ROWS[] = {
    {"AtOnce", 20, ""},
    {"SlowDisk", 5, "1000"},
};

INSTANTIATE_TEST_SUITE_P(Rows, EndTogether, ::testing::ValuesIn(END_TOGETHER_ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

// The map tool writing mosaic.dat while the editor's save is under way on a
// slow disk (its temporary file is there): the tool waits for the save, so a
// merge merges into the editor's map and an import's map is the one left.
struct ToolDuringSaveRow {
    const char* name;
    const char* command;  // run in the working folder; BASE is the folder above it
    bool both_edits;      // the file holds the editor's edit and theirs; false: theirs alone
};

const ToolDuringSaveRow TOOL_DURING_SAVE_ROWS[] = {
    {"Merge", "merge BASE/base.dat mosaic.dat BASE/theirs.dat", true},
    {"Import", "import BASE/theirs.tmx mosaic.dat", false},
};

class ToolDuringSave : public SaveFault, public ::testing::WithParamInterface<ToolDuringSaveRow> {};

TEST_P(ToolDuringSave, WaitsForTheSaveAndLosesNeitherMap)
{
    const ToolDuringSaveRow& row = GetParam();
    const Point THEIR_CELL = {2, 2};
    const std::string base = std::filesystem::path(run->folder()).parent_path().string();
    const std::vector<std::uint8_t> theirs = edited_map(empty_map(), THEIR_CELL);
    write_bytes(base + "/base.dat", empty_map());
    write_bytes(base + "/theirs.dat", theirs);
    run->write_file(DEFAULT_MAP_FILE, empty_map());
    preload_fsync_shim();
    run->set_environment("MOSAICFORGE_SLOW_FSYNC_MS", "2000");
    start_synced(empty_map());
    ASSERT_FALSE(HasFatalFailure());
    const auto tool = [&](std::string command) {
        for (std::size_t at; (at = command.find("BASE")) != std::string::npos;) command.replace(at, 4, base);
        return std::system(("cd '" + run->folder() + "' && '" + MAPTOOL_PROGRAM + "' " + command).c_str());
    };
    ASSERT_EQ(tool("export --tileset tiles.bmp BASE/theirs.dat BASE/theirs.tmx"), 0);
    paint_tile_one(EDITED_CELL);

    run->send_signal(SIGTERM);
    ASSERT_TRUE(wait_until([&] { return !temp_files_in(run->folder()).empty(); }, EXIT_TIMEOUT_S))
        << "no temporary file of the save";
    const int status = tool(row.command);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.command << " ended with status " << status;
    const std::optional<int> code = run->wait_exit(EXIT_TIMEOUT_S);
    ASSERT_TRUE(code.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*code, 0) << describe_exit(*code) << "; stderr: " << run->stderr_text();
    EXPECT_EQ(describe_differences(run->map_bytes(), row.both_edits ? edited_map(theirs) : theirs), "");
    EXPECT_EQ(joined(temp_files_in(run->folder())), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolDuringSave, ::testing::ValuesIn(TOOL_DURING_SAVE_ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program holding the map's folder locked past the editor's wait: the
// save gives up, the map goes to a recovery copy, and the sentence says why.
TEST_F(SaveFault, FolderHeldLockedByAnotherProgramSendsTheMapToARecoveryCopy)
{
    run->write_file(DEFAULT_MAP_FILE, old_map());
    HeldFolderLock held(run->folder());
    ASSERT_TRUE(held.locked()) << std::strerror(errno);
    start_synced(old_map());
    ASSERT_FALSE(HasFatalFailure());
    paint_tile_one(EDITED_CELL);
    const std::optional<int> code = close_and_wait(LOCK_GIVE_UP_S + EXIT_TIMEOUT_S);
    expect_failed_save(code, "(another save of a map in its folder has not ended within 30 seconds), so the old "
                             "file was left as it was");
    const std::string recovery = recovery_path_in(run->stderr_text());
    ASSERT_NE(recovery, "") << run->stderr_text();
    EXPECT_EQ(describe_differences(read_bytes(recovery), edited_map()), "");
}

// Saves in an append-only folder, one editor after another, each painting one
// more cell: each save is written in place, the folder gains no file, and the
// map holds the last save.
TEST_F(SaveFault, AppendOnlyFolderTakesEverySaveAndGainsNoFile)
{
    const int SAVES = 3;
    run->write_file(DEFAULT_MAP_FILE, empty_map());
    run->write_fixture_tileset();
    std::unique_ptr<EditorRun> home = std::move(run);  // the folder every editor works in
    const std::vector<std::string> names = names_in(home->folder());
    AppendOnlyFolder append_only(home->folder());
    if (!append_only.set()) GTEST_SKIP() << "chattr +a fails here (needs root and a file system that has it)";
    std::vector<std::uint8_t> want = empty_map();
    for (int save = 0; save < SAVES; ++save) {
        new_run_in(home->folder());
        ASSERT_FALSE(HasFatalFailure());
        run->start_and_wait_for_window();
        ASSERT_TRUE(wait_until_drawn());
        ASSERT_TRUE(sync_pointer(preview_cell(want)));
        const Point cell = {save, 3};
        paint_tile_one(cell);
        want = edited_map(want, cell);
        const std::optional<int> code = close_and_wait();
        ASSERT_TRUE(code.has_value()) << "still running after the close request";
        EXPECT_EQ(*code, 0) << describe_exit(*code) << "; stderr: " << run->stderr_text();
        EXPECT_EQ(joined(editor_sentences(run->stderr_text())), "");
        EXPECT_EQ(describe_differences(read_bytes(home->path(DEFAULT_MAP_FILE)), want), "") << "save " << save + 1;
        EXPECT_EQ(joined(names_in(home->folder())), joined(names)) << "after save " << save + 1;
    }
}

}  // namespace
}  // namespace window_test
