// Plain file operations the map file is built on (see file_ops.h).
#include "file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

const int MAX_LINK_HOPS = 40;       // symbolic links followed before giving up
const mode_t NEW_FILE_MODE = 0666;  // before the umask, as any new file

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

