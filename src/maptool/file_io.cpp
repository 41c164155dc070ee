// Whole files in and out for the map tool. Input is read with a size limit,
// so a huge file or an endless device is refused, not swallowed. Outputs
// follow the one rule of file_ops.h (the editor's own for its map file):
// every output is made ready first (its temporary file written, or the file
// opened), and only then put in place, so one that fails leaves the others
// as they were.
#include "file_ops.h"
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

namespace {

// One output on its way: how it is written and what undoes it.
struct PendingOutput {
    std::string name;    // as given; "-" is standard output
    Bytes data;
    OutputFile file;
    TempFile temp;       // the temporary file renamed over it, if any
    UniqueFd fd;         // open when written in place or directly
    bool renamed = false;
    Bytes old;           // its old content, kept to put it back
    bool has_old = false;
};

// Opens an existing regular file to write it in place, keeping its old content.
FileResult open_in_place(PendingOutput& output)
{
    output.fd = UniqueFd(open(output.file.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!output.fd.is_open()) return errno_failure();
    output.has_old = true;
    return read_whole(output.fd.get(), output.old);
}

// Reads the old content of a regular file that will be renamed over.
FileResult keep_old_content(PendingOutput& output)
{
    UniqueFd fd(open(output.file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open()) return errno_failure();
    FileResult result = read_whole(fd.get(), output.old);
    output.has_old = result.ok;
    return result;
}

// Makes one output ready to be put in place: its temporary file written, or
// the file it is written into opened. `keep_old`: its old content is read
// too, to put it back if a later output fails.
FileResult prepare(PendingOutput& output, bool keep_old)
{
    if (output.name == "-") return {};
    FileResult result = find_output(output.name, output.file);
    if (!result.ok) return result;
    if (output.file.kind == OutputKind::Stream) return open_stream(output.file, output.fd);
    if (replaced_by_rename(output.file)) {
        if (keep_old && output.file.kind == OutputKind::Regular) {
            result = keep_old_content(output);
            if (!result.ok) return result;
        }
        bool refused = false;
        result = write_temp_beside(output.data, output.file, output.temp, refused);
        if (!refused) return result;
    }
    return open_in_place(output);
}

// Puts one prepared output in place.
FileResult put_in_place(PendingOutput& output)
{
    if (output.name == "-") return write_fully(STDOUT_FILENO, output.data);
    if (output.file.kind == OutputKind::Stream) return write_fully(output.fd.get(), output.data);
    if (!output.temp.path().empty()) {
        bool refused = false;
        FileResult result = rename_over(std::move(output.temp), output.file, refused);
        output.renamed = result.ok;
        if (!refused) return result;
        result = open_in_place(output);
        if (!result.ok) return result;
    }
    bool untouched = true;
    return overwrite_checked(output.fd.get(), output.data, output.old, untouched);
}

// Puts back an output that was put in place before a later one failed;
// false if it could not be (standard output and devices never can).
bool take_back(PendingOutput& output)
{
    if (output.name == "-" || output.file.kind == OutputKind::Stream) return false;
    if (!output.renamed) return output.fd.is_open() && put_back(output.fd.get(), output.old);
    if (output.file.kind == OutputKind::New) return unlink(output.file.path.c_str()) == 0;
    bool refused = false;
    return output.has_old && replace_by_rename(output.old, output.file, refused).ok;
}

}  // namespace

FileResult write_outputs(const std::vector<std::pair<std::string, std::string>>& files, std::string& failed)
{
    std::vector<PendingOutput> outputs(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        outputs[i].name = files[i].first;
        outputs[i].data.assign(files[i].second.begin(), files[i].second.end());
        FileResult result = prepare(outputs[i], i + 1 < files.size());
        if (!result.ok) {
            failed = outputs[i].name;
            return result;
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        FileResult result = put_in_place(outputs[i]);
        if (result.ok) continue;
        failed = outputs[i].name;
        for (std::size_t back = i; back-- > 0;)
            if (!take_back(outputs[back])) result.error += ", and " + outputs[back].name + " could not be put back";
        return result;
    }
    return {};
}

FileResult read_existing_map(TileMap& map, const std::string& file_name)
{
    struct stat info;
    if (stat(file_name.c_str(), &info) != 0) return failure(errno_reason());
    return load_map(map, file_name);
}
