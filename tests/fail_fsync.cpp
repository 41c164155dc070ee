// Test shim: fsync fails with EIO for every file inside the folder named by
// MOSAICFORGE_FAIL_FSYNC_UNDER (the folder itself is spared); every other call
// is the real fsync, first delayed by MOSAICFORGE_SLOW_FSYNC_MS milliseconds
// when that is set (a slow disk). With MOSAICFORGE_FAIL_SETXATTR set, fsetxattr
// fails with ENOTSUP (a file's extended attributes cannot be given to another).
// With MOSAICFORGE_FSYNC_LOG set, the path of every file or folder flushed is
// added to that file, one a line. Linked into the map file and journal tests
// and the journal benchmark, and built as a library the fault suite preloads
// into the editor.
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// True if the open file `fd` lies inside the folder `folder`.
static bool inside(int fd, const char* folder)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    const size_t length = std::strlen(folder);
    return std::strncmp(path, folder, length) == 0 && path[length] == '/';
}

// Adds the path of the open file `fd` to the log file `log`.
static void log_flush(int fd, const char* log)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = '\n';
    FILE* file = std::fopen(log, "a");
    if (file == nullptr) return;
    std::fwrite(path, 1, static_cast<size_t>(n) + 1, file);
    std::fclose(file);
}

extern "C" int fsync(int fd)
{
    const char* log = std::getenv("MOSAICFORGE_FSYNC_LOG");
    if (log != nullptr && *log != '\0') log_flush(fd, log);
    const char* folder = std::getenv("MOSAICFORGE_FAIL_FSYNC_UNDER");
    if (folder != nullptr && *folder != '\0' && inside(fd, folder)) {
        errno = EIO;
        return -1;
    }
    const char* slow = std::getenv("MOSAICFORGE_SLOW_FSYNC_MS");
    if (slow != nullptr && *slow != '\0') {
        const long ms = std::atol(slow);
        const timespec delay = {ms / 1000, (ms % 1000) * 1000000};
        nanosleep(&delay, nullptr);
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    const char* fail = std::getenv("MOSAICFORGE_FAIL_SETXATTR");
    if (fail != nullptr && *fail != '\0') {
        errno = ENOTSUP;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsetxattr, fd, name, value, size, flags));
}
