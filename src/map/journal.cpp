// The session journal's record, the names and folders of everything kept for
// a map, and finding it again (see journal.h).
//
// A journal file is text lines, an empty line, then the map's 1584 bytes:
//   mosaicforge journal 2
//   map PATH          the map file's absolute path, %XX for '%' and control bytes
//   process PID
//   started TICKS BOOT  when that process started: clock ticks after boot
//                     (/proc/PID/stat) and the boot id, or "unknown"
//   host NAME         (escaped as the path)
//   written SECONDS   the time of the last write, since the epoch
//   loaded STAMP      the map file as read at start-up: "none" or "SIZE HASH"
//   file DEVICE INODE  the map file's identity at start-up (0 0: none)
// Version 2 had no file line, version 1 no started line either; both are
// still read (what they lack left empty).
#include "journal.h"
#include "quoted_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

namespace {

const char* const HEX_DIGITS = "0123456789ABCDEF";
const char* const FALLBACK_TEMP_FOLDER = "/tmp";
const char* const BOOT_ID_FILE = "/proc/sys/kernel/random/boot_id";
const char* const UNKNOWN_START = "unknown";
const int STAT_START_FIELD = 22;  // starttime in /proc/PID/stat, counted from 1
const std::size_t BOOT_ID_LIMIT = 64;
const std::size_t PROCESS_STAT_LIMIT = 4096;  // longest /proc/PID/stat read
const std::uint64_t FNV_OFFSET = 14695981039346656037ull;
const std::uint64_t FNV_PRIME = 1099511628211ull;
const int NEW_NAME_TRIES = 100;  // names tried before a move to a new name gives up
const char* const NAME_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// FNV-1a, 64 bits.
std::uint64_t hash_bytes(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t hash = FNV_OFFSET;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * FNV_PRIME;
    return hash;
}

std::string hex64(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string percent(unsigned char c)
{
    return std::string("%") + HEX_DIGITS[c >> 4] + HEX_DIGITS[c & 15];
}

// A header value: '%' and control bytes as %XX, so it stays on its line.
std::string escape_value(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) out += (c == '%' || c < 0x20 || c == 0x7f) ? percent(c) : std::string(1, c);
    return out;
}

int hex_value(char c)
{
    const char* at = std::strchr(HEX_DIGITS, std::toupper(static_cast<unsigned char>(c)));
    return (at != nullptr && c != '\0') ? static_cast<int>(at - HEX_DIGITS) : -1;
}

bool unescape_value(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Reads a decimal number that is the whole of `text`.
bool parse_number(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 19) return false;
    std::size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// Reads a started line's value: "unknown", or TICKS and a boot id (hex digits and '-').
bool parse_start(const std::string& text, ProcessStart& start)
{
    start = ProcessStart{};
    if (text == UNKNOWN_START) return true;
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) return false;
    long long ticks = 0;
    const std::string boot = text.substr(space + 1);
    if (!parse_number(text.substr(0, space), ticks) || ticks < 0 || boot.empty() || boot.size() > BOOT_ID_LIMIT ||
        boot.find_first_not_of("0123456789abcdef-") != std::string::npos)
        return false;
    start = {ticks, boot};
    return true;
}

// Reads a file line's value: a device and an inode, decimal.
bool parse_file_id(const std::string& text, FolderId& file)
{
    const std::size_t space = text.find(' ');
    if (space == std::string::npos || space == 0 || space + 1 == text.size() || text.size() > 41 ||
        text.find_first_not_of("0123456789 ") != std::string::npos || text.find(' ', space + 1) != std::string::npos)
        return false;
    file.device = static_cast<dev_t>(std::strtoull(text.c_str(), nullptr, 10));
    file.inode = static_cast<ino_t>(std::strtoull(text.c_str() + space + 1, nullptr, 10));
    return true;
}

// This machine's boot id, "" if it cannot be read.
std::string this_boot()
{
    Bytes bytes;
    struct stat info;
    FileResult read = read_regular_file(BOOT_ID_FILE, BOOT_ID_LIMIT, bytes, info);
    std::string boot(bytes.begin(), bytes.end());
    while (!boot.empty() && boot.back() == '\n') boot.pop_back();
    return read.ok ? boot : "";
}

// The file's modification time, 0 if it cannot be read.
long long modified_time(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : 0;
}

}  // namespace

