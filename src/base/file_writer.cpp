// The one writer (see file_writer.h).
#include "file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "words.h"

namespace {

const char* const UNIQUE_LETTERS = "XXXXXX";  // where a NewName output's name gets its letters

// One output on its way: how it is written and what undoes it.
struct Pending {
    Output* output = nullptr;
    bool ready = false;   // prepared (an output not needed that failed is left out)
    bool placed = false;  // put in place
    OutputFile file;
    TempFile temp;        // the temporary file renamed over it (or kept under its new name)
    UniqueFd fd;          // open when written in place or directly
    bool renamed = false;
    Bytes old;            // its old content, kept to put it back
    bool has_old = false;
    bool same = false;    // a same_kept output already there: nothing to put in place or take back
};

bool is_standard_output(const Pending& pending)
{
    return pending.output->target == Target::Output && pending.output->name == STANDARD_OUTPUT_NAME;
}

// Reads the old content of an existing regular file that will be replaced.
FileResult keep_old_content(Pending& pending)
{
    UniqueFd fd(open(pending.file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open()) return errno_failure();
    FileResult result = read_whole(fd.get(), pending.old);
    pending.has_old = result.ok;
    return result;
}

// Opens an existing regular file to write it in place, keeping its old
// content, after the output's recovery copy when it asks for one.
FileResult open_in_place(Pending& pending)
{
    Output& output = *pending.output;
    pending.fd = UniqueFd(open(pending.file.path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!pending.fd.is_open()) return errno_failure();
    FileResult result = read_whole(pending.fd.get(), pending.old);
    if (!result.ok) return result;
    pending.has_old = true;
    if (output.recovery_copy && output.copy_path.empty() && !output.recovery_copy(output.data, output.copy_path).ok) {
        output.copy_path.clear();
        return failure("it must be written in place and no recovery copy could be made first");
    }
    return {};
}

// A private file's temporary file, written and read back, closed.
FileResult write_private(Pending& pending, const std::string& pattern, int suffix_length)
{
    FileResult result = pending.temp.create(pattern, suffix_length);
    if (result.ok) result = write_checked(pending.temp.fd(), pending.output->data);
    if (result.ok) result = pending.temp.close();
    return result;
}

// Whether two outputs the user named are one file once links are followed:
// one regular file under two names (a symbolic or hard link), or two links
// to one name in one folder where no file is yet. A device or FIFO takes
// what is written to it in turn, as `cat A B > OUT` would.
bool one_file(const Output& a, const Output& b)
{
    const auto named = [](const Output& output) {
        return output.target == Target::Output && output.name != STANDARD_OUTPUT_NAME;
    };
    std::string path_a, path_b;
    if (!named(a) || !named(b) || !resolve_links(a.name, path_a).ok || !resolve_links(b.name, path_b).ok) return false;
    struct stat file_a, file_b;
    const bool a_exists = stat(path_a.c_str(), &file_a) == 0;
    const bool b_exists = stat(path_b.c_str(), &file_b) == 0;
    if (a_exists || b_exists)
        return a_exists && b_exists && S_ISREG(file_a.st_mode) && file_a.st_dev == file_b.st_dev &&
               file_a.st_ino == file_b.st_ino;
    FolderId folder_a, folder_b;
    return name_of(path_a) == name_of(path_b) && folder_id(folder_of(path_a), folder_a).ok &&
           folder_id(folder_of(path_b), folder_b).ok && folder_a == folder_b;
}

// Refuses output `i` when it is one file with an earlier output: one would be written over the other.
FileResult distinct_from_earlier(const std::vector<Output>& outputs, std::size_t i)
{
    for (std::size_t earlier = 0; earlier < i; ++earlier)
        if (one_file(outputs[earlier], outputs[i])) return failure("it is the same file as another output of the command");
    return {};
}

// Makes one output ready to be put in place. `keep_old`: an output replaced
// by rename keeps its old content too, to put it back if a later one fails.
FileResult prepare(Pending& pending, bool keep_old)
{
    Output& output = *pending.output;
    if (output.target == Target::Private) return write_private(pending, temp_pattern_beside(output.name), 0);
    if (output.target == Target::NewName) {
        const std::size_t letters = output.name.rfind(UNIQUE_LETTERS);
        if (letters == std::string::npos) return failure("the new name has no place for its letters");
        const std::size_t suffix = output.name.size() - letters - std::strlen(UNIQUE_LETTERS);
        return write_private(pending, output.name, static_cast<int>(suffix));
    }
    if (is_standard_output(pending)) return {};
    FileResult result = find_output(output.name, pending.file, output.work_tree);
    output.path = pending.file.path;
    output.existed = pending.file.kind != OutputKind::New;  // also when it is refused (read-only)
    if (!result.ok) return result;
    if (output.same_kept && pending.file.kind == OutputKind::Regular) {
        result = keep_old_content(pending);
        if (!result.ok) return result;
        pending.same = pending.old == output.data;
        if (pending.same) return {};
    }
    if (pending.file.kind == OutputKind::Stream) {
        if (!output.streams) return failure(not_regular_reason(pending.file.old.st_mode));
        return open_stream(pending.file, pending.fd);
    }
    if (replaced_by_rename(pending.file)) {
        if (keep_old && pending.file.kind == OutputKind::Regular && !pending.has_old) {
            result = keep_old_content(pending);
            if (!result.ok) return result;
        }
        bool refused = false;
        result = write_temp_beside(output.data, pending.file, pending.temp, refused);
        if (!refused) return result;
    }
    return open_in_place(pending);
}

// Puts one prepared output in place.
FileResult put_in_place(Pending& pending)
{
    Output& output = *pending.output;
    if (output.target == Target::NewName) {
        output.path = pending.temp.path();
        pending.temp.keep();
        return {};
    }
    if (output.target == Target::Private) {
        if (rename(pending.temp.path().c_str(), output.name.c_str()) != 0) return errno_failure();
        pending.temp.keep();
        output.path = output.name;
        sync_folder(folder_of(output.name));  // a failure is ignored, as after the output rule's rename (file_ops.h)
        return {};
    }
    if (pending.same) return {};
    if (is_standard_output(pending)) return write_fully(STDOUT_FILENO, output.data);
    if (pending.file.kind == OutputKind::Stream) return write_fully(pending.fd.get(), output.data);
    if (!pending.temp.path().empty()) {
        bool refused = false;
        FileResult result = rename_over(std::move(pending.temp), pending.file, refused);
        pending.renamed = result.ok;
        if (!refused) return result;
        result = open_in_place(pending);
        if (!result.ok) return result;
    }
    FileResult result = overwrite_checked(pending.fd.get(), output.data, pending.old, output.untouched);
    if (result.ok && !output.copy_path.empty()) {  // the recovery copy is not needed: the file reads back right
        unlink(output.copy_path.c_str());
        output.copy_path.clear();
    }
    return result;
}

// Takes back an output put in place before a later one failed; false if it
// could not be (standard output and devices never can).
bool take_back(Pending& pending)
{
    Output& output = *pending.output;
    if (pending.same) return true;
    if (output.target == Target::NewName) return unlink(output.path.c_str()) == 0;
    if (output.target == Target::Private || is_standard_output(pending) || pending.file.kind == OutputKind::Stream)
        return false;
    if (!pending.renamed) {
        output.untouched = pending.fd.is_open() && put_back(pending.fd.get(), pending.old);
        return output.untouched;
    }
    if (pending.file.kind == OutputKind::New) return unlink(pending.file.path.c_str()) == 0;
    bool refused = false;
    output.untouched = pending.has_old && replace_by_rename(pending.old, pending.file, refused).ok;
    return output.untouched;
}

// After a failed transaction: each recovery copy kept or removed as its
// output asks, and one made where it must be kept and none was.
void settle_copies(std::vector<Output>& outputs)
{
    for (Output& output : outputs) {
        if (!output.recovery_copy) continue;
        const bool keep = output.keep_copy == KeepCopy::Always ||
                          (output.keep_copy == KeepCopy::WhenTouched && !output.untouched);
        if (!keep && !output.copy_path.empty()) {
            unlink(output.copy_path.c_str());
            output.copy_path.clear();
        }
        if (keep && output.copy_path.empty() && !output.recovery_copy(output.data, output.copy_path).ok)
            output.copy_path.clear();
    }
}

}  // namespace

FileResult write_files(std::vector<Output>& outputs, std::string& failed)
{
    failed.clear();
    std::vector<Pending> pending(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) pending[i].output = &outputs[i];
    auto fail = [&](std::size_t i, FileResult result) {
        failed = outputs[i].name;
        std::size_t kept_new = 0;  // earlier outputs left with their new content
        for (std::size_t back = i; back-- > 0;)
            if (pending[back].placed && outputs[back].needed && !take_back(pending[back])) ++kept_new;
        if (kept_new > 0)
            result.error += ", and " + plural(kept_new, "output", "outputs") + " written before it could not be put back";
        settle_copies(outputs);
        return result;
    };

    for (std::size_t i = 0; i < outputs.size(); ++i) {
        bool later_needed = false;
        for (std::size_t next = i + 1; next < outputs.size(); ++next) later_needed = later_needed || outputs[next].needed;
        outputs[i].result = distinct_from_earlier(outputs, i);
        if (outputs[i].result.ok) outputs[i].result = prepare(pending[i], later_needed);
        pending[i].ready = outputs[i].result.ok;
        if (!outputs[i].result.ok && outputs[i].needed) return fail(i, outputs[i].result);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!pending[i].ready) continue;
        outputs[i].result = put_in_place(pending[i]);
        pending[i].placed = outputs[i].result.ok;
        if (!outputs[i].result.ok && outputs[i].needed) return fail(i, outputs[i].result);
    }
    return {};
}

FileResult write_output(Output& output)
{
    std::vector<Output> outputs{std::move(output)};
    std::string failed;
    const FileResult result = write_files(outputs, failed);
    output = std::move(outputs[0]);
    return result;
}

FileResult write_made_output(const std::string& name, const ContentMaker& make, const std::string& work_tree)
{
    const auto to = [&](int fd) {
        return make([fd](const std::uint8_t* data, size_t size) { return write_fully(fd, data, size); });
    };
    if (name == STANDARD_OUTPUT_NAME) return to(STDOUT_FILENO);
    OutputFile file;
    FileResult result = find_output(name, file, work_tree);
    if (!result.ok) return result;
    if (file.kind == OutputKind::Stream) {
        UniqueFd fd;
        result = open_stream(file, fd);
        if (result.ok) result = to(fd.get());
        return result.ok ? fd.close() : result;
    }
    const char* const IN_PLACE = "it would have to be written in place, which content made piece by piece cannot be";
    if (!replaced_by_rename(file)) return failure(IN_PLACE);
    TempFile temp;
    bool refused = false;
    result = write_made_temp_beside(make, file, temp, refused);
    if (result.ok) result = rename_over(std::move(temp), file, refused);
    if (!result.ok && refused) return failure(IN_PLACE + std::string(" (") + result.error + ")");
    return result;
}
