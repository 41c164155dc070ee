// mosaicforge-map recover: the list of kept versions, --restore, --picture,
// --discard, and its refusals, run as a program on a scratch folder with a
// state folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>

#include "journal.h"
#include "kept_files.h"
#include "map_compare.h"
#include "picture_draw.h"
#include "maptool_fixture.h"

namespace {

namespace fs = std::filesystem;

const long ENDED_PID = 999999;  // above the default pid_max: never a running process

// A scratch folder with a map file "m.dat" and the state folder the tool is given.
class RecoverTest : public ::testing::Test {
protected:
    TempFolder scratch;
    std::string map_file = scratch / "m.dat";
    std::string absolute = absolute_map_path(map_file);
    std::string state = scratch / "state/mosaicforge";
    Bytes current = Bytes(MAP_FILE_SIZE, 0);

    void SetUp() override
    {
        fs::create_directories(state);
        write_file(map_file, current);
    }

    // A map that differs from the current one in `cells` cells.
    Bytes map_with(int cells, std::uint8_t value = 7)
    {
        Bytes map = current;
        for (int i = 0; i < cells; ++i) map[2 * i] = value;
        return map;
    }

    // Keeps a session journal written by `pid` at `written` holding `map`.
    std::string keep_session(const Bytes& map, long long written, long pid, const char* prefix = SESSION_PREFIX,
                             const std::string& host = this_host(), const ProcessStart& started = {})
    {
        JournalRecord record;
        record.map_path = absolute;
        record.pid = pid;
        record.started = started;
        record.host = host;
        record.written = written;
        record.map = map;
        const std::string path = state + "/" + map_key(absolute) + prefix + std::to_string(written) + "-" +
                                 std::to_string(pid) + JOURNAL_EXTENSION;
        EXPECT_TRUE(write_journal(path, record).ok);
        return path;
    }

    // The journal of a killed editor started on `map` (which may not exist),
    // as that editor records it, holding the map `held` at 1700000000.
    static JournalRecord killed_session(const std::string& map, const Bytes& held)
    {
        JournalRecord record;
        record.map_path = absolute_map_path(map);
        record.pid = ENDED_PID;
        record.host = this_host();
        record.written = 1700000000;
        record.map = held;
        MapFileStamp stamp;
        TileMap loaded;
        EXPECT_TRUE(load_map(loaded, map, stamp).ok);
        record_map_file(record, map, stamp);
        return record;
    }

    ToolRun recover(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = {"recover", map_file};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run_tool(all, scratch);
    }
};

TEST_F(RecoverTest, NothingKept)
{
    const ToolRun run = recover({});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, "nothing kept for " + map_file + "\n");
    EXPECT_EQ(run.error, "");
    // After -- a map named like an option is a map, as for every command.
    const ToolRun dashed = run_command("cd " + shell_quoted(scratch.path()) + " && " +
                                           tool_command({"recover", "--", "-m.dat"}, scratch),
                                       scratch);
    EXPECT_EQ(dashed.code, 0) << dashed.error;
    EXPECT_EQ(dashed.output, "nothing kept for -m.dat\n");
}

// In a folder whose path is longer than the system can name no kept file has
// a key for the map: recover says so in one sentence, never "nothing kept".
TEST_F(RecoverTest, MapFolderPastPathMaxIsOneSentence)
{
    const DeepWorkingFolder deep(scratch.path());
    ASSERT_TRUE(deep.made()) << "could not make the folders";
    write_file(DEFAULT_MAP_FILE, current);
    for (const char* action : {"", "--restore"}) {
        const ToolRun run = run_tool(*action ? std::vector<std::string>{"recover", action} : std::vector<std::string>{"recover"},
                                     scratch);
        EXPECT_EQ(run.code, 1) << action;
        EXPECT_EQ(run.output, "") << action;
        EXPECT_EQ(run.error, "mosaicforge-map: cannot look for what is kept for mosaic.dat (the path of its folder is "
                             "longer than the system can name).\n") << action;
    }
}

