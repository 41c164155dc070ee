// The map file: what loads from files of every length, that every byte value
// survives a round trip, and that a failed save leaves the old file whole.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "editor.h"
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

// The names in a folder, so a test can see that no temporary file was left.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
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
    ASSERT_TRUE(save_map(map, path).ok);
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
    ASSERT_TRUE(save_map(map, path).ok);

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
    if (kind == "folder") ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    if (kind == "fifo") ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    if (kind == "link loop") ASSERT_EQ(symlink("mosaic.dat", path.c_str()), 0);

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
    ASSERT_TRUE(save_map(map, link).ok);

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
    ASSERT_TRUE(save_map(map, link).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(folder / "new.dat")[3], 3);
}

TEST(MapFile, SavingKeepsTheOldFilesPermissions)
{
    TempFolder folder;
    std::string path = folder / "mosaic.dat";
    write_file(path, Bytes(1584, 0));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(save_map(TileMap{}, path).ok);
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
        _exit(save_map(map, path).ok ? 0 : 1);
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
    std::string path = dir + "/mosaic.dat";
    Bytes old = patterned_map_bytes();
    TileMap changed;
    changed.tiles[0] = 200;

    bool mounted = false;
    bool saved = true;
    switch (GetParam()) {
    case SaveFault::FullFilesystem:
        // One page of tmpfs holds the old file and nothing more.
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        mounted = true;
        write_file(path, old);
        saved = save_map(changed, path).ok;
        break;
    case SaveFault::FileSizeLimit:
        write_file(path, old);
        saved = save_under_size_limit(changed, path);
        break;
    case SaveFault::TargetIsFolder:
        fs::create_directory(path);
        write_file(path + "/inside", old);
        saved = save_map(changed, path).ok;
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

INSTANTIATE_TEST_SUITE_P(Faults, MapFileSaveFault,
                         ::testing::Values(SaveFault::FullFilesystem, SaveFault::FileSizeLimit,
                                           SaveFault::TargetIsFolder),
                         [](const auto& info) { return fault_name(info.param); });

TEST(MapFile, RecoveryCopyGoesToTheTemporaryFolderWithTheMapsBytes)
{
    TempFolder folder;
    const char* old_tmpdir = std::getenv("TMPDIR");
    std::string saved_tmpdir = old_tmpdir ? old_tmpdir : "";
    setenv("TMPDIR", folder.path().c_str(), 1);

    TileMap map;
    map.tiles[1] = 11;
    map.light[791] = 22;
    std::string path = save_recovery_copy(map);

    if (old_tmpdir) setenv("TMPDIR", saved_tmpdir.c_str(), 1); else unsetenv("TMPDIR");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder.path()));
    Bytes bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 1584u);
    EXPECT_EQ(bytes[2], 11);
    EXPECT_EQ(bytes[1583], 22);
}

}  // namespace

namespace {

// Kills a process that saves two different maps in turn, at many random
// moments: every time, the file on disk is one of the two maps, whole.
TEST(MapFile, SaveKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole)
{
    const int KILLS = 200;
    const int MAX_DELAY_US = 4000;
    TempFolder folder;
    std::string path = folder / "mosaic.dat";
    TileMap first;
    TileMap second;
    for (int i = 0; i < MAP_CELLS; ++i) {
        first.tiles[i] = static_cast<std::uint8_t>(i);
        second.light[i] = static_cast<std::uint8_t>(255 - i % 256);
    }
    ASSERT_TRUE(save_map(first, path).ok);
    Bytes first_bytes = read_file(path);
    ASSERT_TRUE(save_map(second, path).ok);
    Bytes second_bytes = read_file(path);

    std::srand(12345);
    int saw_first = 0;
    int saw_second = 0;
    for (int kill_number = 0; kill_number < KILLS; ++kill_number) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                save_map(first, path);
                save_map(second, path);
            }
        }
        usleep(static_cast<useconds_t>(std::rand() % MAX_DELAY_US));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        Bytes on_disk = read_file(path);
        ASSERT_TRUE(on_disk == first_bytes || on_disk == second_bytes)
            << "after kill " << kill_number << " the file holds " << on_disk.size() << " bytes of neither map";
        saw_first += on_disk == first_bytes;
        saw_second += on_disk == second_bytes;
    }
    // Both maps were seen, so the kills really landed at different moments.
    EXPECT_GT(saw_first, 0);
    EXPECT_GT(saw_second, 0);
}

}  // namespace
