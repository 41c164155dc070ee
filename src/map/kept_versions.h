// Finding the kept versions of a map again (kept_versions.cpp): the journals
// of sessions that ended and the kept copies, also of a map whose folder was
// renamed or that is reached through a bind mount; and how many cells two
// versions differ in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "file_ops.h"
#include "file_result.h"
#include "journal.h"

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

// How many cells (of 792) differ between two maps' bytes.
int cells_differ(const Bytes& a, const Bytes& b);

// "1 cell differs", "37 cells differ".
std::string cells_differ_words(int count);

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
