// Running git for `review` and `retile` and reading its answers: raw diff
// lines, the objects of cat-file --batch, and which files are maps.
#include "git_reader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "file_ops.h"
#include "file_owners.h"

// Starts git as a child process and turns the text it prints into lists of changed files, blobs,
// object ids and map paths. run_git is the one place a process is started: input goes in through a
// temporary file, the answer comes back through a pipe, and a failure carries git's own words
// where it has any. The parse functions start no process; they walk text already collected and
// refuse an answer that is cut short or oddly shaped. map_paths joins the two halves by running
// git and splitting its NUL-separated reply, and tracked_maps feeds it the paths git lists.
extern char** environ;

namespace {

const char* const GIT_PROGRAM = "git";
const std::size_t MESSAGE_BYTES = 4096;  // of git's standard error, for its first line

// A temporary file holding `data`, rewound for reading.
FileResult temp_with(const std::string& data, TempFile& file)
{
    if (!file.create(temp_folder() + "/mosaicforge-git-XXXXXX").ok) return errno_failure();
    FileResult written = write_fully(file.fd(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    if (!written.ok) return written;
    // Writing leaves the offset at the end, and the child's standard input shares that offset, so
    // without the rewind git would read nothing.
    if (lseek(file.fd(), 0, SEEK_SET) != 0) return errno_failure();
    return {};
}

// Git's first line of complaint, without its "fatal: " or "error: ".
std::string first_line(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    // The prefixes are tried in this order on what is left, so "fatal: error: x" loses both while
    // "error: fatal: x" loses only the first.
    for (const char* prefix : {"fatal: ", "error: "})
        if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
    return line;
}

// The number at the end of a line of cat-file's answer ("dangling 12").
std::size_t size_after_space(const std::string& line)
{
    // With no space in the line, rfind's npos plus 1 wraps to 0 and the whole line is parsed; text
    // that isn't a number gives 0.
    return std::strtoull(line.c_str() + line.rfind(' ') + 1, nullptr, 10);
}

}  // namespace


// Succeeds only when git exits with 0. The output is replaced, not appended to, once the child has
// started; an earlier failure leaves it as it was.
FileResult run_git(const std::vector<std::string>& arguments, const std::string& input, std::string& output,
                   const std::vector<std::string>& environment)
{
    TempFile in, err;
    FileResult made = temp_with(input, in);
    if (made.ok) made = temp_with("", err);
    if (!made.ok) return failure("cannot make a temporary file for git (" + made.error + ")");
    int pipe_fds[2];
    // Close-on-exec keeps both original pipe ends out of the child; the copy that dup2 makes on
    // its standard output doesn't inherit the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return errno_failure();
    UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);

    // The pointers lead into GIT_PROGRAM and the caller's strings, so those must stay unchanged
    // until the spawn call returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(GIT_PROGRAM));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // `environment` in place of the same names in this program's (a hook's GIT_INDEX_FILE).
    std::vector<char*> envp;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view name(*variable, std::strcspn(*variable, "="));
        if (std::none_of(environment.begin(), environment.end(), [&](const std::string& ours) {
                // The "=" is part of the comparison, so an override of GIT_INDEX_FILE replaces
                // just that variable and not one whose name is merely the start of it.
                return ours.compare(0, name.size() + 1, std::string(name) + "=") == 0;
            }))
            envp.push_back(*variable);
    }
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd(), STDERR_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, GIT_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return failure(std::string(GIT_NOT_RUN) + ": " + std::strerror(spawned));
    // The parent's copy of the write end must be closed here, or the loop below would never see
    // end of file after git exits.
    write_end = UniqueFd();