// Newest first, with kind and the cells that differ from the map now; a
// running editor's journal is left out, a damaged one named on stderr.
TEST_F(RecoverTest, ListsNewestFirst)
{
    const std::string older = keep_session(map_with(3), 1700000000, ENDED_PID);
    const std::string newer = keep_session(map_with(37), 1700000600, ENDED_PID);
    keep_session(map_with(5), 1700000900, static_cast<long>(getpid()), LIVE_PREFIX);  // this test runs
    const std::string dead_live = keep_session(map_with(1), 1700000300, ENDED_PID, LIVE_PREFIX);
    const std::string damaged = state + "/" + map_key(absolute) + SESSION_PREFIX + "x" + JOURNAL_EXTENSION;
    write_file(damaged, Bytes{'m', 'o', 's'});
    const ToolRun run = recover({});
    EXPECT_EQ(run.code, 0);
    const std::string want = "1  " + local_time(1700000600, "%Y-%m-%d %H:%M:%S") + "  unsaved session  37 cells differ from " + map_file + "  " + newer + "\n" +
                             "2  " + local_time(1700000300, "%Y-%m-%d %H:%M:%S") + "  unsaved session  1 cell differs from " + map_file + "  " + dead_live + "\n" +
                             "3  " + local_time(1700000000, "%Y-%m-%d %H:%M:%S") + "  unsaved session  3 cells differ from " + map_file + "  " + older + "\n";
    EXPECT_EQ(run.output, want);
    EXPECT_EQ(run.error, "mosaicforge-map: cannot use the journal " + damaged + " (it is not a Mosaicforge journal).\n");
}

// --restore N writes that version into the map, keeps the old map as a copy
// the list then shows, and removes the restored version.
TEST_F(RecoverTest, RestoreKeepsTheOldMapAndRemovesTheVersion)
{
    keep_session(map_with(3), 1700000000, ENDED_PID);
    const std::string second = keep_session(map_with(9), 1699999000, ENDED_PID);
    current = map_with(2, 200);
    write_file(map_file, current);
    const ToolRun run = recover({"--restore", "2"});
    ASSERT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(read_file(map_file), map_with(9));
    EXPECT_FALSE(fs::exists(second));
    std::smatch kept;
    ASSERT_TRUE(std::regex_search(run.output, kept, std::regex("kept as (.+\\.dat)\n$"))) << run.output;
    EXPECT_EQ(read_file(kept[1].str()), current);
    const ToolRun listed = recover({});
    EXPECT_NE(listed.output.find("replaced by a later save"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("unsaved session"), std::string::npos) << listed.output;
    EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'), 2);
}

// --picture draws what diff --picture --before-after draws for MAP and the
// version: the two cells that differ outlined in both panels, no other.
TEST_F(RecoverTest, PictureIsTheDiffPictureOfMapAndVersion)
{
    const int FIRST = 5, SECOND = MAP_COLUMNS * 12 + 20;
    write_fixture_tileset(scratch / "tiles.bmp");
    Bytes version = current;
    version[2 * FIRST] = 3;
    version[2 * SECOND + 1] = 9;
    keep_session(version, 1700000000, ENDED_PID);
    const ToolRun run = recover({"--picture", scratch / "out.png"});
    ASSERT_EQ(run.code, 0) << run.error;
    Picture got;
    ASSERT_TRUE(read_png(scratch / "out.png", got));
    ASSERT_EQ(got.width, compare_picture_width(2));
    ASSERT_EQ(got.height, MAP_ROWS * TILE_SIZE);

    write_file(scratch / "version.dat", version);
    const ToolRun diff = run_tool({"diff", "--before-after", "--picture", scratch / "diff.png", "--tileset",
                                   scratch / "tiles.bmp", map_file, scratch / "version.dat"}, scratch);
    ASSERT_EQ(diff.code, 1) << diff.error;
    Picture want;
    ASSERT_TRUE(read_png(scratch / "diff.png", want));
    EXPECT_TRUE(got.width == want.width && got.height == want.height && got.rgba == want.rgba)
        << "recover's picture is not diff's";

    // A cell is outlined when its whole inner ring is the outline colour.
    const std::uint32_t outline = std::uint32_t(CHANGED_OUTLINE.r) << 24 | std::uint32_t(CHANGED_OUTLINE.g) << 16 |
                                  std::uint32_t(CHANGED_OUTLINE.b) << 8 | 0xFF;
    for (int panel = 0; panel < 2; ++panel) {
        std::vector<int> outlined;
        for (int cell = 0; cell < MAP_CELLS; ++cell) {
            const int left = panel * (MAP_COLUMNS * TILE_SIZE + PANEL_GAP) + cell % MAP_COLUMNS * TILE_SIZE;
            const int top = cell / MAP_COLUMNS * TILE_SIZE;
            bool ring = true;
            for (int i = 0; i < TILE_SIZE; ++i)
                ring = ring && got.at(left + i, top) == outline && got.at(left, top + i) == outline &&
                       got.at(left + i, top + TILE_SIZE - 1) == outline && got.at(left + TILE_SIZE - 1, top + i) == outline;
            if (ring) outlined.push_back(cell);
        }
        EXPECT_EQ(outlined, (std::vector<int>{FIRST, SECOND})) << "panel " << panel;
    }
    // The version's panel shows its tile 3 inside the first cell's outline; MAP's shows tile 0.
    const int inside = OUTLINE_WIDTH + 1;
    EXPECT_EQ(got.at(MAP_COLUMNS * TILE_SIZE + PANEL_GAP + FIRST * TILE_SIZE + inside, inside), 0x036ffcffu);
    EXPECT_NE(got.at(FIRST * TILE_SIZE + inside, inside), 0x036ffcffu);
}

TEST_F(RecoverTest, DiscardOneOrAll)
{
    const std::string older = keep_session(map_with(3), 1700000000, ENDED_PID);
    const std::string newer = keep_session(map_with(4), 1700000100, ENDED_PID);
    EXPECT_EQ(recover({"--discard"}).code, 0);
    EXPECT_FALSE(fs::exists(newer));
    EXPECT_TRUE(fs::exists(older));
    keep_session(map_with(5), 1700000200, ENDED_PID);
    EXPECT_EQ(recover({"--discard", "all"}).code, 0);
    EXPECT_EQ(recover({}).output, "nothing kept for " + map_file + "\n");
}

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
    int code = EXIT_USAGE;
};

