// The map file "mosaic.dat".
//
// The file is 792 two-byte records with no header, one per cell in row-major
// order (row 0 from column 0 to 32, then row 1, ...). Record i is at offset
// 2 * i: first the tile-layer value of cell i, then its light-layer value.
// Every byte is the cell value itself, so the file is exactly 1584 bytes.
//
// Reading: a missing file leaves a fresh map. A short file fills the cells it
// has; the rest are 0. Bytes past 1584 are ignored. A file that exists but
// cannot be read (a folder, a FIFO, a read error) is an error, so that it is
// never overwritten by an empty map. What was read is kept as a stamp
// (existence, size, first 1584 bytes), so that a save can tell the file was
// written by someone else since.
//
// Writing never destroys the last good map and keeps what the user set on
// the file. Where the name is a symbolic link, the file it points to is the
// one written and the link stays. A file the user may not write is refused.
// A new file, or a file with a single link whose owner and group the new
// file can be given, is replaced by rename: the bytes go to a temporary file
// beside it, are flushed to disk and read back, and the temporary file, with
// the old owner, group and mode, is renamed over it. Any other file (more
// links, an owner that cannot be kept, a folder that refuses a new file or
// the rename) is written in place: a recovery copy of the map first, then the
// 1584 bytes over the file from offset 0, cut to 1584, flushed and read back;
// the recovery copy is removed once the file reads back right, and if
// anything fails the old bytes are put back. A kill at any moment thus leaves
// a whole map in the file or the edit in the recovery copy.
//
// Copies (the recovery copy, and the version of a file someone else changed
// that a save is about to replace) go to the first folder that takes them:
// $TMPDIR, /tmp, then the map file's own folder.
#include "map_file.h"

#include "file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const TEMP_SUFFIX = ".XXXXXX";      // mkstemp's pattern, after ".<name>"
const char* const RECOVERY_NAME = "mosaic-recovery-XXXXXX";  // the edit, when it could not be saved
const char* const REPLACED_NAME = "mosaic-replaced-XXXXXX";  // a changed file about to be saved over
const char* const COPY_EXTENSION = ".dat";
const char* const FALLBACK_TEMP_FOLDER = "/tmp";

// Lays the map out as the file's bytes.
Bytes encode_map(const TileMap& map)
{
    Bytes bytes(MAP_FILE_SIZE);
    for (int i = 0; i < MAP_CELLS; ++i) {
        bytes[2 * i] = map.tiles[i];
        bytes[2 * i + 1] = map.light[i];
    }
    return bytes;
}

// Reads the map from the file's first bytes; cells past them are 0.
void decode_map(TileMap& map, const Bytes& bytes)
{
    Bytes full = bytes;
    full.resize(MAP_FILE_SIZE, 0);
    for (int i = 0; i < MAP_CELLS; ++i) {
        map.tiles[i] = full[2 * i];
        map.light[i] = full[2 * i + 1];
    }
}

// Writes `data` to a new file named after `pattern` in the first folder that
// takes it: $TMPDIR, /tmp, then the folder of `map_file`. A folder that fails
// keeps no partial file. Its path comes back in `path`.
FileResult write_copy(const Bytes& data, const char* pattern, const std::string& map_file, std::string& path)
{
    std::vector<std::string> folders;
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) folders.push_back(tmpdir);
    folders.push_back(FALLBACK_TEMP_FOLDER);
    folders.push_back(folder_of(map_file));

    FileResult last;
    for (const std::string& folder : folders) {
        path = folder + "/" + pattern + COPY_EXTENSION;
        int fd = mkstemps(&path[0], static_cast<int>(std::strlen(COPY_EXTENSION)));
        if (fd < 0) {
            last = errno_failure();
            continue;
        }
        last = write_checked(fd, data);
        if (close(fd) != 0 && last.ok) last = errno_failure();
        if (last.ok) return {};
        unlink(path.c_str());
    }
    path.clear();
    return last;
}

// Replaces `target` by a checked temporary file beside it, renamed over it,
// with the old file's owner, group and mode (`old`, when `existed`). Sets
// `refused` and leaves nothing behind when the folder refuses the new file or
// the rename, or the owner or group cannot be kept: then only writing in
// place can save.
FileResult replace_by_rename(const Bytes& bytes, const std::string& target, bool existed,
                             const struct stat& old, bool& refused)
{
    refused = false;
    std::string temp = folder_of(target) + "/." + name_of(target) + TEMP_SUFFIX;
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        refused = existed && (errno == EACCES || errno == EPERM);
        return errno_failure();
    }
    FileResult result;
    struct stat made;
    if (fstat(fd, &made) != 0) result = errno_failure();
    if (result.ok && existed && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        refused = errno == EPERM;
        result = errno_failure();
    }
    if (result.ok) result = write_checked(fd, bytes);
    if (result.ok && fchmod(fd, existed ? (old.st_mode & 07777) : new_file_mode()) != 0) result = errno_failure();
    if (close(fd) != 0 && result.ok) result = errno_failure();
    if (result.ok && rename(temp.c_str(), target.c_str()) != 0) {
        refused = existed && (errno == EACCES || errno == EPERM);
        result = errno_failure();
    }
    if (!result.ok) {
        unlink(temp.c_str());
        return result;
    }
    sync_folder(folder_of(target));
    return {};
}

