// The names of everything kept for a map (kept_names.cpp), made and read in
// this one place. Each name begins with the map's key (map_key, made from
// the map's absolute path; a key holds no dot) and a dot:
//   KEY.live-PID-INSTANCE-HOST.journal  the journal of a running (or killed) editor
//                                 (INSTANCE: editor_instance; older editors wrote none)
//   KEY.live-PID-INSTANCE-HOST.journal.lock  the lock file its editor holds (journal_lock_path)
//   .KEY.live-PID-INSTANCE-HOST.journal.XXXXXX  a write of that journal cut short (the one writer's temporary file)
//   KEY.session-TIME-PID-XXXXXX.journal  the journal of a session that ended unsaved
//   KEY.unreadable-TIME-XXXXXX.journal   a journal that could not be trusted
//   KEY.failed-save-TIME-XXXXXX.MARK.dat  the map of a save that failed
//   KEY.replaced-TIME-XXXXXX.MARK.dat     a version of the map file a save replaced
// (HOST is the key of the machine's name; MARK, the copy's mark of
// kept_mark.h, is left out, with its dot, where no mark could be made; a
// journal keeps its mark in its header).
#pragma once

#include <cstddef>
#include <string>

const char* const JOURNAL_EXTENSION = ".journal";
const char* const LIVE_PREFIX = ".live-";
const char* const SESSION_PREFIX = ".session-";
const char* const UNREADABLE_PREFIX = ".unreadable-";
const char* const FAILED_SAVE_PREFIX = ".failed-save-";
const char* const REPLACED_PREFIX = ".replaced-";
const char* const KEPT_COPY_EXTENSION = ".dat";
const char* const JOURNAL_LOCK_EXTENSION = ".lock";  // after the journal's name: the file its editor holds locked
const char* const JOURNAL_TIME_FORMAT = "%Y%m%d-%H%M%S";  // the time in a kept file's name
const char* const UNIQUE_PART = "XXXXXX";         // where a kept file's name gets letters no other has
const std::size_t TEMP_NAME_RANDOM = 6;           // the characters the one writer's temporary file name ends in

// What a file name in a kept folder is.
enum class KeptNameKind {
    None,           // no kept file's name
    Live,           // KEY.live-BODY.journal
    LiveLock,       // KEY.live-BODY.journal.lock
    LiveTemporary,  // .KEY.live-BODY.journal.XXXXXX
    Session,        // KEY.session-BODY.journal
    Unreadable,     // KEY.unreadable-BODY.journal
    FailedSave,     // KEY.failed-save-BODY.dat
    Replaced,       // KEY.replaced-BODY.dat
};

// A file name read by read_kept_name.
struct KeptName {
    KeptNameKind kind = KeptNameKind::None;
    std::string key;   // the map's key: the name up to its first dot (after a temporary file's own dot)
    std::string body;  // what lies between the kind's prefix and its end
};

// What the file name `name` is (kind None, key and body empty, for a name
// of no kept file).
KeptName read_kept_name(const std::string& name);

// The journal a running editor writes: KEY.live-PID-INSTANCE-HOST.journal,
// HOST the key of `host`.
std::string live_journal_name(const std::string& key, long pid, const std::string& instance, const std::string& host);

// The new name (a pattern for move_to_new_name) of the journal of a session
// that ended unsaved, last written at `written` by the editor `pid`.
std::string session_journal_pattern(const std::string& key, long long written, long pid);

// The new name (a pattern for move_to_new_name) of a journal that could not
// be trusted, moved aside at `now`.
std::string unreadable_journal_pattern(const std::string& key, long long now);

// The name (a pattern of the one writer's new name) of a map's copy kept at
// `now` with `prefix` (FAILED_SAVE_PREFIX or REPLACED_PREFIX) and `mark`.
std::string kept_copy_pattern(const std::string& key, const char* prefix, long long now, const std::string& mark);

// The name of the journal a temporary file of kind LiveTemporary was to become.
std::string journal_of_temporary(const std::string& name);

// The process id of the editor on `host` named by a Live, LiveLock or
// LiveTemporary name; 0 for a name of another machine's editor, or of none.
long live_editor_of(const KeptName& name, const std::string& host);

// The mark in a kept copy's name (FailedSave or Replaced): what comes after
// the last dot of its body ("" when there is none).
std::string copy_mark(const KeptName& name);
