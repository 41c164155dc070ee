// What is kept for a map (kept_versions.cpp), as one inventory of its kept
// files that the editor's start-up check and the map tool's recover share:
// the journals of editors that ended moved aside at start-up; finding the
// kept versions again (the journals of sessions that ended and the kept
// copies, also of a map whose folder was renamed or that is reached through
// a bind mount), and discarding one; and how many cells two versions differ in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "file_ops.h"
#include "file_result.h"
#include "journal.h"
#include "kept_names.h"
#include "map_place.h"
#include "tile_map.h"

// read_journal, and refused unless the journal is of the map at `absolute_path`.
FileResult read_map_journal(const std::string& path, const std::string& absolute_path, JournalRecord& record);

// Whether `record` is a journal of the map file at `absolute_path` although
// it names another path: the map's folder was renamed since, or the map is
// reached through a bind mount. True when the map file now is the one the
// record was written for (is_recorded_map_file), its file name is the same,
// and its own path leads to no other file: to none (the folder renamed) or to
// this one (a bind mount). A
// map still at the record's path, saved anew since, keeps its journal: the
// inode number it left may since be another file's.
bool journal_of_moved_map(const JournalRecord& record, const std::string& absolute_path);

// A kept file a folder holds: its path and what its name says.
struct KeptFile {
    std::string path;
    KeptName name;
};

// One of a map's kept folders (MapPlace::kept_folders) as kept_inventory found it.
struct KeptFolder {
    std::string folder;
    bool searched = false;              // whether its kept files are looked for (folder_to_search)
    std::vector<std::string> problems;  // the sentence about a folder that cannot be trusted
    std::vector<KeptFile> files;        // the kept files of every map it holds (read_kept_name), by name
};

// The one walk of the folders kept files of the map at `place` may be in, in
// the order they are tried: each folder read once, when folder_to_search
// (with `only_with_files`)
// lets it be searched. The start-up check and the map tool's recover both
// work from it.
std::vector<KeptFolder> kept_inventory(const MapPlace& place, bool only_with_files);

// The files of `folder` of kind `kind` whose names begin with the key `key`, by name.
std::vector<KeptFile> kept_files_of(const KeptFolder& folder, KeptNameKind kind, const std::string& key);

// The journals of kind `kind` (Live or Session) in `folder` under the key of
// another map than the one at `place`: those read, carrying their mark
// where the folder needs one (check_kept_mark, with `secret`), and found by
// journal_of_moved_map to be of that map, with their records. Others are passed over without a word.
std::vector<std::pair<std::string, JournalRecord>> moved_map_journals(const KeptFolder& folder, KeptNameKind kind,
                                                                      const MapPlace& place, const Bytes& secret);

const int MOVED_MAP_SEARCH_DEPTH = 4;       // folders below the nearest one left that find_moved_map looks in
const int MOVED_MAP_SEARCH_FOLDERS = 4096;  // most folders find_moved_map reads

// Where the map file that was at `absolute_path` is now, when that path's
// folder no longer exists (renamed or moved): the file of the same name that
// is the one `record` (its journal) was written for (is_recorded_map_file;
// for a map not made yet, that name in the folder with the recorded device and
// inode), looked for in the nearest folder above the
// path that still exists and below it, MOVED_MAP_SEARCH_DEPTH folders deep,
// at most MOVED_MAP_SEARCH_FOLDERS folders, on that device only, without
// following links to folders. "" when it is not found.
std::string find_moved_map(const std::string& absolute_path, const JournalRecord& record);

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

// Sorts versions newest first; versions of the same second keep their order
// (find_kept_versions: the order it finds them in).
void sort_newest_first(std::vector<KeptVersion>& versions);

// Every kept version of the map at `place` (by its key), newest first; versions
// of the same second in the order found: folder by folder in the order they
// are tried, and in a folder the journals of killed editors, then of ended
// sessions, the maps of failed saves, then versions a save replaced, each
// kind by name (an unsaved session comes before a copy of that second). A journal
// of a running editor is left out; a file that cannot be read or trusted (in
// the map's own folder also one without its mark, kept_mark.h), and
// a folder that cannot be trusted, is left out with a sentence about it in
// `problems`.
std::vector<KeptVersion> find_kept_versions(const MapPlace& place, std::vector<std::string>& problems);

// Removes the kept version at `path`, and the lock file beside a journal
// once it is gone (remove_journal_lock).
FileResult discard_kept_version(const std::string& path);

// At the editor's start-up, before its first pass: journals of the map file
// at `place` left by editors that ended without saving are moved aside,
// keeping their time in the name; the temporary and lock files of this
// machine's editors that ended are removed. Returns one sentence for each
// journal found (moved aside, another editor still running, or a file that
// cannot be trusted) and each folder that cannot be trusted that holds files
// of this map.
std::vector<std::string> check_earlier_journals(const MapPlace& place, const TileMap& loaded);