// Puts the old content back into the open file after a failed in-place write.
// Whether it reached the disk is not checked (the flush is what failed); true
// if the file now reads as `old`.
bool put_back(int fd, const Bytes& old)
{
    bool written = lseek(fd, 0, SEEK_SET) == 0 && write_fully(fd, old).ok &&
                   ftruncate(fd, static_cast<off_t>(old.size())) == 0;
    fsync(fd);
    Bytes check;
    return written && lseek(fd, 0, SEEK_SET) == 0 && read_fully(fd, old.size() + 1, check).ok && check == old;
}

// Writes `bytes` over the existing file `target` in place, after a recovery
// copy of them (see the top of the file); fills `report`.
FileResult write_in_place(const Bytes& bytes, const std::string& target, const std::string& map_file,
                          SaveReport& report)
{
    int fd = open(target.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return errno_failure();
    Bytes old;
    FileResult result = read_whole(fd, old);
    if (result.ok && !write_copy(bytes, RECOVERY_NAME, map_file, report.recovery_path).ok)
        result = failure("it must be written in place and no recovery copy could be made first");
    if (result.ok) {
        result = write_checked(fd, bytes);
        if (!result.ok) report.file_untouched = put_back(fd, old);
    }
    close(fd);  // the file was flushed and read back: a late error from close changes nothing
    if (result.ok) {
        unlink(report.recovery_path.c_str());
        report.recovery_path.clear();
    }
    return result;
}

// Reads the first 1584 bytes and the size of the file at `file_name` into
// `stamp`; a missing file is a stamp that says so.
FileResult read_stamp(const std::string& file_name, MapFileStamp& stamp)
{
    stamp = MapFileStamp{};
    struct stat info;
    if (stat(file_name.c_str(), &info) != 0) return errno == ENOENT ? FileResult{} : errno_failure();
    if (S_ISDIR(info.st_mode)) return failure("it is a folder");
    if (!S_ISREG(info.st_mode)) return failure("it is not a regular file");

    int fd = open(file_name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return errno_failure();
    FileResult result;
    if (fstat(fd, &info) != 0) result = errno_failure();
    if (result.ok) result = read_fully(fd, MAP_FILE_SIZE, stamp.head);
    close(fd);
    if (!result.ok) return result;
    stamp.existed = true;
    stamp.size = static_cast<long long>(info.st_size);
    return {};
}

}  // namespace

FileResult load_map(TileMap& map, const std::string& file_name, MapFileStamp& stamp)
{
    MapFileStamp read;
    FileResult result = read_stamp(file_name, read);
    if (!result.ok) return result;
    decode_map(map, read.head);
    stamp = read;
    return {};
}

FileResult save_map(const TileMap& map, const std::string& file_name, SaveReport& report)
{
    report = SaveReport{};
    const Bytes bytes = encode_map(map);
    std::string target;
    FileResult result = resolve_links(file_name, target);
    struct stat old = {};
    bool existed = false;
    if (result.ok && stat(target.c_str(), &old) == 0) {
        existed = true;
        if (!S_ISREG(old.st_mode))
            result = failure(S_ISDIR(old.st_mode) ? "it is a folder" : "it is not a regular file");
        else if (access(target.c_str(), W_OK) != 0)
            result = errno == EACCES ? failure("it is read-only") : errno_failure();
    } else if (result.ok && errno != ENOENT) {
        result = errno_failure();
    }
    report.file_existed = existed;

    if (result.ok) {
        bool refused = true;
        if (!existed || old.st_nlink == 1) result = replace_by_rename(bytes, target, existed, old, refused);
        if (refused) result = write_in_place(bytes, target, file_name, report);
    }
    if (!result.ok && report.recovery_path.empty()) save_recovery_copy(map, file_name, report.recovery_path);
    return result;
}

FileResult save_recovery_copy(const TileMap& map, const std::string& map_file, std::string& path)
{
    return write_copy(encode_map(map), RECOVERY_NAME, map_file, path);
}

FileResult keep_changed_map_file(const std::string& file_name, const MapFileStamp& loaded,
                                 std::string& copy_path)
{
    copy_path.clear();
    MapFileStamp now;
    FileResult result = read_stamp(file_name, now);
    if (!result.ok || !now.existed || now == loaded) return result;
    int fd = open(file_name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return errno_failure();
    Bytes content;
    result = read_whole(fd, content);
    close(fd);
    if (!result.ok) return result;
    return write_copy(content, REPLACED_NAME, file_name, copy_path);
}