Bytes encode_journal(const JournalRecord& record)
{
    std::ostringstream text;
    text << JOURNAL_MAGIC << ' ' << JOURNAL_VERSION << '\n'
         << "map " << escape_value(record.map_path) << '\n'
         << "process " << record.pid << '\n'
         << "started " << (record.started.boot.empty() ? UNKNOWN_START
                                                       : std::to_string(record.started.ticks) + " " + record.started.boot)
         << '\n'
         << "host " << escape_value(record.host) << '\n'
         << "written " << record.written << '\n'
         << "loaded " << escape_value(record.loaded) << '\n'
         << "file " << static_cast<unsigned long long>(record.file.device) << ' '
         << static_cast<unsigned long long>(record.file.inode) << '\n'
         << '\n';
    const std::string header = text.str();
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), record.map.begin(), record.map.end());
    return bytes;
}

FileResult decode_journal(const Bytes& bytes, JournalRecord& record)
{
    const std::string magic = std::string(JOURNAL_MAGIC) + " ";
    if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin()))
        return failure("it is not a Mosaicforge journal");
    const std::string end_of_header = "\n\n";
    auto header_end = std::search(bytes.begin(), bytes.end(), end_of_header.begin(), end_of_header.end());
    if (header_end == bytes.end()) return failure("it is cut short");
    std::istringstream header(std::string(bytes.begin(), header_end + 1));
    std::string line;
    std::getline(header, line);
    const bool first_version = line == magic + "1";
    const bool second_version = line == magic + "2";
    if (line != magic + std::to_string(JOURNAL_VERSION) && !first_version && !second_version)
        return failure("it is a journal of another version (" + quoted_text(line.substr(magic.size()), QUOTE_WORD_BYTES) + ")");

    JournalRecord read;
    std::vector<const char*> keys = {"map", "process", "started", "host", "written", "loaded", "file"};
    if (first_version || second_version) keys.pop_back();
    if (first_version) keys.erase(keys.begin() + 2);
    for (const char* key : keys) {
        if (!std::getline(header, line)) return failure("it is cut short");
        const std::string prefix = std::string(key) + " ";
        if (!line.starts_with(prefix)) return failure(std::string("its line ") + key + " is missing");
        const std::string value = line.substr(prefix.size());
        long long number = 0;
        bool good = true;
        if (prefix == "map ") good = unescape_value(value, read.map_path) && !read.map_path.empty() && read.map_path[0] == '/';
        if (prefix == "host ") good = unescape_value(value, read.host);
        if (prefix == "loaded ") good = unescape_value(value, read.loaded);
        if (prefix == "process ") good = parse_number(value, number) && number > 0 && number <= INT_MAX, read.pid = number;
        if (prefix == "written ") good = parse_number(value, number), read.written = number;
        if (prefix == "started ") good = parse_start(value, read.started);
        if (prefix == "file ") good = parse_file_id(value, read.file);
        if (!good) return failure(std::string("its line ") + key + " is damaged");
    }
    if (std::getline(header, line)) return failure("its header has more lines than this version writes");

    const auto map_start = header_end + 2;
    const auto map_size = static_cast<std::size_t>(bytes.end() - map_start);
    if (map_size < static_cast<std::size_t>(MAP_FILE_SIZE)) return failure("it is cut short");
    if (map_size > static_cast<std::size_t>(MAP_FILE_SIZE)) return failure("it is longer than a journal");
    read.map.assign(map_start, bytes.end());
    record = read;
    return {};
}

FileResult read_journal(const std::string& path, JournalRecord& record)
{
    struct stat info;
    Bytes bytes;
    FileResult result = read_regular_file(path, JOURNAL_HEADER_LIMIT + MAP_FILE_SIZE + 1, bytes, info, AtLink::Refuse);
    if (!result.ok) return result;
    if (info.st_uid != geteuid()) return failure("it belongs to another user");
    if (bytes.size() > JOURNAL_HEADER_LIMIT + MAP_FILE_SIZE) return failure("it is longer than a journal");
    return decode_journal(bytes, record);
}

