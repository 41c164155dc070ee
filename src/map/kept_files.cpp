// The names and folders of everything kept for a map, and keeping a copy
// (see kept_files.h).
#include "kept_files.h"

#include "file_writer.h"
#include "kept_mark.h"
#include "quoted_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

namespace {

// These are the published 64-bit parameters of FNV-1a. The hashes end up in the keys of long paths
// and in the stamps that journals record, so with other values existing ones would no longer
// match.
const std::uint64_t FNV_OFFSET = 14695981039346656037ull;
const std::uint64_t FNV_PRIME = 1099511628211ull;
const int NEW_NAME_TRIES = 100;  // names tried before a move to a new name gives up
const char* const NAME_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// FNV-1a, 64 bits.
std::uint64_t hash_bytes(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t hash = FNV_OFFSET;
    // The unsigned product wraps modulo 2^64, as the algorithm expects; empty input returns
    // FNV_OFFSET unchanged.
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * FNV_PRIME;
    return hash;
}

std::string hex64(std::uint64_t value)
{
    // Sixteen digits and the terminating null. Leading zeros are kept, so every hash text has the
    // same width.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::string hash_text(const std::uint8_t* data, std::size_t size)
{
    return hex64(hash_bytes(data, size));
}

std::string percent_byte(unsigned char c)
{
    // The high four bits come first: '%' is 0x25 and becomes "%25".
    return std::string("%") + HEX_DIGITS[c >> 4] + HEX_DIGITS[c & 15];
}

std::string absolute_map_path(const std::string& file)
{
    // Resolving just the folder lets a map file that does not exist yet have a path, and keeps the
    // name of a map file that is itself a symbolic link.
    std::string folder = folder_of(file);
    char resolved[PATH_MAX];
    // If the folder cannot be resolved, a relative one is put after the working directory instead;
    // when that cannot be read either, the path stays relative.
    if (realpath(folder.c_str(), resolved) != nullptr) folder = resolved;
    else if (folder[0] != '/' && getcwd(resolved, sizeof resolved) != nullptr)
        folder = std::string(resolved) + "/" + folder;
    return path_in(folder, name_of(file));
}

bool has_absolute_path(const std::string& path)
{
    return path.starts_with('/');
}

// Turns a path into one file name component. Neither '/' nor '.' survives unescaped, so the "."
// that folder_to_search puts after a key marks where the key ends.
std::string map_key(const std::string& absolute_path)
{
    std::vector<std::string> pieces;
    std::size_t length = 0;
    for (unsigned char c : absolute_path) {
        const bool plain = std::isalnum(c) || c == '-' || c == '_';
        // Bytes from 0x80 up are escaped even where the locale's isalnum accepts them, so the key
        // does not depend on the locale. Pieces stay separate so that a shortened key cannot begin
        // in the middle of a %XX.
        pieces.push_back(plain && c < 0x80 ? std::string(1, static_cast<char>(c)) : percent_byte(c));
        length += pieces.back().size();
    }
    std::string key;
    if (length <= MAP_KEY_LIMIT) {
        for (const std::string& piece : pieces) key += piece;
        return key;
    }
    // The end of the path, whole pieces only, after a hash of all of it.
    std::string tail;
    // Goes backwards and stops at the first piece that does not fit: with two bytes left, a
    // three-byte escape ends the tail, even if a plain letter stands before it.
    for (auto piece = pieces.rbegin(); piece != pieces.rend() && tail.size() + piece->size() <= MAP_KEY_TAIL; ++piece)
        tail = *piece + tail;
    const auto* data = reinterpret_cast<const std::uint8_t*>(absolute_path.data());
    // An escaped byte has a hex digit after its '%', so "%%" cannot start an unshortened key, and
    // path_of_key refuses it.
    return "%%" + hash_text(data, absolute_path.size()) + "-" + tail;
}

// Undoes map_key for keys that hold the whole path. A hashed key returns false, since its path
// cannot be recovered; after a failure `path` may hold the part decoded so far.
bool path_of_key(const std::string& key, std::string& path)
{
    path.clear();
    for (std::size_t i = 0; i < key.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c < 0x80 && (std::isalnum(c) || c == '-' || c == '_')) {
            path += key[i];
            continue;
        }
        // The null checks are needed because strchr also finds a string's terminator, which would
        // pass for a digit of value 16.
        if (c != '%' || i + 2 >= key.size() || key[i + 1] == '\0' || key[i + 2] == '\0') return false;
        const char* high = std::strchr(HEX_DIGITS, key[i + 1]);
        const char* low = std::strchr(HEX_DIGITS, key[i + 2]);
        if (high == nullptr || low == nullptr) return false;
        path += static_cast<char>((high - HEX_DIGITS) * 16 + (low - HEX_DIGITS));
        i += 2;
    }
    return !path.empty() && path[0] == '/';
}

std::string state_folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME counts; a relative one is ignored as the base directory rules say.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/" + STATE_SUBFOLDER;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/" + STATE_SUBFOLDER;
    // Empty means there is no state folder: kept_folders leaves it out and make_state_folder fails
    // on it.
    return "";
}

