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
// never overwritten by an empty map.
//
// Writing never destroys the last good map: the bytes go to a temporary file
// beside the target, are flushed to disk and read back, and only then renamed
// over it. Where the name is a symbolic link, the file it points to is the
// one replaced and the link stays. On any failure the old file is untouched
// and the temporary file removed.
#include "editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using MapBytes = std::uint8_t[MAP_FILE_SIZE];

const int MAX_LINK_HOPS = 40;                   // symbolic links followed before giving up
const char* const TEMP_SUFFIX = ".XXXXXX";      // mkstemp's pattern, after ".<name>"
const char* const RECOVERY_NAME = "mosaic-recovery-XXXXXX";
const char* const RECOVERY_EXTENSION = ".dat";
const mode_t NEW_FILE_MODE = 0666;              // before the umask, as any new file

// The reason for the current errno, as a lower-case phrase.
std::string errno_reason()
{
    std::string text = std::strerror(errno);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Lays the map out as the file's bytes.
void encode_map(const TileMap& map, MapBytes& bytes)
{
    for (int i = 0; i < MAP_CELLS; ++i) {
        bytes[2 * i] = map.tiles[i];
        bytes[2 * i + 1] = map.light[i];
    }
}

// Reads the map from the file's bytes.
void decode_map(TileMap& map, const MapBytes& bytes)
{
    for (int i = 0; i < MAP_CELLS; ++i) {
        map.tiles[i] = bytes[2 * i];
        map.light[i] = bytes[2 * i + 1];
    }
}

// Reads up to `size` bytes, stopping early only at end of file.
// Returns the count read, or -1 on a read error.
ssize_t read_fully(int fd, std::uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Writes all `size` bytes. Returns false on an error (errno says which).
bool write_fully(int fd, const std::uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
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
// not exist yet. Returns "" if the links loop or cannot be read.
std::string resolve_links(std::string path)
{
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
        ssize_t length = readlink(path.c_str(), &target[0], target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size()) return "";
        target.resize(static_cast<size_t>(length));
        path = (target[0] == '/') ? target : folder_of(path) + "/" + target;
    }
    errno = ELOOP;
    return "";
}

// The permission bits a replacement file should carry: the old file's, or
// those of any new file under the current umask.
mode_t replacement_mode(const std::string& target)
{
    struct stat info;
    if (stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return NEW_FILE_MODE & ~mask;
}

// Writes, flushes and reads back `bytes` through the open file `fd`.
// Returns "" on success, or the reason it failed.
std::string write_checked(int fd, const MapBytes& bytes)
{
    if (!write_fully(fd, bytes, MAP_FILE_SIZE)) return errno_reason();
    if (fsync(fd) != 0) return errno_reason();
    MapBytes check;
    if (lseek(fd, 0, SEEK_SET) != 0) return errno_reason();
    ssize_t got = read_fully(fd, check, MAP_FILE_SIZE);
    if (got < 0) return errno_reason();
    if (got != MAP_FILE_SIZE || std::memcmp(check, bytes, MAP_FILE_SIZE) != 0)
        return "what was written does not read back the same";
    return "";
}

// Flushes a folder's entries, so a rename in it survives a crash.
void sync_folder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

FileResult load_map(TileMap& map, const std::string& file_name)
{
    struct stat info;
    if (stat(file_name.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            map = TileMap{};
            return {};
        }
        return failure(errno_reason());
    }
    if (S_ISDIR(info.st_mode)) return failure("it is a folder");
    if (!S_ISREG(info.st_mode)) return failure("it is not a regular file");

    int fd = open(file_name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return failure(errno_reason());
    MapBytes bytes = {};
    ssize_t got = read_fully(fd, bytes, MAP_FILE_SIZE);
    std::string reason = got < 0 ? errno_reason() : "";
    close(fd);
    if (got < 0) return failure(reason);
    decode_map(map, bytes);
    return {};
}

FileResult save_map(const TileMap& map, const std::string& file_name)
{
    std::string target = resolve_links(file_name);
    if (target.empty()) return failure(errno_reason());
    struct stat info;
    if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return failure(S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");

    std::string temp = folder_of(target) + "/." + name_of(target) + TEMP_SUFFIX;
    int fd = mkstemp(&temp[0]);
    if (fd < 0) return failure(errno_reason());

    MapBytes bytes;
    encode_map(map, bytes);
    std::string reason = write_checked(fd, bytes);
    if (reason.empty() && fchmod(fd, replacement_mode(target)) != 0) reason = errno_reason();
    if (close(fd) != 0 && reason.empty()) reason = errno_reason();
    if (reason.empty() && rename(temp.c_str(), target.c_str()) != 0) reason = errno_reason();
    if (!reason.empty()) {
        unlink(temp.c_str());
        return failure(reason);
    }
    sync_folder(folder_of(target));
    return {};
}

std::string save_recovery_copy(const TileMap& map)
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/" + RECOVERY_NAME +
                       RECOVERY_EXTENSION;
    int fd = mkstemps(&path[0], static_cast<int>(std::strlen(RECOVERY_EXTENSION)));
    if (fd < 0) return "";
    MapBytes bytes;
    encode_map(map, bytes);
    bool ok = write_checked(fd, bytes).empty();
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(path.c_str());
        return "";
    }
    return path;
}