class RecoverRefusalTest : public RecoverTest, public ::testing::WithParamInterface<Refusal> {};

// Bad usage (exit EXIT_USAGE) and a version that is not there (exit 1): one sentence, nothing changed.
TEST_P(RecoverRefusalTest, RefusesAndChangesNothing)
{
    const std::string kept = keep_session(map_with(3), 1700000000, ENDED_PID);
    const ToolRun run = recover(GetParam().arguments);
    EXPECT_EQ(run.code, GetParam().code);
    std::string want = GetParam().error;  // MAP stands for the map file's name
    if (want.find("MAP") != std::string::npos) want.replace(want.find("MAP"), 3, map_file);
    EXPECT_EQ(run.error.substr(0, run.error.find('\n') + 1), "mosaicforge-map: " + want + "\n");
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(read_file(map_file), current);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RecoverRefusalTest, ::testing::Values(
    Refusal{"no_such_version", {"--restore", "2"}, "there is no kept version 2 of MAP (there are 1).", EXIT_REFUSED},
    Refusal{"version_zero", {"--discard", "0"}, "there is no kept version 0 of MAP (there are 1).", EXIT_REFUSED},
    Refusal{"unknown_option", {"--all"}, "unknown option --all for recover."},
    Refusal{"two_actions", {"--restore", "--discard"}, "recover takes one of --restore, --picture and --discard."},
    Refusal{"picture_without_file", {"--picture"}, "--picture needs a value."},
    Refusal{"two_maps", {"other.dat"}, "recover takes one map file."},
    Refusal{"number_past_the_list", {"--restore", "123456789"}, "there is no kept version 123456789 of MAP (there are 1).", EXIT_REFUSED},
    Refusal{"number_past_a_long_long", {"--restore", "99999999999999999999999"},
            "there is no kept version past 9223372036854775806 of MAP (there are 1).", EXIT_REFUSED},
    Refusal{"signed_number", {"--restore", "+1"},
            "+1 is not a version number (versions are counted 1, 2, 3 from the newest)."},
    Refusal{"negative_number", {"--discard", "-1"},
            "-1 is not a version number (versions are counted 1, 2, 3 from the newest)."},
    Refusal{"exponent", {"--picture", "out.png", "1e3"},
            "1e3 is not a version number (versions are counted 1, 2, 3 from the newest)."},
    Refusal{"all_in_capitals", {"--discard", "ALL"},
            "ALL is not a version number (versions are counted 1, 2, 3 from the newest)."}),
    [](const auto& info) { return std::string(info.param.name); });

