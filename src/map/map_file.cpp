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
// so is a file of at least 1584 bytes when the disk or the quota has no room
// for the temporary file (ENOSPC, EDQUOT), as writing over it needs none;
// the recovery copy is removed once the file reads back right, and if
// anything fails the old bytes are put back. A kill at any moment thus leaves
// a whole map in the file or the edit in the recovery copy.
//
// Two saves of a map in one folder (two editors closed together, an editor
// and the map tool) are one after the other: each holds the folder locked
// from the look at what the file holds until its map is in place, so the
// later one finds the earlier one's map and keeps it as a copy.
//
// Copies (the recovery copy, and the version of a file someone else changed
// that a save is about to replace) go where the session journal goes, to the
// first folder that takes them: the state folder ($XDG_STATE_HOME/mosaicforge
// or ~/.local/state/mosaicforge, made when missing), then $TMPDIR, /tmp and
// the map file's own folder; each is named after the map's absolute path so
// that `mosaicforge-map recover` finds and lists it with its kind.
#include "map_file.h"

#include "file_ops.h"
#include "file_writer.h"
#include "kept_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const RECOVERY_NAME = FAILED_SAVE_PREFIX;  // the edit, when it could not be saved
const char* const REPLACED_NAME = REPLACED_PREFIX;      // a changed file about to be saved over
const std::chrono::milliseconds FOLDER_LOCK_TRY{10};     // between two tries of the folder's lock

}  // namespace

Bytes map_file_bytes(const TileMap& map)
{
    Bytes bytes(MAP_FILE_SIZE);
    for (int i = 0; i < MAP_CELLS; ++i) {
        bytes[2 * i] = map.tiles[i];
        bytes[2 * i + 1] = map.light[i];
    }
    return bytes;
}

// The map read from the file's first bytes; cells past them are 0.
void decode_map(TileMap& map, const Bytes& bytes)
{
    Bytes full = bytes;
    full.resize(MAP_FILE_SIZE, 0);
    for (int i = 0; i < MAP_CELLS; ++i) {
        map.tiles[i] = full[2 * i];
        map.light[i] = full[2 * i + 1];
    }
}

namespace {

// Reads the first 1584 bytes and the size of the file at `file_name` into
// `stamp`; a missing file is a stamp that says so.
FileResult read_stamp(const std::string& file_name, MapFileStamp& stamp)
{
    stamp = MapFileStamp{};
    struct stat info;
    FileResult result = read_regular_file(file_name, MAP_FILE_SIZE, stamp.head, info);
    if (!result.ok) return result.code == ENOENT ? FileResult{} : result;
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

Output map_file_output(const TileMap& map, const MapPlace& place, KeepCopy keep_copy)
{
    Output output;
    output.name = place.path;
    output.data = map_file_bytes(map);
    output.streams = false;
    output.recovery_copy = [place](const Bytes& data, std::string& path) {
        return keep_map_copy(data, place, RECOVERY_NAME, path);
    };
    output.keep_copy = keep_copy;
    return output;
}

FileResult save_map(const TileMap& map, const MapPlace& place, SaveReport& report, KeepCopy keep_copy)
{
    Output output = map_file_output(map, place, keep_copy);
    const FileResult result = write_output(output);
    report = SaveReport{output.existed, output.untouched, output.copy_path};
    return result;
}

FileResult write_map_keeping_copy(const TileMap& map, const Bytes& old, const MapPlace& place, const char* prefix,
                                  std::string& kept, bool& copy_failed)
{
    // The map file's recovery copy is not kept after a failure: `old` is still there to write it again.
    std::vector<Output> then = {map_file_output(map, place, KeepCopy::Never)};
    std::string failed;
    const FileResult saved = keep_map_copy(old, place, prefix, kept, then, failed);
    copy_failed = !saved.ok && failed.empty();
    return saved;
}

FileResult save_recovery_copy(const TileMap& map, const MapPlace& place, std::string& path)
{
    return keep_map_copy(map_file_bytes(map), place, RECOVERY_NAME, path);
}

FileResult lock_map_folder(const std::string& file_name, UniqueFd& lock, std::chrono::milliseconds wait)
{
    lock = UniqueFd();
    std::string target;
    if (!resolve_links(file_name, target).ok) return {};  // the save itself says why
    UniqueFd folder(open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_open()) return {};
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return {};  // a file system without these locks
        if (std::chrono::steady_clock::now() >= give_up)
            return failure("another save of a map in its folder has not ended within " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                           " seconds");
        std::this_thread::sleep_for(FOLDER_LOCK_TRY);
    }
    lock = std::move(folder);
    return {};
}

FileResult keep_changed_map_file(const MapPlace& place, const MapFileStamp& loaded, std::string& copy_path)
{
    const std::string& file_name = place.path;
    copy_path.clear();
    MapFileStamp now;
    FileResult result = read_stamp(file_name, now);
    if (!result.ok || !now.existed || now == loaded) return result;
    UniqueFd fd;
    struct stat info;
    result = open_regular_file(file_name, fd, info);
    Bytes content;
    if (result.ok) result = read_whole(fd.get(), content);
    if (!result.ok) return result;
    return keep_map_copy(content, place, REPLACED_NAME, copy_path);
}
