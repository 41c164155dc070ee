// Plain file operations the map file is built on: whole reads and writes
// through an open descriptor, a write that is flushed and read back, and the
// names, links and folders around a file. Each follows the failure rule of
// file_result.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_result.h"

using Bytes = std::vector<std::uint8_t>;

// Reads up to `size` bytes from the file's current offset, stopping early
// only at end of file, into `data`.
FileResult read_fully(int fd, size_t size, Bytes& data);

// Writes all `size` bytes at `data` at the file's current offset.
FileResult write_fully(int fd, const std::uint8_t* data, size_t size);

// Writes all of `data` at the file's current offset.
inline FileResult write_fully(int fd, const Bytes& data)
{
    return write_fully(fd, data.data(), data.size());
}

// Puts `data` at the start of the open file, cuts the file to its length,
// flushes it to disk and reads it back.
FileResult write_checked(int fd, const Bytes& data);

// The whole content of the open file, from its start.
FileResult read_whole(int fd, Bytes& data);

// The folder part of `path` ("." for a bare name).
std::string folder_of(const std::string& path);

// The name part of `path`.
std::string name_of(const std::string& path);

// Follows symbolic links from `path` to the file they finally name, which may
// not exist yet, into `target`.
FileResult resolve_links(std::string path, std::string& target);

// The permission bits of any new file under the current umask.
mode_t new_file_mode();

// Flushes a folder's entries, so a rename in it survives a crash. The saves
// call it after their rename and ignore a failure on purpose: the file
// already reads back right under its name, so the save did what the user
// asked, and a folder that cannot be flushed (one the user may write but not
// read, or a file system that does not flush folders) only makes the rename
// less sure to survive a power cut. Reporting that as a failed save would
// write a recovery copy of a map that is saved.
FileResult sync_folder(const std::string& folder);