    output.clear();
    char buffer[65536];
    bool too_large = false;
    for (;;) {
        const ssize_t got = read(read_end.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Past the limit the pipe is still drained, so git doesn't block on a full pipe and the
        // wait below can finish. The flag stays set, so a later, smaller chunk isn't appended
        // after a gap.
        if (output.size() + static_cast<std::size_t>(got) > MAX_GIT_OUTPUT_BYTES) too_large = true;
        if (!too_large) output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    // The child is waited for before the size check can return, so that path leaves no zombie; a
    // signal that interrupts the wait just repeats it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (too_large) return failure("git's answer is larger than " + std::to_string(MAX_GIT_OUTPUT_BYTES >> 20) + " MiB");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    Bytes message;
    // The child wrote through the same file offset, so it now stands at the end of the message. If
    // nothing can be read back, the message stays empty and the exit status is reported instead.
    if (lseek(err.fd(), 0, SEEK_SET) == 0) read_fully(err.fd(), MESSAGE_BYTES, message);
    const std::string said = first_line(std::string(message.begin(), message.end()));
    if (!said.empty()) return failure(said);
    // By convention 127 means that the program could not be executed, which some posix_spawn
    // implementations report only through the child's status.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return failure(GIT_NOT_RUN);
    return failure(WIFEXITED(status) ? "git exited with " + std::to_string(WEXITSTATUS(status))
                                     : "git was ended by signal " + std::to_string(WTERMSIG(status)));
}

std::string line_of(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// A NUL ends a field rather than separating two, so "a\0b\0" gives "a" and "b" with no empty third
// field. Empty fields in between are kept, and a last field without its NUL still counts.
std::vector<std::string> nul_fields(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Zeros of whatever length count, which suits both SHA-1 and SHA-256 ids; an empty id counts as
// null too.
bool is_null_id(const std::string& id)
{
    return id.find_first_not_of('0') == std::string::npos;
}

FileResult parse_raw_diff(const std::string& text, std::vector<ChangedFile>& files)
{
    const std::vector<std::string> fields = nul_fields(text);
    // The index is advanced in the body, by the head and then by its one or two paths.
    for (std::size_t i = 0; i < fields.size();) {
        // ":old_mode new_mode old_id new_id STATUS[score]", then one path, or two for R and C.
        const std::string& head = fields[i++];
        if (head.empty() || head[0] != ':') return failure("git diff gave a line it was not asked for");
        std::vector<std::string> words;
        // Starting at 1 skips the colon. The "<=" lets a trailing space produce an empty last
        // word, which the status check below then refuses.
        for (std::size_t at = 1; at <= head.size();) {
            std::size_t space = head.find(' ', at);
            if (space == std::string::npos) space = head.size();
            words.push_back(head.substr(at, space - at));
            at = space + 1;
        }
        if (words.size() != 5 || words[4].empty()) return failure("git diff gave a line it was not asked for");
        ChangedFile file;
        // Only the letter is kept: "R086" becomes 'R' and the similarity score is dropped.
        file.status = words[4][0];
        file.old_mode = words[0];
        file.new_mode = words[1];
        file.old_id = words[2];
        file.new_id = words[3];
        const bool two_paths = file.status == 'R' || file.status == 'C';
        // The index is already past the head here. A rename at the start of a three-field list
        // gives 1 + 2 = 3, which just fits; with one path missing it is refused before fields is
        // read past its end.
        if (i + (two_paths ? 2 : 1) > fields.size()) return failure("git diff's list is cut short");
        file.old_path = fields[i++];
        file.new_path = two_paths ? fields[i++] : file.old_path;
        files.push_back(file);
    }
    return {};
}

// The count must be the number of objects asked for; each gets one blob, in the order of the
// answer, and a missing one still takes its place.
FileResult parse_batch(const std::string& text, std::size_t count, std::vector<Blob>& blobs)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return failure("git cat-file's answer is cut short");
        const std::string head = text.substr(at, end - at);
        at = end + 1;
        Blob blob;
        const std::size_t first = head.find(' ');
        const std::size_t last = head.rfind(' ');
        if (first == std::string::npos) return failure("git cat-file gave a line it was not asked for");
        blob.id = head.substr(0, first);
        if (head.compare(last + 1, std::string::npos, "missing") == 0 ||
            head.compare(last + 1, std::string::npos, "ambiguous") == 0) {
            blob.missing = true;
            blobs.push_back(blob);
            continue;
        }
        const std::size_t size = std::strtoull(head.c_str() + last + 1, nullptr, 10);
        // The extra 1 is the line break after the contents. For "ab12 blob 3\nxyz\n" the data
        // starts at 12, and 12 + 3 + 1 equals the 16 bytes there are. Going by size, not by line
        // breaks, lets the contents hold any bytes.
        if (at + size + 1 > text.size()) return failure("git cat-file's answer is cut short");
        blob.data = text.substr(at, size);
        at += size + 1;
        blobs.push_back(std::move(blob));
    }
    return {};
}

// Each request adds one entry, an empty one where no object was found, so on success the new
// entries line up with the requests.
FileResult parse_batch_check(const std::string& text, const std::vector<std::string>& requests,
                             std::vector<ObjectAt>& objects)
{
    std::size_t at = 0;
    for (const std::string& request : requests) {
        // "REQUEST missing" names the request, which may hold a line break.
        const std::string missing = request + " missing\n";
        if (text.compare(at, missing.size(), missing) == 0) {
            at += missing.size();
            objects.push_back({});
            continue;
        }
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return failure("git cat-file's answer is cut short");
        const std::string head = text.substr(at, end - at);
        at = end + 1;
        // "dangling SIZE", "loop SIZE", "notdir SIZE" and "symlink SIZE" are
        // followed by SIZE bytes (the request, or the link's way out) and a line break.
        const std::size_t space = head.find(' ');
        const std::string word = head.substr(0, space);
        if (word == "dangling" || word == "loop" || word == "notdir" || word == "symlink") {
            at += size_after_space(head) + 1;
            // This also keeps the position within the text, which the next round's compare needs,
            // since it throws when it starts past the end.
            if (at > text.size()) return failure("git cat-file's answer is cut short");
            objects.push_back({});
            continue;
        }
        // "ID TYPE SIZE"
        const std::size_t second = head.find(' ', space + 1);
        if (space == std::string::npos || second == std::string::npos)
            return failure("git cat-file gave a line it was not asked for");
        // For "ab12 blob 3" the spaces are at 4 and 9, giving the id "ab12" and the type "blob";
        // the size is dropped.
        objects.push_back({head.substr(0, space), head.substr(space + 1, second - space - 1)});
    }
    return {};
}

// With a revision, attributes are looked up as that tree has them, by way of a temporary index;
// with an empty one, as the working tree has them. Found paths are added to the set, without the
// leading `up`.
FileResult map_paths(const std::string& rev, const std::string& up, const std::vector<std::string>& paths,
                     std::set<std::string>& maps)
{
    if (paths.empty()) return {};
    std::vector<std::string> arguments = {"check-attr", "-z", "--stdin", MAP_ATTRIBUTE};
    std::vector<std::string> environment;
    // Declared outside the branch because check-attr, run further down, still needs the index
    // file.
    TempFile index;
    if (!rev.empty()) {
        if (!index.create(temp_folder() + "/mosaicforge-index-XXXXXX").ok)
            return failure("cannot make a temporary file for git (" + errno_failure().error + ")");
        environment.push_back("GIT_INDEX_FILE=" + index.path());
        std::string out;
        FileResult read = run_git({"read-tree", rev}, "", out, environment);
        if (!read.ok) return failure("git read-tree failed: " + read.error);
        // Goes in right after the subcommand name, and makes git take the attributes from the
        // index alone, here the temporary one.
        arguments.insert(arguments.begin() + 1, "--cached");
    }
    // check-attr takes paths from the current folder, and names them as given.
    std::string input;
    for (const std::string& path : paths) input += up + path + '\0';
    std::string out;
    FileResult asked = run_git(arguments, input, out, environment);
    if (!asked.ok) return failure("git check-attr failed: " + asked.error);
    const std::vector<std::string> fields = nul_fields(out);
    // With -z git answers in triples of path, attribute and value; an incomplete triple at the end
    // is ignored.
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3)
        if (fields[i + 2] == MAP_DRIVER) maps.insert(fields[i].substr(std::min(fields[i].size(), up.size())));
    return {};
}

FileResult tracked_maps(std::vector<std::string>& paths)
{
    std::string out;
    FileResult asked = run_git({"ls-files", "-z", "--"}, "", out);
    if (!asked.ok) return failure("git ls-files failed: " + asked.error);
    std::set<std::string> maps;
    FileResult found = map_paths("", "", nul_fields(out), maps);
    if (!found.ok) return found;
    // Coming from a set, the paths are sorted and free of duplicates; the caller's list is
    // replaced only on success.
    paths.assign(maps.begin(), maps.end());
    return {};
}