FileResult write_journal(const std::string& path, const JournalRecord& record)
{
    TempFile temp;
    FileResult result = temp.create(temp_pattern_beside(path));
    if (result.ok) result = write_checked(temp.fd(), encode_journal(record));
    if (result.ok) result = temp.close();
    if (result.ok && rename(temp.path().c_str(), path.c_str()) != 0) result = errno_failure();
    if (!result.ok) return result;
    temp.keep();  // renamed into place
    sync_folder(folder_of(path));
    return {};
}

std::string stamp_text(const MapFileStamp& stamp)
{
    if (!stamp.existed) return "none";
    return std::to_string(stamp.size) + " " + hex64(hash_bytes(stamp.head.data(), stamp.head.size()));
}

std::string absolute_map_path(const std::string& file)
{
    std::string folder = folder_of(file);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) != nullptr) folder = resolved;
    else if (folder[0] != '/' && getcwd(resolved, sizeof resolved) != nullptr)
        folder = std::string(resolved) + "/" + folder;
    return path_in(folder, name_of(file));
}

std::string map_key(const std::string& absolute_path)
{
    std::vector<std::string> pieces;
    std::size_t length = 0;
    for (unsigned char c : absolute_path) {
        const bool plain = std::isalnum(c) || c == '-' || c == '_';
        pieces.push_back(plain && c < 0x80 ? std::string(1, static_cast<char>(c)) : percent(c));
        length += pieces.back().size();
    }
    std::string key;
    if (length <= MAP_KEY_LIMIT) {
        for (const std::string& piece : pieces) key += piece;
        return key;
    }
    // The end of the path, whole pieces only, after a hash of all of it.
    std::string tail;
    for (auto piece = pieces.rbegin(); piece != pieces.rend() && tail.size() + piece->size() <= MAP_KEY_TAIL; ++piece)
        tail = *piece + tail;
    const auto* data = reinterpret_cast<const std::uint8_t*>(absolute_path.data());
    return "%%" + hex64(hash_bytes(data, absolute_path.size())) + "-" + tail;
}

std::string state_folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME counts; a relative one is ignored as the base directory rules say.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/" + STATE_SUBFOLDER;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/" + STATE_SUBFOLDER;
    return "";
}

std::string user_temp_folder(const std::string& temp)
{
    return temp + "/" + USER_TEMP_PREFIX + std::to_string(geteuid());
}

std::vector<std::string> kept_folders(const std::string& map_file)
{
    std::vector<std::string> folders;
    auto add = [&](const std::string& folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    add(state_folder());
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] == '/') add(user_temp_folder(tmpdir));
    add(user_temp_folder(FALLBACK_TEMP_FOLDER));
    add(folder_of(map_file));
    return folders;
}

FileResult check_kept_folder(const std::string& folder)
{
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) return errno == ENOENT ? failure("it does not exist") : errno_failure();
    if (!S_ISDIR(info.st_mode)) return failure("it is not a folder");
    if (info.st_uid != geteuid()) return failure("it belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return failure("other users can write in it");
    return {};
}

namespace {

// Makes the folder `path` (KEPT_FOLDER_MODE) and flushes its parent, so that
// the new folder survives a power cut as the files written into it do.
FileResult make_folder(const std::string& path)
{
    if (mkdir(path.c_str(), KEPT_FOLDER_MODE) != 0) return errno == EEXIST ? FileResult{} : errno_failure();
    sync_folder(folder_of(path));  // as after a rename: a folder that cannot be flushed is still used
    return {};
}

}  // namespace

FileResult make_state_folder(const std::string& folder)
{
    if (folder.empty()) return failure("neither XDG_STATE_HOME nor HOME is set");
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
            FileResult made = make_folder(folder.substr(0, slash));
            if (!made.ok) return made;
            if (slash == std::string::npos) break;
        }
    }
    return check_kept_folder(folder);
}

