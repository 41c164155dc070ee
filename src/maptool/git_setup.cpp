// The command git-setup: a clone set up for maps in one run. It adds the
// maps' attribute line to the repository's .gitattributes (after any line
// for every file, which would otherwise override it), the pictures the
// drivers draw to .gitignore, and sets the drivers and tools in the clone's
// own config through git itself; with --pictures, a pre-commit hook that
// keeps render's picture beside every staged map. What is there already is
// left as it is, so a second run changes nothing; --print shows what a run
// would change.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "file_ops.h"
#include "git_reader.h"
#include "maptool.h"

namespace {

const char* const ATTRIBUTES_FILE = ".gitattributes";
const char* const IGNORE_FILE = ".gitignore";
const char* const EVERY_FILE_PATTERN = "*";  // the pattern of a line for every file, such as "* text=auto"

// The maps' attribute line: never text (no line-end conversion), and diffed
// and merged by the map drivers.
std::string attribute_line()
{
    return std::string(DEFAULT_MAP_FILE) + " -text diff=" + MAP_DRIVER + " merge=" + MAP_DRIVER;
}

// The pictures the merge driver and the difftool draw beside a map.
const char* const CONFLICTS_PICTURE = ".conflicts.png";
const char* const DIFF_PICTURE = ".diff.png";

// The pre-commit hook of --pictures, known again by its second line.
const char* const HOOK_NAME = "hooks/pre-commit";
const char* const HOOK_MARK = "# Written by mosaicforge-map git-setup --pictures.";
// The hook's body: the maps are the files the map driver's attribute marks, and
// render finds each map's tileset by the map's own path.
std::string hook_body()
{
    return std::string(
    "# Before each commit, render's picture of every staged map (the map's name\n"
    "# with .png for its extension, drawn with the tileset beside it) is drawn\n"
    "# from the staged map and staged with it: a change to a map changes its picture.\n"
    "set -euo pipefail\n"
    "cd \"$(git rev-parse --show-toplevel)\"\n"
    "staged=$(mktemp)\n"
    "trap 'rm -f \"$staged\"' EXIT\n"
    "git diff --cached --name-only -z --diff-filter=ACMR |\n"
    "    git check-attr -z --cached --stdin merge |\n"
    "    while IFS= read -r -d '' path && IFS= read -r -d '' _ && IFS= read -r -d '' driver; do\n"
    "        [ \"$driver\" = ") + MAP_DRIVER + " ] || continue\n" + std::string(
    "        picture=${path%.*}.png\n"
    "        git cat-file blob \":$path\" >\"$staged\"\n"
    "        mosaicforge-map render --map-path \"$path\" -- \"$staged\" \"$picture\"\n"
    "        git add -- \"$picture\"\n"
    "    done\n");
}

// The whole hook: its first line, its mark, its body.
std::string hook_script()
{
    return std::string("#!/bin/bash\n") + HOOK_MARK + "\n" + hook_body();
}

struct Setting {
    std::string key;
    std::string value;
};

// Every setting of the clone's config, in the order a person would type them.
// The program is called by name, so the lines outlive a move or an upgrade of
// it; paths git hands over are quoted (git quotes %P itself).
std::vector<Setting> settings()
{
    const std::string driver = MAP_DRIVER;
    const std::string tool = PROGRAM;
    return {
        {"diff." + driver + ".textconv", tool + " text --"},
        {"diff." + driver + ".cachetextconv", "true"},
        {"merge." + driver + ".name", "Mosaicforge map merge"},
        {"merge." + driver + ".driver",
         tool + " merge --picture %P" + CONFLICTS_PICTURE + " --map-path %P -- %O %A %B"},
        {"merge." + driver + ".recursive", driver + "-base"},
        {"merge." + driver + "-base.driver", tool + " merge --virtual-base -- %O %A %B"},
        {"difftool." + driver + ".cmd",
         tool + " diff --before-after --picture \"$MERGED" + DIFF_PICTURE +
             "\" --map-path \"$MERGED\" -- \"$LOCAL\" \"$REMOTE\"; [ $? -lt 2 ] && { xdg-open \"$MERGED" +
             DIFF_PICTURE + "\" 2>/dev/null || echo \"picture: $MERGED" + DIFF_PICTURE + "\"; }"},
        {"mergetool." + driver + ".cmd",
         tool + " merge --take theirs -- \"$BASE\" \"$LOCAL\" \"$REMOTE\" && cp -- \"$LOCAL\" \"$MERGED\""},
        {"mergetool." + driver + ".trustExitCode", "true"},
        {"mergetool.keepBackup", "false"},
    };
}

// `text` as one word for a POSIX shell, in single quotes where it needs them.
std::string shell_word(const std::string& text)
{
    const char* const PLAIN = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,/=:";
    if (!text.empty() && text.find_first_not_of(PLAIN) == std::string::npos) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A config key as git lists it: section and variable in lower case, the subsection as it is.
std::string listed_key(std::string key)
{
    const std::size_t first = key.find('.');
    const std::size_t last = key.rfind('.');
    for (std::size_t i = 0; i < key.size(); ++i)
        if (i < first || i > last) key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
    return key;
}

// The lines of `text`, each without its line end and trailing blanks.
std::vector<std::string> trimmed_lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        line.erase(line.find_last_not_of(" \t\r") + 1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// `text` with `line` added at its end, on a line of its own.
std::string with_line(const std::string& text, const std::string& line)
{
    return text + (text.empty() || text.back() == '\n' ? "" : "\n") + line + "\n";
}

// The first field of an attributes line: its pattern.
std::string pattern_of(const std::string& line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    return line.substr(start, line.find_first_of(" \t", start) - start);
}

// .gitattributes with the maps' line after every line for every file (a
// later line wins in git): `text` itself when it is so already. A line of
// ours before such a line is moved to the end.
std::string attributes_with_maps(const std::string& text)
{
    const std::vector<std::string> lines = trimmed_lines(text);
    const std::string ours = attribute_line();
    std::size_t last_every = 0, last_ours = 0;  // 1 + the index of the last such line, 0 for none
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (pattern_of(lines[i]) == EVERY_FILE_PATTERN) last_every = i + 1;
        if (lines[i] == ours) last_ours = i + 1;
    }
    if (last_ours > last_every) return text;
    if (last_ours == 0) return with_line(text, ours);
    std::string kept;
    for (const std::string& line : lines)
        if (line != ours) kept += line + "\n";
    return kept + ours + "\n";
}

// A file of the work tree's top as it is ("" when missing).
FileResult read_top_file(const std::string& path, std::string& text)
{
    text.clear();
    FileResult read = read_input_file(path, text);
    if (!read.ok && read.code == ENOENT) return {};
    return read;
}

// The clone's own config, each key as git lists it with its values.
FileResult local_settings(std::vector<Setting>& listed)
{
    std::string out;
    FileResult asked = run_git({"config", "--local", "--null", "--list"}, "", out);
    if (!asked.ok) return asked;
    for (const std::string& field : nul_fields(out)) {
        const std::size_t end = field.find('\n');
        listed.push_back({field.substr(0, end), end == std::string::npos ? "" : field.substr(end + 1)});
    }
    return {};
}

// Whether the wanted key has exactly the one value wanted among `listed`.
bool is_set(const std::vector<Setting>& listed, const Setting& wanted)
{
    int values = 0;
    bool same = false;
    for (const Setting& setting : listed) {
        if (setting.key != listed_key(wanted.key)) continue;
        ++values;
        same = setting.value == wanted.value;
    }
    return values == 1 && same;
}

// Whether a program called `name` is found on PATH, as a shell would find it.
bool on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    const std::string folders = path;
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end == start ? "." : folders.substr(start, end - start);
        const std::string file = folder + "/" + name;
        struct stat info;
        if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// What a run changes: the files of the top with their new text, the
// settings to set, and the lines saying so.
struct SetupChanges {
    std::vector<std::pair<std::string, std::string>> files;
    std::string hook;  // the pre-commit hook to write, "" for none
    std::vector<Setting> settings;
    std::vector<std::string> lines;
};

// The pre-commit hook --pictures writes, unless the clone has it: a hook of
// another program is refused, never replaced. On failure `failed` says what
// could not be done, for "cannot WHAT (reason)".
FileResult find_hook(SetupChanges& changes, std::string& failed)
{
    std::string out;
    FileResult asked = run_git({"rev-parse", "--path-format=absolute", "--git-path", HOOK_NAME}, "", out);
    failed = "find the clone's hooks";
    if (!asked.ok) return asked;
    const std::string hook = line_of(out);
    std::string text;
    failed = "read " + hook;
    FileResult read = read_top_file(hook, text);
    if (!read.ok) return read;
    if (text == hook_script()) return {};
    failed = "install the pre-commit hook " + hook;
    if (!text.empty() && text.find(HOOK_MARK) == std::string::npos) return failure("another program's hook is there");
    changes.hook = hook;
    changes.files.push_back({hook, hook_script()});
    changes.lines.push_back("pre-commit hook: " + hook + " (the picture beside each staged map)");
    return {};
}

// Everything the clone at `top` lacks; `failed` as for find_hook.
FileResult find_changes(const std::string& top, SetupChanges& changes, std::string& failed)
{
    std::string attributes, ignored;
    const std::string attributes_path = top + "/" + ATTRIBUTES_FILE;
    const std::string ignore_path = top + "/" + IGNORE_FILE;
    failed = "read " + attributes_path;
    FileResult read = read_top_file(attributes_path, attributes);
    if (!read.ok) return read;
    failed = "read " + ignore_path;
    read = read_top_file(ignore_path, ignored);
    if (!read.ok) return read;

    const std::string new_attributes = attributes_with_maps(attributes);
    if (new_attributes != attributes) {
        changes.files.push_back({attributes_path, new_attributes});
        changes.lines.push_back(std::string(ATTRIBUTES_FILE) + ": " + attribute_line());
    }
    std::string new_ignored = ignored;
    const std::vector<std::string> ignore_lines = trimmed_lines(ignored);
    for (const char* picture : {CONFLICTS_PICTURE, DIFF_PICTURE}) {
        const std::string line = std::string("*") + picture;
        if (std::find(ignore_lines.begin(), ignore_lines.end(), line) != ignore_lines.end()) continue;
        new_ignored = with_line(new_ignored, line);
        changes.lines.push_back(std::string(IGNORE_FILE) + ": " + line);
    }
    if (new_ignored != ignored) changes.files.push_back({ignore_path, new_ignored});

    std::vector<Setting> listed;
    failed = "read the clone's config";
    read = local_settings(listed);
    if (!read.ok) return read;
    for (const Setting& wanted : settings()) {
        if (is_set(listed, wanted)) continue;
        changes.settings.push_back(wanted);
        changes.lines.push_back("git config " + wanted.key + " " + shell_word(wanted.value));
    }
    return {};
}

}  // namespace

// git-setup [--print] [--pictures]
static int run_git_setup(const CommandLine& line)
{
    const bool print_only = given(line, "--print"), pictures = given(line, "--pictures");
    const std::vector<std::string> files = operands(line);
    if (!files.empty()) return usage_error("git-setup", "git-setup takes no file or folder, not " + files[0]);
    std::string out;
    FileResult asked = run_git({"rev-parse", "--show-toplevel"}, "", out);
    if (!asked.ok && asked.error.rfind(GIT_NOT_RUN, 0) == 0)
        return report(EXIT_REFUSED, "git-setup needs git: " + asked.error);
    if (!asked.ok)
        return report(EXIT_REFUSED, "git-setup works only inside a git work tree (" + asked.error + ")");
    const std::string top = line_of(out);
    if (!on_path(PROGRAM)) {
        report(EXIT_DONE,
               std::string(PROGRAM) + " is not on PATH, so git cannot run the lines set up here until it is");
    }

    SetupChanges changes;
    std::string not_done;
    FileResult found = find_changes(top, changes, not_done);
    if (found.ok && pictures) found = find_hook(changes, not_done);
    if (!found.ok) return report(EXIT_REFUSED, cannot(not_done, found.error));
    if (changes.lines.empty()) {
        std::printf("%s is set up for maps already: nothing %s.\n", top.c_str(),
                    print_only ? "would change" : "changed");
        return EXIT_DONE;
    }
    for (const std::string& line : changes.lines) std::printf("%s\n", line.c_str());
    if (print_only) {
        std::printf("Nothing was written (--print).\n");
        return EXIT_DONE;
    }
    std::string failed;
    FileResult written = write_outputs(changes.files, failed);
    if (!written.ok) return report(EXIT_NOT_WRITTEN, cannot("write " + failed, written.error));
    // git runs a hook only when it may be executed: by whoever may read it.
    const mode_t readable = new_file_mode() & 0444;
    if (!changes.hook.empty() && chmod(changes.hook.c_str(), new_file_mode() | readable >> 2) != 0)
        return report(EXIT_NOT_WRITTEN, "cannot make " + changes.hook + " executable (" + errno_reason() + ")");
    for (const Setting& setting : changes.settings) {
        FileResult set = run_git({"config", "--local", "--replace-all", setting.key, setting.value}, "", out);
        if (!set.ok)
            return report(EXIT_NOT_WRITTEN, "cannot set " + setting.key + " in the clone's config (" + set.error + ")");
    }
    std::printf("%s is set up for maps.\n", top.c_str());
    return EXIT_DONE;
}

// git-setup's row of the command table: its usage, options and help, beside its run function.
Command git_setup_command()
{
    return {
        .name = "git-setup",
        .usage = {"git-setup [--print] [--pictures]"},
        .options = {{"--print", 0, false}, {"--pictures", 0, false}},
        .summary = "sets the git clone it runs in up for maps, once: the attribute\n"
            "line in .gitattributes, the pictures in .gitignore, the drivers\n"
            "and tools in the clone's config; --pictures: a pre-commit hook that\n"
            "stages render's picture beside each staged map; --print shows what\n"
            "it would change\n",
        .help = "Sets the git clone it runs in up for maps: adds the attribute line of\n"
            "mosaic.dat to .gitattributes (after any line for every file, such as\n"
            "* text=auto), *.conflicts.png and *.diff.png to .gitignore, and sets the\n"
            "diff and merge drivers, the difftool and the mergetool in the clone's own\n"
            "config. What is there already is kept: a second run changes nothing.\n"
            "--pictures also installs a pre-commit hook that draws render's picture\n"
            "of every staged map beside it (MAP's name with .png) and stages it.\n"
            "--print shows what it would change and writes nothing. The lines call\n"
            "mosaicforge-map by name, so it must be on PATH (a warning says when not).\n"
            "Exits 0 done, 1 not inside a work tree, 2 a file or setting not written.\n",
        .run = run_git_setup,
    };
}
