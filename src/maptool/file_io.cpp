// Whole files in and out for the map tool. Input is read with a size limit,
// so a huge file or an endless device is refused, not swallowed. Output is
// written to a temporary file beside its target, flushed, and renamed over
// the target only when complete, so an output is never left half-written.
#include "maptool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const std::size_t READ_CHUNK = 64 * 1024;  // bytes per read call
const mode_t NEW_FILE_MODE = 0666;         // before the umask, as any new file

// Writes all of `bytes` to `fd`; false on an error (errno says which).
bool write_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `bytes` to a new temporary file beside `target`, whose name comes
// back in `temp`.
FileResult write_temp_file(const std::string& target, const std::string& bytes, std::string& temp)
{
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    temp = (slash == std::string::npos ? "./" : folder) + "." + name + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        std::string reason = errno_reason();
        temp.clear();
        return failure(reason);
    }
    mode_t mask = umask(0);
    umask(mask);
    std::string reason;
    if (!write_all(fd, bytes) || fsync(fd) != 0 || fchmod(fd, NEW_FILE_MODE & ~mask) != 0)
        reason = errno_reason();
    if (close(fd) != 0 && reason.empty()) reason = errno_reason();
    if (reason.empty()) return {};
    unlink(temp.c_str());
    temp.clear();
    return failure(reason);
}

}  // namespace

FileResult read_input_file(const std::string& file_name, std::string& bytes)
{
    struct stat info;
    if (stat(file_name.c_str(), &info) != 0) return failure(errno_reason());
    if (S_ISDIR(info.st_mode)) return failure("it is a folder");
    if (!S_ISREG(info.st_mode)) return failure("it is not a regular file");
    if (static_cast<std::size_t>(info.st_size) > MAX_INPUT_BYTES)
        return failure("it is larger than " + std::to_string(MAX_INPUT_BYTES / (1024 * 1024)) + " MiB");
    int fd = open(file_name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return failure(errno_reason());
    bytes.clear();
    std::string reason;
    char chunk[READ_CHUNK];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = errno_reason();
            break;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > MAX_INPUT_BYTES) {
            reason = "it is larger than " + std::to_string(MAX_INPUT_BYTES / (1024 * 1024)) + " MiB";
            break;
        }
    }
    close(fd);
    if (!reason.empty()) return failure(reason);
    return {};
}

FileResult write_files_atomically(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::vector<std::string> temps;
    FileResult result;
    for (const auto& [target, bytes] : files) {
        struct stat info;
        if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            result = failure("it is a folder");
            break;
        }
        std::string temp;
        result = write_temp_file(target, bytes, temp);
        if (!result.ok) break;
        temps.push_back(temp);
    }
    for (std::size_t i = 0; i < temps.size(); ++i) {
        if (result.ok && rename(temps[i].c_str(), files[i].first.c_str()) != 0) result = failure(errno_reason());
        if (!result.ok) unlink(temps[i].c_str());
    }
    return result;
}

FileResult read_existing_map(TileMap& map, const std::string& file_name)
{
    struct stat info;
    if (stat(file_name.c_str(), &info) != 0) return failure(errno_reason());
    return load_map(map, file_name);
}
