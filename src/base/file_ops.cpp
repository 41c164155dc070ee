// Plain file operations the map file is built on (see file_ops.h).
#include "file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace {

const int MAX_LINK_HOPS = 40;       // symbolic links followed before giving up
const mode_t NEW_FILE_MODE = 0666;  // before the umask, as any new file
const char* const TEMP_SUFFIX = ".XXXXXX";  // mkstemp's pattern, after ".<name>"

}  // namespace

// Reads up to `size` bytes from the file's current offset, stopping early
// only at end of file, into `data`.
FileResult read_fully(int fd, size_t size, Bytes& data)
{
    data.assign(size, 0);
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, data.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_failure();
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    data.resize(done);
    return {};
}

FileResult write_fully(int fd, const std::uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_failure();
        if (n == 0) return failure("nothing more could be written");
        done += static_cast<size_t>(n);
    }
    return {};
}

// Puts `data` at the start of the open file, cuts the file to its length,
// flushes it to disk and reads it back.
FileResult write_checked(int fd, const Bytes& data)
{
    if (lseek(fd, 0, SEEK_SET) != 0) return errno_failure();
    FileResult result = write_fully(fd, data);
    if (!result.ok) return result;
    if (ftruncate(fd, static_cast<off_t>(data.size())) != 0) return errno_failure();
    if (fsync(fd) != 0) return errno_failure();
    if (lseek(fd, 0, SEEK_SET) != 0) return errno_failure();
    Bytes check;
    result = read_fully(fd, data.size() + 1, check);
    if (!result.ok) return result;
    if (check != data) return failure("what was written does not read back the same");
    return {};
}

// The whole content of the open file, from its start.
FileResult read_whole(int fd, Bytes& data)
{
    struct stat info;
    if (fstat(fd, &info) != 0) return errno_failure();
    if (lseek(fd, 0, SEEK_SET) != 0) return errno_failure();
    return read_fully(fd, static_cast<size_t>(info.st_size), data);
}

// The folder part of `path` ("." for a bare name).
std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The name part of `path`.
std::string name_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_extension(const std::string& path, const std::string& extension)
{
    const std::string name = name_of(path);
    if (name.size() <= extension.size()) return false;
    const std::size_t start = name.size() - extension.size();
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[start + i])) !=
            std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    return true;
}

// Follows symbolic links from `path` to the file they finally name, which may
// not exist yet, into `target`.
FileResult resolve_links(std::string path, std::string& target)
{
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = path;
            return {};
        }
        std::string link(static_cast<size_t>(info.st_size) + 1, '\0');
        ssize_t length = readlink(path.c_str(), &link[0], link.size());
        if (length < 0) return errno_failure();
        if (static_cast<size_t>(length) >= link.size()) return failure("the link changed while it was read");
        link.resize(static_cast<size_t>(length));
        path = (link[0] == '/') ? link : folder_of(path) + "/" + link;
    }
    return failure("too many levels of symbolic links");
}

// The permission bits of any new file under the current umask.
mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return NEW_FILE_MODE & ~mask;
}

FileResult folder_id(const std::string& path, FolderId& id)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno_failure();
    id = FolderId{info.st_dev, info.st_ino};
    return {};
}

// Flushes a folder's entries, so a rename in it survives a crash.
FileResult sync_folder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno_failure();
    FileResult result;
    if (fsync(fd) != 0) result = errno_failure();
    close(fd);
    return result;
}


// ---- Outputs (see file_ops.h) -------------------------------------------------------

FileResult find_output(const std::string& name, OutputFile& output)
{
    output = OutputFile{};
    FileResult result = resolve_links(name, output.path);
    if (!result.ok) return result;
    if (stat(output.path.c_str(), &output.old) != 0) {
        if (errno != ENOENT) return errno_failure();
        output.kind = OutputKind::New;
        return {};
    }
    const mode_t type = output.old.st_mode & S_IFMT;
    if (type == S_IFDIR) return failure("it is a folder");
    if (type == S_IFBLK) return failure("it is a block device, which is never written");
    if (type == S_IFSOCK) return failure("it is a socket, which cannot be written as a file");
    output.kind = type == S_IFREG ? OutputKind::Regular : OutputKind::Stream;
    if (access(output.path.c_str(), W_OK) != 0)
        return errno == EACCES ? failure("it is read-only") : errno_failure();
    return {};
}