// --picture never writes over what it reads: the map, a kept version or the
// tileset; and its name ends in .png, as render's does.
struct PictureRefusal {
    const char* name;
    std::function<std::string(const std::string& map, const std::string& kept, const std::string& tileset)> picture;
    const char* error;  // after "cannot write the picture OUT: "
};

void PrintTo(const PictureRefusal& row, std::ostream* os) { *os << row.name; }

class RecoverPictureRefusal : public RecoverTest, public ::testing::WithParamInterface<PictureRefusal> {};

TEST_P(RecoverPictureRefusal, ChangesNothing)
{
    const PictureRefusal& row = GetParam();
    const std::string tileset = scratch / "tiles.bmp";
    write_fixture_tileset(tileset);
    const Bytes tileset_bytes = read_file(tileset);
    const std::string kept = keep_session(map_with(3), 1700000000, ENDED_PID);
    const Bytes kept_bytes = read_file(kept);
    const std::string picture = row.picture(map_file, kept, tileset);
    const ToolRun run = recover({"--picture", picture});
    EXPECT_EQ(run.code, 1);
    std::string want = row.error;
    for (const auto& [name, path] : {std::pair{"MAP", map_file}, {"KEPT", kept}, {"TILESET", tileset}})
        if (want.find(name) != std::string::npos) want.replace(want.find(name), std::strlen(name), path);
    EXPECT_EQ(run.error, "mosaicforge-map: cannot write the picture " + picture + " (" + want + ").\n");
    EXPECT_EQ(read_file(map_file), current);
    EXPECT_EQ(read_file(kept), kept_bytes);
    EXPECT_EQ(read_file(tileset), tileset_bytes);
    EXPECT_EQ(recover({}).output.find("nothing kept"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rows, RecoverPictureRefusal, ::testing::Values(
    PictureRefusal{"the_map", [](auto& map, auto&, auto&) { return map; }, "it is the same file as the map file"},
    PictureRefusal{"a_kept_version", [](auto&, auto& kept, auto&) { return kept; },
                   "it is the same file as the kept version 1"},
    PictureRefusal{"the_tileset", [](auto&, auto&, auto& tileset) { return tileset; },
                   "it is the same file as the tileset"},
    PictureRefusal{"not_png", [](auto& map, auto&, auto&) { return map + ".bmp"; }, "its name does not end in .png"},
    PictureRefusal{"only_the_extension", [](auto& map, auto&, auto&) { return folder_of(map) + "/.png"; },
                   "its name does not end in .png"}),
    [](const auto& info) { return std::string(info.param.name); });

// A restore that cannot write the map (a read-only bind mount) leaves the
// list as it was; once the map is writable the retry restores the session
// and keeps the old map once.
TEST_F(RecoverTest, FailedRestoreInventsNoVersion)
{
    if (geteuid() != 0 || run_command("unshare -m true", scratch).code != 0)
        GTEST_SKIP() << "needs root and a private mount namespace (unshare -m)";
    const Bytes session = map_with(9);
    keep_session(session, 1700000000, ENDED_PID);
    const std::string listed = recover({}).output;
    const std::string script = "mount --bind " + shell_quoted(map_file) + " " + shell_quoted(map_file) +
                               " && mount -o remount,bind,ro " + shell_quoted(map_file) + " && exec \"$@\"";
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ToolRun failed = run_command(
            tool_command({"recover", map_file, "--restore"}, scratch, "unshare -m sh -c " + shell_quoted(script) + " sh"),
            scratch);
        EXPECT_EQ(failed.code, 2) << failed.error;
        EXPECT_EQ(read_file(map_file), current);
        EXPECT_EQ(recover({}).output, listed) << "a failed restore changed the list";
    }
    const ToolRun restored = recover({"--restore"});
    ASSERT_EQ(restored.code, 0) << restored.error;
    EXPECT_EQ(read_file(map_file), session);
    const ToolRun after = recover({});
    EXPECT_EQ(std::count(after.output.begin(), after.output.end(), '\n'), 1) << after.output;
    EXPECT_NE(after.output.find("replaced by a later save  9 cells differ"), std::string::npos) << after.output;
}

// A kept file's name reaches the terminal quoted, as text from a file is.
TEST_F(RecoverTest, KeptNamesAreQuoted)
{
    const std::string kept = keep_session(map_with(3), 1700000000, ENDED_PID);
    const std::string odd = state + "/" + map_key(absolute) + SESSION_PREFIX + "\x1b]0;owned\x07\xe2\x81\xa9" +
                            JOURNAL_EXTENSION;
    fs::rename(kept, odd);
    const ToolRun run = recover({});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.output.find(SESSION_PREFIX + std::string("\\x1B]0;owned\\x07\\xE2\\x81\\xA9.journal\n")),
              std::string::npos) << run.output;
    const ToolRun discarded = recover({"--discard"});
    EXPECT_EQ(discarded.code, 0);
    for (const std::string& text : {run.output, discarded.output}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find("\xe2\x81\xa9"), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(odd));
}

