// The command line of mosaicforge-map: the table of its commands, one line
// per command (each command's row, its usage lines, options, help and run
// function, lives beside its run function in the command's own file), the
// help and usage made from it, the tool's one report(), and the checks every
// command makes of an output's name.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_ops.h"
#include "maptool.h"
#include "version.h"

namespace {

const char* const STDOUT_FILE = "/dev/stdout";  // the file standard output is, for comparing
const char* const STDIN_FILE = "/dev/stdin";    // the file standard input is, for comparing

}  // namespace

std::string same_file_as_input(const std::string& output, const NamedFiles& inputs)
{
    const std::string file = output == STANDARD_STREAM ? STDOUT_FILE : output;
    for (const auto& [what, input] : inputs)
        if (same_regular_file(file, input == STANDARD_STREAM ? STDIN_FILE : input)) return "it is the same file as the " + what;
    return "";
}

std::string name_problem(const std::string& name, const std::vector<std::string>& extensions, const std::string& listed)
{
    for (const std::string& extension : extensions) {
        if (has_extension(name, extension)) return "";
        if (name_of(name).size() == extension.size() && has_extension("x" + name_of(name), extension))
            return "its name is only the extension " + name_of(name) + ", with no name before it";
    }
    return "its name does not end in " + listed;
}


// ---- The command table ----------------------------------------------------------------------
// `text` in lines of at most `width` columns, broken between words, each line ending in a newline.
std::string wrapped(const std::string& text, std::size_t width)
{
    std::string lines, line;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return lines + line + "\n";
}

namespace {


// The usage lines that belong to no one command.
const char* const TOOL_USAGE[] = {"help [COMMAND] | COMMAND --help", "--help | --version"};

// The options of the tool itself, before a command.
const char* const TOOL_OPTIONS[] = {"--help", "--version"};
const char* const HELP_COMMAND = "help";

const std::size_t SUMMARY_GAP = 2;  // columns between the longest command name and its summary under "Commands:"

const char* const NOTES =
    "\n"
    "MAP is a 1584-byte map file such as mosaic.dat, or - for standard input\n"
    "(a FIFO, such as <(git show HEAD:mosaic.dat), is read too; their tileset\n"
    "is tiles.bmp in the working folder). The tileset defaults to\n"
    "tiles.bmp in the folder of the map drawn: MAP, NEW for diff, OURS for\n"
    "merge; --map-path PATH says where that map lives when the file given is\n"
    "a copy (git's %P, a difftool's $MERGED). Options may follow the files;\n"
    "a value follows its option or an = (--tileset=FILE); -t is --tileset,\n"
    "-o review's --output, -h --help. -- ends the options.\n"
    "An output that exists is written as the editor saves its map: a symbolic\n"
    "link stays and its target is written; a regular file keeps its mode, owner\n"
    "and group; a device or FIFO is written directly. A read-only output, and\n"
    "an output that is the same file as an input, are refused.\n"
    "Exit codes: 0 done, 1 an input that could not be read or was refused,\n"
    "2 the output could not be written (an old output is left as it was),\n"
    "129 bad usage (in every command).\n"
    "diff and merge exit as diff does: 0 same (a clean merge), 1 different\n"
    "(conflicts left), 2 trouble (a map not read, OURS not written: OURS is\n"
    "left as it was).\n"
    "Their --picture is checked as render's output is, and may be no input.\n";

const Command* find_command(const std::string& name)
{
    for (const Command& command : maptool_commands())
        if (name == command.name) return &command;
    return nullptr;
}

// The tool's usage: every usage line after "Usage:".
std::string tool_usage()
{
    std::string text = "Usage:\n";
    for (const std::string& line : usage_lines()) text += "  " + line + "\n";
    return text;
}

// A command's usage: "Usage: " before its first line, the others under it.
std::string command_usage(const Command& command)
{
    std::string text;
    for (const std::string& line : command.usage)
        text += (text.empty() ? "Usage: " : "       ") + std::string(PROGRAM) + " " + line + "\n";
    return text;
}

// --help: the usage, each command's summary, then what all share.
std::string tool_help()
{
    std::string text = tool_usage() + "\nCommands:\n";
    std::size_t longest = 0;
    for (const Command& command : maptool_commands()) longest = std::max(longest, std::strlen(command.name));
    const std::size_t summary_indent = 2 + longest + SUMMARY_GAP;
    for (const Command& command : maptool_commands()) {
        std::string name = command.name;
        std::string indent = "  " + name + std::string(summary_indent - 2 - name.size(), ' ');
        const std::string summary = command.summary;
        for (std::size_t start = 0; start < summary.size();) {
            const std::size_t end = summary.find('\n', start);
            text += indent + summary.substr(start, end - start) + "\n";
            indent = std::string(summary_indent, ' ');
            start = end + 1;
        }
    }
    return text + NOTES;
}

}  // namespace

