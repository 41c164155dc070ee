// Everything kept for the user about a map (kept_files.cpp): where it lives,
// how it is named, and keeping a copy of a map's bytes. Shared by the map
// file's save, the editor's session journal and the map tool's recover.
//
// Everything kept for one map lives in the first usable folder of a chain:
// $XDG_STATE_HOME/mosaicforge (~/.local/state/mosaicforge when unset, made
// 0700), then a folder of this user's own in $TMPDIR and in /tmp
// ("mosaicforge-UID", made 0700), and the map's own folder. A folder is used
// only when it is this user's and no other user can write in it, and a file
// in it is read only when it is this user's: anything else is named and left
// alone. Each file's name begins with the map's key, made from the map's
// absolute path, and a dot (the names are made and read in kept_names.h); no
// kept file is ever moved over another.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "file_ops.h"
#include "file_result.h"
#include "file_writer.h"
#include "kept_names.h"
#include "map_place.h"

const std::size_t MAP_KEY_LIMIT = 160;           // longest key; longer paths are shortened and hashed
const std::size_t MAP_KEY_TAIL = 100;            // how much of a long path's end its key keeps
const char* const STATE_SUBFOLDER = "mosaicforge";
const char* const USER_TEMP_PREFIX = "mosaicforge-";  // this user's folder in a shared temporary folder, then the uid
const mode_t KEPT_FOLDER_MODE = 0700;             // every folder made for kept files

// A byte as '%' and two capital hex digits, as a map key and a journal's
// header write it.
std::string percent_byte(unsigned char c);

// A hash of `size` bytes at `data` as 16 hex digits (FNV-1a, 64 bits): in a
// long path's key and in a map file's stamp.
std::string hash_text(const std::uint8_t* data, std::size_t size);

// The absolute path of `file`: its folder resolved, its name kept; a
// relative path where the folder's path is longer than the system can name.
// Made once for a map, in its MapPlace.
std::string absolute_map_path(const std::string& file);

// Whether `path` (of absolute_map_path) is absolute, so that a key and a
// journal can name the map by it.
bool has_absolute_path(const std::string& path);

// The key that begins every kept file's name for the map at `absolute_path`:
// the path with every byte but letters, digits, '-' and '_' written as %XX;
// a key longer than MAP_KEY_LIMIT becomes "%%", a hash of the path, "-" and
// the end of the key. A map's own key is made once, in its MapPlace.
std::string map_key(const std::string& absolute_path);

// The absolute path `key` was made from by map_key; false for the key of a
// long path (hashed) or text that is no key.
bool path_of_key(const std::string& key, std::string& path);

// The state folder ($XDG_STATE_HOME or ~/.local/state, then "mosaicforge"),
// "" when neither XDG_STATE_HOME nor HOME is set.
std::string state_folder();

// This user's folder in the shared temporary folder `temp`: "mosaicforge-UID".
std::string user_temp_folder(const std::string& temp);

// The folders kept files may be in, in the order they are tried: the state
// folder, this user's folders in $TMPDIR and /tmp, then the folder of
// `map_file`; each listed once. Made once for a map, in its MapPlace.
std::vector<std::string> kept_folders(const std::string& map_file);

// Whether `folder` may hold kept files: a folder of this user in which no
// other user can write. The reason says why not ("it does not exist" when missing).
FileResult check_kept_folder(const std::string& folder);

// Makes the state folder (and its parents) if it is missing, each folder
// made 0700 and flushed into its parent; then checks it (check_kept_folder).
// Refused, nothing made, when it lies in a HOME that is not this user's.
FileResult make_state_folder(const std::string& folder);

// Makes a kept folder of `place` when it is missing (the state folder with
// its parents, this user's temporary folder in its shared one; never the
// map's folder), then checks it.
FileResult make_kept_folder(const std::string& folder, const MapPlace& place);

// Whether the kept files of the map at `place` are looked for in `folder`
// (one of its kept folders): a missing folder, or a file, is
// passed over without a word; one that cannot be trusted is passed over with
// a sentence about it in `problems` (with `only_with_files`, and always for
// the map's own folder, only when it holds a file whose name begins with its key).
bool folder_to_search(const std::string& folder, const MapPlace& place, bool only_with_files,
                      std::vector<std::string>& problems);

// How a file is moved to a name without replacing a file there.
enum class NoReplaceMove {
    Rename,  // renameat2 with RENAME_NOREPLACE; a link then an unlink where the file system does not support it
    Link,    // a link, then the old name unlinked
};

// Moves the file `from` to `to` only while no file has that name, by `how`.
// On failure `taken` says whether it was because a file has that name; either
// way `from` is left as it was.
FileResult move_unless_taken(const std::string& from, const std::string& to, NoReplaceMove how, bool& taken);

// Moves the file `from` to a new name: `pattern` with its UNIQUE_PART
// replaced by letters that make a name no file has. Never replaces a file
// (the name is taken atomically). The new path comes back in `moved`.
FileResult move_to_new_name(const std::string& from, const std::string& pattern, std::string& moved);

// The local time `when` in `format` (strftime).
std::string local_time(long long when, const char* format);

// The names in `folder` that begin with `prefix` and end with `suffix`.
std::vector<std::string> names_with(const std::string& folder, const std::string& prefix,
                                    const std::string& suffix);

// Writes `bytes` to a new file KEY + `prefix` + time + "-XXXXXX.dat", KEY
// the key of the map at `place`, in the first of its kept folders that takes
// it (the state folder is made when missing); a folder that fails keeps no
// partial file. Its path comes back in `path`.
FileResult keep_map_copy(const Bytes& bytes, const MapPlace& place, const char* prefix, std::string& path);

// keep_map_copy, and `then` written after the copy in the same transaction
// of the one writer: when one of them fails, the copy is taken back and
// `failed` names that output ("" when the copy itself could not be kept).
FileResult keep_map_copy(const Bytes& bytes, const MapPlace& place, const char* prefix, std::string& path,
                         std::vector<Output>& then, std::string& failed);