// A journal this machine wrote under an older host name is listed, with that
// name, and restored; the live journal of an editor on another machine (its
// own name and boot) is named and left alone: not listed, restored or discarded.
TEST_F(RecoverTest, JournalsOfOtherHostNames)
{
    ProcessStart this_boot;
    ASSERT_TRUE(process_start(getpid(), this_boot));
    const ProcessStart old_start{1, this_boot.boot};
    const ProcessStart other_boot{1, "00000000-0000-0000-0000-000000000000"};
    const std::string renamed = keep_session(map_with(4), 1700000000, ENDED_PID, LIVE_PREFIX, "old\x1b[1mname", old_start);
    const std::string elsewhere = keep_session(map_with(6), 1700000500, ENDED_PID, LIVE_PREFIX, "elsewhere", other_boot);
    const std::string said = "mosaicforge-map: leaves the journal " + elsewhere +
                             " alone: an editor on elsewhere (process 999999) may still be writing it.\n";
    const ToolRun listed = recover({});
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.output, "1  " + local_time(1700000000, "%Y-%m-%d %H:%M:%S") +
                                 "  unsaved session on old\\x1B[1mname  4 cells differ from " + map_file + "  " +
                                 renamed + "\n");
    EXPECT_EQ(listed.error, said);
    EXPECT_EQ(recover({"--discard", "2"}).code, 1);
    EXPECT_TRUE(fs::exists(elsewhere));
    const ToolRun restored = recover({"--restore"});
    EXPECT_EQ(restored.code, 0) << restored.error;
    EXPECT_EQ(read_file(map_file), map_with(4));
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_EQ(recover({"--discard", "all"}).code, 0);
    EXPECT_TRUE(fs::exists(elsewhere)) << "another machine's live journal was discarded";
    EXPECT_EQ(read_file(map_file), map_with(4));
}

// Another machine's journal whose editor took the lock (a shared home folder):
// while the lock is held it is named and left alone, never listed, restored or
// discarded; once it is let go (the editor was killed) it is listed with its
// host and restored, and its lock file goes with it.
TEST_F(RecoverTest, OtherMachinesJournalFollowsItsLock)
{
    const std::string journal =
        keep_session(map_with(5), 1700000000, ENDED_PID, LIVE_PREFIX, "elsewhere", {1, "00000000-0000-0000-0000-000000000000"});
    JournalRecord record;
    ASSERT_TRUE(read_journal(journal, record).ok);
    record.machine = "ffffffffffffffffffffffffffffffff";
    record.locked = true;
    ASSERT_TRUE(write_journal(journal, record).ok);
    UniqueFd held;
    ASSERT_TRUE(hold_file_lock(journal_lock_path(journal), held).ok);
    const std::string said = "mosaicforge-map: leaves the journal " + journal +
                             " alone: an editor on elsewhere (process 999999) may still be writing it.\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--restore"}, {"--discard", "all"}, {"--discard", "1"}}) {
        const ToolRun run = recover(arguments);
        EXPECT_EQ(run.error.rfind(said, 0), 0u) << run.error;
        EXPECT_TRUE(fs::exists(journal));
    }
    EXPECT_EQ(read_file(map_file), current);

    held = UniqueFd{};
    const ToolRun listed = recover({});
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.error, "");
    EXPECT_EQ(listed.output, "1  " + local_time(1700000000, "%Y-%m-%d %H:%M:%S") +
                                 "  unsaved session on elsewhere  5 cells differ from " + map_file + "  " + journal + "\n");
    const ToolRun restored = recover({"--restore"});
    EXPECT_EQ(restored.code, 0) << restored.error;
    EXPECT_EQ(read_file(map_file), map_with(5));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(journal_lock_path(journal))) << "the lock file of a restored session stays";
}

