// Plain file operations the map file and the map tool are built on: the one
// way a file is opened and read as a regular file, whole reads and writes
// through an open descriptor, a write that is flushed and read back, the
// names, links and folders around a file, and the one rule for an output.
// Each follows the failure rule of file_result.h; descriptors and temporary
// files are held by the owners of file_owners.h.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_owners.h"
#include "file_result.h"

using Bytes = std::vector<std::uint8_t>;

// ---- Reading a regular file ---------------------------------------------------------
// Every file read as data (the map file, a picture, the map tool's inputs, a
// journal or a kept copy) is opened by open_regular_file, so each kind of
// file that is not read is refused in the same words.

// Why a file of type `mode` (st_mode) is not read: "it is a folder", "it is a
// FIFO, not a regular file", "it is a device, not a regular file", or for
// anything else (a socket) "it is not a regular file".
std::string not_regular_reason(mode_t mode);

// Whether open_regular_file follows a symbolic link at the path itself.
enum class AtLink {
    Follow,  // the file it names is opened
    Refuse,  // refused ("too many levels of symbolic links"), for files the program made itself
};

// Opens `path` for reading if it is a regular file, into `fd`, with what
// fstat says of it in `info`. The open never waits (a FIFO with no writer
// would block a plain open) and the kind is checked on the opened file, so
// nothing can be swapped in between; anything else is refused unread with
// not_regular_reason. When the open fails, what is at the path still comes
// first (a missing file is missing, a FIFO a FIFO, even with no descriptor
// free). After a failure the result's code is ENOENT only when there is no
// file at `path` (read_regular_file keeps this too).
FileResult open_regular_file(const std::string& path, UniqueFd& fd, struct stat& info,
                             AtLink at_link = AtLink::Follow);

// Opens `path` by open_regular_file and reads at most `limit` bytes from its
// start into `data` (fewer only at its end); `info` as open_regular_file.
FileResult read_regular_file(const std::string& path, size_t limit, Bytes& data, struct stat& info,
                             AtLink at_link = AtLink::Follow);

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

// The folder part of `path` ("." for a bare name, "/" for a file in the root).
std::string folder_of(const std::string& path);

// The path of `name` in `folder` ("/name" in the root).
std::string path_in(const std::string& folder, const std::string& name);

// The path of `name` beside the file `path`, its folder written as `path`
// writes it: "maps/a.dat" gives "maps/NAME", "a.dat" gives "NAME".
std::string path_beside(const std::string& path, const std::string& name);

// The name part of `path`.
std::string name_of(const std::string& path);

// Whether the name part of `path` ends in `extension` (".tmx"), compared
// without case, with something before it: "map.TMX" does, ".tmx" does not.
bool has_extension(const std::string& path, const std::string& extension);

// Follows symbolic links from `path` to the file they finally name, which may
// not exist yet, into `target`.
FileResult resolve_links(std::string path, std::string& target);

// The folder temporary files go in: $TMPDIR when it is an absolute path, else
// SYSTEM_TEMP_FOLDER.
const char* const SYSTEM_TEMP_FOLDER = "/tmp";
std::string temp_folder();

// The folder the running program's file is in (/proc/self/exe's), where both
// programs find what is installed with them.
FileResult program_folder(std::string& folder);

// Where the file `path` names really is: its links followed (resolve_links)
// and its folder's too, as an absolute path, into `place`. The file need not
// exist; its folder must.
FileResult real_place(const std::string& path, std::string& place);

// The permission bits of any new file under the current umask.
mode_t new_file_mode();

// Which file a path names: its device and inode.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

// The device and inode of the folder (or file) at `path`.
FileResult folder_id(const std::string& path, FolderId& id);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on
// /dev/null, so that no file the program opens later takes its number (a
// sentence for stderr would otherwise go into that file, or into the X
// connection). Called first thing in main, before anything is opened. With
// `output_stays_closed` a closed standard output is opened read-only, so
// that what is printed on it still fails as on a closed one (the map tool
// reports the loss).
void open_closed_standard_descriptors(bool output_stays_closed = false);

// Flushes a folder's entries, so a rename in it survives a crash. The output
// rule calls it after its rename (rename_over) and ignores a failure on
// purpose: the file already reads back right under its name, so the save or
// the export did what the user asked, and a folder that cannot be flushed
// (one the user may write but not read, or a file system that does not flush
// folders) only makes the rename less sure to survive a power cut. Reporting
// that as a failed save would make the editor write a recovery copy of a map
// that is saved and end with the failure code.
FileResult sync_folder(const std::string& folder);

// A lock a running program holds on a file, so that other programs, also on
// another machine sharing the folder over a network file system, can tell
// that it still runs: the kernel (or the file server) drops it when the
// program ends, however it ends.
enum class LockState { Free, Held, Unknown };

