// Finding the kept versions of a map again (see kept_versions.h).
#include "kept_versions.h"

#include "kept_files.h"
#include "kept_mark.h"
#include "process_identity.h"
#include "quoted_text.h"
#include "tile_map.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace {

// The file's modification time, 0 if it cannot be read.
long long modified_time(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : 0;
}

// The mark in a kept copy's name: what comes after the last dot of its part
// after the key and `prefix`, before the extension ("" when there is none).
std::string copy_mark(const std::string& name, const std::string& key, const char* prefix)
{
    const std::size_t start = key.size() + std::strlen(prefix);
    const std::string part = name.substr(start, name.size() - start - std::strlen(KEPT_COPY_EXTENSION));
    const std::size_t dot = part.rfind('.');
    return dot == std::string::npos ? "" : part.substr(dot + 1);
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
    return std::to_string(count) + (count == 1 ? " cell differs" : " cells differ");
}

const char* kept_kind_words(KeptKind kind)
{
    switch (kind) {
    case KeptKind::Session: return "unsaved session";
    case KeptKind::FailedSave: return "failed save";
    case KeptKind::Replaced: return "replaced by a later save";
    }
    return "";
}

FileResult read_map_journal(const std::string& path, const std::string& absolute_path, JournalRecord& record)
{
    FileResult read = read_journal(path, record);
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

std::vector<std::pair<std::string, JournalRecord>> moved_map_journals(const std::string& folder, const std::string& key,
                                                                      const char* prefix,
                                                                      const std::string& absolute_path,
                                                                      const std::string& map_file, const Bytes& secret)
{
    std::vector<std::pair<std::string, JournalRecord>> found;
    for (const std::string& name : names_with(folder, "", JOURNAL_EXTENSION)) {
        const std::size_t at = name.find(prefix);
        if (at == std::string::npos || at == 0 || name.compare(0, key.size() + 1, key + ".") == 0) continue;
        JournalRecord record;
        const std::string path = folder + "/" + name;
        if (read_journal(path, record).ok && map_key(record.map_path) == name.substr(0, at) &&
            check_kept_mark(folder, map_file, secret, journal_marked_content(record), record.mark).ok &&
            journal_of_moved_map(record, absolute_path))
            found.push_back({path, record});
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

void sort_newest_first(std::vector<KeptVersion>& versions)
{
    std::stable_sort(versions.begin(), versions.end(),
                     [](const KeptVersion& a, const KeptVersion& b) { return a.ended > b.ended; });
}

std::vector<KeptVersion> find_kept_versions(const std::string& absolute_path, const std::string& map_file,
                                            std::vector<std::string>& problems)
{
    const std::string key = map_key(absolute_path);
    const std::string host = this_host();
    Bytes secret;
    load_kept_secret(false, secret);  // without it nothing in the map's own folder is trusted
    std::vector<KeptVersion> versions;
    for (const std::string& folder : kept_folders(map_file)) {
        if (!folder_to_search(folder, map_file, key, false, problems)) continue;
        for (const char* prefix : {LIVE_PREFIX, SESSION_PREFIX}) {
            std::vector<std::pair<std::string, JournalRecord>> journals;  // this map's, under its key or another
            for (const std::string& name : names_with(folder, key + prefix, JOURNAL_EXTENSION)) {
                const std::string path = folder + "/" + name;
                JournalRecord record;
                FileResult read = read_map_journal(path, absolute_path, record);
                if (read.ok) read = check_kept_mark(folder, map_file, secret, journal_marked_content(record), record.mark);
                if (!read.ok) {
                    problems.push_back("cannot use the journal " + quoted_text(path, QUOTE_WHOLE) + " (" + read.error + ")");
                    continue;
                }
                journals.push_back({path, record});
            }
            for (const auto& moved : moved_map_journals(folder, key, prefix, absolute_path, map_file, secret))
                journals.push_back(moved);
            for (const auto& [path, record] : journals) {
                const JournalOwner owner = prefix == LIVE_PREFIX ? journal_owner(record, path, 0, host) : JournalOwner::Ended;
                if (owner == JournalOwner::OtherHost)
                    problems.push_back("leaves the journal " + quoted_text(path, QUOTE_WHOLE) + " alone: an editor on " +
                                       quoted_text(record.host, QUOTE_WHOLE) + " (process " +
                                       std::to_string(record.pid) + ") may still be writing it");
                if (owner != JournalOwner::Ended) continue;
                versions.push_back({path, KeptKind::Session, record.written, record.map, record.host});
            }
        }
        for (auto [prefix, kind] : {std::pair{FAILED_SAVE_PREFIX, KeptKind::FailedSave},
                                    std::pair{REPLACED_PREFIX, KeptKind::Replaced}}) {
            for (const std::string& name : names_with(folder, "", KEPT_COPY_EXTENSION)) {
                // This map's, under its key or the key of another path to its folder (a bind mount).
                const std::size_t at = name.find(prefix);
                if (at == std::string::npos) continue;
                const std::string name_key = name.substr(0, at);
                if (name_key != key && !key_of_same_map(name_key, absolute_path)) continue;
                const std::string path = folder + "/" + name;
                struct stat info;
                Bytes bytes;
                FileResult read = read_regular_file(path, MAP_FILE_SIZE + 1, bytes, info, AtLink::Refuse);
                if (read.ok && info.st_uid != geteuid()) read = failure("it belongs to another user");
                if (read.ok && bytes.size() != static_cast<std::size_t>(MAP_FILE_SIZE))
                    read = failure("it is not 1584 bytes long");
                if (read.ok) read = check_kept_mark(folder, map_file, secret, bytes, copy_mark(name, key, prefix));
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