// The map's folder renamed while the editor ran, then the editor killed:
// `recover OLDPATH` finds the map where it is now by the device and inode its
// journal records, says so, and lists and restores there. A map that is not
// found (saved anew since: another inode; moved further down than the search
// goes; a file given its inode number, or written in place, since: other
// content) is not restored anywhere. A map not made yet when the editor
// started is found by its folder's device and inode, unless that folder was
// made since (another creation time: the old folder's inode number given again).
enum class SinceTheKill { Nothing, SavedAnew, WrittenInPlace, FolderMadeAnew };

struct MovedFolderRow {
    const char* name;
    const char* moved_to;  // the map folder's new place, in the scratch folder
    SinceTheKill since;    // what became of the map at the new place
    bool map_existed;      // the map file existed when the editor started
    bool found;            // recover is to find it (four folders below the nearest one left, at most)
};

void PrintTo(const MovedFolderRow& row, std::ostream* os) { *os << row.name; }

class RecoverMovedFolder : public RecoverTest, public ::testing::WithParamInterface<MovedFolderRow> {};

TEST_P(RecoverMovedFolder, RestoresWhereTheMapIsNow)
{
    const MovedFolderRow& row = GetParam();
    const std::string old_map = scratch / "maps/mosaic.dat";
    fs::create_directories(scratch / "maps");
    if (row.map_existed) write_file(old_map, current);
    JournalRecord record = killed_session(old_map, map_with(9));
    if (row.since == SinceTheKill::FolderMadeAnew) record.created += 1;
    const std::string journal = state + "/" + map_key(record.map_path) + LIVE_PREFIX + "999999-h" + JOURNAL_EXTENSION;
    ASSERT_TRUE(write_journal(journal, record).ok);
    const std::string new_folder = scratch / row.moved_to;
    fs::create_directories(folder_of(new_folder));
    fs::rename(scratch / "maps", new_folder);
    const std::string new_map = new_folder + "/mosaic.dat";
    if (row.since == SinceTheKill::SavedAnew) {
        write_file(new_map + ".new", current);
        fs::rename(new_map + ".new", new_map);
    }
    if (row.since == SinceTheKill::WrittenInPlace) write_file(new_map, map_with(2, 3));
    const Bytes before = row.map_existed ? read_file(new_map) : Bytes{};
    const ToolRun listed = run_tool({"recover", old_map}, scratch);
    const ToolRun restored = run_tool({"recover", old_map, "--restore"}, scratch);
    EXPECT_FALSE(fs::exists(scratch / "maps")) << "a folder was made at the old place";
    if (!row.found) {
        EXPECT_EQ(restored.code, 1) << restored.error;
        EXPECT_EQ(restored.error, "mosaicforge-map: cannot restore " + old_map + " (its folder no longer exists, and "
                                  "the map file its kept versions record was not found by its device and inode near "
                                  "it; make the folder again to restore into it).\n");
        EXPECT_EQ(fs::exists(new_map) ? read_file(new_map) : Bytes{}, before);
        EXPECT_TRUE(fs::exists(journal));
        return;
    }
    const std::string moved = "mosaicforge-map: the map file " + old_map + " is now " + new_map +
                              " (its folder was moved; found by the device and inode its journal records), "
                              "so recover uses that.\n";
    EXPECT_EQ(listed.code, 0) << listed.error;
    EXPECT_EQ(listed.error, moved);
    EXPECT_EQ(listed.output, "1  " + local_time(1700000000, "%Y-%m-%d %H:%M:%S") + "  unsaved session  9 cells differ from " +
                                 new_map + "  " + journal + "\n");
    ASSERT_EQ(restored.code, 0) << restored.error;
    EXPECT_EQ(restored.error, moved);
    EXPECT_EQ(read_file(new_map), map_with(9));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(restored.output.rfind("restored " + new_map + " from the unsaved session of ", 0), 0u) << restored.output;
}

