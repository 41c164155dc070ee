// The session journal beside the main loop (see journal_writer.h).
//
// The loop compares the map with the one it last handed over after every
// pass; when a cell changed it copies the map for the writer thread, if the
// writer is not holding the hand-over at that moment. The writer writes it
// into the first folder of the kept-file chain that takes it (kept_files.h), as
// the map file is saved, then rests a second. A journal that cannot be
// written anywhere is said once, by the writer, and the editor goes on.
#include "journal_writer.h"

#include "kept_files.h"
#include "kept_mark.h"
#include "kept_versions.h"
#include "process_identity.h"
#include "quoted_text.h"
#include "report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <system_error>

namespace {

// A name or text read from a file or folder, as a sentence shows it.
std::string shown(const std::string& text)
{
    return quoted_text(text, QUOTE_WHOLE);
}

bool same_map(const TileMap& a, const TileMap& b)
{
    return std::memcmp(a.tiles, b.tiles, sizeof a.tiles) == 0 && std::memcmp(a.light, b.light, sizeof a.light) == 0;
}

const std::size_t TEMP_NAME_RANDOM = 6;  // the characters mkstemp puts in for XXXXXX

// The process id in a file name an editor left: `prefix`, the id, '-', the
// editor's instance and '-' (an older editor's name has none), `end`, then
// `tail_length` more characters. 0 when the name is not one of those.
long editor_in_name(const std::string& name, const std::string& prefix, const std::string& end,
                    std::size_t tail_length)
{
    if (!name.starts_with(prefix) || name.size() < prefix.size() + end.size() + tail_length) return 0;
    const std::size_t end_at = name.size() - tail_length - end.size();
    const std::size_t digits_end = name.find_first_not_of("0123456789", prefix.size());
    long long pid = 0;
    // `end` begins with '-': the digits end at it at the latest.
    if (name.compare(end_at, end.size(), end) != 0 || digits_end == std::string::npos || name[digits_end] != '-' ||
        !parse_number(name.substr(prefix.size(), digits_end - prefix.size()), pid))
        return 0;
    return static_cast<long>(pid);
}

// Whether the editor `pid` of this machine, whose lock file is `lock`, has
// ended: no one holds the lock (a running editor holds it, whatever its
// process id in its own PID namespace), and its process no longer runs or
// has this process's own id (an earlier process's: containers reuse ids).
bool editor_ended(long pid, const std::string& lock)
{
    return file_lock_state(lock) == LockState::Free && (pid == static_cast<long>(getpid()) || !process_alive(pid));
}

// Removes the temporary files ".KEY.live-PID-INSTANCE-HOST.journal.XXXXXX"
// of this machine's editors that ended: a journal write cut short by a kill.
void remove_stale_temporary_files(const std::string& folder, const std::string& key, const std::string& host)
{
    const std::string prefix = "." + key + LIVE_PREFIX;
    const std::string end = "-" + map_key(host) + JOURNAL_EXTENSION + ".";
    for (const std::string& name : names_with(folder, prefix, "")) {
        const long pid = editor_in_name(name, prefix, end, TEMP_NAME_RANDOM);
        const std::string journal = folder + "/" + name.substr(1, name.size() - 2 - TEMP_NAME_RANDOM);
        if (pid != 0 && editor_ended(pid, journal_lock_path(journal))) unlink((folder + "/" + name).c_str());
    }
}

// Removes the lock files "KEY.live-PID-INSTANCE-HOST.journal.lock" of this
// machine's editors that ended: also one killed after taking the lock and
// before its first journal was in place, which leaves no journal to take the
// lock file over with.
void remove_stale_lock_files(const std::string& folder, const std::string& key, const std::string& host)
{
    const std::string prefix = key + LIVE_PREFIX;
    const std::string end = "-" + map_key(host) + JOURNAL_EXTENSION + JOURNAL_LOCK_EXTENSION;
    for (const std::string& name : names_with(folder, prefix, end)) {
        const long pid = editor_in_name(name, prefix, end, 0);
        const std::string lock = folder + "/" + name;
        if (pid != 0 && editor_ended(pid, lock)) unlink(lock.c_str());
    }
}

}  // namespace

SessionJournal::SessionJournal(const std::string& map_file, const TileMap& loaded, const MapFileStamp& stamp)
    : map_file_(map_file), offered_(loaded), written_(loaded)
{
    record_.map_path = absolute_map_path(map_file);
    record_.pid = static_cast<long>(getpid());
    process_start(record_.pid, record_.started);  // left empty ("unknown") when /proc cannot tell
    record_.host = this_host();
    record_.machine = this_machine_id();
    record_map_file(record_, map_file, stamp);
    name_ = map_key(record_.map_path) + LIVE_PREFIX + std::to_string(record_.pid) + "-" + editor_instance() + "-" +
            map_key(record_.host) + JOURNAL_EXTENSION;
    try {
        writer_ = std::thread([this] { run_writer(); });
    } catch (const std::system_error& error) {
        stopping_ = true;  // offer() hands nothing over
        started_ = failure(errno_reason(error.code().value()));
    }
}