std::string user_temp_folder(const std::string& temp)
{
    // The effective user id gives each user a folder of their own; check_kept_folder compares the
    // owner with the same id.
    return temp + "/" + USER_TEMP_PREFIX + std::to_string(geteuid());
}

std::vector<std::string> kept_folders(const std::string& map_file)
{
    std::vector<std::string> folders;
    auto add = [&](const std::string& folder) {
        // Drops repeats, as when temp_folder() is the system's own. The comparison is by text, so
        // two spellings of one folder both stay.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    add(state_folder());
    add(user_temp_folder(temp_folder()));
    add(user_temp_folder(SYSTEM_TEMP_FOLDER));
    add(folder_of(map_file));
    return folders;
}

FileResult check_kept_folder(const std::string& folder)
{
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) return errno == ENOENT ? failure("it does not exist") : errno_failure();
    if (!S_ISDIR(info.st_mode)) return failure("it is not a folder");
    if (info.st_uid != geteuid()) return failure("it belongs to another user");
    // Reading by others is allowed: mode 0755 passes, 0775 does not.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return failure("other users can write in it");
    return {};
}

namespace {

// Makes the folder `path` (KEPT_FOLDER_MODE) and flushes its parent, so that
// the new folder survives a power cut as the files written into it do.
FileResult make_folder(const std::string& path)
{
    // EEXIST also covers a file of that name, so callers run check_kept_folder afterwards.
    if (mkdir(path.c_str(), KEPT_FOLDER_MODE) != 0) return errno == EEXIST ? FileResult{} : errno_failure();
    sync_folder(folder_of(path));  // as after a rename: a folder that cannot be flushed is still used
    return {};
}

}  // namespace

FileResult make_state_folder(const std::string& folder)
{
    if (folder.empty()) return failure("neither XDG_STATE_HOME nor HOME is set");
    // Root started with a user's HOME (sudo -E) makes nothing in that user's home.
    const char* home = std::getenv("HOME");
    struct stat info;
    if (home != nullptr && home[0] == '/' && folder.starts_with(std::string(home) + "/") && stat(home, &info) == 0 &&
        info.st_uid != geteuid())
        return failure("HOME belongs to another user");
    if (stat(folder.c_str(), &info) != 0) {
        // Makes each level in turn: for "/a/b" first "/a", then "/a/b". The search starts at 1 to
        // skip the root, and the break must come before the step, where npos + 1 would wrap to 0
        // and start over.
        for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
            FileResult made = make_folder(folder.substr(0, slash));
            if (!made.ok) return made;
            if (slash == std::string::npos) break;
        }
    }
    return check_kept_folder(folder);
}

FileResult make_kept_folder(const std::string& folder, const MapPlace& place)
{
    if (folder == state_folder()) return make_state_folder(folder);
    // The map's own folder is not created here, just checked; any other folder gets its last level
    // made, without parents.
    if (folder != place.folder) {
        FileResult made = make_folder(folder);
        if (!made.ok) return made;
    }
    return check_kept_folder(folder);
}

bool folder_to_search(const std::string& folder, const MapPlace& place, bool only_with_files,
                      std::vector<std::string>& problems)
{
    const FileResult usable = check_kept_folder(folder);
    if (usable.ok) return true;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;  // nothing kept there
    // Here an unusable folder is passed over silently unless it holds files with this map's key.
    // One that cannot be listed counts as holding none.
    if ((only_with_files || folder == place.folder) && names_with(folder, place.key + ".", "").empty()) return false;
    problems.push_back("cannot use the folder " + quoted_text(folder, QUOTE_WHOLE) + " (" + usable.error + "), so it leaves it alone");
    return false;
}