// A map reached through a bind mount: the version a save through the other
// path replaced is listed, and restored, by the real path.
TEST_F(RecoverTest, CopyKeptThroughABindMountIsFoundByTheRealPath)
{
    if (geteuid() != 0 || std::system("unshare -m true") != 0)
        GTEST_SKIP() << "needs root and a mount namespace of its own (unshare -m)";
    const std::string bound = scratch / "bound";
    fs::create_directories(bound);
    const std::string copy = state + "/" + map_key(absolute_map_path(bound + "/m.dat")) + REPLACED_PREFIX +
                             "20240101-000000-AAAAAA" + KEPT_COPY_EXTENSION;
    write_file(copy, map_with(6));
    const std::string in_mount = "unshare -m sh -c " +
                                 shell_quoted("mount --bind " + shell_quoted(scratch.path()) + " " + shell_quoted(bound) +
                                              " && exec \"$@\"") +
                                 " sh";
    const ToolRun listed = run_command(tool_command({"recover", map_file}, scratch, in_mount), scratch);
    EXPECT_EQ(listed.code, 0) << listed.error;
    EXPECT_TRUE(std::regex_match(listed.output, std::regex("1  [-0-9]{10} [:0-9]{8}  replaced by a later save  6 cells "
                                                           "differ from .+/m\\.dat  .+AAAAAA\\.dat\n")))
        << listed.output;
    const ToolRun restored = run_command(tool_command({"recover", map_file, "--restore"}, scratch, in_mount), scratch);
    EXPECT_EQ(restored.code, 0) << restored.error;
    EXPECT_EQ(read_file(map_file), map_with(6));
    EXPECT_FALSE(fs::exists(copy));
}

// Once the map is found where its folder went, the versions kept under its
// old path and under its new one are one list, newest first.
TEST_F(RecoverTest, MovedMapsVersionsAreNewestFirstAcrossBothPaths)
{
    const std::string old_map = scratch / "maps/mosaic.dat";
    fs::create_directories(scratch / "maps");
    write_file(old_map, current);
    JournalRecord record = killed_session(old_map, map_with(9));
    const std::string old_journal = state + "/" + map_key(record.map_path) + SESSION_PREFIX + "1" + JOURNAL_EXTENSION;
    ASSERT_TRUE(write_journal(old_journal, record).ok);
    fs::rename(scratch / "maps", scratch / "renamed");
    const std::string new_map = scratch / "renamed/mosaic.dat";
    record.map_path = absolute_map_path(new_map);
    record.written = 1700000600;
    record.map = map_with(4);
    const std::string new_journal = state + "/" + map_key(record.map_path) + SESSION_PREFIX + "2" + JOURNAL_EXTENSION;
    ASSERT_TRUE(write_journal(new_journal, record).ok);
    const ToolRun listed = run_tool({"recover", old_map}, scratch);
    EXPECT_EQ(listed.code, 0) << listed.error;
    EXPECT_EQ(listed.output,
              "1  " + local_time(1700000600, "%Y-%m-%d %H:%M:%S") + "  unsaved session  4 cells differ from " + new_map +
                  "  " + new_journal + "\n" + "2  " + local_time(1700000000, "%Y-%m-%d %H:%M:%S") +
                  "  unsaved session  9 cells differ from " + new_map + "  " + old_journal + "\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, RecoverMovedFolder, ::testing::Values(
    MovedFolderRow{"renamed_beside", "renamed", SinceTheKill::Nothing, true, true},
    MovedFolderRow{"moved_four_folders_down", "archive/2024/spring/old-maps", SinceTheKill::Nothing, true, true},
    MovedFolderRow{"moved_five_folders_down", "archive/2024/spring/week/old-maps", SinceTheKill::Nothing, true, false},
    MovedFolderRow{"map_saved_anew_since", "renamed", SinceTheKill::SavedAnew, true, false},
    MovedFolderRow{"its_inode_holding_other_content", "renamed", SinceTheKill::WrittenInPlace, true, false},
    MovedFolderRow{"map_not_made_yet", "renamed", SinceTheKill::Nothing, false, true},
    MovedFolderRow{"map_not_made_yet_folder_made_anew", "renamed", SinceTheKill::FolderMadeAnew, false, false},
    MovedFolderRow{"map_not_made_yet_moved_five_folders_down", "archive/2024/spring/week/old-maps",
                   SinceTheKill::Nothing, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