FileResult make_kept_folder(const std::string& folder, const std::string& map_file)
{
    if (folder == state_folder()) return make_state_folder(folder);
    if (folder != folder_of(map_file)) {
        FileResult made = make_folder(folder);
        if (!made.ok) return made;
    }
    return check_kept_folder(folder);
}

bool folder_to_search(const std::string& folder, const std::string& map_file, const std::string& key,
                      bool only_with_files, std::vector<std::string>& problems)
{
    const FileResult usable = check_kept_folder(folder);
    if (usable.ok) return true;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;  // nothing kept there
    if ((only_with_files || folder == folder_of(map_file)) && names_with(folder, key + ".", "").empty()) return false;
    problems.push_back("cannot use the folder " + quoted_text(folder, QUOTE_WHOLE) + " (" + usable.error + "), so it leaves it alone");
    return false;
}

FileResult move_to_new_name(const std::string& from, const std::string& pattern, std::string& moved)
{
    const std::size_t unique = pattern.rfind(UNIQUE_PART);
    if (unique == std::string::npos) return failure("the new name has no place for its letters");
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> letter(0, std::strlen(NAME_LETTERS) - 1);
    for (int attempt = 0; attempt < NEW_NAME_TRIES; ++attempt) {
        std::string to = pattern;
        for (std::size_t i = 0; i < std::strlen(UNIQUE_PART); ++i) to[unique + i] = NAME_LETTERS[letter(random)];
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            moved = to;
            return {};
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno_failure();
        // A file system without RENAME_NOREPLACE: a link takes the new name only if it is free.
        if (link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return errno_failure();
        }
        if (unlink(from.c_str()) != 0) {
            const FileResult failed = errno_failure();
            unlink(to.c_str());  // the file is still under its old name
            return failed;
        }
        moved = to;
        return {};
    }
    return failure("no free name was found");
}

std::string this_host()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}

bool process_alive(long pid)
{
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool process_start(long pid, ProcessStart& start)
{
    const std::string boot = this_boot();
    if (pid <= 0 || boot.empty()) return false;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    Bytes bytes;
    struct stat info;
    if (!read_regular_file(path, PROCESS_STAT_LIMIT, bytes, info).ok) return false;
    // The name (field 2) is in parentheses and may hold spaces and ')': the fields after the last ')' follow.
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return false;
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    for (int number = 3; number <= STAT_START_FIELD; ++number)
        if (!(fields >> field)) return false;
    long long ticks = 0;
    if (!parse_number(field, ticks)) return false;
    start = {ticks, boot};
    return true;
}

std::string local_time(long long when, const char* format)
{
    const std::time_t time = static_cast<std::time_t>(when);
    struct tm parts;
    char text[64] = {};
    if (localtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, format, &parts) == 0) return "?";
    return text;
}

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

