// The session journal and the other versions of a map kept for the user
// (journal.cpp): where they live, how they are named, the journal's record,
// and finding them again. Shared by the editor and the map tool's recover.
//
// Everything kept for one map lives in the first usable folder of a chain:
// $XDG_STATE_HOME/mosaicforge (~/.local/state/mosaicforge when unset, made
// 0700), then a folder of this user's own in $TMPDIR and in /tmp
// ("mosaicforge-UID", made 0700), and the map's own folder. A folder is used
// only when it is this user's and no other user can write in it, and a file
// in it is read only when it is this user's: anything else is named and left
// alone. Each file's name begins with the map's key, made from the map's
// absolute path, and a dot; no kept file is ever moved over another:
//   KEY.live-PID-HOST.journal     the journal of a running (or killed) editor
//   KEY.session-TIME-PID-XXXXXX.journal  the journal of a session that ended unsaved
//   KEY.unreadable-TIME-XXXXXX.journal   a journal that could not be trusted
//   KEY.failed-save-TIME-XXXXXX.dat  the map of a save that failed
//   KEY.replaced-TIME-XXXXXX.dat     a version of the map file a save replaced
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "file_ops.h"
#include "map_file.h"
#include "tile_map.h"

const char* const JOURNAL_MAGIC = "mosaicforge journal";  // the record's first line, then its version
const int JOURNAL_VERSION = 3;                    // 3 adds the map file's device and inode, 2 the writer's start; 1 and 2 are still read
const std::size_t JOURNAL_HEADER_LIMIT = 16384;  // longest header read before the map's bytes
const std::size_t MAP_KEY_LIMIT = 160;           // longest key; longer paths are shortened and hashed
const std::size_t MAP_KEY_TAIL = 100;            // how much of a long path's end its key keeps
const char* const STATE_SUBFOLDER = "mosaicforge";
const char* const JOURNAL_EXTENSION = ".journal";
const char* const LIVE_PREFIX = ".live-";
const char* const SESSION_PREFIX = ".session-";
const char* const UNREADABLE_PREFIX = ".unreadable-";
const char* const FAILED_SAVE_PREFIX = ".failed-save-";
const char* const REPLACED_PREFIX = ".replaced-";
const char* const KEPT_COPY_EXTENSION = ".dat";
const char* const JOURNAL_TIME_FORMAT = "%Y%m%d-%H%M%S";  // the time in a kept file's name
const char* const UNIQUE_PART = "XXXXXX";         // where a kept file's name gets letters no other has
const char* const USER_TEMP_PREFIX = "mosaicforge-";  // this user's folder in a shared temporary folder, then the uid
const mode_t KEPT_FOLDER_MODE = 0700;             // every folder made for kept files


// When a process started, so that another process given the same id later
// is told apart: its start in clock ticks after boot (/proc/PID/stat) and the
// boot (/proc/sys/kernel/random/boot_id). Empty boot: not known.
struct ProcessStart {
    long long ticks = 0;
    std::string boot;
    bool operator==(const ProcessStart&) const = default;
};

// One journal: whose map it is, who wrote it and when, and the map.
struct JournalRecord {
    std::string map_path;       // the map file's absolute path
    long pid = 0;               // the editor that wrote it
    ProcessStart started;       // when that editor started (empty in a version-1 journal)
    std::string host;           // the machine it ran on
    long long written = 0;      // time of the last write, seconds since the epoch
    std::string loaded = "none";  // the map file as read at start-up (stamp_text)
    FolderId file;              // the map file's device and inode at start-up (0 and 0: none, or an older journal)
    Bytes map;                  // MAP_FILE_SIZE bytes, laid out as the map file
    bool operator==(const JournalRecord&) const = default;
};

// The record as the journal file holds it: text lines, an empty line, then
// the map's 1584 bytes.
Bytes encode_journal(const JournalRecord& record);

// Reads a journal file's content; fails (naming why) for anything that is not
// a whole journal of this version or of version 1 (which has no start line).
FileResult decode_journal(const Bytes& bytes, JournalRecord& record);

// Reads the journal at `path` (at most its header limit and a map); a file
// of another user is refused.
FileResult read_journal(const std::string& path, JournalRecord& record);

// read_journal, and refused unless the journal is of the map at `absolute_path`.
FileResult read_map_journal(const std::string& path, const std::string& absolute_path, JournalRecord& record);

// Whether `record` is a journal of the map file at `absolute_path` although
// it names another path: the map's folder was renamed since, or the map is
// reached through a bind mount. True when the record's device and inode are
// the map file's now, its file name is the same, and its own path no longer
// leads to that file.
bool journal_of_moved_map(const JournalRecord& record, const std::string& absolute_path);

// The journals in `folder` of maps other than the one with key `key` whose
// names begin with `prefix` (LIVE_PREFIX or SESSION_PREFIX): those read and
// found by journal_of_moved_map to be of the map at `absolute_path`, with
// their records. Others are passed over without a word.
std::vector<std::pair<std::string, JournalRecord>> moved_map_journals(const std::string& folder, const std::string& key,
                                                                      const char* prefix,
                                                                      const std::string& absolute_path);