FileResult move_unless_taken(const std::string& from, const std::string& to, NoReplaceMove how, bool& taken)
{
    taken = false;
    if (how == NoReplaceMove::Rename) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
        taken = errno == EEXIST;
        // These errors mean the kernel or file system lacks the flag, so the link below is tried;
        // any other, a taken name included, ends the move.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno_failure();
    }
    // A file system without RENAME_NOREPLACE: a link takes the new name only if it is free.
    if (link(from.c_str(), to.c_str()) != 0) {
        taken = errno == EEXIST;
        return errno_failure();
    }
    if (unlink(from.c_str()) != 0) {
        // The error is saved before the second unlink can overwrite errno.
        const FileResult failed = errno_failure();
        unlink(to.c_str());  // the file is still under its old name
        return failed;
    }
    return {};
}

FileResult move_to_new_name(const std::string& from, const std::string& pattern, std::string& moved)
{
    // The last occurrence is replaced, so the same text earlier in the pattern is left alone.
    const std::size_t unique = pattern.rfind(UNIQUE_PART);
    if (unique == std::string::npos) return failure("the new name has no place for its letters");
    std::random_device seed;
    std::mt19937 random(seed());
    // Both bounds are inclusive: 62 letters give indexes 0 to 61.
    std::uniform_int_distribution<std::size_t> letter(0, std::strlen(NAME_LETTERS) - 1);
    for (int attempt = 0; attempt < NEW_NAME_TRIES; ++attempt) {
        std::string to = pattern;
        for (std::size_t i = 0; i < std::strlen(UNIQUE_PART); ++i) to[unique + i] = NAME_LETTERS[letter(random)];
        bool taken = false;
        const FileResult result = move_unless_taken(from, to, NoReplaceMove::Rename, taken);
        if (result.ok) {
            moved = to;
            return {};
        }
        // Another name helps only when this one was taken; other errors would come back on each
        // try.
        if (!taken) return result;
    }
    return failure("no free name was found");
}

std::string local_time(long long when, const char* format)
{
    const std::time_t time = static_cast<std::time_t>(when);
    struct tm parts;
    char text[64] = {};
    // strftime also returns 0 when the text does not fit in 64 bytes, which gives "?" too.
    if (localtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, format, &parts) == 0) return "?";
    return text;
}

std::vector<std::string> names_with(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        // The size check keeps prefix and suffix from overlapping: "ab.c" has four bytes, too few
        // for prefix "ab." with suffix ".c".
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
            names.push_back(name);
    }
    // readdir promises no order, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

FileResult keep_map_copy(const Bytes& bytes, const MapPlace& place, const char* prefix, std::string& path)
{
    std::vector<Output> none;
    std::string failed;
    return keep_map_copy(bytes, place, prefix, path, none, failed);
}

// Writes the copy together with the files in `then`, in the first of the place's folders that
// takes it. Just a failure of the folder or of the copy itself leads on to the next folder; if one
// of `then` fails, the search ends with `failed` naming it.
FileResult keep_map_copy(const Bytes& bytes, const MapPlace& place, const char* prefix, std::string& path,
                         std::vector<Output>& then, std::string& failed)
{
    Bytes secret;
    load_kept_secret(true, secret);  // without one the copy has no mark: trusted only in this user's own folders
    const std::string mark = kept_mark(secret, bytes);
    const std::string name = kept_copy_pattern(place.key, prefix, std::time(nullptr), mark);
    const std::vector<std::string>& folders = place.kept_folders;
    // Returned as it is when the place lists no folders; otherwise it holds the latest folder's
    // result.
    FileResult last = failure("no folder to keep it in");
    path.clear();
    failed.clear();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        last = make_kept_folder(folders[i], place);
        if (!last.ok) continue;
        // The copy must stay first, since the code below finds it at index 0. The list is built
        // anew for each folder, so a failed attempt leaves nothing in it.
        std::vector<Output> outputs{Output{.name = folders[i] + "/" + name, .data = bytes, .target = Target::NewName}};
        outputs.insert(outputs.end(), then.begin(), then.end());
        last = write_files(outputs, failed);
        if (!last.ok && failed == outputs[0].name) continue;  // nothing of it is left: the next folder
        // Hands back what write_files recorded in the caller's outputs, also on failure; the order
        // and count are those of `then`.
        std::copy(outputs.begin() + 1, outputs.end(), then.begin());
        if (!last.ok) return last;  // one of `then` failed, and the copy was taken back
        path = outputs[0].path;
        return {};  // the copy is flushed; its folder is not (a save waits for this)
    }
    // Clears the name of the copy, so an empty `failed` with an error tells the caller that none
    // of `then` was at fault.
    failed.clear();
    return last;
}
