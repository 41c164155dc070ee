// The editor's session journal writer (journal_writer.h): what it writes, where, and when.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journal_fixture.h"
#include "journal_writer.h"
#include "kept_versions.h"

namespace {

// The writer: nothing before a change, the map within the interval after
// one, the journal removed after a save that worked and brought up to the
// last map after one that failed.
TEST_F(JournalFolders, WriterKeepsTheLatestMapUntilASavedClose)
{
    const TileMap loaded;
    MapFileStamp stamp;
    {
        SessionJournal journal(map_place(map_file), loaded, stamp);
        journal.offer(loaded);
        std::this_thread::sleep_for(JOURNAL_INTERVAL * 2);
        EXPECT_EQ(names_in(state), std::vector<std::string>{}) << "a session without a change writes a journal";
        EXPECT_EQ(journal.finish(loaded, false), "");
    }
    TileMap first = loaded, last = patterned_map();
    first.tiles[5] = 7;
    {
        const mode_t umask_before = umask(0);  // the modes the editor asks for, as they are
        SessionJournal journal(map_place(map_file), loaded, stamp);
        journal.offer(first);
        const std::string path = wait_for_journal();
        ASSERT_NE(path, "") << "no journal after a change";
        JournalRecord read;
        ASSERT_TRUE(read_journal(path, read).ok);
        EXPECT_EQ(read.map, map_file_bytes(first));
        EXPECT_EQ(read.pid, static_cast<long>(getpid()));
        EXPECT_TRUE(read.locked);
        EXPECT_EQ(file_lock_state(journal_lock_path(path)), LockState::Held) << "the running editor holds no lock";
        struct stat lock;
        ASSERT_EQ(stat(journal_lock_path(path).c_str(), &lock), 0);
        EXPECT_EQ(lock.st_mode & 07777, 0600u) << "another user could hold the journal's lock";
        umask(umask_before);
        EXPECT_EQ(journal.finish(first, true), "");
        EXPECT_EQ(names_in(state), std::vector<std::string>{}) << "a close that saved leaves its journal";
    }
    SessionJournal journal(map_place(map_file), loaded, stamp);
    journal.offer(first);
    const std::string path = wait_for_journal();
    ASSERT_NE(path, "") << "no journal after a change";
    journal.offer(last);
    EXPECT_EQ(journal.finish(last, false), path);
    JournalRecord read;
    ASSERT_TRUE(read_journal(path, read).ok);
    EXPECT_EQ(read.map, map_file_bytes(last)) << "a close that failed must keep the last map in the journal";
    EXPECT_EQ(names_in(state), std::vector<std::string>{name_of(path)}) << "the lock file outlives the editor";
}

// Two editors of one process id (in PID namespaces of their own) on one map
// each write a journal of their own.
TEST_F(JournalFolders, EditorsOfOneProcessIdKeepJournalsOfTheirOwn)
{
    const TileMap loaded;
    TileMap one = loaded, two = loaded;
    one.tiles[1] = 1;
    two.tiles[2] = 2;
    SessionJournal first(map_place(map_file), loaded, MapFileStamp{}), second(map_place(map_file), loaded, MapFileStamp{});
    first.offer(one);
    second.offer(two);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (journals_in(state).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::set<Bytes> maps;
    for (const std::string& name : journals_in(state)) {
        JournalRecord read;
        EXPECT_TRUE(read_journal(state + "/" + name, read).ok) << name;
        maps.insert(read.map);
    }
    EXPECT_EQ(maps, (std::set<Bytes>{map_file_bytes(one), map_file_bytes(two)}));
    EXPECT_EQ(first.finish(one, true), "");
    EXPECT_EQ(second.finish(two, true), "");
}

// The writer makes the secret with its first journal and marks every journal with it.
TEST_F(JournalFolders, WritersJournalCarriesItsMark)
{
    SessionJournal journal(map_place(map_file), TileMap{}, MapFileStamp{});
    TileMap map;
    map.tiles[0] = 1;
    journal.offer(map);
    const std::string path = wait_for_journal();
    ASSERT_NE(path, "") << "no journal after a change";
    JournalRecord record;
    ASSERT_TRUE(read_journal(path, record).ok);
    Bytes secret;
    ASSERT_TRUE(load_kept_secret(false, secret).ok) << "the writer made no secret";
    EXPECT_NE(record.mark, "");
    EXPECT_EQ(record.mark, kept_mark(secret, journal_marked_content(record)));
    journal.finish(map, true);
}

// ---- The writer's pace and place ----------------------------------------------------------------
// During a stroke the map changes on every pass; the journal is rewritten at
// most once a second: within a second of a write it is never written again.
TEST_F(JournalFolders, WriterWritesAtMostOnceASecond)
{
    const TileMap loaded;
    SessionJournal journal(map_place(map_file), loaded, MapFileStamp{});
    TileMap map = loaded;
    map.tiles[0] = 1;
    journal.offer(map);
    const std::string path = wait_for_journal();
    ASSERT_NE(path, "") << "no journal after a change";
    const auto seen = std::chrono::steady_clock::now();
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    const ino_t written = info.st_ino;
    int rewrites = 0;
    for (int pass = 2; std::chrono::steady_clock::now() < seen + JOURNAL_INTERVAL / 2; ++pass) {
        map.tiles[pass % MAP_CELLS] = static_cast<std::uint8_t>(pass);
        journal.offer(map);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        struct stat now;
        if (stat(path.c_str(), &now) == 0 && now.st_ino != written) ++rewrites;
    }
    EXPECT_EQ(rewrites, 0) << "the journal was rewritten within half a second of a write";
    journal.finish(map, true);
}

// A journal that has to move to another folder mid-session (the state folder
// became usable again) leaves no stale copy in the folder it left.
TEST_F(JournalFolders, JournalThatMovesLeavesNoStaleOne)
{
    write_file(root / "state", Bytes{1});  // the state folder cannot be made: the journal goes to the temporary folder
    const TileMap loaded;
    SessionJournal journal(map_place(map_file), loaded, MapFileStamp{});
    TileMap map = loaded;
    map.tiles[0] = 1;
    journal.offer(map);
    const std::string temp = user_temp_folder(root / "tmp");
    ASSERT_NE(wait_for_journal_in(temp), "") << "no journal in the temporary folder";
    fs::remove(root / "state");
    map.tiles[1] = 2;
    journal.offer(map);
    ASSERT_NE(wait_for_journal(), "") << "the journal did not move to the state folder";
    // The old one goes right after the new one is in place.
    const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!names_in(temp).empty() && std::chrono::steady_clock::now() < gone_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(names_in(temp), std::vector<std::string>{}) << "the journal it left is still there";
    EXPECT_NE(journal.finish(map, false), "");
}

// A map folder whose path is longer than the system can name: the start says
// in one sentence that no journal can be kept, and none is written (one keyed
// by a relative path would be another map's, or damaged, for the next start).
TEST_F(JournalFolders, MapFolderPastPathMaxKeepsNoJournal)
{
    std::vector<std::string> first, second;
    {
        const DeepWorkingFolder deep(maps);
        ASSERT_TRUE(deep.made()) << "could not make the folders";
        write_file(DEFAULT_MAP_FILE, Bytes(MAP_FILE_SIZE, 0));
        first = check_earlier_journals(map_place(DEFAULT_MAP_FILE), TileMap{});
        SessionJournal journal(map_place(DEFAULT_MAP_FILE), TileMap{}, MapFileStamp{});
        TileMap map;
        map.tiles[0] = 1;
        journal.offer(map);
        EXPECT_EQ(journal.finish(map, false), "") << "a journal was kept";
        second = check_earlier_journals(map_place(DEFAULT_MAP_FILE), TileMap{});
    }
    const std::string sentence = "Mosaicforge cannot keep a journal of mosaic.dat (the path of its folder is longer "
                                 "than the system can name); closing the window still saves the map.\n";
    EXPECT_EQ(joined(first), sentence);
    EXPECT_EQ(joined(second), sentence);
    EXPECT_EQ(journals_in(state), std::vector<std::string>{});
    EXPECT_EQ(journals_in(user_temp_folder(root / "tmp")), std::vector<std::string>{});
}

// A folder that takes the lock file but not the journal (its flush fails)
// keeps neither: the lock goes with the journal to the next folder.
TEST_F(JournalFolders, LockGoesWhereTheJournalIs)
{
    fs::create_directories(state);
    ScopedEnv fail("MOSAICFORGE_FAIL_FSYNC_UNDER", state);
    SessionJournal journal(map_place(map_file), TileMap{}, MapFileStamp{});
    TileMap map;
    map.tiles[0] = 1;
    journal.offer(map);
    const std::string temp = user_temp_folder(root / "tmp");
    const std::string path = wait_for_journal_in(temp);
    ASSERT_NE(path, "") << "no journal in the temporary folder";
    EXPECT_EQ(file_lock_state(journal_lock_path(path)), LockState::Held);
    EXPECT_EQ(names_in(state), std::vector<std::string>{}) << "the folder that refused the journal kept its lock file";
    EXPECT_EQ(journal.finish(map, true), "");
    EXPECT_EQ(names_in(temp), std::vector<std::string>{});
}

}  // namespace
