// Whole files in and out for the map tool. Input is read with a size limit,
// so a huge file or an endless device is refused, not swallowed. Output is
// written to a temporary file beside its target, flushed, and renamed over
// the target only when complete, so an output is never left half-written.
#include "file_ops.h"
#include "maptool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const std::size_t READ_CHUNK = 64 * 1024;  // bytes per read call

// Writes `bytes` to a new temporary file beside `target`, flushed, with the
// mode of any new file; its name comes back in `temp`.
FileResult write_temp_file(const std::string& target, const std::string& bytes, std::string& temp)
{
    temp = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        FileResult result = errno_failure();
        temp.clear();
        return result;
    }
    FileResult result = write_fully(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (result.ok && fsync(fd) != 0) result = errno_failure();
    if (result.ok && fchmod(fd, new_file_mode()) != 0) result = errno_failure();
    if (close(fd) != 0 && result.ok) result = errno_failure();
    if (!result.ok) {
        unlink(temp.c_str());
        temp.clear();
    }
    return result;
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
