// Finding the kept versions of a map again (see kept_versions.h).
#include "kept_versions.h"

#include "kept_files.h"
#include "kept_mark.h"
#include "process_identity.h"
#include "quoted_text.h"
#include "tile_map.h"
#include "words.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>

namespace {

// The file's modification time, 0 if it cannot be read.
long long modified_time(const std::string& path)
{
    struct stat info;
    // In find_kept_versions this is the time a kept copy is sorted by, so a copy whose time cannot
    // be read goes to the end of the list.
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : 0;
}

// Whether `other_key`, the key of another path, names the map file at
// `absolute_path` too: the same name in the same folder reached another way
// (a bind mount), so that a copy a save through that path kept is listed here.
bool key_of_same_map(const std::string& other_key, const std::string& absolute_path)
{
    std::string other;
    FolderId there, here;
    return path_of_key(other_key, other) && name_of(other) == name_of(absolute_path) &&
           folder_id(folder_of(other), there).ok && folder_id(folder_of(absolute_path), here).ok && there == here;
}

}  // namespace

// A cell is two bytes, cell 3 being bytes 6 and 7, and counts once even when both differ. Bytes
// past the end of either map read as 0, so maps of unequal length can be compared, and an empty
// one counts as all zeros.
int cells_differ(const Bytes& a, const Bytes& b)
{
    int differ = 0;
    for (int i = 0; i < MAP_CELLS; ++i) {
        const std::size_t at = 2 * static_cast<std::size_t>(i);
        auto byte = [](const Bytes& bytes, std::size_t index) { return index < bytes.size() ? bytes[index] : 0; };
        if (byte(a, at) != byte(b, at) || byte(a, at + 1) != byte(b, at + 1)) ++differ;
    }
    return differ;
}

std::string cells_differ_words(int count)
{
    return plural(static_cast<std::size_t>(count), "cell differs", "cells differ");
}