std::vector<std::string> names_with(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

FileResult keep_map_copy(const Bytes& bytes, const std::string& absolute_path, const std::string& map_file,
                         const char* prefix, std::string& path)
{
    const std::string name = map_key(absolute_path) + prefix + local_time(std::time(nullptr), JOURNAL_TIME_FORMAT) +
                             "-XXXXXX" + KEPT_COPY_EXTENSION;
    const std::vector<std::string> folders = kept_folders(map_file);
    FileResult last = failure("no folder to keep it in");
    for (std::size_t i = 0; i < folders.size(); ++i) {
        last = make_kept_folder(folders[i], map_file);
        if (!last.ok) continue;
        TempFile copy;
        last = copy.create(folders[i] + "/" + name, static_cast<int>(std::strlen(KEPT_COPY_EXTENSION)));
        if (last.ok) last = write_checked(copy.fd(), bytes);
        if (last.ok) last = copy.close();
        if (!last.ok) continue;  // the copy goes with its owner
        path = copy.path();
        copy.keep();
        return {};  // the copy is flushed; its folder is not (a save waits for this)
    }
    path.clear();
    return last;
}

JournalOwner journal_owner(const JournalRecord& record, long self, const std::string& host)
{
    // A journal of this boot is of this machine, whatever name it had then
    // (a renamed machine, a container on this kernel).
    const bool this_machine = record.host == host || (!record.started.boot.empty() && record.started.boot == this_boot());
    if (!this_machine) return JournalOwner::OtherHost;
    if (record.pid == self) return JournalOwner::Ended;
    if (record.started.boot.empty() || this_boot().empty())  // a version-1 record: the process id alone
        return process_alive(record.pid) ? JournalOwner::Running : JournalOwner::Ended;
    ProcessStart now;
    const bool runs = process_start(record.pid, now) && now == record.started;
    return runs ? JournalOwner::Running : JournalOwner::Ended;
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
    if (record.file == FolderId{} || name_of(record.map_path) != name_of(absolute_path)) return false;
    FolderId now;
    return folder_id(absolute_path, now).ok && now == record.file;
}

std::vector<std::pair<std::string, JournalRecord>> moved_map_journals(const std::string& folder, const std::string& key,
                                                                      const char* prefix,
                                                                      const std::string& absolute_path)
{
    std::vector<std::pair<std::string, JournalRecord>> found;
    for (const std::string& name : names_with(folder, "", JOURNAL_EXTENSION)) {
        const std::size_t at = name.find(prefix);
        if (at == std::string::npos || at == 0 || name.compare(0, key.size() + 1, key + ".") == 0) continue;
        JournalRecord record;
        const std::string path = folder + "/" + name;
        if (read_journal(path, record).ok && map_key(record.map_path) == name.substr(0, at) &&
            journal_of_moved_map(record, absolute_path))
            found.push_back({path, record});
    }
    return found;
}

std::vector<KeptVersion> find_kept_versions(const std::string& absolute_path, const std::string& map_file,
                                            std::vector<std::string>& problems)
{
    const std::string key = map_key(absolute_path);
    const std::string host = this_host();
    std::vector<KeptVersion> versions;
    for (const std::string& folder : kept_folders(map_file)) {
        if (!folder_to_search(folder, map_file, key, false, problems)) continue;
        for (const char* prefix : {LIVE_PREFIX, SESSION_PREFIX}) {
            std::vector<std::pair<std::string, JournalRecord>> journals;  // this map's, under its key or another
            for (const std::string& name : names_with(folder, key + prefix, JOURNAL_EXTENSION)) {
                const std::string path = folder + "/" + name;
                JournalRecord record;
                FileResult read = read_map_journal(path, absolute_path, record);
                if (!read.ok) {
                    problems.push_back("cannot use the journal " + quoted_text(path, QUOTE_WHOLE) + " (" + read.error + ")");
                    continue;
                }
                journals.push_back({path, record});
            }
            for (const auto& moved : moved_map_journals(folder, key, prefix, absolute_path)) journals.push_back(moved);
            for (const auto& [path, record] : journals) {
                const JournalOwner owner = prefix == LIVE_PREFIX ? journal_owner(record, 0, host) : JournalOwner::Ended;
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
            for (const std::string& name : names_with(folder, key + prefix, KEPT_COPY_EXTENSION)) {
                const std::string path = folder + "/" + name;
                struct stat info;
                Bytes bytes;
                FileResult read = read_regular_file(path, MAP_FILE_SIZE + 1, bytes, info, AtLink::Refuse);
                if (read.ok && info.st_uid != geteuid()) read = failure("it belongs to another user");
                if (read.ok && bytes.size() != static_cast<std::size_t>(MAP_FILE_SIZE))
                    read = failure("it is not 1584 bytes long");
                if (!read.ok) {
                    problems.push_back("cannot use the kept copy " + quoted_text(path, QUOTE_WHOLE) + " (" + read.error + ")");
                    continue;
                }
                versions.push_back({path, kind, modified_time(path), bytes, ""});
            }
        }
    }
    std::stable_sort(versions.begin(), versions.end(),
                     [](const KeptVersion& a, const KeptVersion& b) { return a.ended > b.ended; });
    return versions;
}
