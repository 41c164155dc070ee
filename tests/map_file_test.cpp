// The map file: what loads from files of every length, that every byte value
// survives a round trip, that a failed save leaves the old file whole and the
// edit in a recovery copy, that a save keeps the file's owner, group, mode,
// links and protection, and that a file changed on disk is kept before it is
// saved over.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

#include "kept_files.h"
#include "kept_mark.h"
#include "kept_versions.h"
#include "map_file.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// The 1584 bytes a map should save as, given the file it was loaded from:
// the file's first bytes, then zeros for whatever it did not supply.
Bytes expected_saved(const Bytes& loaded_from)
{
    Bytes expected(MAP_FILE_SIZE, 0);
    for (std::size_t i = 0; i < expected.size() && i < loaded_from.size(); ++i) expected[i] = loaded_from[i];
    return expected;
}

// The names in a folder, so a test can see that no temporary file was left;
// none for a folder that does not exist. The secret kept files are marked with is left out.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != KEPT_SECRET_FILE) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// No test here may touch the real state folder: it lies under a file, which
// no one (root included) can make a folder in, so kept copies go to $TMPDIR.
// Tests that need a state folder set XDG_STATE_HOME to one of their own.
class NoStateFolder : public ::testing::Environment {
public:
    void SetUp() override { setenv("XDG_STATE_HOME", "/dev/null/state", 1); }
};
const ::testing::Environment* const NO_STATE_FOLDER = ::testing::AddGlobalTestEnvironment(new NoStateFolder);

// The state folder under `state_home`, where kept copies go first.
std::string state_under(const std::string& state_home) { return state_home + "/" + STATE_SUBFOLDER; }

// Where the fsync shim linked into this test (fail_fsync.cpp) makes fsync fail.
const char* const FAIL_FSYNC_UNDER = "MOSAICFORGE_FAIL_FSYNC_UNDER";

// save_map when the test needs only its result.
FileResult save(const TileMap& map, const std::string& path)
{
    SaveReport unused;
    return save_map(map, map_place(path), unused);
}

// Runs `work` in a forked child and returns the text it hands back; the
// child's failure to run is "child failed".
std::string in_child(const std::function<std::string()>& work)
{
    int fds[2];
    if (pipe(fds) != 0) return "child failed";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string text = work();
        ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

// The user "nobody" and its group.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};
Account nobody()
{
    const passwd* entry = getpwnam("nobody");
    return entry ? Account{entry->pw_uid, entry->pw_gid} : Account{65534, 65534};
}

// Drops the calling (child) process to nobody for good; false if it cannot.
bool drop_to_nobody()
{
    Account user = nobody();
    return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

// Why rows that need root cannot run here, "" when they can.
std::string root_missing()
{
    return geteuid() == 0 ? "" : "needs root (to chown files, mount and drop to nobody); run the suite as root";
}

// A file's owner, group, mode, inode and link count, 0s if it is missing.
struct FileFacts {
    bool exists = false;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    nlink_t links = 0;
};
FileFacts facts_of(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777), info.st_ino, info.st_nlink};
}

struct LoadCase {
    const char* name;
    bool file_exists;
    Bytes content;
};

class MapFileLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(MapFileLoad, LoadsWhatIsThereZerosTheRestAndSavesExactly1584Bytes)
{
    const LoadCase& c = GetParam();
    TempFolder folder;
    std::string path = folder / "mosaic.dat";
    if (c.file_exists) write_file(path, c.content);

    TileMap map;
    map.tiles[5] = 99;  // stale values must not survive a load
    map.light[791] = 99;
    ASSERT_TRUE(load_map(map, path).ok);