SessionJournal::~SessionJournal()
{
    {
        std::lock_guard<std::mutex> lock(hand_over_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void SessionJournal::offer(const TileMap& map)
{
    if (same_map(map, offered_)) return;
    std::unique_lock<std::mutex> lock(hand_over_, std::try_to_lock);
    if (!lock.owns_lock() || stopping_) return;
    pending_ = map;
    has_pending_ = true;
    offered_ = map;
    const bool wake = writer_idle_;  // resting after a write, the writer takes the map when the second is over
    lock.unlock();
    if (wake) wake_.notify_one();
}

void SessionJournal::run_writer()
{
    std::unique_lock<std::mutex> lock(hand_over_);
    for (;;) {
        writer_idle_ = true;
        wake_.wait(lock, [this] { return stopping_ || has_pending_; });
        writer_idle_ = false;
        if (stopping_) return;
        const TileMap map = pending_;
        has_pending_ = false;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        write_now(map);
        lock.lock();
        wake_.wait_until(lock, started + JOURNAL_INTERVAL, [this] { return stopping_; });
    }
}

void SessionJournal::write_now(const TileMap& map)
{
    if (!has_absolute_path(record_.map_path)) return;  // no key to keep it under: said at start-up
    record_.written = static_cast<long long>(std::time(nullptr));
    record_.map = map_file_bytes(map);
    if (secret_.empty()) load_kept_secret(true, secret_);  // without one, a journal in the map's folder is not trusted later
    const std::vector<std::string> folders = kept_folders(map_file_);
    std::string first_folder, first_reason;
    if (state_folder().empty()) first_folder = "the state folder", first_reason = make_state_folder("").error;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        FileResult result = make_kept_folder(folders[i], map_file_);
        const std::string path = folders[i] + "/" + name_;
        // In a new place the lock is taken before the journal is there, so a journal is never seen unlocked while
        // its editor runs; without it (a file system without locks) the journal says so.
        UniqueFd new_lock;
        if (result.ok && path != path_) record_.locked = hold_file_lock(journal_lock_path(path), new_lock).ok;
        if (result.ok) result = write_journal(path, record_, secret_);
        if (!result.ok) {
            if (new_lock.is_open()) unlink(journal_lock_path(path).c_str());
            if (first_folder.empty()) first_folder = folders[i], first_reason = result.error;
            continue;
        }
        if (!path_.empty() && path_ != path) {
            unlink(path_.c_str());
            release_lock(path_);
        }
        if (path != path_) lock_ = std::move(new_lock);
        if (!reported_ && !first_folder.empty()) {
            report("Mosaicforge cannot keep its journal of " + map_file_ + " in " + first_folder + " (" + first_reason +
                   "), so it keeps it in " + folders[i] + " instead.");
            reported_ = true;
        }
        path_ = path;
        written_ = map;
        return;
    }
    if (!reported_)
        report("Mosaicforge cannot write its journal of " + map_file_ + " (" + first_folder + ": " + first_reason +
               "); it goes on, and closing the window still saves the map.");
    reported_ = true;
}

std::string SessionJournal::finish(const TileMap& map, bool saved)
{
    {
        std::lock_guard<std::mutex> lock(hand_over_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (saved) {
        if (!path_.empty() && unlink(path_.c_str()) == 0) sync_folder(folder_of(path_));
        release_lock(path_);
        path_.clear();
        return "";
    }
    if (path_.empty() && same_map(map, written_)) return "";  // no cell ever changed
    if (path_.empty() || !same_map(map, written_)) write_now(map);
    release_lock(path_);  // the journal stays: a session that ended, for every machine
    return same_map(map, written_) ? path_ : "";
}

void SessionJournal::release_lock(const std::string& journal)
{
    if (!lock_.is_open()) return;
    unlink(journal_lock_path(journal).c_str());
    lock_ = UniqueFd{};
}

namespace {

// Whether the file at `path` (not followed) belongs to this user.
bool owned_here(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && info.st_uid == geteuid();
}

}  // namespace

std::vector<std::string> check_earlier_journals(const std::string& map_file, const TileMap& loaded)
{
    const std::string absolute = absolute_map_path(map_file);
    if (!has_absolute_path(absolute))
        return {"Mosaicforge cannot keep a journal of " + map_file + " (the path of its folder is longer than the system "
                "can name); closing the window still saves the map."};
    const std::string key = map_key(absolute);
    const std::string host = this_host();
    const long self = static_cast<long>(getpid());
    const Bytes loaded_bytes = map_file_bytes(loaded);
    Bytes secret;
    load_kept_secret(false, secret);  // without it no journal in the map's own folder is trusted
    std::vector<std::string> sentences;
    for (const std::string& folder : kept_folders(map_file)) {
        std::vector<std::string> problems;
        // The writer names a folder it cannot write in; here one is named only when it holds files of this map.
        const bool search = folder_to_search(folder, map_file, key, true, problems);
        for (const std::string& problem : problems) sentences.push_back("Mosaicforge " + problem + ".");
        if (!search) continue;
        remove_stale_temporary_files(folder, key, host);
        remove_stale_lock_files(folder, key, host);
        std::vector<std::string> paths;
        for (const std::string& name : names_with(folder, key + LIVE_PREFIX, JOURNAL_EXTENSION))
            paths.push_back(folder + "/" + name);
        // This map's journals under another path: its folder renamed, or reached through a bind mount.
        for (const auto& moved : moved_map_journals(folder, key, LIVE_PREFIX, absolute, map_file, secret))
            paths.push_back(moved.first);
        for (const std::string& path : paths) {
            JournalRecord record;
            FileResult read = read_map_journal(path, absolute, record);
            if (!read.ok && read_journal(path, record).ok && journal_of_moved_map(record, absolute)) read = {};
            if (!read.ok && !owned_here(path)) {
                sentences.push_back("Mosaicforge cannot trust the journal " + shown(path) + " (it belongs to another user), "
                                    "so it left it alone.");
                continue;
            }
            if (!read.ok) {
                const std::string pattern = folder + "/" + key + UNREADABLE_PREFIX +
                                            local_time(std::time(nullptr), JOURNAL_TIME_FORMAT) + "-" + UNIQUE_PART +
                                            JOURNAL_EXTENSION;
                std::string aside;  // in the map's own folder a file that may be a repository's stays where it is
                const bool moved = !mark_needed(folder, map_file) && move_to_new_name(path, pattern, aside).ok;
                if (moved) sync_folder(folder);
                sentences.push_back("Mosaicforge cannot trust the journal " + shown(path) + " (" + read.error + "), so it " +
                                    (moved ? "moved it to " + shown(aside) + " and " : "") + "left it alone.");
                continue;
            }
            const FileResult marked = check_kept_mark(folder, map_file, secret, journal_marked_content(record), record.mark);
            if (!marked.ok) {  // a file a repository put beside its map, say: never moved, announced or listed
                sentences.push_back("Mosaicforge cannot trust the journal " + shown(path) + " (" + marked.error +
                                    "), so it left it alone.");
                continue;
            }
            const JournalOwner owner = journal_owner(record, path, self, host);
            if (owner == JournalOwner::Running) {
                sentences.push_back("Mosaicforge found that another editor (process " + std::to_string(record.pid) +
                                    ") has " + map_file + " open; whichever closes last keeps the other's version "
                                    "as a copy.");
                continue;
            }
            if (owner == JournalOwner::OtherHost) {
                sentences.push_back("Mosaicforge found that an editor on " + shown(record.host) + " (process " +
                                    std::to_string(record.pid) + ") may have " + map_file + " open; its journal " +
                                    shown(path) + " is left as it is.");
                continue;
            }
            if (record.map == loaded_bytes) {  // every cell as the file holds it: nothing to recover
                if (unlink(path.c_str()) == 0) sync_folder(folder);
                remove_journal_lock(path);
                continue;
            }
            const std::string name = SESSION_PREFIX + local_time(record.written, JOURNAL_TIME_FORMAT) + "-" +
                                     std::to_string(record.pid) + "-" + UNIQUE_PART + JOURNAL_EXTENSION;
            std::string aside;
            const bool moved = move_to_new_name(path, folder + "/" + key + name, aside).ok;
            if (moved && record.map_path != absolute) {
                // The journal of this map under the path it had (its folder renamed, another mount): kept under
                // the map's path now, so that it is still found once a save gives the map another inode.
                const std::string old_path = record.map_path;
                record.map_path = absolute;
                std::string back;  // not rewritten: back under the path it names
                if (!write_journal(aside, record, secret).ok &&
                    move_to_new_name(aside, folder + "/" + map_key(old_path) + name, back).ok)
                    aside = back;
            }
            if (moved) remove_journal_lock(path);
            if (moved) sync_folder(folder);
            sentences.push_back("Mosaicforge found edits of " + map_file + " from a session that ended at " +
                                local_time(record.written, "%H:%M") + " without saving (" +
                                cells_differ_words(cells_differ(record.map, loaded_bytes)) +
                                " from the file); they are kept in " + shown(moved ? aside : path) +
                                ", and `mosaicforge-map recover` puts them back.");
        }
    }
    return sentences;
}