// Writes the journal at `path` as the map file is saved: a temporary file
// beside it, flushed and read back, renamed over it, the folder flushed.
FileResult write_journal(const std::string& path, const JournalRecord& record);

// A short text for a map file's stamp: "none", or its size and a hash of its first bytes.
std::string stamp_text(const MapFileStamp& stamp);

// The absolute path of `file`: its folder resolved, its name kept.
std::string absolute_map_path(const std::string& file);

// The key that begins every kept file's name for the map at `absolute_path`:
// the path with every byte but letters, digits, '-' and '_' written as %XX;
// a key longer than MAP_KEY_LIMIT becomes "%%", a hash of the path, "-" and
// the end of the key.
std::string map_key(const std::string& absolute_path);

// The state folder ($XDG_STATE_HOME or ~/.local/state, then "mosaicforge"),
// "" when neither XDG_STATE_HOME nor HOME is set.
std::string state_folder();

// This user's folder in the shared temporary folder `temp`: "mosaicforge-UID".
std::string user_temp_folder(const std::string& temp);

// The folders kept files may be in, in the order they are tried: the state
// folder, this user's folders in $TMPDIR and /tmp, then the folder of
// `map_file`; each listed once.
std::vector<std::string> kept_folders(const std::string& map_file);

// Whether `folder` may hold kept files: a folder of this user in which no
// other user can write. The reason says why not ("it does not exist" when missing).
FileResult check_kept_folder(const std::string& folder);

// Makes the state folder (and its parents) if it is missing, each folder
// made 0700 and flushed into its parent; then checks it (check_kept_folder).
FileResult make_state_folder(const std::string& folder);

// Makes a kept folder of kept_folders(map_file) when it is missing (the state
// folder with its parents, this user's temporary folder in its shared one;
// never the map's folder), then checks it.
FileResult make_kept_folder(const std::string& folder, const std::string& map_file);

// Whether the kept files of the map with key `key` are looked for in
// `folder` (one of kept_folders(map_file)): a missing folder, or a file, is
// passed over without a word; one that cannot be trusted is passed over with
// a sentence about it in `problems` (with `only_with_files`, and always for
// the map's own folder, only when it holds a file whose name begins with the key).
bool folder_to_search(const std::string& folder, const std::string& map_file, const std::string& key,
                      bool only_with_files, std::vector<std::string>& problems);

// Moves the file `from` to a new name: `pattern` with its UNIQUE_PART
// replaced by letters that make a name no file has. Never replaces a file
// (the name is taken atomically). The new path comes back in `moved`.
FileResult move_to_new_name(const std::string& from, const std::string& pattern, std::string& moved);

// This machine's name.
std::string this_host();

// True if a process with this id runs on this machine.
bool process_alive(long pid);

// When the process `pid` of this machine started; false if it does not run
// or /proc cannot tell.
bool process_start(long pid, ProcessStart& start);

// The local time `when` in `format` (strftime).
std::string local_time(long long when, const char* format);

// How many cells (of 792) differ between two maps' bytes.
int cells_differ(const Bytes& a, const Bytes& b);

// "1 cell differs", "37 cells differ".
std::string cells_differ_words(int count);

// The names in `folder` that begin with `prefix` and end with `suffix`.
std::vector<std::string> names_with(const std::string& folder, const std::string& prefix,
                                    const std::string& suffix);

// Writes `bytes` to a new file KEY + `prefix` + time + "-XXXXXX.dat" in the
// first of kept_folders(map_file) that takes it (the state folder is made
// when missing); a folder that fails keeps no partial file. Its path comes
// back in `path`.
FileResult keep_map_copy(const Bytes& bytes, const std::string& absolute_path, const std::string& map_file,
                         const char* prefix, std::string& path);

// What a journal found at start-up is.
enum class JournalOwner {
    Ended,      // its editor is gone: a session that ended without saving
    Running,    // another editor on this machine still runs
    OtherHost,  // written on another machine: whether it runs cannot be told
};

// Whose the journal `record` is, seen from process `self` on `host`. A
// journal of this boot is of this machine under any host name; one of
// another host name and another boot is OtherHost. It is
// Running only while its writer runs: a process with its id that started
// when the record says (a version-1 record, without a start: any process
// with its id).
JournalOwner journal_owner(const JournalRecord& record, long self, const std::string& host);

// A version of a map kept for the user.
enum class KeptKind { Session, FailedSave, Replaced };

// The words recover prints for a kind.
const char* kept_kind_words(KeptKind kind);

struct KeptVersion {
    std::string path;
    KeptKind kind = KeptKind::Session;
    long long ended = 0;  // when it was last written, seconds since the epoch
    Bytes map;
    std::string host;     // a journal's machine as it named itself ("" for a kept copy)
};

// Every kept version of the map at `absolute_path`, newest first. A journal
// of a running editor is left out; a file that cannot be read or trusted, and
// a folder that cannot be trusted, is left out with a sentence about it in
// `problems`.
std::vector<KeptVersion> find_kept_versions(const std::string& absolute_path, const std::string& map_file,
                                            std::vector<std::string>& problems);