    Bytes expected = expected_saved(c.content);
    for (int i = 0; i < MAP_CELLS; ++i) {
        ASSERT_EQ(map.tiles[i], expected[2 * i]) << "tile of cell " << i;
        ASSERT_EQ(map.light[i], expected[2 * i + 1]) << "light of cell " << i;
    }
    ASSERT_TRUE(save(map, path).ok);
    EXPECT_EQ(read_file(path), expected);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"mosaic.dat"});
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, MapFileLoad,
    ::testing::Values(LoadCase{"Missing", false, {}},
                      LoadCase{"Empty", true, {}},
                      LoadCase{"OneByte", true, {9}},
                      LoadCase{"AllZero", true, Bytes(1584, 0)},
                      LoadCase{"OneShort", true, patterned_map_bytes(1583)},
                      LoadCase{"EveryByteValue", true, patterned_map_bytes(1584)},
                      LoadCase{"TooLong", true, patterned_map_bytes(2000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MapFile, PaintingTheLastLightCellChangesOnlyTheLastByte)
{
    TempFolder folder;
    std::string path = folder / "mosaic.dat";
    Bytes original = patterned_map_bytes();
    write_file(path, original);
    TileMap map;
    ASSERT_TRUE(load_map(map, path).ok);

    map.light[cell_index(32, 23)] = 5;
    ASSERT_TRUE(save(map, path).ok);

    Bytes expected = original;
    expected[1583] = 5;
    EXPECT_EQ(read_file(path), expected);
}

TEST(MapFile, CellIndexIsRowMajorOver33Columns)
{
    EXPECT_EQ(cell_index(0, 0), 0);
    EXPECT_EQ(cell_index(4, 1), 37);
    EXPECT_EQ(cell_index(32, 23), 791);
}

// A "mosaic.dat" that exists but is not a file it can read is refused and
// the map is left as it was.
class MapFileUnreadable : public ::testing::TestWithParam<const char*> {};

TEST_P(MapFileUnreadable, IsAnErrorAndLeavesTheMapAsItWas)
{
    TempFolder folder;
    std::string path = folder / "mosaic.dat";
    std::string kind = GetParam();
    if (kind == "folder") {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    if (kind == "fifo") {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    }
    if (kind == "link loop") {
        ASSERT_EQ(symlink("mosaic.dat", path.c_str()), 0);
    }

    TileMap map;
    map.tiles[3] = 7;
    FileResult result = load_map(map, path);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(map.tiles[3], 7);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MapFileUnreadable, ::testing::Values("folder", "fifo", "link loop"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

TEST(MapFile, SavingThroughALinkReplacesItsTargetAndKeepsTheLink)
{
    TempFolder folder;
    fs::create_directory(folder / "maps");
    std::string target = folder / "maps/real.dat";
    write_file(target, Bytes(1584, 1));
    std::string link = folder / "mosaic.dat";
    ASSERT_EQ(symlink("maps/real.dat", link.c_str()), 0);

    TileMap map;
    ASSERT_TRUE(load_map(map, link).ok);
    EXPECT_EQ(map.light[0], 1);
    map.tiles[0] = 42;
    ASSERT_TRUE(save(map, link).ok);

    EXPECT_TRUE(fs::is_symlink(link));
    Bytes expected(1584, 1);
    expected[0] = 42;
    EXPECT_EQ(read_file(target), expected);
    EXPECT_EQ(names_in(folder / "maps"), std::vector<std::string>{"real.dat"});
}

TEST(MapFile, SavingThroughALinkToAMissingFileCreatesIt)
{
    TempFolder folder;
    std::string link = folder / "mosaic.dat";
    ASSERT_EQ(symlink("new.dat", link.c_str()), 0);
    TileMap map;
    ASSERT_TRUE(load_map(map, link).ok);
    map.light[1] = 3;
    ASSERT_TRUE(save(map, link).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(folder / "new.dat")[3], 3);
}

TEST(MapFile, SavingKeepsTheOldFilesPermissions)
{
    TempFolder folder;
    std::string path = folder / "mosaic.dat";
    write_file(path, Bytes(1584, 0));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(save(TileMap{}, path).ok);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// ---- Saving under faults: each fault must fail the save, keep the old file
// whole and leave no temporary file behind.

enum class SaveFault { FullFilesystem, FileSizeLimit, TargetIsFolder };

// Runs save_map in a child process with the file-size limit below one map
// file and SIGXFSZ ignored, so the write fails with EFBIG. Returns its result.
bool save_under_size_limit(const TileMap& map, const std::string& path)
{
    pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{MAP_FILE_SIZE / 2, MAP_FILE_SIZE / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(save(map, path).ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The name of a fault, for the test's name.
std::string fault_name(SaveFault fault)
{
    switch (fault) {
    case SaveFault::FullFilesystem: return "FullFilesystem";
    case SaveFault::FileSizeLimit: return "FileSizeLimit";
    case SaveFault::TargetIsFolder: return "TargetIsFolder";
    }
    return "";
}

class MapFileSaveFault : public ::testing::TestWithParam<SaveFault> {};

TEST_P(MapFileSaveFault, FailsAndLeavesTheOldFileWhole)
{
    TempFolder folder;
    std::string dir = folder / "work";
    fs::create_directory(dir);
    fs::create_directory(folder / "tmp");
    ScopedEnv tmpdir("TMPDIR", folder / "tmp");  // where the recovery copies go
    std::string path = dir + "/mosaic.dat";
    Bytes old = patterned_map_bytes();
    TileMap changed;
    changed.tiles[0] = 200;

    bool mounted = false;
    bool saved = true;
    switch (GetParam()) {
    case SaveFault::FullFilesystem:
        // One page of tmpfs holds the old file and nothing more; the old
        // file is too short to take the map in place.
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        mounted = true;
        old.resize(100);
        write_file(path, old);
        saved = save(changed, path).ok;
        break;
    case SaveFault::FileSizeLimit:
        write_file(path, old);
        saved = save_under_size_limit(changed, path);
        break;
    case SaveFault::TargetIsFolder:
        fs::create_directory(path);
        write_file(path + "/inside", old);
        saved = save(changed, path).ok;
        break;
    }

    EXPECT_FALSE(saved);
    if (GetParam() == SaveFault::TargetIsFolder) {
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_EQ(read_file(path + "/inside"), old);
    } else {
        EXPECT_EQ(read_file(path), old);
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"mosaic.dat"});
    if (mounted) umount(dir.c_str());
}

// A full file system with a whole map file: writing over it needs no new
// space, so the map is written in place (same file) and the recovery copy
// made first is removed.
// Extended attributes that cannot be given to a new file (the shim makes
// fsetxattr fail): the map is written in place, so the file keeps them.
TEST(MapFileAttributes, WhereTheyCannotBeCopiedTheFileIsWrittenInPlace)
{
    TempFolder folder;
    ScopedEnv state("XDG_STATE_HOME", folder / "state");  // where the recovery copy goes
    const std::string path = folder / "mosaic.dat";
    write_file(path, patterned_map_bytes());
    const std::string value = "kept";
    if (setxattr(path.c_str(), "user.mosaicforge-test", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "the file system takes no user. attributes";
    struct stat before = {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    TileMap changed;
    changed.tiles[0] = 200;
    {
        ScopedEnv fail("MOSAICFORGE_FAIL_SETXATTR", "1");
        const FileResult result = save(changed, path);
        EXPECT_TRUE(result.ok) << result.error;
    }
    Bytes want(MAP_FILE_SIZE, 0);
    want[0] = 200;
    EXPECT_EQ(read_file(path), want);
    struct stat after = {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced by rename without its attribute";
    std::string got(16, '\0');
    const ssize_t size = getxattr(path.c_str(), "user.mosaicforge-test", got.data(), got.size());
    EXPECT_EQ(size < 0 ? "" : got.substr(0, static_cast<size_t>(size)), value);
    EXPECT_EQ(names_in(folder / ""), (std::vector<std::string>{"mosaic.dat", "state"}));
    EXPECT_EQ(names_in(state_under(folder / "state")), std::vector<std::string>{}) << "the recovery copy stayed";
}

TEST(MapFileFullFilesystem, WholeMapFileIsWrittenInPlace)
{
    TempFolder folder;
    std::string dir = folder / "work";
    fs::create_directory(dir);
    fs::create_directory(folder / "tmp");
    ScopedEnv tmpdir("TMPDIR", folder / "tmp");
    ScopedEnv state("XDG_STATE_HOME", folder / "state");  // where the recovery copy goes
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    std::string path = dir + "/mosaic.dat";
    write_file(path, patterned_map_bytes());
    struct stat before = {};
    stat(path.c_str(), &before);
    TileMap changed;
    changed.tiles[0] = 200;

    FileResult result = save(changed, path);
    EXPECT_TRUE(result.ok) << result.error;
    Bytes want(MAP_FILE_SIZE, 0);
    want[0] = 200;
    EXPECT_EQ(read_file(path), want);
    struct stat after = {};
    stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"mosaic.dat"});
    EXPECT_TRUE(fs::is_directory(state_under(folder / "state"))) << "the recovery copy was not made there";
    EXPECT_EQ(names_in(state_under(folder / "state")), std::vector<std::string>{});
    EXPECT_EQ(names_in(folder / "tmp"), std::vector<std::string>{});
    umount(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Faults, MapFileSaveFault,
                         ::testing::Values(SaveFault::FullFilesystem, SaveFault::FileSizeLimit,
                                           SaveFault::TargetIsFolder),
                         [](const auto& info) { return fault_name(info.param); });

// ---- What a save keeps: one row per situation a user meets. Each row checks
// the result and its reason, the bytes, owner, group, mode, inode and link
// count of the file afterwards, and whether the edit is in a recovery copy.

// The folders of one row: `dir` holds "mosaic.dat" (`path`); `file` is the
// file it names (the link's target in the symlink row); `tmpdir` is TMPDIR,
// `state_home` XDG_STATE_HOME.
struct SaveScene {
    std::string dir, path, file, tmpdir, state_home;
    std::vector<std::string> mounts;  // unmounted at the end of the row

    ~SaveScene()
    {
        for (const std::string& mounted : mounts) umount2(mounted.c_str(), MNT_DETACH);
    }
};

enum class Who { Me, Nobody, MeInNobodysGroup };  // who owns the file, or runs the save
enum class Content { Old, New, Missing };      // what the file holds afterwards
enum class Inode { Same, New };                // the file afterwards, against before

struct KeepCase {
    const char* name;
    Who saver;                                  // Nobody: in a child dropped to nobody
    bool needs_root;                            // the setup chowns or mounts
    std::function<void(SaveScene&)> prepare;    // the file, its links and folder, as the row says
    bool fsync_fails;                           // fsync fails with EIO for files in `dir`
    const char* error;                          // "" if the save works
    Content content;
    Inode inode;
    Who owner;                                  // owner and group afterwards
    mode_t mode;
    nlink_t links;
    bool recovery;                              // the edit is in one recovery copy in the state folder
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

// The owner and group of a file owned by `who`.
Account account_of(Who who)
{
    if (who == Who::Nobody) return nobody();
    if (who == Who::MeInNobodysGroup) return {geteuid(), nobody().gid};  // a team's file: ours, in the team's group
    return {geteuid(), getegid()};
}

// Writes the old map as `path` with owner `who` and mode `mode`.
void put_old_file(const std::string& path, Who who, mode_t mode)
{
    write_file(path, patterned_map_bytes());
    Account user = account_of(who);
    ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// The old map with one cell changed: what every row saves.
TileMap edited_map()
{
    TileMap map;
    Bytes old = patterned_map_bytes();
    for (int i = 0; i < MAP_CELLS; ++i) {
        map.tiles[i] = old[2 * i];
        map.light[i] = old[2 * i + 1];
    }
    map.tiles[cell_index(3, 2)] = 200;
    return map;
}

// The bytes of edited_map().
Bytes edited_bytes()
{
    Bytes bytes = patterned_map_bytes();
    bytes[2 * cell_index(3, 2)] = 200;
    return bytes;
}

const KeepCase KEEP_CASES[] = {
    {.name = "PlainFileIsReplacedByRename", .saver = Who::Me, .needs_root = false,
     .prepare = [](SaveScene& s) { put_old_file(s.path, Who::Me, 0644); },
     .fsync_fails = false, .error = "", .content = Content::New, .inode = Inode::New, .owner = Who::Me,
     .mode = 0644, .links = 1, .recovery = false},
    {.name = "SymlinkTargetIsReplacedAndTheLinkStays", .saver = Who::Me, .needs_root = false,
     .prepare = [](SaveScene& s) {
         s.file = fs::path(s.dir).parent_path() / "maps/real.dat";
         fs::create_directory(fs::path(s.file).parent_path());
         put_old_file(s.file, Who::Me, 0640);
         ASSERT_EQ(symlink("../maps/real.dat", s.path.c_str()), 0);
     },
     .fsync_fails = false, .error = "", .content = Content::New, .inode = Inode::New, .owner = Who::Me,
     .mode = 0640, .links = 1, .recovery = false},
    {.name = "ReadOnlyFileIsRefused", .saver = Who::Nobody, .needs_root = true,
     .prepare = [](SaveScene& s) {
         put_old_file(s.path, Who::Me, 0444);
         chmod(s.dir.c_str(), 0777);
     },
     .fsync_fails = false, .error = "it is read-only", .content = Content::Old, .inode = Inode::Same,
     .owner = Who::Me, .mode = 0444, .links = 1, .recovery = true},
    {.name = "FolderThatRefusesNewFilesIsWrittenInPlace", .saver = Who::Nobody, .needs_root = true,
     .prepare = [](SaveScene& s) {
         put_old_file(s.path, Who::Nobody, 0644);
         chmod(s.dir.c_str(), 0755);
     },
     .fsync_fails = false, .error = "", .content = Content::New, .inode = Inode::Same, .owner = Who::Nobody,
     .mode = 0644, .links = 1, .recovery = false},
    {.name = "OthersFileInStickyFolderIsWrittenInPlace", .saver = Who::Nobody, .needs_root = true,
     .prepare = [](SaveScene& s) {
         put_old_file(s.path, Who::Me, 0666);
         chmod(s.dir.c_str(), 01777);
     },
     .fsync_fails = false, .error = "", .content = Content::New, .inode = Inode::Same, .owner = Who::Me,
     .mode = 0666, .links = 1, .recovery = false},
    {.name = "HardLinkedFileIsWrittenInPlace", .saver = Who::Me, .needs_root = false,
     .prepare = [](SaveScene& s) {
         put_old_file(s.path, Who::Me, 0644);
         ASSERT_EQ(link(s.path.c_str(), (s.dir + "/level.dat").c_str()), 0);
     },
     .fsync_fails = false, .error = "", .content = Content::New, .inode = Inode::Same, .owner = Who::Me,
     .mode = 0644, .links = 2, .recovery = false},
    {.name = "RootKeepsTheUsersOwnerGroupAndMode", .saver = Who::Me, .needs_root = true,
     .prepare = [](SaveScene& s) { put_old_file(s.path, Who::Nobody, 0640); },
     .fsync_fails = false, .error = "", .content = Content::New, .inode = Inode::New, .owner = Who::Nobody,
     .mode = 0640, .links = 1, .recovery = false},
    {.name = "OwnersFileInAnotherGroupKeepsItsGroup", .saver = Who::Me, .needs_root = true,
     .prepare = [](SaveScene& s) { put_old_file(s.path, Who::MeInNobodysGroup, 0664); },
     .fsync_fails = false, .error = "", .content = Content::New, .inode = Inode::New,
     .owner = Who::MeInNobodysGroup, .mode = 0664, .links = 1, .recovery = false},
    {.name = "SetuidSetgidAndStickyBitsAreKept", .saver = Who::Me, .needs_root = true,
     .prepare = [](SaveScene& s) { put_old_file(s.path, Who::Me, 07750); },
     .fsync_fails = false, .error = "", .content = Content::New, .inode = Inode::New, .owner = Who::Me,
     .mode = 07750, .links = 1, .recovery = false},
    {.name = "ReadOnlyMountIsRefusedEvenForRoot", .saver = Who::Me, .needs_root = true,
     .prepare = [](SaveScene& s) {
         ASSERT_EQ(mount("tmpfs", s.dir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
         s.mounts.push_back(s.dir);
         put_old_file(s.path, Who::Me, 0644);
         ASSERT_EQ(mount("tmpfs", s.dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
             << std::strerror(errno);
     },
     .fsync_fails = false, .error = "read-only file system", .content = Content::Old, .inode = Inode::Same,
     .owner = Who::Me, .mode = 0644, .links = 1, .recovery = true},
    {.name = "NewFileInFolderThatRefusesItFails", .saver = Who::Nobody, .needs_root = true,
     .prepare = [](SaveScene& s) { chmod(s.dir.c_str(), 0755); },
     .fsync_fails = false, .error = "permission denied", .content = Content::Missing, .inode = Inode::Same,
     .owner = Who::Me, .mode = 0, .links = 0, .recovery = true},
    {.name = "FsyncFailureOnTheRenamePath", .saver = Who::Me, .needs_root = false,
     .prepare = [](SaveScene& s) { put_old_file(s.path, Who::Me, 0644); },
     .fsync_fails = true, .error = "input/output error", .content = Content::Old, .inode = Inode::Same,
     .owner = Who::Me, .mode = 0644, .links = 1, .recovery = true},
    {.name = "FsyncFailureOnTheInPlacePath", .saver = Who::Me, .needs_root = false,
     .prepare = [](SaveScene& s) {
         put_old_file(s.path, Who::Me, 0644);
         ASSERT_EQ(link(s.path.c_str(), (s.dir + "/level.dat").c_str()), 0);
     },
     .fsync_fails = true, .error = "input/output error", .content = Content::Old, .inode = Inode::Same,
     .owner = Who::Me, .mode = 0644, .links = 2, .recovery = true},
};

class MapFileKeeps : public ::testing::TestWithParam<KeepCase> {};

TEST_P(MapFileKeeps, WhatTheUserSetOnTheFile)
{
    const KeepCase& c = GetParam();
    if (c.needs_root && !root_missing().empty()) GTEST_SKIP() << root_missing();
    TempFolder folder;
    chmod(folder.path().c_str(), 0755);  // nobody must reach the folders inside
    SaveScene scene{.dir = folder / "work", .path = folder / "work/mosaic.dat", .file = folder / "work/mosaic.dat",
                    .tmpdir = folder / "tmp", .state_home = folder / "state", .mounts = {}};
    fs::create_directory(scene.dir);
    fs::create_directory(scene.tmpdir);
    chmod(scene.tmpdir.c_str(), 0777);
    fs::create_directory(scene.state_home);
    chmod(scene.state_home.c_str(), 0777);  // nobody makes the state folder in it
    c.prepare(scene);
    if (HasFatalFailure()) return;
    const FileFacts before = facts_of(scene.file);

    ScopedEnv tmpdir("TMPDIR", scene.tmpdir);
    ScopedEnv state("XDG_STATE_HOME", scene.state_home);
    std::optional<ScopedEnv> fail_fsync;
    if (c.fsync_fails) fail_fsync.emplace(FAIL_FSYNC_UNDER, scene.dir);
    const std::string flushed_log = folder / "flushed";
    std::optional<ScopedEnv> log_flushes(std::in_place, "MOSAICFORGE_FSYNC_LOG", flushed_log);
    const std::string outcome = in_child([&] {
        if (c.saver == Who::Nobody && !drop_to_nobody()) return std::string("cannot drop to nobody");
        SaveReport report;
        FileResult result = save_map(edited_map(), map_place(scene.path), report);
        return result.ok ? std::string("saved") : "failed: " + result.error;
    });
    fail_fsync.reset();
    log_flushes.reset();

    EXPECT_EQ(outcome, *c.error ? std::string("failed: ") + c.error : "saved");
    const FileFacts after = facts_of(scene.file);
    const Account owner = account_of(c.owner);
    if (outcome == "saved" && c.inode == Inode::New) {
        // A rename is sure to survive a power cut only once its folder is flushed.
        const Bytes logged = fs::exists(flushed_log) ? read_file(flushed_log) : Bytes{};
        const std::string folder_line = fs::canonical(fs::path(scene.file).parent_path()).string() + "\n";
        EXPECT_NE(("\n" + std::string(logged.begin(), logged.end())).find("\n" + folder_line), std::string::npos)
            << "the folder was not flushed after the rename";
    }
    switch (c.content) {
    case Content::Old: EXPECT_EQ(read_file(scene.file), patterned_map_bytes()); break;
    case Content::New: EXPECT_EQ(read_file(scene.file), edited_bytes()); break;
    case Content::Missing: EXPECT_FALSE(after.exists); break;
    }
    if (c.content != Content::Missing) {
        EXPECT_EQ(after.owner, owner.uid);
        EXPECT_EQ(after.group, owner.gid);
        EXPECT_EQ(after.mode, c.mode) << std::oct << after.mode;
        EXPECT_EQ(after.links, c.links);
        if (c.inode == Inode::Same) {
            EXPECT_EQ(after.inode, before.inode) << "the file was replaced";
        } else {
            EXPECT_NE(after.inode, before.inode) << "the file was written in place";
        }
        EXPECT_EQ(fs::is_symlink(scene.path), scene.path != scene.file) << "the link was replaced";
    }
    const std::string kept = state_under(scene.state_home);
    std::vector<std::string> left = names_in(kept);
    if (c.recovery) {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(read_file(kept + "/" + left[0]), edited_bytes());
    } else {
        EXPECT_EQ(left, std::vector<std::string>{});
    }
    EXPECT_EQ(names_in(scene.tmpdir), std::vector<std::string>{});
    for (const std::string& name : names_in(scene.dir)) {
        EXPECT_NE(name.rfind(".mosaic.dat.", 0), 0u) << "temporary file left: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MapFileKeeps, ::testing::ValuesIn(KEEP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Where a recovery copy goes: the state folder, $TMPDIR, /tmp, then the
// map's own folder, each earlier folder made unusable in turn.

enum class Folder { State, Tmpdir, Tmp, MapFolder };

struct RecoveryFolderCase {
    const char* name;
    bool needs_root;
    // Makes XDG_STATE_HOME's folder and what lies in it; its path. None: the
    // state folder lies under a file (see NoStateFolder).
    std::function<std::string(const std::string& root)> state_home;
    std::function<std::string(const std::string& root)> tmpdir;  // makes TMPDIR's folder; its path
    bool tmp_read_only;   // /tmp is read-only for the save (a private mount namespace)
    Folder expected;
};

void PrintTo(const RecoveryFolderCase& c, std::ostream* os) { *os << c.name; }

// A read-only tmpfs mounted on `folder` (made first); its path.
std::string read_only_mount(const std::string& folder)
{
    fs::create_directory(folder);
    return mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0 ? folder : "";
}

// Makes /tmp read-only for this (child) process alone, keeping `keep` writable.
bool make_tmp_read_only_except(const std::string& keep)
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("/tmp", "/tmp", nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           mount(keep.c_str(), keep.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// A folder for TMPDIR that takes the copy.
std::string usable_tmpdir(const std::string& root)
{
    fs::create_directory(root + "/tmp");
    return root + "/tmp";
}

const RecoveryFolderCase RECOVERY_FOLDER_CASES[] = {
    {.name = "StateFolderIsMadeAndTakesIt", .needs_root = false,
     .state_home = [](const std::string& root) { return root + "/state"; },
     .tmpdir = usable_tmpdir, .tmp_read_only = false, .expected = Folder::State},
    {.name = "StateFolderThereTakesIt", .needs_root = false,
     .state_home = [](const std::string& root) { fs::create_directories(state_under(root + "/state")); return root + "/state"; },
     .tmpdir = usable_tmpdir, .tmp_read_only = false, .expected = Folder::State},
    {.name = "StateFolderARegularFileGoesToTmpdir", .needs_root = false,
     .state_home = [](const std::string& root) {
         fs::create_directory(root + "/state");
         write_file(state_under(root + "/state"), {1});
         return root + "/state";
     },
     .tmpdir = usable_tmpdir, .tmp_read_only = false, .expected = Folder::Tmpdir},
    {.name = "StateFolderReadOnlyMountGoesToTmpdir", .needs_root = true,
     .state_home = [](const std::string& root) {
         fs::create_directory(root + "/state");
         return read_only_mount(state_under(root + "/state")).empty() ? "" : root + "/state";
     },
     .tmpdir = usable_tmpdir, .tmp_read_only = false, .expected = Folder::Tmpdir},
    {.name = "TmpdirTakesIt", .needs_root = false,
     .tmpdir = [](const std::string& root) { fs::create_directory(root + "/tmp"); return root + "/tmp"; },
     .tmp_read_only = false, .expected = Folder::Tmpdir},
    {.name = "TmpdirMissingGoesToTmp", .needs_root = false,
     .tmpdir = [](const std::string& root) { return root + "/missing"; },
     .tmp_read_only = false, .expected = Folder::Tmp},
    {.name = "TmpdirARegularFileGoesToTmp", .needs_root = false,
     .tmpdir = [](const std::string& root) { write_file(root + "/file", {1}); return root + "/file"; },
     .tmp_read_only = false, .expected = Folder::Tmp},
    {.name = "TmpdirReadOnlyMountGoesToTmp", .needs_root = true,
     .tmpdir = [](const std::string& root) { return read_only_mount(root + "/ro"); },
     .tmp_read_only = false, .expected = Folder::Tmp},
    {.name = "TmpdirMissingAndTmpReadOnlyGoesToTheMapsFolder", .needs_root = true,
     .tmpdir = [](const std::string& root) { return root + "/missing"; },
     .tmp_read_only = true, .expected = Folder::MapFolder},
};

class MapFileRecoveryFolder : public ::testing::TestWithParam<RecoveryFolderCase> {};

TEST_P(MapFileRecoveryFolder, IsTheFirstThatTakesTheCopy)
{
    const RecoveryFolderCase& c = GetParam();
    if (c.needs_root && !root_missing().empty()) GTEST_SKIP() << root_missing();
    TempFolder folder;
    const std::string dir = folder / "work";
    fs::create_directory(dir);
    const std::string tmpdir = c.tmpdir(folder.path());
    ASSERT_NE(tmpdir, "") << "could not make TMPDIR's folder: " << std::strerror(errno);
    ScopedEnv tmpdir_env("TMPDIR", tmpdir);
    std::optional<ScopedEnv> state_env;
    if (c.state_home) {
        const std::string state_home = c.state_home(folder.path());
        ASSERT_NE(state_home, "") << "could not make the state folder: " << std::strerror(errno);
        state_env.emplace("XDG_STATE_HOME", state_home);
    }
    const std::string state = state_folder();

    const std::string outcome = in_child([&] {
        if (c.tmp_read_only && !make_tmp_read_only_except(dir)) return "cannot make /tmp read-only: " + std::string(std::strerror(errno));
        std::string path;
        FileResult result = save_recovery_copy(edited_map(), map_place(dir + "/mosaic.dat"), path);
        return result.ok ? path : "failed: " + result.error;
    });
    umount2(tmpdir.c_str(), MNT_DETACH);  // the read-only rows' mounts; nothing elsewhere
    umount2(state.c_str(), MNT_DETACH);

    // In a shared temporary folder the copy goes into this user's own folder there.
    const std::string want = c.expected == Folder::State    ? state
                             : c.expected == Folder::Tmpdir ? user_temp_folder(tmpdir)
                             : c.expected == Folder::Tmp    ? user_temp_folder("/tmp")
                                                            : dir;
    ASSERT_EQ(fs::path(outcome).parent_path().string(), want) << outcome;
    EXPECT_EQ(read_file(outcome), edited_bytes());
    unlink(outcome.c_str());
}

INSTANTIATE_TEST_SUITE_P(Order, MapFileRecoveryFolder, ::testing::ValuesIn(RECOVERY_FOLDER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The recovery copy and the changed file's copy are named after the map, so
// that recover finds them.
TEST(MapFileCopies, AreFoundByRecover)
{
    TempFolder folder;
    ScopedEnv state("XDG_STATE_HOME", folder / "state");
    ScopedEnv tmpdir("TMPDIR", folder / "tmp");
    fs::create_directory(folder / "tmp");
    const std::string path = folder / "mosaic.dat";
    const std::string key = map_key(absolute_map_path(path));
    std::string recovery;
    ASSERT_TRUE(save_recovery_copy(edited_map(), map_place(path), recovery).ok);
    EXPECT_EQ(fs::path(recovery).parent_path().string(), state_under(folder / "state"));
    EXPECT_EQ(fs::path(recovery).filename().string().rfind(key + FAILED_SAVE_PREFIX, 0), 0u) << recovery;
    EXPECT_EQ(read_file(recovery), edited_bytes());

    MapFileStamp stamp;
    TileMap map;
    ASSERT_TRUE(load_map(map, path, stamp).ok);
    write_file(path, patterned_map_bytes());
    std::string replaced;
    ASSERT_TRUE(keep_changed_map_file(map_place(path), stamp, replaced).ok);
    EXPECT_EQ(fs::path(replaced).parent_path().string(), state_under(folder / "state"));
    EXPECT_EQ(fs::path(replaced).filename().string().rfind(key + REPLACED_PREFIX, 0), 0u) << replaced;
    std::vector<std::string> problems;
    const std::vector<KeptVersion> kept = find_kept_versions(map_place(path), problems);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(problems, std::vector<std::string>{});
    std::vector<std::pair<std::string, KeptKind>> found;
    for (const KeptVersion& version : kept) found.emplace_back(version.path, version.kind);
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::string, KeptKind>> want = {{recovery, KeptKind::FailedSave}, {replaced, KeptKind::Replaced}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
    EXPECT_EQ(names_in(folder / "tmp"), std::vector<std::string>{});
}

// ---- A map file changed on disk since it was read is kept before a save.

// The lock on a map's folder: taken while no other save holds it, through a
// link to the map in another folder too, and held until it closes; refused
// while another save holds it.
struct FolderLockCase {
    const char* name;
    bool held_by_another;
    bool through_link;  // the map file is a link to a map in another folder, which is the one locked
};

const FolderLockCase FOLDER_LOCK_CASES[] = {
    {"Free", false, false},
    {"FreeThroughALink", false, true},
    {"HeldByAnother", true, false},
    {"HeldByAnotherThroughALink", true, true},
};

class MapFolderLock : public ::testing::TestWithParam<FolderLockCase> {};

TEST_P(MapFolderLock, IsHeldByOneSaveAtATime)
{
    const FolderLockCase& c = GetParam();
    TempFolder maps, links;
    const std::string map_file = c.through_link ? links / "mosaic.dat" : maps / "mosaic.dat";
    if (c.through_link) fs::create_symlink(maps / "mosaic.dat", map_file);
    const auto try_lock = [&] {  // another save's try: another open file description of the folder
        UniqueFd other(open(maps.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return flock(other.get(), LOCK_EX | LOCK_NB) == 0 ? std::move(other) : UniqueFd();
    };
    UniqueFd another;
    if (c.held_by_another) {
        another = try_lock();
        ASSERT_TRUE(another.is_open());
    }
    UniqueFd lock;
    const FileResult result = lock_map_folder(map_file, lock, std::chrono::milliseconds(0));
    if (c.held_by_another) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "another save of a map in its folder has not ended within 0 seconds");
        EXPECT_FALSE(lock.is_open());
        return;
    }
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(lock.is_open());
    EXPECT_FALSE(try_lock().is_open()) << "another save took the folder while this one holds it";
    lock = UniqueFd();
    EXPECT_TRUE(try_lock().is_open()) << "the folder stays locked after the lock closed";
}

INSTANTIATE_TEST_SUITE_P(Cases, MapFolderLock, ::testing::ValuesIn(FOLDER_LOCK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChangedCase {
    const char* name;
    std::optional<Bytes> at_start;   // the file when the editor read it (none: missing)
    std::optional<Bytes> at_save;    // the file when it saves
    bool kept;                       // a copy of the file at save time was made
};

void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.name; }

const ChangedCase CHANGED_CASES[] = {
    {.name = "Unchanged", .at_start = patterned_map_bytes(), .at_save = patterned_map_bytes(), .kept = false},
    {.name = "RewrittenByAnotherEditor", .at_start = patterned_map_bytes(), .at_save = Bytes(1584, 7), .kept = true},
    {.name = "SameStartLongerNow", .at_start = patterned_map_bytes(), .at_save = patterned_map_bytes(1600),
     .kept = true},
    {.name = "CreatedSinceStartUp", .at_start = std::nullopt, .at_save = Bytes(1584, 9), .kept = true},
    {.name = "RemovedSinceStartUp", .at_start = patterned_map_bytes(), .at_save = std::nullopt, .kept = false},
};

class MapFileChangedOnDisk : public ::testing::TestWithParam<ChangedCase> {};

TEST_P(MapFileChangedOnDisk, IsKeptAsACopyBeforeItIsSavedOver)
{
    const ChangedCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder / "mosaic.dat";
    fs::create_directory(folder / "tmp");
    ScopedEnv tmpdir("TMPDIR", folder / "tmp");
    ScopedEnv state("XDG_STATE_HOME", folder / "state");
    if (c.at_start) write_file(path, *c.at_start);
    TileMap map;
    MapFileStamp stamp;
    ASSERT_TRUE(load_map(map, path, stamp).ok);
    unlink(path.c_str());
    if (c.at_save) write_file(path, *c.at_save);

    std::string copy;
    FileResult result = keep_changed_map_file(map_place(path), stamp, copy);
    EXPECT_TRUE(result.ok) << result.error;
    if (c.kept) {
        EXPECT_EQ(fs::path(copy).parent_path().string(), state_under(folder / "state"));
        EXPECT_EQ(read_file(copy), *c.at_save);
    } else {
        EXPECT_EQ(copy, "");
        EXPECT_EQ(names_in(state_under(folder / "state")), std::vector<std::string>{});
    }
    EXPECT_EQ(names_in(folder / "tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, MapFileChangedOnDisk, ::testing::ValuesIn(CHANGED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// How a child saving two maps ended.
enum class SaveRun { Killed, Finished, NotTraced };

// Forks a child that saves `first` and then `second` to `path`, follows its
// system calls with ptrace and kills it at the `stop`-th system-call stop (the
// entry or the exit of one call, counted from 0): Killed, or Finished if both
// saves ended before that stop, or NotTraced if the child could not be traced.
// A kill at an entry stop comes before that call, one at an exit stop after
// it, so the kills land exactly where the file and its copies change.
SaveRun save_twice_killed_at(const TileMap& first, const TileMap& second, const std::string& path, int stop)
{
    const int NOT_TRACED = 3;  // the child's exit code when ptrace refused it
    pid_t child = fork();
    if (child < 0) return SaveRun::NotTraced;
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(NOT_TRACED);
        raise(SIGSTOP);  // waits for the parent to set the options
        save(first, path);
        save(second, path);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD) != 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return SaveRun::NotTraced;
    }
    int passed_signal = 0;  // the SIGSTOP above is not passed on
    for (int seen = 0; seen <= stop;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, passed_signal);
        waitpid(child, &status, 0);
        if (!WIFSTOPPED(status)) return SaveRun::Finished;
        const bool at_call = WSTOPSIG(status) == (SIGTRAP | 0x80);
        passed_signal = at_call ? 0 : WSTOPSIG(status);
        seen += at_call;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return SaveRun::Killed;
}

// Kills a process that saves two different maps in turn at every one of its
// system calls, before and after each: every time, the file on disk is one
// of the two maps, whole, or the map being saved is whole in a recovery copy
// (in the state folder, where the in-place save puts it first).
// With one link the save goes by rename; with two it is written in place.
class MapFileKilled : public ::testing::TestWithParam<int> {};

TEST_P(MapFileKilled, WhileSavingLeavesAWholeMapOrTheEditInARecoveryCopy)
{
    const int MAX_STOPS = 20000;  // far more than two saves make
    const int links = GetParam();
    TempFolder folder;
    std::string path = folder / "mosaic.dat";
    std::string tmpdir = folder / "tmp";
    fs::create_directory(tmpdir);
    ScopedEnv tmpdir_env("TMPDIR", tmpdir);
    ScopedEnv state_env("XDG_STATE_HOME", folder / "state");
    const std::string state = state_under(folder / "state");
    TileMap first;
    TileMap second;
    for (int i = 0; i < MAP_CELLS; ++i) {
        first.tiles[i] = static_cast<std::uint8_t>(i);
        second.light[i] = static_cast<std::uint8_t>(255 - i % 256);
    }
    ASSERT_TRUE(save(first, path).ok);
    Bytes first_bytes = read_file(path);
    ASSERT_TRUE(save(second, path).ok);
    Bytes second_bytes = read_file(path);
    if (links == 2) {
        ASSERT_EQ(link(path.c_str(), (folder / "level.dat").c_str()), 0);
    }
    const FileFacts start = facts_of(path);

    int kills = 0;
    int saw_first = 0;
    int saw_second = 0;
    int saw_recovery = 0;
    for (int stop = 0;; ++stop) {
        ASSERT_LT(stop, MAX_STOPS) << "the two saves never ended";
        if (read_file(path) != second_bytes) {
            ASSERT_TRUE(save(second, path).ok);  // every child starts from the second map
        }
        const SaveRun run = save_twice_killed_at(first, second, path, stop);
        ASSERT_NE(run, SaveRun::NotTraced) << "the saving child could not be traced with ptrace";
        if (run == SaveRun::Finished) break;
        ++kills;

        Bytes on_disk = read_file(path);
        bool whole = on_disk == first_bytes || on_disk == second_bytes;
        bool recovered = false;
        for (const std::string& kept : {state, tmpdir}) {
            for (const std::string& name : names_in(kept)) {
                Bytes copy = read_file(kept + "/" + name);
                recovered = recovered || copy == first_bytes || copy == second_bytes;
                unlink((kept + "/" + name).c_str());
            }
        }
        ASSERT_TRUE(whole || recovered) << "after a kill at system-call stop " << stop << " the file holds "
                                        << on_disk.size() << " bytes of neither map and no recovery copy holds one";
        if (links == 2) {
            ASSERT_EQ(facts_of(path).inode, start.inode) << "the linked file was replaced";
            ASSERT_EQ(facts_of(path).links, 2u);
        }
        saw_first += on_disk == first_bytes;
        saw_second += on_disk == second_bytes;
        saw_recovery += !whole;
    }
    // Kills before the first save changed the file, and kills between the
    // two saves: the kills covered both saves.
    EXPECT_GT(saw_first, 0);
    EXPECT_GT(saw_second, 0);
    std::cout << kills << " kills with " << links << " link(s): first map " << saw_first << ", second "
              << saw_second << ", neither but the edit in a recovery copy " << saw_recovery << "\n";
}

INSTANTIATE_TEST_SUITE_P(Links, MapFileKilled, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? std::string("ByRename") : std::string("InPlace"); });

}  // namespace
