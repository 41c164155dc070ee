// Plain file operations the map file is built on (see file_ops.h).
#include "file_ops.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

const int MAX_LINK_HOPS = 40;       // symbolic links followed before giving up
const mode_t NEW_FILE_MODE = 0666;  // before the umask, as any new file
const char* const TEMP_SUFFIX = ".XXXXXX";  // mkstemp's pattern, after ".<name>"
const size_t FILE_NAME_LIMIT = 255;         // longest name in a folder (NAME_MAX)
const size_t READ_CHUNK = 64 * 1024;        // bytes a read asks for at once

}  // namespace

void open_closed_standard_descriptors(bool output_stays_closed)
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is taken, so with the lower ones open this is `fd`.
        const int opened = open("/dev/null", output_stays_closed && fd == STDOUT_FILENO ? O_RDONLY : O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            UniqueFd extra(opened);
        }
    }
}

std::string not_regular_reason(mode_t mode)
{
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    return "it is not a regular file";
}

FileResult open_regular_file(const std::string& path, UniqueFd& fd, struct stat& info, AtLink at_link)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (at_link == AtLink::Refuse ? O_NOFOLLOW : 0);
    UniqueFd opened(open(path.c_str(), flags));
    if (!opened.is_open()) {
        // What is at the path comes before why it could not be opened: a missing file is missing and a
        // FIFO a FIFO even when no descriptor is free or the file may not be read.
        int error = errno;
        struct stat seen;
        if ((at_link == AtLink::Follow ? stat(path.c_str(), &seen) : lstat(path.c_str(), &seen)) != 0) {
            error = errno;
        } else if (!S_ISREG(seen.st_mode) && !S_ISLNK(seen.st_mode)) {
            return failure(not_regular_reason(seen.st_mode));
        }
        return errno_failure(error);  // its code tells a missing file from the rest
    }
    if (fstat(opened.get(), &info) != 0) return errno_failure();
    if (!S_ISREG(info.st_mode)) return failure(not_regular_reason(info.st_mode));
    fd = std::move(opened);
    return {};
}

FileResult read_regular_file(const std::string& path, size_t limit, Bytes& data, struct stat& info, AtLink at_link)
{
    UniqueFd fd;
    FileResult result = open_regular_file(path, fd, info, at_link);
    if (!result.ok) return result;
    return read_fully(fd.get(), limit, data);
}

// Reads up to `size` bytes from the file's current offset, stopping early
// only at end of file, into `data`.
FileResult read_fully(int fd, size_t size, Bytes& data)
{
    data.clear();
    size_t done = 0;
    while (done < size) {
        // The buffer grows as the file turns out to be long: a large `size` is a limit, not an allocation.
        if (done == data.size()) data.resize(std::min(size, std::max(READ_CHUNK, 2 * data.size())));
        ssize_t n = read(fd, data.data() + done, data.size() - done);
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

std::string path_in(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? "" : folder) + "/" + name;
}

std::string path_beside(const std::string& path, const std::string& name)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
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

std::string temp_folder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] == '/' ? folder : SYSTEM_TEMP_FOLDER;
}

FileResult program_folder(std::string& folder)
{
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return errno_failure(failed.value());
    folder = program.parent_path().string();
    return {};
}

FileResult real_place(const std::string& path, std::string& place)
{
    std::string target;
    FileResult result = resolve_links(path, target);
    if (!result.ok) return result;
    char folder[PATH_MAX];
    if (realpath(folder_of(target).c_str(), folder) == nullptr) return errno_failure();
    place = path_in(folder, name_of(target));
    return {};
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
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open()) return errno_failure();
    if (fsync(fd.get()) != 0) return errno_failure();
    return fd.close();
}