bool replaced_by_rename(const OutputFile& output)
{
    return output.kind == OutputKind::New || (output.kind == OutputKind::Regular && output.old.st_nlink == 1);
}

// True when the disk or quota has no room for a new file (`error`) but the
// old one is a regular file at least as long as `size`, so writing it in
// place needs no new space.
static bool old_file_takes_it_in_place(int error, const OutputFile& output, size_t size)
{
    return (error == ENOSPC || error == EDQUOT) && output.kind == OutputKind::Regular &&
           output.old.st_size >= static_cast<off_t>(size);
}

FileResult write_temp_beside(const Bytes& data, const OutputFile& output, std::string& temp, bool& refused)
{
    refused = false;
    const bool existed = output.kind != OutputKind::New;
    temp = folder_of(output.path) + "/." + name_of(output.path) + TEMP_SUFFIX;
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        refused = (existed && (errno == EACCES || errno == EPERM)) ||
                  old_file_takes_it_in_place(errno, output, data.size());
        FileResult result = errno_failure();
        temp.clear();
        return result;
    }
    FileResult result;
    struct stat made;
    if (fstat(fd, &made) != 0) result = errno_failure();
    if (result.ok && existed && (made.st_uid != output.old.st_uid || made.st_gid != output.old.st_gid) &&
        fchown(fd, output.old.st_uid, output.old.st_gid) != 0) {
        refused = errno == EPERM;
        result = errno_failure();
    }
    if (result.ok) {
        result = write_checked(fd, data);
        if (!result.ok) refused = old_file_takes_it_in_place(errno, output, data.size());
    }
    if (result.ok && fchmod(fd, existed ? (output.old.st_mode & 07777) : new_file_mode()) != 0)
        result = errno_failure();
    if (close(fd) != 0 && result.ok) result = errno_failure();
    if (!result.ok) {
        unlink(temp.c_str());
        temp.clear();
    }
    return result;
}

FileResult rename_over(const std::string& temp, const OutputFile& output, bool& refused)
{
    refused = false;
    if (rename(temp.c_str(), output.path.c_str()) != 0) {
        refused = output.kind != OutputKind::New && (errno == EACCES || errno == EPERM);
        FileResult result = errno_failure();
        unlink(temp.c_str());
        return result;
    }
    const FileResult folder_synced = sync_folder(folder_of(output.path));  // a failure is ignored: see file_ops.h
    (void)folder_synced;
    return {};
}

FileResult replace_by_rename(const Bytes& data, const OutputFile& output, bool& refused)
{
    std::string temp;
    FileResult result = write_temp_beside(data, output, temp, refused);
    if (!result.ok) return result;
    return rename_over(temp, output, refused);
}

bool put_back(int fd, const Bytes& old)
{
    bool written = lseek(fd, 0, SEEK_SET) == 0 && write_fully(fd, old).ok &&
                   ftruncate(fd, static_cast<off_t>(old.size())) == 0;
    fsync(fd);
    Bytes check;
    return written && lseek(fd, 0, SEEK_SET) == 0 && read_fully(fd, old.size() + 1, check).ok && check == old;
}

FileResult overwrite_checked(int fd, const Bytes& data, const Bytes& old, bool& untouched)
{
    untouched = true;
    FileResult result = write_checked(fd, data);
    if (!result.ok) untouched = put_back(fd, old);
    return result;
}

FileResult open_stream(const OutputFile& output, int& fd)
{
    do {
        fd = open(output.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno_failure() : FileResult{};
}

bool same_regular_file(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && S_ISREG(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
