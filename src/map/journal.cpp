// The session journal's record, and whose a journal is (see journal.h).
//
// A journal file is text lines, an empty line, then the map's 1584 bytes:
//   mosaicforge journal 6
//   map PATH          the map file's absolute path, %XX for '%' and control bytes
//   process PID
//   started TICKS BOOT  when that process started: clock ticks after boot
//                     (/proc/PID/stat) and the boot id, or "unknown"
//   host NAME         (escaped as the path)
//   machine ID        the machine's id (/etc/machine-id), "" if unknown
//   written SECONDS   the time of the last write, since the epoch
//   loaded STAMP      the map file as read at start-up: "none" or "SIZE HASH"
//   file DEVICE INODE  the map file's identity at start-up (0 0: none)
//   folder DEVICE INODE  the map's folder's identity at start-up
//   created NANOSECONDS  that folder's creation time (0: not known)
//   modified NANOSECONDS  the map file's modification time at start-up (0: none)
//   lock held|none    whether its editor holds the journal's lock file while
//                     it runs (none: it could not take the lock)
//   mark MARK|none    the keyed hash of the rest of the file (kept_mark.h)
// Version 5 had no folder, created, modified and mark lines, version 4 no lock
// line either, version 3 no machine line either, version 2 no file line either,
// version 1 no started line either; all are still read (what they lack left empty).
#include "journal.h"

#include "file_writer.h"
#include "kept_files.h"
#include "kept_mark.h"
#include "quoted_text.h"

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
#include <sstream>
#include <vector>

namespace {

const char* const UNKNOWN_START = "unknown";
const char* const LOCK_HELD = "held";
const char* const LOCK_NONE = "none";
const char* const NO_MARK = "none";

// A header value: '%' and control bytes as %XX, so it stays on its line.
std::string escape_value(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) out += (c == '%' || c < 0x20 || c == 0x7f) ? percent_byte(c) : std::string(1, c);
    return out;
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

// The record's bytes, with its mark line or without.
Bytes encode(const JournalRecord& record, bool with_mark)
{
    std::ostringstream text;
    text << JOURNAL_MAGIC << ' ' << JOURNAL_VERSION << '\n'
         << "map " << escape_value(record.map_path) << '\n'
         << "process " << record.pid << '\n'
         << "started " << (record.started.boot.empty() ? UNKNOWN_START
                                                       : std::to_string(record.started.ticks) + " " + record.started.boot)
         << '\n'
         << "host " << escape_value(record.host) << '\n'
         << "machine " << escape_value(record.machine) << '\n'
         << "written " << record.written << '\n'
         << "loaded " << escape_value(record.loaded) << '\n'
         << "file " << static_cast<unsigned long long>(record.file.device) << ' '
         << static_cast<unsigned long long>(record.file.inode) << '\n'
         << "folder " << static_cast<unsigned long long>(record.folder.device) << ' '
         << static_cast<unsigned long long>(record.folder.inode) << '\n'
         << "created " << record.created << '\n'
         << "modified " << record.modified << '\n'
         << "lock " << (record.locked ? LOCK_HELD : LOCK_NONE) << '\n';
    if (with_mark) text << "mark " << (record.mark.empty() ? NO_MARK : record.mark) << '\n';
    text << '\n';
    const std::string header = text.str();
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), record.map.begin(), record.map.end());
    return bytes;
}

}  // namespace

Bytes encode_journal(const JournalRecord& record)
{
    return encode(record, true);
}