namespace {

// The whole file, as an open file description's lock: two descriptions
// conflict even in one process, and closing another descriptor of the file
// does not drop it.
struct flock whole_file_lock(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

FileResult hold_file_lock(const std::string& path, UniqueFd& lock)
{
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.is_open()) return errno_failure();
    struct stat info;
    if (fstat(fd.get(), &info) != 0) return errno_failure();
    if (!S_ISREG(info.st_mode)) return failure(not_regular_reason(info.st_mode));
    struct flock whole = whole_file_lock(F_WRLCK);
    if (fcntl(fd.get(), F_OFD_SETLK, &whole) != 0) return errno_failure();
    lock = std::move(fd);
    return {};
}

LockState file_lock_state(const std::string& path)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open()) return errno == ENOENT ? LockState::Free : LockState::Unknown;
    struct flock whole = whole_file_lock(F_WRLCK);
    if (fcntl(fd.get(), F_OFD_GETLK, &whole) != 0) return LockState::Unknown;
    return whole.l_type == F_UNLCK ? LockState::Free : LockState::Held;
}

std::string temp_pattern_beside(const std::string& path)
{
    const size_t room = FILE_NAME_LIMIT - 1 - std::strlen(TEMP_SUFFIX);  // after the dot, before the suffix
    return folder_of(path) + "/." + name_of(path).substr(0, room) + TEMP_SUFFIX;
}

// ---- Outputs (see file_ops.h) -------------------------------------------------------

// Refuses the absolute path `place` unless it lies inside the work tree `top`
// (after its links), and outside the repository's own .git there.
static FileResult check_inside(const std::string& place, const std::string& top)
{
    char real_top[PATH_MAX];
    if (realpath(top.c_str(), real_top) == nullptr) return errno_failure();
    const std::string prefix = std::string(real_top) == "/" ? "/" : std::string(real_top) + "/";
    const std::string git = prefix + ".git";
    const bool inside = place.compare(0, prefix.size(), prefix) == 0;
    const bool in_git = place == git || place.compare(0, git.size() + 1, git + "/") == 0;
    if (inside && !in_git) return {};
    return failure("a symbolic link leads it out of the work tree, and the repository may have made that link");
}

FileResult find_output(const std::string& name, OutputFile& output, const std::string& work_tree)
{
    output = OutputFile{};
    FileResult result = resolve_links(name, output.path);
    if (!result.ok) return result;
    if (!work_tree.empty()) {
        std::string place;
        result = real_place(output.path, place);
        if (result.ok) result = check_inside(place, work_tree);
        if (!result.ok) return result;
    }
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

namespace {

// The names of the extended attributes the file at `path` has (links not
// followed: the output's path is already the file itself), into `names`.
// A file system without them gives none.
FileResult attribute_names(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::string list;
    for (;;) {
        const ssize_t size = llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? FileResult{} : errno_failure();
        list.resize(static_cast<size_t>(size));
        const ssize_t got = llistxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) return errno_failure();  // ERANGE: one was added meanwhile
    }
    for (size_t at = 0; at < list.size(); at = list.find('\0', at) + 1) names.push_back(list.c_str() + at);
    return {};
}

// Gives the open file `to` the extended attributes of the file at `from`,
// exactly: its POSIX ACL (the attribute system.posix_acl_access) and its
// user. attributes among them, and none it has not (a new file may inherit a
// folder's default ACL).
FileResult copy_attributes(const std::string& from, int to, const std::string& to_path)
{
    std::vector<std::string> names, present;
    FileResult result = attribute_names(from, names);
    if (result.ok) result = attribute_names(to_path, present);
    if (!result.ok) return result;
    for (const std::string& name : present) {
        if (std::find(names.begin(), names.end(), name) == names.end() && fremovexattr(to, name.c_str()) != 0)
            return errno_failure();
    }
    for (const std::string& name : names) {
        std::string value;
        ssize_t size = 0;
        do {
            size = lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
            if (size < 0) return errno_failure();
            value.resize(static_cast<size_t>(size));
            size = lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
        } while (size < 0 && errno == ERANGE);
        if (size < 0) return errno_failure();
        value.resize(static_cast<size_t>(size));
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return errno_failure();
    }
    return {};
}

}  // namespace

