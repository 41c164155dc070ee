// Whole files in and out for the map tool. Input is read with a size limit,
// so a huge file or an endless device is refused, not swallowed. Outputs are
// written by the one writer (file_writer.h), all of a command's as one
// transaction.
#include "file_ops.h"
#include "file_writer.h"
#include "maptool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

FileResult read_input_file(const std::string& file_name, std::string& bytes)
{
    const std::string too_large = "it is larger than " + std::to_string(MAX_INPUT_BYTES / (1024 * 1024)) + " MiB";
    UniqueFd fd;
    struct stat info;
    FileResult result = open_regular_file(file_name, fd, info);
    if (!result.ok) return result;
    if (static_cast<std::size_t>(info.st_size) > MAX_INPUT_BYTES) return failure(too_large);
    Bytes data;
    result = read_fully(fd.get(), MAX_INPUT_BYTES + 1, data);  // one byte more tells a file that grew
    if (!result.ok) return result;
    if (data.size() > MAX_INPUT_BYTES) return failure(too_large);
    bytes.assign(data.begin(), data.end());
    return {};
}

std::string shown_output(const std::string& name)
{
    return name == STANDARD_STREAM ? "standard output" : name;
}

std::string shown_input(const std::string& name)
{
    return name == STANDARD_STREAM ? "standard input" : name;
}

FileResult write_outputs(const std::vector<std::pair<std::string, std::string>>& files, std::string& failed,
                         const std::string& work_tree, bool same_kept)
{
    std::vector<Output> outputs;
    for (const auto& [name, data] : files)
        outputs.push_back(Output{
            .name = name, .data = Bytes(data.begin(), data.end()), .work_tree = work_tree, .same_kept = same_kept});
    return write_files(outputs, failed);
}