Bytes journal_marked_content(const JournalRecord& record)
{
    return encode(record, false);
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
    int version = 0;
    for (int v = 1; v <= JOURNAL_VERSION; ++v)
        if (line == magic + std::to_string(v)) version = v;
    if (version == 0)
        return failure("it is a journal of another version (" + quoted_text(line.substr(magic.size()), QUOTE_WORD_BYTES) + ")");

    // Each version's lines, in order: a key is read from the version that added it.
    struct Key {
        const char* name;
        int since;
    };
    const Key all_keys[] = {{"map", 1},     {"process", 1}, {"started", 2}, {"host", 1},
                            {"machine", 4}, {"written", 1}, {"loaded", 1},  {"file", 3},
                            {"folder", 6},  {"created", 6}, {"modified", 6},
                            {"lock", 5},    {"mark", 6}};
    std::vector<const char*> keys;
    for (const Key& key : all_keys)
        if (version >= key.since) keys.push_back(key.name);
    JournalRecord read;
    for (const char* key : keys) {
        if (!std::getline(header, line)) return failure("it is cut short");
        const std::string prefix = std::string(key) + " ";
        if (!line.starts_with(prefix)) return failure(std::string("its line ") + key + " is missing");
        const std::string value = line.substr(prefix.size());
        long long number = 0;
        bool good = true;
        if (prefix == "map ") good = unescape_value(value, read.map_path) && !read.map_path.empty() && read.map_path[0] == '/';
        if (prefix == "host ") good = unescape_value(value, read.host);
        if (prefix == "machine ") good = unescape_value(value, read.machine);
        if (prefix == "loaded ") good = unescape_value(value, read.loaded);
        if (prefix == "process ") good = parse_number(value, number) && number > 0 && number <= INT_MAX, read.pid = number;
        if (prefix == "written ") good = parse_number(value, number), read.written = number;
        if (prefix == "modified ") good = parse_number(value, number) && number >= 0, read.modified = number;
        if (prefix == "created ") good = parse_number(value, number) && number >= 0, read.created = number;
        if (prefix == "started ") good = parse_start(value, read.started);
        if (prefix == "file ") good = parse_file_id(value, read.file);
        if (prefix == "folder ") good = parse_file_id(value, read.folder);
        if (prefix == "lock ") good = value == LOCK_HELD || value == LOCK_NONE, read.locked = value == LOCK_HELD;
        if (prefix == "mark ") {
            good = value == NO_MARK || (value.size() == 2 * KEPT_MARK_SIZE &&
                                        value.find_first_not_of("0123456789abcdef") == std::string::npos);
            read.mark = value == NO_MARK ? "" : value;
        }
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

FileResult write_journal(const std::string& path, const JournalRecord& record, const Bytes& secret)
{
    JournalRecord marked = record;
    marked.mark = kept_mark(secret, journal_marked_content(record));
    Output journal{.name = path, .data = encode_journal(marked), .target = Target::Private};
    return write_output(journal);
}

std::string journal_lock_path(const std::string& journal_path)
{
    return journal_path + JOURNAL_LOCK_EXTENSION;
}

void remove_journal_lock(const std::string& journal_path)
{
    const std::string lock = journal_lock_path(journal_path);
    if (file_lock_state(lock) != LockState::Held) unlink(lock.c_str());
}

std::string stamp_text(const MapFileStamp& stamp)
{
    if (!stamp.existed) return "none";
    return std::to_string(stamp.size) + " " + hash_text(stamp.head.data(), stamp.head.size());
}

namespace {

// The modification time of the file at `path` in nanoseconds since the epoch; 0 when there is none.
long long modified_time(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return 0;
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// The creation time of the file or folder at `path` in nanoseconds since the epoch; 0 when the file system
// does not tell it.
long long creation_time(const std::string& path)
{
    struct statx info;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 || (info.stx_mask & STATX_BTIME) == 0) return 0;
    return static_cast<long long>(info.stx_btime.tv_sec) * 1000000000LL + info.stx_btime.tv_nsec;
}

}  // namespace

void record_map_file(JournalRecord& record, const std::string& map_file, const MapFileStamp& stamp)
{
    record.loaded = stamp_text(stamp);
    record.file = FolderId{};
    folder_id(map_file, record.file);  // left 0 0 when there is no map file yet
    record.modified = record.file == FolderId{} ? 0 : modified_time(map_file);
    record.folder = FolderId{};
    folder_id(folder_of(map_file), record.folder);
    record.created = creation_time(folder_of(map_file));
}

bool is_recorded_map_file(const JournalRecord& record, const std::string& path)
{
    if (record.file == FolderId{}) {
        FolderId folder;
        struct stat info;
        return record.folder != FolderId{} && folder_id(folder_of(path), folder).ok && folder == record.folder &&
               (record.created == 0 || creation_time(folder_of(path)) == record.created) &&
               lstat(path.c_str(), &info) != 0 && errno == ENOENT;
    }
    FolderId now;
    if (!folder_id(path, now).ok || now != record.file) return false;
    TileMap map;
    MapFileStamp stamp;
    if (!load_map(map, path, stamp).ok || stamp_text(stamp) != record.loaded) return false;
    return record.modified == 0 || modified_time(path) == record.modified;
}

JournalOwner journal_owner(const JournalRecord& record, const std::string& path, long self, const std::string& host)
{
    // A journal of this boot is of this machine, whatever name it had then
    // (a renamed machine, a container on this kernel).
    // So is one written under this machine's id, whatever boot it was (a
    // machine renamed and then restarted).
    const bool this_machine = record.host == host || (!record.started.boot.empty() && record.started.boot == this_boot()) ||
                              (!record.machine.empty() && record.machine == this_machine_id());
    if (!this_machine) {
        // No process of another machine can be looked for here; the lock its editor holds while it runs can.
        const bool ended = record.locked && file_lock_state(journal_lock_path(path)) == LockState::Free;
        return ended ? JournalOwner::Ended : JournalOwner::OtherHost;
    }
    // The lock its editor holds while it runs tells, whatever process id it has in its own PID namespace.
    if (record.locked) {
        const LockState lock = file_lock_state(journal_lock_path(path));
        if (lock != LockState::Unknown) return lock == LockState::Held ? JournalOwner::Running : JournalOwner::Ended;
    }
    if (record.pid == self) return JournalOwner::Ended;
    if (record.started.boot.empty() || this_boot().empty())  // a version-1 record: the process id alone
        return process_alive(record.pid) ? JournalOwner::Running : JournalOwner::Ended;
    ProcessStart now;
    const bool runs = process_start(record.pid, now) && now == record.started;
    return runs ? JournalOwner::Running : JournalOwner::Ended;
}