namespace {

// Whether the folder is append-only (chattr +a): a file made in it can be
// neither renamed nor removed. A file system without such flags has none.
bool append_only_folder(const std::string& folder)
{
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    return fd.is_open() && ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// write_temp_beside with the content written by `write` (`size` bytes, or
// SIZE_MAX when not known: then no old file can take it in place).
FileResult write_content_beside(const std::function<FileResult(int fd)>& write, size_t size, const OutputFile& output,
                                TempFile& temp, bool& refused)
{
    refused = false;
    const bool existed = output.kind != OutputKind::New;
    if (append_only_folder(folder_of(output.path))) {  // a temporary file there would stay for good
        refused = existed;
        return failure("its folder is append-only, so no file can be put in place there");
    }
    TempFile made;
    FileResult result = made.create(temp_pattern_beside(output.path));
    if (!result.ok) {
        refused = (existed && (result.code == EACCES || result.code == EPERM)) ||
                  (size != SIZE_MAX && old_file_takes_it_in_place(result.code, output, size));
        return result;
    }
    struct stat info;
    if (fstat(made.fd(), &info) != 0) return errno_failure();
    if (existed && (info.st_uid != output.old.st_uid || info.st_gid != output.old.st_gid) &&
        fchown(made.fd(), output.old.st_uid, output.old.st_gid) != 0) {
        refused = errno == EPERM;
        return errno_failure();
    }
    if (existed) {
        // What the user set on the file beyond its mode (an ACL entry, a user. attribute) goes with it;
        // where it cannot, only writing in place keeps it.
        result = copy_attributes(output.path, made.fd(), made.path());
        if (!result.ok) {
            refused = true;
            return result;
        }
    }
    result = write(made.fd());
    if (!result.ok) {
        refused = size != SIZE_MAX && old_file_takes_it_in_place(result.code, output, size);
        return result;
    }
    // After the ACL: the mode's group bits are the ACL's mask, as they were on the old file.
    if (fchmod(made.fd(), existed ? (output.old.st_mode & 07777) : new_file_mode()) != 0) return errno_failure();
    result = made.close();
    if (!result.ok) return result;
    temp = std::move(made);
    return {};
}

// Writes each piece `make` makes at the file's end, reads it back, then flushes the file.
FileResult write_made_checked(int fd, const ContentMaker& make)
{
    off_t at = 0;
    Bytes check;
    FileResult result = make([&](const std::uint8_t* data, size_t size) {
        FileResult written = write_fully(fd, data, size);
        if (!written.ok) return written;
        check.resize(size);
        const ssize_t read = pread(fd, check.data(), size, at);
        if (read < 0) return errno_failure();
        if (static_cast<size_t>(read) != size || std::memcmp(check.data(), data, size) != 0)
            return failure("what was written does not read back the same");
        at += static_cast<off_t>(size);
        return FileResult{};
    });
    if (!result.ok) return result;
    if (fsync(fd) != 0) return errno_failure();
    return {};
}

}  // namespace

FileResult write_temp_beside(const Bytes& data, const OutputFile& output, TempFile& temp, bool& refused)
{
    return write_content_beside([&](int fd) { return write_checked(fd, data); }, data.size(), output, temp, refused);
}

FileResult write_made_temp_beside(const ContentMaker& make, const OutputFile& output, TempFile& temp, bool& refused)
{
    return write_content_beside([&](int fd) { return write_made_checked(fd, make); }, SIZE_MAX, output, temp, refused);
}

FileResult rename_over(TempFile temp, const OutputFile& output, bool& refused)
{
    refused = false;
    if (rename(temp.path().c_str(), output.path.c_str()) != 0) {
        // Refused by the folder, or the file cannot be replaced at all (a mount point: a single file bound
        // over it; a file on another file system): writing in place still works.
        refused = output.kind != OutputKind::New &&
                  (errno == EACCES || errno == EPERM || errno == EBUSY || errno == EXDEV);
        return errno_failure();
    }
    temp.keep();
    const FileResult folder_synced = sync_folder(folder_of(output.path));  // a failure is ignored: see file_ops.h
    (void)folder_synced;
    return {};
}

FileResult replace_by_rename(const Bytes& data, const OutputFile& output, bool& refused)
{
    TempFile temp;
    FileResult result = write_temp_beside(data, output, temp, refused);
    if (!result.ok) return result;
    return rename_over(std::move(temp), output, refused);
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

FileResult open_stream(const OutputFile& output, UniqueFd& fd)
{
    int opened;
    do {
        opened = open(output.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return errno_failure();
    fd = UniqueFd(opened);
    return {};
}

bool same_regular_file(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && S_ISREG(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
