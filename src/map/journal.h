// The session journal's record (journal.cpp): the text header and the map's
// bytes, reading and writing one journal file, and whose a journal is. Where
// journals live is in kept_files.h, how they are named in kept_names.h; finding them
// again in kept_versions.h.
#pragma once

#include <cstddef>
#include <string>

#include "file_ops.h"
#include "file_result.h"
#include "kept_names.h"
#include "map_file.h"
#include "process_identity.h"

const char* const JOURNAL_MAGIC = "mosaicforge journal";  // the record's first line, then its version
const int JOURNAL_VERSION = 6;  // 6 adds the map's folder, the map file's times and the mark, 5 the
                                // lock line, 4 the machine's id, 3 the map file's device and inode, 2 the
                                // writer's start; 1 to 5 are still read
const std::size_t JOURNAL_HEADER_LIMIT = 16384;  // longest header read before the map's bytes

// One journal: whose map it is, who wrote it and when, and the map.
struct JournalRecord {
    std::string map_path;       // the map file's absolute path
    long pid = 0;               // the editor that wrote it
    ProcessStart started;       // when that editor started (empty in a version-1 journal)
    std::string host;           // the machine it ran on
    std::string machine;        // that machine's id (this_machine_id; empty: not known, or an older journal)
    long long written = 0;      // time of the last write, seconds since the epoch
    std::string loaded = "none";  // the map file as read at start-up (stamp_text)
    FolderId file;              // the map file's device and inode at start-up (0 and 0: none, or an older journal)
    FolderId folder;            // the map's folder's device and inode at start-up (0 and 0: an older journal)
    long long created = 0;      // that folder's creation time, nanoseconds since the epoch (0: not known)
    long long modified = 0;     // the map file's modification time at start-up, nanoseconds since the epoch
                                // (0: none, or an older journal)
    bool locked = false;        // its editor holds the lock file beside it while it runs (journal_lock_path)
    std::string mark;           // the mark of journal_marked_content (kept_mark.h); "" when none was made
    Bytes map;                  // MAP_FILE_SIZE bytes, laid out as the map file
    bool operator==(const JournalRecord&) const = default;
};

// The record as the journal file holds it: text lines, an empty line, then
// the map's 1584 bytes.
Bytes encode_journal(const JournalRecord& record);

// What a journal's mark is made of: the record as encode_journal writes it,
// without its mark line.
Bytes journal_marked_content(const JournalRecord& record);

// Reads a journal file's content; fails (naming why) for anything that is not
// a whole journal of this version or an older one (each lacks the lines its
// successors added).
FileResult decode_journal(const Bytes& bytes, JournalRecord& record);

// Reads the journal at `path` (at most its header limit and a map); a file
// of another user is refused.
FileResult read_journal(const std::string& path, JournalRecord& record);

// Writes the journal at `path` as the map file is saved: a temporary file
// beside it, flushed and read back, renamed over it, the folder flushed. Its
// mark is made with `secret` (none without one).
FileResult write_journal(const std::string& path, const JournalRecord& record, const Bytes& secret = {});

// The file beside the journal at `journal_path` that its editor holds locked
// while it runs, so that an editor on another machine sharing the folder can
// tell whether it still runs.
std::string journal_lock_path(const std::string& journal_path);

// Removes the lock file of the journal at `journal_path` once the journal is
// taken over (moved aside, restored or discarded); one still held is left.
void remove_journal_lock(const std::string& journal_path);

// A short text for a map file's stamp: "none", or its size and a hash of its first bytes.
std::string stamp_text(const MapFileStamp& stamp);

// Fills in what `record` keeps of the map file `map_file` as read at
// start-up with `stamp`: the stamp, its device and inode, its modification
// time, and its folder's device, inode and creation time.
void record_map_file(JournalRecord& record, const std::string& map_file, const MapFileStamp& stamp);

// Whether the file at `path` is the map file `record` was written for, as it
// was at start-up: its device and inode, and, because a file made after the
// map was removed may be given its inode number, its stamp and modification
// time (an older journal without one: the stamp alone). For a map file that
// did not exist at start-up: a file not made yet, in the folder with the
// recorded device, inode and creation time (renamed since, or another path to it).
bool is_recorded_map_file(const JournalRecord& record, const std::string& path);

// What a journal found at start-up is.
enum class JournalOwner {
    Ended,      // its editor is gone: a session that ended without saving
    Running,    // another editor on this machine still runs
    OtherHost,  // written on another machine whose editor holds its lock, or may: left alone
};

// Whose the journal `record`, read from `path`, is, seen from process `self`
// on `host`. A journal of this boot, or of this machine's id, is of this
// machine under any host name (a renamed machine, also after a reboot): when
// its editor took the lock, it is Running while the lock is held, whatever
// its process id (an editor in a PID namespace of its own); else it is
// Running only while its writer runs, a process with its id that started
// when the record says (a version-1 record, without a start: any process
// with its id). One of another host name, another boot and no id of this
// machine is another machine's: Ended when its editor took the lock and
// holds it no more (journal_lock_path), else OtherHost.
JournalOwner journal_owner(const JournalRecord& record, const std::string& path, long self, const std::string& host);