// Makes the file at `path` (0600, a link not followed) when it is missing and
// holds a write lock on all of it through `lock`, until `lock` closes or the
// process ends.
FileResult hold_file_lock(const std::string& path, UniqueFd& lock);

// Whether a lock is held on the file at `path` (by any open file, also one
// of this process): Free also when the file does not exist, Unknown when it
// cannot be asked (a file system without locks).
LockState file_lock_state(const std::string& path);

// The mkstemp pattern of a temporary file beside `path`: ".NAME.XXXXXX" in
// its folder, NAME cut so that the whole stays a valid file name (255 bytes)
// however long NAME is.
std::string temp_pattern_beside(const std::string& path);

// ---- Outputs ---------------------------------------------------------------------
// Every file a program writes goes through one rule. Symbolic links are
// followed and the file they name is written; the links stay. A new file, or
// a regular file with a single link, is replaced by a checked temporary file
// beside it, renamed over it with the old owner, group, mode and extended
// attributes (a POSIX ACL is the attribute system.posix_acl_access)
// (replace_by_rename). A regular file with more links, or one whose owner,
// group or attributes a new file cannot be given, is written in place
// (overwrite_checked).
// An existing character device or FIFO is written directly, as it is
// (write_stream), never renamed over. A folder, a block device, a socket and a
// file the user may not write are refused. A name the program chose inside a
// work tree (not one the user gave) may be a link a cloned repository made:
// there the links must lead to a place inside the work tree, outside its
// .git, or the output is refused.

// What is at an output's name once its links are followed.
enum class OutputKind {
    New,      // nothing yet
    Regular,  // an existing regular file
    Stream,   // an existing character device or FIFO
};

struct OutputFile {
    std::string path;                  // the file finally written (links followed)
    OutputKind kind = OutputKind::New;
    struct stat old = {};              // the existing file (Regular, Stream)
};

// Follows the links from `name` and looks at what is there, into `output`;
// refuses what the rule above refuses, in words that say why ("it is a
// folder", "it is read-only"). `work_tree` set: `name` is one the program
// chose inside that work tree, whose links must not lead out of it.
FileResult find_output(const std::string& name, OutputFile& output, const std::string& work_tree = "");

// Whether the output is replaced by rename: new, or regular with one link.
bool replaced_by_rename(const OutputFile& output);

// Writes `data` to a new temporary file beside the output, flushed and read
// back, with the old file's owner, group, mode and extended attributes (a
// new file's mode when there was none), into `temp` (closed; removed when `temp` goes unless
// rename_over takes it). Makes none in an append-only folder (chattr +a), where it could not be removed.
// Sets `refused` and leaves nothing behind when the folder refuses a new file or is append-only, the owner, group
// or extended attributes cannot be kept, or the disk or quota has no room for a new file while the
// old one is a regular file at least as long as `data`: then only writing in
// place can work.
FileResult write_temp_beside(const Bytes& data, const OutputFile& output, TempFile& temp, bool& refused);

// Content made piece by piece, never held whole: `make` hands each piece to
// `put` in order, and fails as `put` or its own work does.
using PieceWriter = std::function<FileResult(const std::uint8_t* data, size_t size)>;
using ContentMaker = std::function<FileResult(const PieceWriter& put)>;

// write_temp_beside for content `make` makes: each piece written and read
// back as it comes, the whole flushed. Nothing but writing in place could
// take it where write_temp_beside sets `refused`; here it fails then, as
// the content cannot be put back into an old file.
FileResult write_made_temp_beside(const ContentMaker& make, const OutputFile& output, TempFile& temp, bool& refused);

// Renames `temp` over the output and flushes the folder. On failure the
// temporary file is removed (`temp` goes with the call either way), and
// `refused` set when the folder refused or the file cannot be renamed over
// (a single file bound over it, another file system).
FileResult rename_over(TempFile temp, const OutputFile& output, bool& refused);

// write_temp_beside, then rename_over.
FileResult replace_by_rename(const Bytes& data, const OutputFile& output, bool& refused);

// Writes `data` over the open file from its start, cut to its length,
// flushed and read back. On failure the file's `old` content is put back;
// `untouched` says whether it reads as `old` again.
FileResult overwrite_checked(int fd, const Bytes& data, const Bytes& old, bool& untouched);

// Puts `old` back as the whole content of the open file; true if it reads
// back so (whether it reached the disk is not known when a flush failed).
bool put_back(int fd, const Bytes& old);

// Opens an existing device or FIFO output for writing (a FIFO waits for its
// reader), into `fd`.
FileResult open_stream(const OutputFile& output, UniqueFd& fd);

// Whether `a` and `b` name the same existing regular file (same device and
// inode, links followed).
bool same_regular_file(const std::string& a, const std::string& b);
