// The map file "mosaic.dat": 792 two-byte records, read and written safely
// (map_file.cpp). Each function follows the failure rule of file_result.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "file_result.h"
#include "file_writer.h"
#include "map_place.h"
#include "tile_map.h"

const int MAP_FILE_SIZE = 2 * MAP_CELLS;          // 1584 bytes

// What the map file held when the editor read it, compared at save time to
// notice that another editor or program wrote it since: whether it existed,
// its size and its first 1584 bytes (fewer for a shorter file).
struct MapFileStamp {
    bool existed = false;
    long long size = 0;
    std::vector<std::uint8_t> head;
    bool operator==(const MapFileStamp&) const = default;
};

// Reads the map file into `map` and records what it held in `stamp`. A missing
// file gives an all-zero map; a file that exists but cannot be read is an
// error and leaves `map` unchanged. Cells the file does not supply are 0.
FileResult load_map(TileMap& map, const std::string& file_name, MapFileStamp& stamp);

// load_map for a caller that never compares the file later.
inline FileResult load_map(TileMap& map, const std::string& file_name)
{
    MapFileStamp unused;
    return load_map(map, file_name, unused);
}

// The map as the map file's 1584 bytes.
std::vector<std::uint8_t> map_file_bytes(const TileMap& map);

// The map read from the map file's first bytes; cells past them are 0.
void decode_map(TileMap& map, const std::vector<std::uint8_t>& bytes);

// What a save left behind, for the sentence the top level prints.
struct SaveReport {
    bool file_existed = false;   // there was a map file to replace
    bool file_untouched = true;  // on failure: the map file reads as before the save
    std::string recovery_path;   // on failure: the copy holding the map, "" if none could be written
};

// The map file as an output of the one writer (file_writer.h): a regular
// file (a device or FIFO is refused), written in place only after a
// recovery copy of the map, that copy kept after a failure as `keep_copy`
// says, under the key of `place`. The map tool writes it so, together with
// other outputs.
Output map_file_output(const TileMap& map, const MapPlace& place, KeepCopy keep_copy);

// Writes the 1584-byte map file safely. A file the user may not write is
// refused. A new file, or one with a single link whose owner and group the new
// file can keep, is replaced by a checked temporary file beside it; any other
// is written in place, after a recovery copy of the map. On failure the map
// is in a recovery copy (see SaveReport) unless `keep_copy` says otherwise
// (the map tool's inputs are still there to write it again).
FileResult save_map(const TileMap& map, const MapPlace& place, SaveReport& report,
                    KeepCopy keep_copy = KeepCopy::Always);

// save_map for a caller that needs nothing but the result.
inline FileResult save_map(const TileMap& map, const std::string& file_name)
{
    SaveReport unused;
    return save_map(map, map_place(file_name), unused);
}

// Writes `map` into the map file at `place` and, first in the same
// transaction, keeps `old` (what the file holds now) as a copy named with
// `prefix` (kept_names.h), its path in `kept`: when the map file cannot be
// written the copy is taken back, and `copy_failed` says whether the copy
// itself could not be kept.
FileResult write_map_keeping_copy(const TileMap& map, const Bytes& old, const MapPlace& place, const char* prefix,
                                  std::string& kept, bool& copy_failed);

// Writes the map to a new recovery file in the first folder that takes it:
// the kept folders of `place`, named after the map (kept_names.h). Its path
// comes back in `path`.
FileResult save_recovery_copy(const TileMap& map, const MapPlace& place, std::string& path);

// How long a save waits for another save of a map in its folder to end.
const std::chrono::milliseconds MAP_FOLDER_LOCK_WAIT{30000};

// Locks the folder of the map file (links followed) against every other save
// of a map there by the editor or the map tool, through `lock`, until `lock`
// closes: held from reading what the file holds to putting the new map in
// place, so that a later save sees what an earlier one wrote. It waits for
// another save to end, and fails when one has not ended within `wait` (a
// program holding the folder locked).
// Where the folder cannot be locked (one the user may not read, a file system
// without such locks) `lock` stays closed and the save goes on without it.
FileResult lock_map_folder(const std::string& file_name, UniqueFd& lock,
                           std::chrono::milliseconds wait = MAP_FOLDER_LOCK_WAIT);

// If the map file is no longer what `loaded` recorded (another editor or
// program wrote it), copies it as it is now into a new file in the same
// folders as a recovery copy; `copy_path` is that file, or "" when the map
// file is unchanged or gone.
FileResult keep_changed_map_file(const MapPlace& place, const MapFileStamp& loaded, std::string& copy_path);
