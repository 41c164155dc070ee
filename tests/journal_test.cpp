// The session journal and what is kept for a map: the kept files' names, the
// journal's record, what start-up does with a journal it finds, and recover's
// list (kept_files.h, kept_names.h, process_identity.h, journal.h,
// kept_versions.h); the map layer alone. The editor's writer is
// journal_writer_test.cpp's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <functional>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sched.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal.h"
#include "journal_fixture.h"
#include "kept_files.h"
#include "kept_mark.h"
#include "kept_names.h"
#include "kept_versions.h"
#include "process_identity.h"
#include "test_files.h"

namespace {

// ---- Naming ---------------------------------------------------------------------------
// A kept file's name as kept_names.h makes it, or as another program left
// it, and what reading it gives back.
struct KeptNameRow {
    const char* name;
    std::string file;        // the file name read
    KeptNameKind kind;
    std::string key;
    std::string body;
    long editor = 0;         // live_editor_of for the host "h"
    std::string mark;        // copy_mark
};

void PrintTo(const KeptNameRow& row, std::ostream* os) { *os << row.name; }

class KeptNameTest : public ::testing::TestWithParam<KeptNameRow> {};

TEST_P(KeptNameTest, IsReadAsItWasMade)
{
    const KeptNameRow& row = GetParam();
    const KeptName read = read_kept_name(row.file);
    EXPECT_EQ(read.kind, row.kind);
    EXPECT_EQ(read.key, row.key);
    EXPECT_EQ(read.body, row.body);
    EXPECT_EQ(live_editor_of(read, "h"), row.editor);
    EXPECT_EQ(live_editor_of(read, "h2"), 0) << "another machine's editor";
    EXPECT_EQ(copy_mark(read), row.mark);
}

const long long NAME_TIME = 1700000000;
const std::string NAME_TIME_TEXT = local_time(NAME_TIME, JOURNAL_TIME_FORMAT);
const std::string LIVE_NAME = live_journal_name("K", 42, "0123456789abcdef", "h");

INSTANTIATE_TEST_SUITE_P(Names, KeptNameTest, ::testing::Values(
    KeptNameRow{"live_journal", LIVE_NAME, KeptNameKind::Live, "K", "42-0123456789abcdef-h", 42},
    KeptNameRow{"older_editors_journal", "K.live-42-h.journal", KeptNameKind::Live, "K", "42-h", 42},
    KeptNameRow{"live_journal_without_process", "K.live-x-h.journal", KeptNameKind::Live, "K", "x-h", 0},
    KeptNameRow{"empty_process", "K.live--h.journal", KeptNameKind::Live, "K", "-h", 0},
    KeptNameRow{"host_part_of_another", "K.live-42-hh.journal", KeptNameKind::Live, "K", "42-hh", 0},
    KeptNameRow{"lock", journal_lock_path(LIVE_NAME), KeptNameKind::LiveLock, "K", "42-0123456789abcdef-h", 42},
    KeptNameRow{"cut_short_write", "." + LIVE_NAME + ".aB3dE9", KeptNameKind::LiveTemporary, "K",
                "42-0123456789abcdef-h", 42},
    KeptNameRow{"write_without_the_dot_before_its_letters", "." + LIVE_NAME + "xaB3dE9", KeptNameKind::None, "", ""},
    KeptNameRow{"write_with_letters_of_another_count", "." + LIVE_NAME + ".aB3dE", KeptNameKind::None, "", ""},
    KeptNameRow{"cut_short_session", ".K.session-1.journal.aB3dE9", KeptNameKind::None, "", ""},
    KeptNameRow{"ended_session", session_journal_pattern("K", NAME_TIME, 7), KeptNameKind::Session, "K",
                NAME_TIME_TEXT + "-7-XXXXXX"},
    KeptNameRow{"untrusted_journal", unreadable_journal_pattern("K", NAME_TIME), KeptNameKind::Unreadable, "K",
                NAME_TIME_TEXT + "-XXXXXX"},
    KeptNameRow{"marked_copy", kept_copy_pattern("K", FAILED_SAVE_PREFIX, NAME_TIME, "ab12"), KeptNameKind::FailedSave,
                "K", NAME_TIME_TEXT + "-XXXXXX.ab12", 0, "ab12"},
    KeptNameRow{"unmarked_copy", kept_copy_pattern("K", REPLACED_PREFIX, NAME_TIME, ""), KeptNameKind::Replaced, "K",
                NAME_TIME_TEXT + "-XXXXXX"},
    KeptNameRow{"other_prefix_inside", "K.replaced-x.failed-save-y.dat", KeptNameKind::Replaced, "K",
                "x.failed-save-y", 0, "failed-save-y"},
    KeptNameRow{"empty_body", "K.session-.journal", KeptNameKind::Session, "K", ""},
    KeptNameRow{"prefix_after_another_dot", "K.x.live-42-h.journal", KeptNameKind::None, "", ""},
    KeptNameRow{"journal_as_a_copy", "K.live-42-h.dat", KeptNameKind::None, "", ""},
    KeptNameRow{"end_without_its_dot", "K.live-42-hjournal", KeptNameKind::None, "", ""},
    KeptNameRow{"map_file", "mosaic.dat", KeptNameKind::None, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A temporary file of a journal names the journal it was to become.
TEST(KeptName, TemporaryFileNamesItsJournal)
{
    EXPECT_EQ(journal_of_temporary("." + LIVE_NAME + ".aB3dE9"), LIVE_NAME);
}

struct KeyPair {
    const char* name;
    std::string a;
    std::string b;
};

class MapKeyTest : public ::testing::TestWithParam<KeyPair> {};

// Two different maps never share a key, and every key makes a file name that
// fits with its longest suffix and holds no slash, dot or control byte.
TEST_P(MapKeyTest, TwoMapsNeverShareAKey)
{
    const KeyPair& row = GetParam();
    const std::string a = map_key(row.a), b = map_key(row.b);
    EXPECT_NE(a, b);
    for (const std::string& key : {a, b}) {
        EXPECT_LE(key.size() + std::strlen(".unreadable-20261214-140200-4194304.journal"), 255u) << key;
        EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%-_"),
                  std::string::npos)
            << key;
        EXPECT_EQ(map_key(key == a ? row.a : row.b), key) << "the key is not the same on every call";
        // A key gives back its path, unless it is the hashed key of a long path.
        std::string path;
        const std::string& from = key == a ? row.a : row.b;
        const bool hashed = key.starts_with("%%");
        EXPECT_EQ(path_of_key(key, path), !hashed) << key;
        if (!hashed) {
            EXPECT_EQ(path, from);
        }
    }
}

const std::string LONG_FOLDER = "/" + std::string(300, 'x');

INSTANTIATE_TEST_SUITE_P(Paths, MapKeyTest, ::testing::Values(
    KeyPair{"two_folders", "/home/a/mosaic.dat", "/home/b/mosaic.dat"},
    KeyPair{"slash_or_percent", "/a/b", "/a%2Fb"},
    KeyPair{"slash_or_dot", "/a/b.dat", "/a/b/dat"},
    KeyPair{"space_and_newline", "/maps/my map/mosaic.dat", "/maps/my\nmap/mosaic.dat"},
    KeyPair{"utf8_names", "/karten/stra\xc3\x9f" "e.dat", "/karten/strasse.dat"},
    KeyPair{"long_same_end", LONG_FOLDER + "/a/mosaic.dat", LONG_FOLDER + "/b/mosaic.dat"},
    KeyPair{"long_differ_at_start", "/a" + LONG_FOLDER + "/mosaic.dat", "/b" + LONG_FOLDER + "/mosaic.dat"},
    KeyPair{"long_and_its_short_key", "/" + std::string(200, 'y'), "/" + std::string(199, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

// Text that is no key of a path gives no path.
TEST(MapKey, TextThatIsNoKeyGivesNoPath)
{
    for (const char* text : {"%2Fa%ZZ", "%2Fa%2", "%2Fa%", "%2Fa.b", "a%2Fb", ""}) {
        std::string path;
        EXPECT_FALSE(path_of_key(text, path)) << text;
    }
}

TEST(MapKey, KeepsTheEndOfALongPathReadable)
{
    const std::string key = map_key(LONG_FOLDER + "/castle/mosaic.dat");
    EXPECT_LE(key.size(), MAP_KEY_LIMIT);
    EXPECT_NE(key.find("castle%2Fmosaic%2Edat"), std::string::npos) << key;
}

TEST(StateFolder, FollowsXdgStateHomeThenHome)
{
    {
        ScopedEnv state("XDG_STATE_HOME", "/var/state-here");
        EXPECT_EQ(state_folder(), "/var/state-here/mosaicforge");
    }
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv relative("XDG_STATE_HOME", "relative/not/used");
    EXPECT_EQ(state_folder(), "/home/someone/.local/state/mosaicforge");
    ScopedEnv tmpdir("TMPDIR", "/var/tmp-here");
    const std::string uid = std::to_string(geteuid());
    const std::vector<std::string> want = {"/home/someone/.local/state/mosaicforge", "/var/tmp-here/mosaicforge-" + uid,
                                           "/tmp/mosaicforge-" + uid, "/maps"};
    EXPECT_EQ(kept_folders("/maps/mosaic.dat"), want);
}

// ---- The record -------------------------------------------------------------------------
TEST(JournalRecord, ComesBackAsItWasWritten)
{
    JournalRecord record = sample_record();
    record.map_path = "/maps/odd %41 name\nwith a newline/mosaic.dat";
    JournalRecord read;
    ASSERT_TRUE(decode_journal(encode_journal(record), read).ok);
    EXPECT_EQ(read, record);
    record.started = {123456, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"};
    record.file = {2049, 18446744073709551615ull};
    record.folder = {2049, 2};
    record.created = 1600000000987654321;
    record.modified = 1700000000123456789;
    record.locked = true;
    ASSERT_TRUE(decode_journal(encode_journal(record), read).ok);
    EXPECT_EQ(read, record);
}

// Journals of versions 1 (no started line), 2 (no file line), 3 (no
// machine line), 4 (no lock line) and 5 (no folder, created, modified and
// mark lines) are still read, what they lack left empty.
TEST(JournalRecord, OlderVersionsAreStillRead)
{
    JournalRecord with_machine = sample_record();
    with_machine.machine = "0123456789abcdef0123456789abcdef";
    const Bytes bytes = encode_journal(with_machine);
    std::string text(bytes.begin(), bytes.end());
    text.replace(text.find("journal 6\n"), 10, "journal 5\n");
    text.erase(text.find("mark none\n"), 10);
    text.erase(text.find("folder 0 0\n"), 11);
    text.erase(text.find("created 0\n"), 10);
    text.erase(text.find("modified 0\n"), 11);
    JournalRecord read;
    read.mark = "stale";
    read.folder = {5, 6};
    read.created = 8;
    read.modified = 7;
    ASSERT_TRUE(decode_journal(Bytes(text.begin(), text.end()), read).ok);
    EXPECT_EQ(read, with_machine);
    text.replace(text.find("journal 5\n"), 10, "journal 4\n");
    text.erase(text.find("lock none\n"), 10);
    read.locked = true;
    ASSERT_TRUE(decode_journal(Bytes(text.begin(), text.end()), read).ok);
    EXPECT_EQ(read, with_machine);
    text.replace(text.find("journal 4\n"), 10, "journal 3\n");
    text.erase(text.find("machine 0123456789abcdef0123456789abcdef\n"), 41);
    read.machine = "stale";
    ASSERT_TRUE(decode_journal(Bytes(text.begin(), text.end()), read).ok);
    EXPECT_EQ(read, sample_record());
    text.replace(text.find("journal 3\n"), 10, "journal 2\n");
    text.erase(text.find("file 0 0\n"), 9);
    read.file = {5, 6};
    ASSERT_TRUE(decode_journal(Bytes(text.begin(), text.end()), read).ok);
    EXPECT_EQ(read, sample_record());
    text.replace(text.find("journal 2\n"), 10, "journal 1\n");
    text.erase(text.find("started unknown\n"), 16);
    read.started = {5, "ab"};
    ASSERT_TRUE(decode_journal(Bytes(text.begin(), text.end()), read).ok);
    EXPECT_EQ(read, sample_record());
}

struct DamagedRecord {
    const char* name;
    std::function<Bytes()> bytes;
    const char* error;  // what decode_journal says
};

class DamagedRecordTest : public ::testing::TestWithParam<DamagedRecord> {};

// A journal that is not whole, not ours or not of this version is refused
// with its reason, never read as a map.
TEST_P(DamagedRecordTest, IsRefusedWithItsReason)
{
    JournalRecord read;
    read.pid = -7;
    FileResult result = decode_journal(GetParam().bytes(), read);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, GetParam().error);
    EXPECT_EQ(read.pid, -7) << "a refused record must leave the output alone";
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes sample_with(const std::function<void(Bytes&)>& change)
{
    Bytes bytes = encode_journal(sample_record());
    change(bytes);
    return bytes;
}

// The sample's header with `from` replaced by `to`.
Bytes sample_replacing(const std::string& from, const std::string& to)
{
    Bytes bytes = encode_journal(sample_record());
    std::string text(bytes.begin(), bytes.end());
    text.replace(text.find(from), from.size(), to);
    return text_bytes(text);
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedRecordTest, ::testing::Values(
    DamagedRecord{"empty", [] { return Bytes{}; }, "it is not a Mosaicforge journal"},
    DamagedRecord{"map_file_itself", [] { return patterned_map_bytes(); }, "it is not a Mosaicforge journal"},
    DamagedRecord{"foreign_text", [] { return text_bytes("# some notes\nmap /etc/passwd\n\n"); },
                  "it is not a Mosaicforge journal"},
    DamagedRecord{"wrong_magic", [] { return sample_replacing("mosaicforge journal", "mosaicforge jornal"); },
                  "it is not a Mosaicforge journal"},
    DamagedRecord{"other_version", [] { return sample_replacing("journal 6\n", "journal 7\n"); },
                  "it is a journal of another version (7)"},
    DamagedRecord{"version_1_with_a_started_line", [] { return sample_replacing("journal 6\n", "journal 1\n"); },
                  "its line host is missing"},
    DamagedRecord{"version_3_with_a_machine_line", [] { return sample_replacing("journal 6\n", "journal 3\n"); },
                  "its line written is missing"},
    DamagedRecord{"version_4_with_a_lock_line", [] { return sample_replacing("journal 6\n", "journal 4\n"); },
                  "its header has more lines than this version writes"},
    DamagedRecord{"mark_not_hex", [] { return sample_replacing("mark none", "mark " + std::string(32, 'g')); },
                  "its line mark is damaged"},
    DamagedRecord{"mark_cut_short", [] { return sample_replacing("mark none", "mark " + std::string(31, 'a')); },
                  "its line mark is damaged"},
    DamagedRecord{"version_5_with_the_lines_of_6", [] { return sample_replacing("journal 6\n", "journal 5\n"); },
                  "its line lock is missing"},
    DamagedRecord{"modified_not_a_number", [] { return sample_replacing("modified 0", "modified -1"); },
                  "its line modified is damaged"},
    DamagedRecord{"lock_neither_held_nor_none", [] { return sample_replacing("lock none", "lock yes"); },
                  "its line lock is damaged"},
    DamagedRecord{"file_without_inode", [] { return sample_replacing("file 0 0", "file 12"); },
                  "its line file is damaged"},
    DamagedRecord{"started_without_boot", [] { return sample_replacing("started unknown", "started 12"); },
                  "its line started is damaged"},
    DamagedRecord{"started_odd_boot", [] { return sample_replacing("started unknown", "started 12 ab/c"); },
                  "its line started is damaged"},
    DamagedRecord{"cut_in_header", [] { return sample_with([](Bytes& b) { b.resize(40); }); }, "it is cut short"},
    DamagedRecord{"cut_in_map", [] { return sample_with([](Bytes& b) { b.pop_back(); }); }, "it is cut short"},
    DamagedRecord{"longer", [] { return sample_with([](Bytes& b) { b.push_back(0); }); },
                  "it is longer than a journal"},
    DamagedRecord{"line_missing", [] { return sample_replacing("host ", "hose "); }, "its line host is missing"},
    DamagedRecord{"process_not_a_number", [] { return sample_replacing("process 4242", "process 42x2"); },
                  "its line process is damaged"},
    DamagedRecord{"relative_map_path", [] { return sample_replacing("map /home", "map home"); },
                  "its line map is damaged"},
    DamagedRecord{"bad_escape", [] { return sample_replacing("map /home", "map /%zhome"); },
                  "its line map is damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

// A journal is the old one or the new one, whole: a write whose flush fails
// leaves the old journal and no temporary file.
TEST(WriteJournal, FailedFlushLeavesTheOldJournal)
{
    TempFolder folder;
    const std::string path = folder / "a.journal";
    JournalRecord old_record = sample_record();
    ASSERT_TRUE(write_journal(path, old_record).ok);
    JournalRecord new_record = old_record;
    new_record.map.assign(MAP_FILE_SIZE, 9);
    {
        ScopedEnv fail("MOSAICFORGE_FAIL_FSYNC_UNDER", folder.path());
        EXPECT_FALSE(write_journal(path, new_record).ok);
    }
    JournalRecord read;
    ASSERT_TRUE(read_journal(path, read).ok);
    EXPECT_EQ(read, old_record);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"a.journal"});
    ASSERT_TRUE(write_journal(path, new_record).ok);
    ASSERT_TRUE(read_journal(path, read).ok);
    EXPECT_EQ(read, new_record);
}

// The journal's rename into its folder is flushed to the folder, so that a
// power cut cannot lose a session's first journal.
TEST(WriteJournal, FlushesItsFolder)
{
    TempFolder folder, logs;
    const std::string log = logs / "flushed";
    {
        ScopedEnv flushed("MOSAICFORGE_FSYNC_LOG", log);
        ASSERT_TRUE(write_journal(folder / "key.live-1-h.journal", sample_record()).ok);
    }
    const Bytes logged = read_file(log);
    const std::string lines = "\n" + std::string(logged.begin(), logged.end());
    EXPECT_NE(lines.find("\n" + folder.path() + "\n"), std::string::npos) << "the folder was not flushed:" << lines;
}

// ---- Whose a journal is -------------------------------------------------------------------
TEST(JournalOwner, TellsEndedRunningAndOtherHost)
{
    const long self = static_cast<long>(getpid());
    EXPECT_EQ(journal_owner(sample_record(ended_pid()), "", self, this_host()), JournalOwner::Ended);
    EXPECT_EQ(journal_owner(sample_record(self), "", self, this_host()), JournalOwner::Ended)
        << "a journal with our own process id is an earlier process's";
    EXPECT_EQ(journal_owner(sample_record(static_cast<long>(getppid())), "", self, this_host()), JournalOwner::Running);
    EXPECT_EQ(journal_owner(sample_record(static_cast<long>(getppid()), "elsewhere"), "", self, this_host()),
              JournalOwner::OtherHost);
}

// A journal written on this boot under another host name (the machine was
// renamed, or a container on this kernel named itself otherwise) is this
// machine's: its writer is looked for here. So is one of this machine's id
// on another boot (renamed, then restarted). Another name on another boot
// under another id is another machine's.
TEST(JournalOwner, ThisBootUnderAnotherNameIsThisMachine)
{
    const long self = static_cast<long>(getpid());
    ProcessStart parent;
    ASSERT_TRUE(process_start(getppid(), parent));
    JournalRecord record = sample_record(static_cast<long>(getppid()), "old-name");
    record.started = parent;
    EXPECT_EQ(journal_owner(record, "", self, this_host()), JournalOwner::Running);
    record.pid = ended_pid();
    EXPECT_EQ(journal_owner(record, "", self, this_host()), JournalOwner::Ended);
    record.started.boot = "00000000-0000-0000-0000-000000000000";
    EXPECT_EQ(journal_owner(record, "", self, this_host()), JournalOwner::OtherHost);
    record.machine = "ffffffffffffffffffffffffffffffff";
    EXPECT_EQ(journal_owner(record, "", self, this_host()), JournalOwner::OtherHost) << "another machine's id";
    if (this_machine_id().empty()) GTEST_SKIP() << "this machine has no machine id to compare";
    record.machine = this_machine_id();
    EXPECT_EQ(journal_owner(record, "", self, this_host()), JournalOwner::Ended)
        << "this machine renamed and restarted: its editor has ended";
}

// Another machine's journal (a name, boot and id none of this machine's):
// no process of it can be looked for here, so the lock its editor holds
// while it runs decides. One whose editor took no lock (an older journal, a
// file system without locks) may still be written.
enum class LockFile { None, Free, Held };

struct OtherMachineRow {
    const char* name;
    bool locked;  // the record says its editor took the lock
    LockFile lock_file;
    JournalOwner want;
};

void PrintTo(const OtherMachineRow& row, std::ostream* os) { *os << row.name; }

class OtherMachineLock : public ::testing::TestWithParam<OtherMachineRow> {};

TEST_P(OtherMachineLock, TellsWhetherItsEditorRuns)
{
    TempFolder folder;
    const std::string journal = folder / "key.live-4242-elsewhere.journal";
    JournalRecord record = sample_record(4242, "elsewhere");
    record.started = {1, "00000000-0000-0000-0000-000000000000"};
    record.machine = "ffffffffffffffffffffffffffffffff";
    record.locked = GetParam().locked;
    UniqueFd held;
    if (GetParam().lock_file != LockFile::None) {
        ASSERT_TRUE(hold_file_lock(journal_lock_path(journal), held).ok);
    }
    if (GetParam().lock_file == LockFile::Free) held = UniqueFd{};
    EXPECT_EQ(journal_owner(record, journal, static_cast<long>(getpid()), this_host()), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Rows, OtherMachineLock, ::testing::Values(
    OtherMachineRow{"lock_held", true, LockFile::Held, JournalOwner::OtherHost},
    OtherMachineRow{"lock_let_go", true, LockFile::Free, JournalOwner::Ended},
    OtherMachineRow{"lock_file_removed", true, LockFile::None, JournalOwner::Ended},
    OtherMachineRow{"no_lock_taken", false, LockFile::None, JournalOwner::OtherHost},
    OtherMachineRow{"no_lock_taken_file_free", false, LockFile::Free, JournalOwner::OtherHost}),
    [](const auto& info) { return std::string(info.param.name); });

// A journal of this machine whose editor took the lock: the lock decides,
// whatever its process id says (an editor in a PID namespace of its own may
// have any id, this process's own too). One whose editor took no lock is
// told by its process id and start.
struct ThisMachineLockRow {
    const char* name;
    std::function<long()> pid;
    bool locked;
    LockFile lock_file;
    JournalOwner want;
};

void PrintTo(const ThisMachineLockRow& row, std::ostream* os) { *os << row.name; }

class ThisMachineLock : public ::testing::TestWithParam<ThisMachineLockRow> {};

TEST_P(ThisMachineLock, TheLockDecides)
{
    const ThisMachineLockRow& row = GetParam();
    TempFolder folder;
    const std::string journal = folder / "key.live-1-h.journal";
    JournalRecord record = sample_record(row.pid());
    process_start(record.pid, record.started);  // a running process's real start; none for one that ended
    record.locked = row.locked;
    UniqueFd held;
    if (row.lock_file != LockFile::None) {
        ASSERT_TRUE(hold_file_lock(journal_lock_path(journal), held).ok);
    }
    if (row.lock_file == LockFile::Free) held = UniqueFd{};
    EXPECT_EQ(journal_owner(record, journal, static_cast<long>(getpid()), this_host()), row.want);
}

INSTANTIATE_TEST_SUITE_P(Rows, ThisMachineLock, ::testing::Values(
    ThisMachineLockRow{"held_with_this_process_id", [] { return static_cast<long>(getpid()); }, true, LockFile::Held,
                       JournalOwner::Running},
    ThisMachineLockRow{"held_with_an_ended_id", [] { return ended_pid(); }, true, LockFile::Held, JournalOwner::Running},
    ThisMachineLockRow{"let_go_with_a_running_id", [] { return static_cast<long>(getppid()); }, true, LockFile::Free,
                       JournalOwner::Ended},
    ThisMachineLockRow{"no_lock_taken_running_id", [] { return static_cast<long>(getppid()); }, false, LockFile::Free,
                       JournalOwner::Running}),
    [](const auto& info) { return std::string(info.param.name); });

// A process id given to another process since the journal was written is
// not its writer: Running needs the same id and the same start, on this boot.
// A version-1 record (no start) keeps the old rule: the id alone.
struct OwnerRow {
    const char* name;
    bool child_runs;  // the record's process is a child that runs (else one that ended)
    std::function<void(ProcessStart&)> start;  // the record's start, from the child's real one
    JournalOwner want;
};

void PrintTo(const OwnerRow& row, std::ostream* os) { *os << row.name; }

class JournalOwnerStart : public ::testing::TestWithParam<OwnerRow> {};

TEST_P(JournalOwnerStart, RunningOnlyWhileItsWriterRuns)
{
    const OwnerRow& row = GetParam();
    const pid_t child = row.child_runs ? fork() : static_cast<pid_t>(ended_pid());
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ProcessStart started;
    const bool known = row.child_runs ? process_start(child, started) : process_start(getpid(), started);
    JournalRecord record = sample_record(child);
    record.started = started;
    row.start(record.started);
    const JournalOwner owner = journal_owner(record, "", static_cast<long>(getpid()), this_host());
    if (row.child_runs) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(known) << "/proc cannot tell when a process started";
    EXPECT_EQ(owner, row.want);
}

INSTANTIATE_TEST_SUITE_P(Rows, JournalOwnerStart, ::testing::Values(
    OwnerRow{"same_pid_same_start", true, [](ProcessStart&) {}, JournalOwner::Running},
    OwnerRow{"same_pid_other_start", true, [](ProcessStart& s) { s.ticks += 1; }, JournalOwner::Ended},
    OwnerRow{"same_pid_start_of_another_boot", true,
             [](ProcessStart& s) { s.boot = "00000000-0000-0000-0000-000000000000"; }, JournalOwner::Ended},
    OwnerRow{"ended_pid", false, [](ProcessStart&) {}, JournalOwner::Ended},
    OwnerRow{"version_1_running_pid", true, [](ProcessStart& s) { s = ProcessStart{}; }, JournalOwner::Running},
    OwnerRow{"version_1_ended_pid", false, [](ProcessStart& s) { s = ProcessStart{}; }, JournalOwner::Ended}),
    [](const auto& info) { return std::string(info.param.name); });

// This process's start as /proc tells it: the same on every read, and the
// boot id of this boot.
TEST(ProcessStart, IsThisProcessesOwn)
{
    ProcessStart first, second;
    ASSERT_TRUE(process_start(getpid(), first));
    ASSERT_TRUE(process_start(getpid(), second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.boot.size(), 36u) << first.boot;
    EXPECT_GT(first.ticks, 0);
    ProcessStart none;
    EXPECT_FALSE(process_start(ended_pid(), none));
}

// This machine's id is the id file's one line, without its newline: a
// journal's machine line holds the id alone.
TEST(MachineId, IsTheIdFilesLine)
{
    std::ifstream file("/etc/machine-id");
    std::string line;
    if (!std::getline(file, line) || line.empty()) GTEST_SKIP() << "no /etc/machine-id here";
    EXPECT_EQ(this_machine_id(), line);
    JournalRecord record = sample_record();
    record.machine = this_machine_id();
    const Bytes bytes = encode_journal(record);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("\nmachine " + line + "\n"), std::string::npos);
}

// ---- Start-up and the writer -----------------------------------------------------------------

TEST_F(JournalFolders, EndedSessionIsMovedAsideWithTheSentence)
{
    const JournalRecord record = record_for_map(ended_pid());
    put_live_journal(record);
    const std::vector<std::string> said = check_earlier_journals(map_place(map_file), TileMap{});
    ASSERT_EQ(said.size(), 1u);
    const std::vector<std::string> names = names_in(state);
    ASSERT_EQ(names.size(), 1u);
    const std::string stem = key + SESSION_PREFIX + local_time(record.written, JOURNAL_TIME_FORMAT) + "-" +
                             std::to_string(record.pid) + "-";
    EXPECT_TRUE(names[0].starts_with(stem) && names[0].ends_with(JOURNAL_EXTENSION) &&
                names[0].size() == stem.size() + std::strlen(UNIQUE_PART) + std::strlen(JOURNAL_EXTENSION))
        << names[0];
    const int differ = cells_differ(record.map, Bytes(MAP_FILE_SIZE, 0));
    EXPECT_EQ(said[0], "Mosaicforge found edits of " + map_file + " from a session that ended at " +
                           local_time(record.written, "%H:%M") + " without saving (" + std::to_string(differ) +
                           " cells differ from the file); they are kept in " + state + "/" + names[0] +
                           ", and `mosaicforge-map recover` puts them back.");
    JournalRecord kept;
    ASSERT_TRUE(read_journal(state + "/" + names[0], kept).ok);
    EXPECT_EQ(kept, record);
}

TEST_F(JournalFolders, RunningEditorAndOtherHostAreLeftAlone)
{
    const std::string running = put_live_journal(record_for_map(getppid()));
    const std::string other = put_live_journal(record_for_map(ended_pid(), "elsewhere"));
    const std::vector<std::string> said = check_earlier_journals(map_place(map_file), TileMap{});
    ASSERT_EQ(said.size(), 2u);
    const std::string all = said[0] + "\n" + said[1];
    EXPECT_NE(all.find("another editor (process " + std::to_string(getppid()) + ") has " + map_file + " open"),
              std::string::npos) << all;
    EXPECT_NE(all.find("an editor on elsewhere"), std::string::npos) << all;
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
}

// The journal of an editor on another machine sharing the state folder: left
// alone and named while that editor holds its lock, a session that ended (kept,
// announced and listed with its host) once the lock is let go, as a kill does.
TEST_F(JournalFolders, OtherMachinesJournalIsKeptOnceItsLockIsLetGo)
{
    JournalRecord record = record_for_map(ended_pid(), "elsewhere");
    record.started = {1, "00000000-0000-0000-0000-000000000000"};
    record.machine = "ffffffffffffffffffffffffffffffff";
    record.locked = true;
    const std::string journal = put_live_journal(record);
    UniqueFd held;
    ASSERT_TRUE(hold_file_lock(journal_lock_path(journal), held).ok);
    EXPECT_EQ(check_earlier_journals(map_place(map_file), TileMap{}),
              std::vector<std::string>{"Mosaicforge found that an editor on elsewhere (process " +
                                       std::to_string(record.pid) + ") may have " + map_file + " open; its journal " +
                                       journal + " is left as it is."});
    std::vector<std::string> problems;
    EXPECT_EQ(find_kept_versions(map_place(map_file), problems).size(), 0u);
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_TRUE(fs::exists(journal));

    held = UniqueFd{};
    const std::vector<std::string> said = check_earlier_journals(map_place(map_file), TileMap{});
    ASSERT_EQ(said.size(), 1u) << joined(said);
    EXPECT_EQ(said[0].rfind("Mosaicforge found edits of " + map_file, 0), 0u) << said[0];
    EXPECT_FALSE(fs::exists(journal_lock_path(journal))) << "the lock file of a session taken over stays";
    problems.clear();
    const std::vector<KeptVersion> kept = find_kept_versions(map_place(map_file), problems);
    ASSERT_EQ(kept.size(), 1u) << joined(problems);
    EXPECT_EQ(kept[0].host, "elsewhere");
    EXPECT_EQ(kept[0].map, record.map);
}

// A killed session of this machine under its older host name (this boot) is
// a session that ended: kept and announced, never "may have it open".
TEST_F(JournalFolders, SessionUnderAnOlderHostNameIsKept)
{
    JournalRecord record = record_for_map(ended_pid(), "old-name");
    ProcessStart now;
    ASSERT_TRUE(process_start(getpid(), now));
    record.started = {1, now.boot};
    put_live_journal(record);
    const std::vector<std::string> said = check_earlier_journals(map_place(map_file), TileMap{});
    ASSERT_EQ(said.size(), 1u) << joined(said);
    EXPECT_EQ(said[0].rfind("Mosaicforge found edits of " + map_file, 0), 0u) << said[0];
    std::vector<std::string> problems;
    const std::vector<KeptVersion> kept = find_kept_versions(map_place(map_file), problems);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].host, "old-name");
    EXPECT_EQ(joined(check_earlier_journals(map_place(map_file), TileMap{})), "") << "a second start warns again";
}

TEST_F(JournalFolders, UntrustedJournalsAreNamedAndMovedAside)
{
    fs::create_directories(state);
    const std::string cut = state + "/" + key + LIVE_PREFIX + "1-h" + JOURNAL_EXTENSION;
    const Bytes whole = encode_journal(record_for_map(ended_pid()));
    write_file(cut, Bytes(whole.begin(), whole.end() - 100));
    const std::string foreign = put_live_journal(sample_record(ended_pid()));  // another map's path inside
    const std::vector<std::string> said = check_earlier_journals(map_place(map_file), TileMap{});
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE((said[0] + said[1]).find("(it is cut short)"), std::string::npos) << said[0] << said[1];
    EXPECT_NE((said[0] + said[1]).find("(it belongs to /home/someone/maps/mosaic.dat)"), std::string::npos);
    for (const std::string& name : names_in(state)) EXPECT_NE(name.find(UNREADABLE_PREFIX), std::string::npos) << name;
    std::vector<std::string> problems;
    EXPECT_TRUE(find_kept_versions(map_place(map_file), problems).empty());
}

// A journal of another user under this map's name is named once and left
// where it is: neither moved aside nor listed.
TEST_F(JournalFolders, JournalOfAnotherUserIsLeftWhereItIs)
{
    if (geteuid() != 0) GTEST_SKIP() << NEEDS_ROOT;
    const std::string path = put_live_journal(record_for_map(ended_pid()));
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(joined(check_earlier_journals(map_place(map_file), TileMap{})),
              "Mosaicforge cannot trust the journal " + path + " (it belongs to another user), so it left it alone.\n");
    EXPECT_EQ(names_in(state), std::vector<std::string>{fs::path(path).filename()});
    std::vector<std::string> problems;
    EXPECT_TRUE(find_kept_versions(map_place(map_file), problems).empty());
}

// ---- Nothing kept is ever replaced ----------------------------------------------------------
// Journals moved aside in the same second by the same editor each keep a
// name of their own: untrusted ones (cut short) and ended sessions of one
// process id and one time (written under two host names).
struct MovedAsideRow {
    const char* name;
    int journals;
    bool damaged;  // cut short, else whole journals of an ended session
    const char* prefix;
};

void PrintTo(const MovedAsideRow& row, std::ostream* os) { *os << row.name; }

class MovedAside : public JournalFolders, public ::testing::WithParamInterface<MovedAsideRow> {};

TEST_P(MovedAside, EveryJournalKeepsItsOwnName)
{
    const MovedAsideRow& row = GetParam();
    fs::create_directories(state);
    std::set<Bytes> contents;
    const long pid = ended_pid();
    for (int i = 0; i < row.journals; ++i) {
        JournalRecord record = record_for_map(pid);
        record.map[0] = static_cast<std::uint8_t>(i + 1);
        Bytes bytes = encode_journal(record);
        if (row.damaged) bytes.resize(bytes.size() - 100 + static_cast<std::size_t>(i));
        write_file(state + "/" + key + LIVE_PREFIX + std::to_string(pid) + "-h" + std::to_string(i) + JOURNAL_EXTENSION,
                   bytes);
        contents.insert(bytes);
    }
    const std::vector<std::string> said = check_earlier_journals(map_place(map_file), TileMap{});
    EXPECT_EQ(said.size(), static_cast<std::size_t>(row.journals)) << joined(said);
    std::set<Bytes> kept;
    for (const std::string& name : names_in(state)) {
        EXPECT_NE(name.find(row.prefix), std::string::npos) << name;
        EXPECT_NE(joined(said).find(state + "/" + name), std::string::npos) << "not named: " << name << "\n" << joined(said);
        kept.insert(read_file(state + "/" + name));
    }
    EXPECT_EQ(kept, contents) << "a journal moved aside replaced another";
}

INSTANTIATE_TEST_SUITE_P(Rows, MovedAside, ::testing::Values(
    MovedAsideRow{"two_untrusted", 2, true, UNREADABLE_PREFIX},
    MovedAsideRow{"three_untrusted", 3, true, UNREADABLE_PREFIX},
    MovedAsideRow{"two_sessions_same_process_and_time", 2, false, SESSION_PREFIX}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoveToNewName, NeverReplacesAFile)
{
    TempFolder folder;
    const std::string from = folder / "a", taken = folder / "kept-AAAAAA.x";
    write_file(from, Bytes{1});
    write_file(taken, Bytes{2});
    std::string moved;
    ASSERT_TRUE(move_to_new_name(from, folder / "kept-XXXXXX.x", moved).ok);
    EXPECT_NE(moved, taken);
    EXPECT_EQ(read_file(moved), Bytes{1});
    EXPECT_EQ(read_file(taken), Bytes{2});
    EXPECT_FALSE(fs::exists(from));
}

// Both ways of taking a name without replacing a file, the link fallback of
// file systems without RENAME_NOREPLACE as much as the rename: a free name
// takes the file (its old name gone); a taken name leaves both files as they were.
struct NoReplaceRow {
    const char* name;
    NoReplaceMove how;
    bool name_taken;
};

void PrintTo(const NoReplaceRow& row, std::ostream* os) { *os << row.name; }

class MoveUnlessTaken : public ::testing::TestWithParam<NoReplaceRow> {};

TEST_P(MoveUnlessTaken, NeverReplacesAFile)
{
    const NoReplaceRow& row = GetParam();
    TempFolder folder;
    const std::string from = folder / "a", to = folder / "b";
    write_file(from, Bytes{1});
    if (row.name_taken) write_file(to, Bytes{2});
    bool taken = !row.name_taken;
    const FileResult moved = move_unless_taken(from, to, row.how, taken);
    EXPECT_EQ(moved.ok, !row.name_taken) << moved.error;
    EXPECT_EQ(taken, row.name_taken);
    EXPECT_EQ(read_file(to), Bytes{static_cast<std::uint8_t>(row.name_taken ? 2 : 1)});
    EXPECT_EQ(fs::exists(from), row.name_taken);
    if (row.name_taken) {
        EXPECT_EQ(read_file(from), Bytes{1});
    }
    EXPECT_EQ(names_in(folder.path()).size(), row.name_taken ? 2u : 1u) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Rows, MoveUnlessTaken, ::testing::Values(
    NoReplaceRow{"rename_free_name", NoReplaceMove::Rename, false},
    NoReplaceRow{"rename_taken_name", NoReplaceMove::Rename, true},
    NoReplaceRow{"link_free_name", NoReplaceMove::Link, false},
    NoReplaceRow{"link_taken_name", NoReplaceMove::Link, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Only this user's files, in folders only this user can write ----------------------------
TEST(StateFolder, IsMade0700AndEachFolderMadeIsFlushed)
{
    TempFolder root;
    const std::string folder = root / "home/.local/state/mosaicforge";
    ASSERT_TRUE(make_state_folder(folder).ok);
    for (const std::string& made : {root / "home", root / "home/.local", root / "home/.local/state", folder}) {
        struct stat info;
        ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }
    // Each folder made is flushed into its parent, as the journal's own folder is after a rename.
    TempFolder other;
    const std::string log = other / "flushed";
    {
        ScopedEnv flushed("MOSAICFORGE_FSYNC_LOG", log);
        ASSERT_TRUE(make_state_folder(other / "home/.local/state/mosaicforge").ok);
    }
    const Bytes logged = read_file(log);
    std::string lines(logged.begin(), logged.end());
    for (const std::string& parent : {other.path(), other / "home", other / "home/.local", other / "home/.local/state"})
        EXPECT_NE(("\n" + lines).find("\n" + parent + "\n"), std::string::npos) << parent << " not flushed:\n" << lines;
}

// Where another user (nobody) can put a journal for our map: the shared
// temporary folder itself, this user's folder's place in it, a state folder
// or a map folder others can write in. None is read or moved; a folder is
// named in one sentence.
struct PlantedRow {
    const char* name;
    std::function<std::string(const std::string& root)> folder;  // where nobody plants, from the test's root
    bool nobody_makes_folder;                                     // nobody makes that folder (else it is ours)
    mode_t mode;                                                  // the folder's mode
    const char* named;  // what the sentence says of the folder, "" when it is not looked in at all
};

void PrintTo(const PlantedRow& row, std::ostream* os) { *os << row.name; }

class PlantedJournal : public JournalFolders, public ::testing::WithParamInterface<PlantedRow> {};

TEST_P(PlantedJournal, IsNeitherReadNorMoved)
{
    if (geteuid() != 0) GTEST_SKIP() << NEEDS_ROOT;
    const PlantedRow& row = GetParam();
    chmod(root.path().c_str(), 0755);
    chmod((root / "tmp").c_str(), 01777);
    const std::string folder = row.folder(root.path());
    if (!row.nobody_makes_folder) {
        fs::create_directories(folder);
        chmod(folder.c_str(), row.mode);
    }
    JournalRecord record = record_for_map(ended_pid());
    record.written = 4102444800;  // in the future: newest of all
    const std::string path = folder + "/" + key + LIVE_PREFIX + std::to_string(record.pid) + "-h" + JOURNAL_EXTENSION;
    const std::string session = folder + "/" + key + SESSION_PREFIX + "1-2" + JOURNAL_EXTENSION;
    ASSERT_TRUE(as_nobody([&] {
        if (row.nobody_makes_folder && (mkdir(folder.c_str(), 0700) != 0 || chmod(folder.c_str(), row.mode) != 0))
            return false;
        return write_journal(path, record).ok && write_journal(session, record).ok;
    }));
    const Bytes planted = read_file(path);

    std::vector<std::string> problems;
    EXPECT_TRUE(find_kept_versions(map_place(map_file), problems).empty());
    const std::vector<std::string> said = check_earlier_journals(map_place(map_file), TileMap{});
    EXPECT_EQ(read_file(path), planted);
    EXPECT_TRUE(fs::exists(session));
    if (*row.named == '\0') {
        EXPECT_EQ(joined(problems), "");
        EXPECT_EQ(joined(said), "");
    } else {
        EXPECT_EQ(joined(problems), "cannot use the folder " + folder + " (" + row.named + "), so it leaves it alone\n");
        EXPECT_EQ(joined(said),
                  "Mosaicforge cannot use the folder " + folder + " (" + row.named + "), so it leaves it alone.\n");
    }
    // Nothing of ours goes into a folder of another user either.
    std::string kept;
    ASSERT_TRUE(keep_map_copy(Bytes(MAP_FILE_SIZE, 1), map_place(map_file), REPLACED_PREFIX, kept).ok);
    EXPECT_NE(folder_of(kept), folder);
}

const std::string UID = std::to_string(geteuid());

INSTANTIATE_TEST_SUITE_P(Rows, PlantedJournal, ::testing::Values(
    PlantedRow{"shared_temporary_folder", [](const std::string& r) { return r + "/tmp"; }, false, 01777, ""},
    PlantedRow{"user_folder_made_by_another", [](const std::string& r) { return r + "/tmp/mosaicforge-" + UID; },
               true, 0700, "it belongs to another user"},
    PlantedRow{"state_folder_others_can_write", [](const std::string& r) { return r + "/state/mosaicforge"; },
               false, 0777, "other users can write in it"},
    PlantedRow{"map_folder_others_can_write", [](const std::string& r) { return r + "/maps"; }, false, 01777,
               "other users can write in it"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files a repository can commit beside its map under the names of kept files
// (the key is the clone's path, which CI makes predictable), without a mark
// or with one made by another secret: none is announced, listed or restored,
// and none is moved or changed. The same files with this user's mark are
// kept files like any other.
enum class Mark { None, OtherSecret, OwnForOtherContent, Own };

struct RepositoryFileRow {
    const char* name;
    const char* prefix;     // LIVE_PREFIX, SESSION_PREFIX, FAILED_SAVE_PREFIX or REPLACED_PREFIX
    const char* what;       // how recover names it: "journal" or "kept copy"
    bool looked_at_start;   // a killed editor's journal, which the start looks at (not copies nor ended sessions)
    Mark mark;
};

void PrintTo(const RepositoryFileRow& row, std::ostream* os) { *os << row.name; }

class RepositoryFile : public JournalFolders, public ::testing::WithParamInterface<RepositoryFileRow> {};

TEST_P(RepositoryFile, IsTrustedOnlyWithThisUsersMark)
{
    const RepositoryFileRow& row = GetParam();
    Bytes secret;
    if (row.mark == Mark::Own || row.mark == Mark::OwnForOtherContent) {
        ASSERT_TRUE(load_kept_secret(true, secret).ok);
    }
    if (row.mark == Mark::OtherSecret) secret = Bytes(KEPT_SECRET_SIZE, 7);
    const JournalRecord record = record_for_map(ended_pid());
    Bytes marked_map = record.map;  // the map the mark was made for
    if (row.mark == Mark::OwnForOtherContent) marked_map[100] ^= 1;
    const bool journal = std::string(row.what) == "journal";
    const std::string copy_mark = row.mark == Mark::None ? "" : "." + kept_mark(secret, marked_map);
    const std::string path = maps + "/" + key + row.prefix + "20260101-000000-" + std::to_string(record.pid) + "-" +
                             (journal ? std::string("h") + JOURNAL_EXTENSION : "abcdef" + copy_mark + KEPT_COPY_EXTENSION);
    if (journal) {
        JournalRecord marked = record;
        marked.map = marked_map;
        ASSERT_TRUE(write_journal(path, marked, secret).ok);
        Bytes bytes = read_file(path);  // the mark line kept, the map's bytes put back
        std::copy(record.map.begin(), record.map.end(), bytes.end() - MAP_FILE_SIZE);
        write_file(path, bytes);
    } else {
        write_file(path, record.map);
    }
    const Bytes planted = read_file(path);

    const std::vector<std::string> said = check_earlier_journals(map_place(map_file), TileMap{});
    std::vector<std::string> problems;
    const std::vector<KeptVersion> kept = find_kept_versions(map_place(map_file), problems);
    if (row.mark == Mark::Own) {
        EXPECT_EQ(said.size(), row.looked_at_start ? 1u : 0u) << joined(said);
        if (row.looked_at_start) {
            EXPECT_EQ(said[0].find("Mosaicforge found edits of " + map_file), 0u) << said[0];
        }
        ASSERT_EQ(kept.size(), 1u) << joined(problems);
        EXPECT_EQ(kept[0].map, record.map);
        EXPECT_EQ(joined(problems), "");
        return;
    }
    EXPECT_EQ(read_file(path), planted) << "the repository's file was moved or changed";
    if (row.looked_at_start)
        EXPECT_EQ(joined(said), "Mosaicforge cannot trust the journal " + path +
                                    " (it does not carry your editor's mark), so it left it alone.\n");
    else
        EXPECT_EQ(joined(said), "");
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(joined(problems), "cannot use the " + std::string(row.what) + " " + path +
                                    " (it does not carry your editor's mark)\n");
}

// A file beside the map named like a killed editor's journal that is no
// journal at all (a repository's own file, say) is named and left where it
// is: in the map's folder only a marked journal is ever moved aside.
TEST_F(JournalFolders, DamagedJournalInTheMapFolderStaysWhereItIs)
{
    const std::string path = maps + "/" + key + LIVE_PREFIX + "1-h" + JOURNAL_EXTENSION;
    write_file(path, Bytes{'n', 'o', 't', 'e', 's'});
    EXPECT_EQ(joined(check_earlier_journals(map_place(map_file), TileMap{})),
              "Mosaicforge cannot trust the journal " + path + " (it is not a Mosaicforge journal), so it left it alone.\n");
    EXPECT_EQ(read_file(path), (Bytes{'n', 'o', 't', 'e', 's'})) << "the file was moved";
}

// A copy kept by keep_map_copy carries its mark in its name: moved into the
// map's folder (where it goes when no folder of this user's takes it), it is
// still listed.
TEST_F(JournalFolders, KeptCopyIsTrustedInTheMapFolder)
{
    std::string kept;
    ASSERT_TRUE(keep_map_copy(patterned_map_bytes(), map_place(map_file), FAILED_SAVE_PREFIX, kept).ok);
    const std::string moved = maps + "/" + name_of(kept);
    fs::rename(kept, moved);
    std::vector<std::string> problems;
    const std::vector<KeptVersion> versions = find_kept_versions(map_place(map_file), problems);
    EXPECT_EQ(joined(problems), "");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].path, moved);
    EXPECT_EQ(versions[0].map, patterned_map_bytes());
}

// A map kept in one of this user's own folders (here the state folder): an
// unmarked journal there is this user's, as one of an older version is.
TEST_F(JournalFolders, UnmarkedJournalInAPrivateMapFolderIsTrusted)
{
    map_file = state + "/mosaic.dat";
    key = map_key(absolute_map_path(map_file));
    const JournalRecord record = record_for_map(ended_pid());
    put_live_journal(record);
    const std::vector<std::string> said = check_earlier_journals(map_place(map_file), TileMap{});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].find("Mosaicforge found edits of " + map_file), 0u) << said[0];
}

// The secret is made once, 0600, when a kept file is first written, and
// never by a look for kept files; one that others can read is not used.
TEST_F(JournalFolders, SecretIsMadeOnceAndOnlyToWrite)
{
    fs::create_directories(state);
    Bytes secret = {1};
    EXPECT_FALSE(load_kept_secret(false, secret).ok);
    EXPECT_TRUE(secret.empty());
    std::vector<std::string> problems;
    find_kept_versions(map_place(map_file), problems);
    check_earlier_journals(map_place(map_file), TileMap{});
    EXPECT_FALSE(fs::exists(state + "/" + KEPT_SECRET_FILE)) << "a look made the secret";
    ASSERT_TRUE(load_kept_secret(true, secret).ok);
    EXPECT_EQ(secret.size(), KEPT_SECRET_SIZE);
    struct stat info;
    ASSERT_EQ(stat((state + "/" + KEPT_SECRET_FILE).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    Bytes again;
    ASSERT_TRUE(load_kept_secret(true, again).ok);
    EXPECT_EQ(again, secret) << "a second write made another secret";
    ASSERT_TRUE(load_kept_secret(false, again).ok);
    EXPECT_EQ(again, secret);
    EXPECT_EQ(names_in(state), std::vector<std::string>{}) << "a file beside the secret";
    write_file(state + "/" + KEPT_SECRET_FILE, Bytes(KEPT_SECRET_SIZE - 1, 1));  // keeps its mode 0600
    EXPECT_EQ(load_kept_secret(true, again).error, "it is not a secret of this program");
    EXPECT_TRUE(again.empty());
    chmod((state + "/" + KEPT_SECRET_FILE).c_str(), 0644);
    const FileResult readable = load_kept_secret(true, again);
    EXPECT_EQ(readable.error, "other users can read it");
    EXPECT_TRUE(again.empty());
    if (geteuid() != 0) GTEST_SKIP() << "the secret of another user " << NEEDS_ROOT;
    chmod((state + "/" + KEPT_SECRET_FILE).c_str(), 0600);
    ASSERT_EQ(chown((state + "/" + KEPT_SECRET_FILE).c_str(), 65534, 65534), 0);
    EXPECT_EQ(load_kept_secret(true, again).error, "it belongs to another user");
    EXPECT_TRUE(again.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, RepositoryFile, ::testing::Values(
    RepositoryFileRow{"killed_editors_journal", LIVE_PREFIX, "journal", true, Mark::None},
    RepositoryFileRow{"ended_session", SESSION_PREFIX, "journal", false, Mark::None},
    RepositoryFileRow{"failed_save_copy", FAILED_SAVE_PREFIX, "kept copy", false, Mark::None},
    RepositoryFileRow{"replaced_version", REPLACED_PREFIX, "kept copy", false, Mark::None},
    RepositoryFileRow{"journal_marked_by_another_secret", LIVE_PREFIX, "journal", true, Mark::OtherSecret},
    RepositoryFileRow{"copy_marked_by_another_secret", FAILED_SAVE_PREFIX, "kept copy", false, Mark::OtherSecret},
    RepositoryFileRow{"journal_with_own_mark_of_other_content", LIVE_PREFIX, "journal", true, Mark::OwnForOtherContent},
    RepositoryFileRow{"copy_with_own_mark_of_other_content", REPLACED_PREFIX, "kept copy", false,
                      Mark::OwnForOtherContent},
    RepositoryFileRow{"own_killed_editors_journal", LIVE_PREFIX, "journal", true, Mark::Own},
    RepositoryFileRow{"own_ended_session", SESSION_PREFIX, "journal", false, Mark::Own},
    RepositoryFileRow{"own_failed_save_copy", FAILED_SAVE_PREFIX, "kept copy", false, Mark::Own}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What start-up leaves and says -------------------------------------------------------------
// The temporary files of a journal write cut short by a kill, and lock
// files left without a journal (an editor of this machine killed after taking
// the lock, before its first journal was in place), are removed for editors
// that ended: one whose process is gone, or one with this process's own id
// (an earlier process: containers reuse ids), in older names without the
// editor's instance too. Those of an editor that runs stay, also one with this
// process's id that holds its lock (in a PID namespace of its own), as do
// other names and another machine's.
struct StaleFileRow {
    const char* name;
    std::function<long()> pid;
    const char* instance;  // "" for an older editor's name
    std::string host;
    bool lock_held;
    bool removed;
};

void PrintTo(const StaleFileRow& row, std::ostream* os) { *os << row.name; }

class StaleFiles : public JournalFolders, public ::testing::WithParamInterface<StaleFileRow> {};

TEST_P(StaleFiles, OfEditorsThatEndedAreRemoved)
{
    const StaleFileRow& row = GetParam();
    fs::create_directories(state);
    const std::string journal = key + LIVE_PREFIX + std::to_string(row.pid()) + "-" + row.instance +
                                (*row.instance ? "-" : "") + map_key(row.host) + JOURNAL_EXTENSION;
    const std::string temporary = state + "/." + journal + ".aB3dE9";
    const std::string lock = state + "/" + journal_lock_path(journal);
    const std::string other = temporary + "x";
    const std::string other_lock = state + "/" + key + LIVE_PREFIX + "x-" + map_key(row.host) + JOURNAL_EXTENSION +
                                   JOURNAL_LOCK_EXTENSION;  // no process id in it
    for (const std::string& path : {temporary, lock, other, other_lock}) write_file(path, Bytes{1});
    UniqueFd holding;
    if (row.lock_held) {
        ASSERT_TRUE(hold_file_lock(lock, holding).ok);
    }
    check_earlier_journals(map_place(map_file), TileMap{});
    EXPECT_EQ(fs::exists(temporary), !row.removed);
    EXPECT_EQ(fs::exists(lock), !row.removed);
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(other_lock));
}

INSTANTIATE_TEST_SUITE_P(Rows, StaleFiles, ::testing::Values(
    StaleFileRow{"ended", [] { return ended_pid(); }, "0123456789abcdef", this_host(), false, true},
    StaleFileRow{"ended_older_name", [] { return ended_pid(); }, "", this_host(), false, true},
    StaleFileRow{"this_process_id", [] { return static_cast<long>(getpid()); }, "0123456789abcdef", this_host(), false,
                 true},
    StaleFileRow{"this_process_id_older_name", [] { return static_cast<long>(getpid()); }, "", this_host(), false, true},
    StaleFileRow{"running", [] { return static_cast<long>(getppid()); }, "0123456789abcdef", this_host(), false, false},
    StaleFileRow{"this_process_id_lock_held", [] { return static_cast<long>(getpid()); }, "0123456789abcdef",
                 this_host(), true, false},
    StaleFileRow{"ended_lock_held", [] { return ended_pid(); }, "", this_host(), true, false},
    StaleFileRow{"other_machine", [] { return ended_pid(); }, "0123456789abcdef", this_host() + "-elsewhere", false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A killed session whose cells all match the file holds nothing to recover:
// not announced, not kept.
TEST_F(JournalFolders, SessionPaintedBackToTheFileIsNotKept)
{
    JournalRecord record = record_for_map(ended_pid());
    put_live_journal(record);
    TileMap loaded;
    decode_map(loaded, record.map);
    EXPECT_EQ(joined(check_earlier_journals(map_place(map_file), loaded)), "");
    EXPECT_EQ(names_in(state), std::vector<std::string>{});
}

// Text from a journal file reaches the terminal quoted: its host, the map
// path it names, its version line, and the journal's own name.
struct EscapeRow {
    const char* name;
    std::function<void(JournalRecord&, std::string& file_name_part, Bytes& bytes)> plant;
    const char* want;  // in the sentences, quoted
};

void PrintTo(const EscapeRow& row, std::ostream* os) { *os << row.name; }

class JournalEscapes : public JournalFolders, public ::testing::WithParamInterface<EscapeRow> {};

TEST_P(JournalEscapes, AreQuoted)
{
    JournalRecord record = record_for_map(ended_pid());
    std::string part = "h";
    Bytes bytes;
    GetParam().plant(record, part, bytes);
    fs::create_directories(state);
    if (bytes.empty()) bytes = encode_journal(record);
    write_file(state + "/" + key + LIVE_PREFIX + std::to_string(record.pid) + "-" + part + JOURNAL_EXTENSION, bytes);
    const std::string said = joined(check_earlier_journals(map_place(map_file), TileMap{}));
    EXPECT_NE(said.find(GetParam().want), std::string::npos) << said;
    for (const char raw : {'\x1b', '\x07'}) EXPECT_EQ(said.find(raw), std::string::npos) << said;
    EXPECT_EQ(said.find("\xe2\x81\xa9"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Rows, JournalEscapes, ::testing::Values(
    EscapeRow{"host", [](JournalRecord& r, std::string&, Bytes&) { r.host = "\x1b]0;owned\x07"; },
              "an editor on \\x1B]0;owned\\x07 (process"},
    EscapeRow{"map_path", [](JournalRecord& r, std::string&, Bytes&) { r.map_path = "/x/\x1b[31mred\xe2\x81\xa9"; },
              "(it belongs to /x/\\x1B[31mred\\xE2\\x81\\xA9)"},
    EscapeRow{"version", [](JournalRecord& r, std::string&, Bytes& b) {
                  b = encode_journal(r);
                  const std::string bad = "mosaicforge journal \x1b[2J";
                  std::copy(bad.begin(), bad.end(), b.begin());
              }, "another version (\\x1B[2J"},
    EscapeRow{"journal_name", [](JournalRecord& r, std::string& part, Bytes&) {
                  r.host = "elsewhere";
                  part = "\x1b[31m";
              }, "-\\x1B[31m.journal is left as it is"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A map's journals found by what they record ------------------------------------------------
// A journal records the map file's device and inode: the map's folder renamed
// while the editor ran (then killed) still finds its journal in the new place,
// at start-up and in the list.
TEST_F(JournalFolders, MapFolderRenamedBeforeTheKillIsFoundInTheNewPlace)
{
    write_file(map_file, Bytes(MAP_FILE_SIZE, 0));
    JournalRecord record = record_for_map(ended_pid());
    ASSERT_NO_FATAL_FAILURE(record_map_file_of(record, map_file));
    put_live_journal(record);
    fs::rename(maps, root / "renamed");
    const std::string moved_map = root / "renamed/mosaic.dat";
    std::vector<std::string> problems;
    EXPECT_EQ(find_kept_versions(map_place(moved_map), problems).size(), 1u);
    const std::vector<std::string> said = check_earlier_journals(map_place(moved_map), TileMap{});
    ASSERT_EQ(said.size(), 1u) << joined(said);
    EXPECT_EQ(said[0].rfind("Mosaicforge found edits of " + moved_map + " from a session", 0), 0u) << said[0];
    const std::vector<KeptVersion> kept = find_kept_versions(map_place(moved_map), problems);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].map, record.map);
    EXPECT_EQ(joined(problems), "");
    // Kept under the map's path now: still listed once a save there has given the map another inode.
    write_file(moved_map + ".new", Bytes(MAP_FILE_SIZE, 0));
    fs::rename(moved_map + ".new", moved_map);
    const std::vector<KeptVersion> saved = find_kept_versions(map_place(moved_map), problems);
    ASSERT_EQ(saved.size(), 1u) << "the session is lost once the map in its new place is saved";
    EXPECT_EQ(saved[0].map, record.map);
    EXPECT_EQ(joined(problems), "");
    // Another map of the same name is not this one.
    fs::create_directories(root / "other");
    write_file(root / "other/mosaic.dat", Bytes(MAP_FILE_SIZE, 0));
    EXPECT_TRUE(find_kept_versions(map_place(root / "other/mosaic.dat"), problems).empty());
}

// Whether a journal naming another path is of this map: by the device and
// inode it recorded, confirmed by what else it recorded of the file at
// start-up (a folder removed and a new map made may give the new file the old
// inode number), and only when its own path leads to no other file. Two
// names of one file stand for a bind mount; a map at the recorded path with
// another inode is the recorded map saved anew, whose old inode number a new
// file of the same name may have been given since.
struct MovedMapRow {
    const char* name;
    const char* recorded;  // what is at the record's path: "gone", "same file", "other file", "folder gone"
    std::function<void(JournalRecord&)> differ;  // what of the record differs from the map file now
    bool same_name;
    bool want;
};

void PrintTo(const MovedMapRow& row, std::ostream* os) { *os << row.name; }

class JournalOfMovedMap : public ::testing::TestWithParam<MovedMapRow> {};

TEST_P(JournalOfMovedMap, IsTheMapOnlyWhenItsOwnPathLeadsToNoOtherFile)
{
    const MovedMapRow& row = GetParam();
    TempFolder root;
    fs::create_directories(root / "now");
    fs::create_directories(root / "recorded");
    const std::string map = root / "now/mosaic.dat";
    write_file(map, Bytes(MAP_FILE_SIZE, 0));
    JournalRecord record = sample_record();
    record.map_path = root / (row.same_name ? "recorded/mosaic.dat" : "recorded/other.dat");
    if (std::string(row.recorded) == "folder gone") record.map_path = root / "removed/mosaic.dat";
    if (std::string(row.recorded) == "same file") fs::create_hard_link(map, record.map_path);
    if (std::string(row.recorded) == "other file") write_file(record.map_path, Bytes(MAP_FILE_SIZE, 0));
    ASSERT_NO_FATAL_FAILURE(record_map_file_of(record, map));
    row.differ(record);
    EXPECT_EQ(journal_of_moved_map(record, map), row.want);
}

const auto NOTHING_DIFFERS = [](JournalRecord&) {};

INSTANTIATE_TEST_SUITE_P(Rows, JournalOfMovedMap, ::testing::Values(
    MovedMapRow{"folder_renamed", "gone", NOTHING_DIFFERS, true, true},
    MovedMapRow{"two_names_of_one_file", "same file", NOTHING_DIFFERS, true, true},
    MovedMapRow{"recorded_map_saved_anew", "other file", NOTHING_DIFFERS, true, false},
    MovedMapRow{"another_inode", "gone", [](JournalRecord& r) { r.file.inode += 1; }, true, false},
    MovedMapRow{"another_name", "gone", NOTHING_DIFFERS, false, false},
    MovedMapRow{"inode_reused_by_a_map_of_other_content", "gone",
                [](JournalRecord& r) { r.loaded = "1584 0123456789abcdef"; }, true, false},
    MovedMapRow{"inode_reused_by_a_map_of_other_times", "gone", [](JournalRecord& r) { r.modified += 1; }, true,
                false},
    MovedMapRow{"older_journal_without_times", "gone", [](JournalRecord& r) { r.modified = 0; }, true, true},
    MovedMapRow{"map_not_made_yet_and_one_is_there_now", "folder gone", [](JournalRecord& r) { r.file = FolderId{}; }, true,
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// Where a map whose folder was renamed is now: the file of its own name that
// carries the recorded device and inode. A hard link of another name left
// behind is not the map, even when the search meets it first.
TEST(FindMovedMap, TakesOnlyAFileOfTheMapsName)
{
    TempFolder root;
    fs::create_directories(root / "maps");
    const std::string map = root / "maps/mosaic.dat";
    write_file(map, Bytes(MAP_FILE_SIZE, 0));
    JournalRecord record;
    ASSERT_NO_FATAL_FAILURE(record_map_file_of(record, map));
    fs::create_hard_link(map, root / "backup.dat");
    fs::rename(root / "maps", root / "renamed");
    EXPECT_EQ(find_moved_map(map, record), root / "renamed/mosaic.dat");
}

// The search never goes into another file system: a map of the same name
// there whose inode number is the recorded one is another file.
TEST(FindMovedMap, NeverCrossesIntoAnotherFileSystem)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root (to mount a file system in a private mount namespace)";
    TempFolder root;
    fs::create_directories(root / "mounted");
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", (root / "mounted").c_str(), "tmpfs", 0, nullptr) != 0)
            _exit(2);
        const std::string other = root / "mounted/mosaic.dat";
        write_file(other, Bytes(MAP_FILE_SIZE, 0));
        struct stat here;
        JournalRecord record;
        record_map_file_of(record, other);
        if (stat(root.path().c_str(), &here) != 0 || record.file == FolderId{}) _exit(2);
        record.file.device = here.st_dev;  // this file system's device, the other file's inode
        _exit(find_moved_map(root / "maps/mosaic.dat", record).empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot mount a file system in a private mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a file of another file system was taken for the map";
}

// Versions of one second come in the order they are found, whatever order
// they were made in: in a folder the journals of killed editors, of ended
// sessions, then the maps of failed saves and the versions a save replaced,
// each kind by name.
TEST_F(JournalFolders, VersionsOfOneSecondKeepTheirStatedOrder)
{
    const long long second = 1700000000;
    fs::create_directories(state);
    const std::string prefix = state + "/" + key;
    std::vector<std::string> made = {prefix + REPLACED_PREFIX + "1" + KEPT_COPY_EXTENSION,
                                     prefix + FAILED_SAVE_PREFIX + "2" + KEPT_COPY_EXTENSION,
                                     prefix + SESSION_PREFIX + "b" + JOURNAL_EXTENSION,
                                     prefix + SESSION_PREFIX + "a" + JOURNAL_EXTENSION,
                                     prefix + LIVE_PREFIX + "1-h" + JOURNAL_EXTENSION};
    for (const std::string& path : made) {
        if (path.ends_with(JOURNAL_EXTENSION)) {
            JournalRecord record = record_for_map(ended_pid());
            record.written = second;
            ASSERT_TRUE(write_journal(path, record).ok);
        } else {
            write_file(path, Bytes(MAP_FILE_SIZE, 3));
            const struct timespec times[2] = {{second, 0}, {second, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }
    std::vector<std::string> problems;
    std::vector<std::string> order;
    for (const KeptVersion& version : find_kept_versions(map_place(map_file), problems)) {
        EXPECT_EQ(version.ended, second) << version.path;
        order.push_back(version.path);
    }
    EXPECT_EQ(order, (std::vector<std::string>{made[4], made[3], made[2], made[1], made[0]}));
    EXPECT_EQ(joined(problems), "");
}

// One map reached through a bind mount has one list, whichever path names it:
// its journal, and a version a close through the other path replaced.
TEST_F(JournalFolders, BindMountedMapHasOneList)
{
    if (geteuid() != 0) GTEST_SKIP() << NEEDS_ROOT;
    write_file(map_file, Bytes(MAP_FILE_SIZE, 0));
    JournalRecord record = record_for_map(ended_pid());
    ASSERT_NO_FATAL_FAILURE(record_map_file_of(record, map_file));
    const std::string journal = put_live_journal(record);
    const std::string bound = root / "bound";
    fs::create_directories(bound);
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(maps.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(2);
        std::vector<std::string> problems;
        const std::string through = bound + "/mosaic.dat";
        std::string replaced;
        if (!keep_map_copy(Bytes(MAP_FILE_SIZE, 5), map_place(through), REPLACED_PREFIX, replaced).ok)
            _exit(2);
        const auto listed = [&](const std::string& path) {
            std::set<std::string> paths;
            for (const KeptVersion& version : find_kept_versions(map_place(path), problems))
                paths.insert(version.path);
            return paths;
        };
        std::string other_map;  // another map's copy in the same folder
        if (!keep_map_copy(Bytes(MAP_FILE_SIZE, 6), map_place(bound + "/other.dat"), REPLACED_PREFIX, other_map).ok)
            _exit(2);
        const std::set<std::string> want = {journal, replaced};
        _exit(listed(through) == want && listed(map_file) == want ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot bind-mount in a private mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the two paths of one map do not list the same versions";
}

}  // namespace