const std::vector<Command>& maptool_commands()
{
    // One line per command, in the order --help lists them.
    static const std::vector<Command> commands = {
        render_command(),
        export_command(),
        import_command(),
        text_command(),
        diff_command(),
        merge_command(),
        recover_command(),
        review_command(),
        retile_command(),
        git_setup_command(),
    };
    return commands;
}

std::vector<std::string> usage_lines()
{
    std::vector<std::string> lines;
    for (const Command& command : maptool_commands())
        for (const std::string& line : command.usage) lines.push_back(std::string(PROGRAM) + " " + line);
    for (const char* line : TOOL_USAGE) lines.push_back(std::string(PROGRAM) + " " + line);
    return lines;
}

int report(int code, const std::string& sentence)
{
    say(MAPTOOL_VOICE, sentence);
    return code;
}

int usage_error(const std::string& command, const std::string& sentence)
{
    const std::string help = command.empty() ? "--help" : command + " --help";
    const char* end = sentence.empty() || sentence.back() != '?' ? "." : "";
    say_pieces({MAPTOOL_VOICE.prefix, sentence, end, "\nTry '", PROGRAM, " ", help, "'.\n"});
    return EXIT_USAGE;
}

namespace {

// "unknown WHAT NAME", with the nearest of `names` when one is near.
std::string unknown(const std::string& what, const std::string& typed, const std::vector<std::string>& names)
{
    const std::string near = nearest_name(typed, names);
    return "unknown " + what + " " + typed + (near.empty() ? "" : "; did you mean " + near + "?");
}

std::vector<std::string> command_names()
{
    std::vector<std::string> names;
    for (const Command& command : maptool_commands()) names.push_back(command.name);
    return names;
}

// A command's help: its usage, then what it does.
int print_command_help(const Command& command)
{
    std::printf("%s%s", command_usage(command).c_str(), command.help.c_str());
    return EXIT_DONE;
}

// help [COMMAND]: the tool's help, or the command's.
int run_help(const std::vector<std::string>& rest)
{
    if (rest.empty()) {
        std::printf("%s", tool_help().c_str());
        return EXIT_DONE;
    }
    if (rest.size() > 1) return usage_error("", "help takes one command");
    const Command* command = find_command(rest[0]);
    if (command == nullptr) return usage_error("", unknown("command", rest[0], command_names()));
    return print_command_help(*command);
}

// Runs the command the arguments name (`ran` is then its entry), or prints
// the help asked for.
int run_command(const std::vector<std::string>& arguments, const Command*& ran)
{
    if (arguments.empty()) return usage_error("", "a command is missing");
    const std::string& first = arguments[0];
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (first == "--help" || first == "-h") return run_help({});
    if (first == "--version") {
        std::printf("%s %s\n", PROGRAM, MOSAICFORGE_VERSION);
        return EXIT_DONE;
    }
    if (first == HELP_COMMAND) return run_help(rest);
    if (first.size() > 1 && first[0] == '-')
        return usage_error("", unknown("option", first, {std::begin(TOOL_OPTIONS), std::end(TOOL_OPTIONS)}));
    const Command* command = find_command(first);
    if (command == nullptr) return usage_error("", unknown("command", first, command_names()));
    CommandLine line;
    const FileResult parsed = parse_command_line(command->name, command->options, rest, line);
    if (!parsed.ok) return usage_error(command->name, parsed.error);
    if (line.help) return print_command_help(*command);
    ran = command;
    return command->run(line);
}

}  // namespace

int run_maptool(const std::vector<std::string>& arguments)
{
    const Command* ran = nullptr;
    const int code = run_command(arguments, ran);
    errno = 0;
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!lost || code == EXIT_NOT_WRITTEN || (ran != nullptr && ran->reports_lost_output)) return code;
    const std::string reason = errno != 0 ? errno_reason() : "it did not take every line";
    return report(EXIT_NOT_WRITTEN, "cannot write to standard output (" + reason + ")");
}