const char* kept_kind_words(KeptKind kind)
{
    switch (kind) {
    case KeptKind::Session: return "unsaved session";
    case KeptKind::FailedSave: return "failed save";
    case KeptKind::Replaced: return "replaced by a later save";
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler can warn
    // when a new KeptKind is left out of the switch.
    return "";
}

FileResult read_map_journal(const std::string& path, const std::string& absolute_path, JournalRecord& record)
{
    FileResult read = read_journal(path, record);
    // The name alone does not settle whose journal it is, so the path inside the record must match
    // too. `record` is already filled in when this fails.
    if (read.ok && record.map_path != absolute_path) return failure("it belongs to " + quoted_text(record.map_path, QUOTE_WHOLE));
    return read;
}

bool journal_of_moved_map(const JournalRecord& record, const std::string& absolute_path)
{
    if (name_of(record.map_path) != name_of(absolute_path)) return false;
    // What the record's own path leads to now: the map file, or the folder of a map not made yet.
    const bool by_folder = record.file == FolderId{};
    FolderId recorded;
    if (folder_id(by_folder ? folder_of(record.map_path) : record.map_path, recorded).ok &&
        recorded != (by_folder ? record.folder : record.file))
        return false;
    return is_recorded_map_file(record, absolute_path);
}

std::vector<KeptFolder> kept_inventory(const MapPlace& place, bool only_with_files)
{
    std::vector<KeptFolder> inventory;
    for (const std::string& folder : place.kept_folders) {
        KeptFolder& kept = inventory.emplace_back();
        kept.folder = folder;
        kept.searched = folder_to_search(folder, place, only_with_files, kept.problems);
        if (!kept.searched) continue;
        for (const std::string& name : names_with(folder, "", "")) {
            KeptName read = read_kept_name(name);
            if (read.kind != KeptNameKind::None) kept.files.push_back({folder + "/" + name, std::move(read)});
        }
    }
    return inventory;
}

std::vector<KeptFile> kept_files_of(const KeptFolder& folder, KeptNameKind kind, const std::string& key)
{
    std::vector<KeptFile> files;
    for (const KeptFile& file : folder.files)
        if (file.name.kind == kind && file.name.key == key) files.push_back(file);
    return files;
}

std::vector<std::pair<std::string, JournalRecord>> moved_map_journals(const KeptFolder& folder, KeptNameKind kind,
                                                                      const MapPlace& place, const Bytes& secret)
{
    std::vector<std::pair<std::string, JournalRecord>> found;
    for (const KeptFile& file : folder.files) {
        if (file.name.kind != kind || file.name.key == place.key) continue;
        JournalRecord record;
        if (read_journal(file.path, record).ok && map_key(record.map_path) == file.name.key &&
            check_kept_mark(folder.folder, place, secret, journal_marked_content(record), record.mark).ok &&
            journal_of_moved_map(record, place.absolute))
            found.push_back({file.path, record});
    }
    return found;
}

std::string find_moved_map(const std::string& absolute_path, const JournalRecord& record)
{
    const bool by_folder = record.file == FolderId{};  // a map not made yet: its folder is looked for
    const FolderId& file = by_folder ? record.folder : record.file;
    if (file == FolderId{}) return "";
    std::string top = folder_of(absolute_path);
    struct stat info;
    while (lstat(top.c_str(), &info) != 0 && top != "/") top = folder_of(top);
    if (top == folder_of(absolute_path)) return "";  // the folder is still there: the map was not moved with it
    const std::string name = name_of(absolute_path);
    std::deque<std::pair<std::string, int>> folders = {{top, 0}};
    for (int read = 0; !folders.empty() && read < MOVED_MAP_SEARCH_FOLDERS; ++read) {
        const auto [folder, depth] = folders.front();
        folders.pop_front();
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
        if (dir == nullptr) continue;
        while (const dirent* entry = readdir(dir.get())) {
            const std::string entry_name = entry->d_name;
            if (entry_name == "." || entry_name == "..") continue;
            const std::string path = path_in(folder, entry_name);
            if (lstat(path.c_str(), &info) != 0 || info.st_dev != file.device) continue;
            const bool searched = S_ISDIR(info.st_mode) && depth < MOVED_MAP_SEARCH_DEPTH;
            if (searched) folders.push_back({path, depth + 1});
            // The map itself, or the folder of a map not made yet, as deep as a map the search finds.
            const std::string map = by_folder ? path_in(path, name) : path;
            const bool candidate = by_folder ? searched : entry_name == name && S_ISREG(info.st_mode);
            if (candidate && info.st_ino == file.inode && is_recorded_map_file(record, map)) return map;
        }
    }
    return "";
}

// Stable, so versions with equal times keep the order they were found in: by folder as
// kept_folders lists them, and journals before copies.
void sort_newest_first(std::vector<KeptVersion>& versions)
{
    std::stable_sort(versions.begin(), versions.end(),
                     [](const KeptVersion& a, const KeptVersion& b) { return a.ended > b.ended; });
}

std::vector<KeptVersion> find_kept_versions(const MapPlace& place, std::vector<std::string>& problems)
{
    const std::string& absolute_path = place.absolute;
    const std::string& key = place.key;
    const std::string host = this_host();
    Bytes secret;
    load_kept_secret(false, secret);  // without it nothing in the map's own folder is trusted
    std::vector<KeptVersion> versions;
    for (const KeptFolder& kept : kept_inventory(place, false)) {
        problems.insert(problems.end(), kept.problems.begin(), kept.problems.end());
        const std::string& folder = kept.folder;
        for (const KeptNameKind kind : {KeptNameKind::Live, KeptNameKind::Session}) {
            std::vector<std::pair<std::string, JournalRecord>> journals;  // this map's, under its key or another
            for (const KeptFile& file : kept_files_of(kept, kind, key)) {
                const std::string& path = file.path;
                JournalRecord record;
                FileResult read = read_map_journal(path, absolute_path, record);
                if (read.ok) read = check_kept_mark(folder, place, secret, journal_marked_content(record), record.mark);
                if (!read.ok) {
                    problems.push_back("cannot use the journal " + quoted_text(path, QUOTE_WHOLE) + " (" + read.error + ")");
                    continue;
                }
                journals.push_back({path, record});
            }
            for (const auto& moved : moved_map_journals(kept, kind, place, secret))
                journals.push_back(moved);
            for (const auto& [path, record] : journals) {
                const JournalOwner owner = kind == KeptNameKind::Live ? journal_owner(record, path, 0, host) : JournalOwner::Ended;
                if (owner == JournalOwner::OtherHost)
                    problems.push_back("leaves the journal " + quoted_text(path, QUOTE_WHOLE) + " alone: an editor on " +
                                       quoted_text(record.host, QUOTE_WHOLE) + " (process " +
                                       std::to_string(record.pid) + ") may still be writing it");
                if (owner != JournalOwner::Ended) continue;
                versions.push_back({path, KeptKind::Session, record.written, record.map, record.host});
            }
        }
        for (auto [name_kind, kind] : {std::pair{KeptNameKind::FailedSave, KeptKind::FailedSave},
                                       std::pair{KeptNameKind::Replaced, KeptKind::Replaced}}) {
            for (const KeptFile& file : kept.files) {
                // This map's, under its key or the key of another path to its folder (a bind mount).
                if (file.name.kind != name_kind) continue;
                if (file.name.key != key && !key_of_same_map(file.name.key, absolute_path)) continue;
                const std::string& path = file.path;
                struct stat info;
                Bytes bytes;
                FileResult read = read_regular_file(path, MAP_FILE_SIZE + 1, bytes, info, AtLink::Refuse);
                if (read.ok && info.st_uid != geteuid()) read = failure("it belongs to another user");
                if (read.ok && bytes.size() != static_cast<std::size_t>(MAP_FILE_SIZE))
                    read = failure("it is not 1584 bytes long");
                if (read.ok) read = check_kept_mark(folder, place, secret, bytes, copy_mark(file.name));
                if (!read.ok) {
                    problems.push_back("cannot use the kept copy " + quoted_text(path, QUOTE_WHOLE) + " (" + read.error + ")");
                    continue;
                }
                versions.push_back({path, kind, modified_time(path), bytes, ""});
            }
        }
    }
    sort_newest_first(versions);
    return versions;
}

FileResult discard_kept_version(const std::string& path)
{
    if (unlink(path.c_str()) != 0) return errno_failure();
    remove_journal_lock(path);
    return {};
}

namespace {

// A name or text read from a file or folder, as a sentence shows it.
std::string shown(const std::string& text)
{
    return quoted_text(text, QUOTE_WHOLE);
}

// Whether the file at `path` (not followed) belongs to this user.
bool owned_here(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && info.st_uid == geteuid();
}

// Whether the editor `pid` of this machine, whose lock file is `lock`, has
// ended: no one holds the lock (a running editor holds it, whatever its
// process id in its own PID namespace), and its process no longer runs or
// has this process's own id (an earlier process's: containers reuse ids).
bool editor_ended(long pid, const std::string& lock)
{
    return file_lock_state(lock) == LockState::Free && (pid == static_cast<long>(getpid()) || !process_alive(pid));
}

// Removes the temporary files of this machine's editors that ended (a
// journal write cut short by a kill), and their lock files: also one killed
// after taking the lock and before its first journal was in place, which
// leaves no journal to take the lock file over with.
void remove_stale_files(const KeptFolder& folder, const std::string& key, const std::string& host)
{
    for (const KeptFile& file : kept_files_of(folder, KeptNameKind::LiveTemporary, key)) {
        const long pid = live_editor_of(file.name, host);
        const std::string journal = folder.folder + "/" + journal_of_temporary(name_of(file.path));
        if (pid != 0 && editor_ended(pid, journal_lock_path(journal))) unlink(file.path.c_str());
    }
    for (const KeptFile& file : kept_files_of(folder, KeptNameKind::LiveLock, key)) {
        const long pid = live_editor_of(file.name, host);
        if (pid != 0 && editor_ended(pid, file.path)) unlink(file.path.c_str());
    }
}

}  // namespace

std::vector<std::string> check_earlier_journals(const MapPlace& place, const TileMap& loaded)
{
    const std::string& map_file = place.path;
    const std::string& absolute = place.absolute;
    if (!has_absolute_path(absolute))
        return {"Mosaicforge cannot keep a journal of " + map_file + " (the path of its folder is longer than the system "
                "can name); closing the window still saves the map."};
    const std::string& key = place.key;
    const std::string host = this_host();
    const long self = static_cast<long>(getpid());
    const Bytes loaded_bytes = map_file_bytes(loaded);
    Bytes secret;
    load_kept_secret(false, secret);  // without it no journal in the map's own folder is trusted
    std::vector<std::string> sentences;
    // The writer names a folder it cannot write in; here one is named only when it holds files of this map.
    for (const KeptFolder& kept : kept_inventory(place, true)) {
        const std::string& folder = kept.folder;
        for (const std::string& problem : kept.problems) sentences.push_back("Mosaicforge " + problem + ".");
        if (!kept.searched) continue;
        remove_stale_files(kept, key, host);
        std::vector<std::string> paths;
        for (const KeptFile& file : kept_files_of(kept, KeptNameKind::Live, key)) paths.push_back(file.path);
        // This map's journals under another path: its folder renamed, or reached through a bind mount.
        for (const auto& moved : moved_map_journals(kept, KeptNameKind::Live, place, secret))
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
                const std::string pattern = folder + "/" + unreadable_journal_pattern(key, std::time(nullptr));
                std::string aside;  // in the map's own folder a file that may be a repository's stays where it is
                const bool moved = !mark_needed(folder, place) && move_to_new_name(path, pattern, aside).ok;
                if (moved) sync_folder(folder);
                sentences.push_back("Mosaicforge cannot trust the journal " + shown(path) + " (" + read.error + "), so it " +
                                    (moved ? "moved it to " + shown(aside) + " and " : "") + "left it alone.");
                continue;
            }
            const FileResult marked = check_kept_mark(folder, place, secret, journal_marked_content(record), record.mark);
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
            std::string aside;
            const bool moved =
                move_to_new_name(path, folder + "/" + session_journal_pattern(key, record.written, record.pid), aside).ok;
            if (moved && record.map_path != absolute) {
                // The journal of this map under the path it had (its folder renamed, another mount): kept under
                // the map's path now, so that it is still found once a save gives the map another inode.
                const std::string old_path = record.map_path;
                record.map_path = absolute;
                std::string back;  // not rewritten: back under the path it names
                const std::string old_name = session_journal_pattern(map_key(old_path), record.written, record.pid);
                if (!write_journal(aside, record, secret).ok && move_to_new_name(aside, folder + "/" + old_name, back).ok)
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
