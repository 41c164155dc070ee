// The command `review`: every map a git range changed, on one HTML page.
// Git is asked a fixed number of questions whatever the range's size, by
// plumbing commands whose answers no user setting changes: where the
// repository is, what the range's ends are (rev-parse), which files changed
// (diff-tree, or diff-index for the work tree), which of them are maps by
// each end's own attributes (check-attr), which maps lie beside a tileset
// the range changed (ls-tree of the old end), which tilesets each end has
// (cat-file --batch-check, following links inside the commit), and every
// object at once (cat-file --batch). Each side of a map
// is drawn with the tileset its own revision has beside it (the work tree's
// only for the work tree's side). Exits as git diff does: 0 once the page is
// written, whether or not maps changed (with --exit-code, 1 when maps
// changed), 2 on trouble, with one sentence on stderr.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "file_ops.h"
#include "git_reader.h"
#include "retile.h"
#include "review.h"

namespace {

const int MAP_MEMORY_KEPT = 64 << 20;  // bytes: above what drawing one map's pictures takes

const std::size_t SHORT_ID = 7;  // characters of a commit id shown

// The formats review writes: the name --format takes, the default output
// and the one the git page's CI step names (names review chooses inside the
// work tree, which may be links the repository made), and the writer of a
// whole summary, or null for the page, which is written as each map is drawn.
struct ReviewFormat {
    const char* name;
    const char* default_output;
    const char* ci_output;
    std::string (*write)(const ReviewPage& page);
};
const ReviewFormat FORMATS[] = {
    {"html", REVIEW_OUTPUT, CI_REVIEW_OUTPUT, nullptr},
    {"markdown", REVIEW_MARKDOWN_OUTPUT, CI_REVIEW_MARKDOWN_OUTPUT, review_markdown},
};

struct ReviewOptions {
    const ReviewFormat* format = &FORMATS[0];
    std::string output;              // --output, or "" for the format's default
    std::string range;               // "" for the work tree against HEAD
    std::vector<std::string> paths;  // after --
    bool exit_code = false;          // --exit-code: 1 when maps changed, as git diff's
};

// The two ends compared: commit ids; `old_tree` may be the empty tree (a
// root commit's parent, a repository with no commit yet); an empty
// `new_commit` is the work tree.
struct Ends {
    std::string old_tree;
    std::string old_commit;  // "" when the old end is the empty tree
    std::string new_commit;  // "" for the work tree
};

// The tool's one sentence on stderr, with review's exit code for trouble.
int report(const std::string& sentence)
{
    return ::report(EXIT_TROUBLE, sentence);
}

// Reads review's command line: one range at most, then the paths after "--".
FileResult parse_review_options(const CommandLine& line, ReviewOptions& options)
{
    if (given(line, "--format")) {
        const std::string name = value_of(line, "--format");
        options.format = nullptr;
        for (const ReviewFormat& format : FORMATS)
            if (name == format.name) options.format = &format;
        if (!options.format) return failure("--format takes html or markdown, not " + name);
    }
    options.exit_code = given(line, "--exit-code");
    options.output = value_of(line, "--output", options.format->default_output);
    bool range_given = false;
    for (const Argument& argument : line.arguments) {
        if (argument.option != nullptr) continue;
        if (argument.after_dashes) {
            options.paths.push_back(argument.value);
        } else if (range_given) {
            return failure("review takes one range, not " + options.range + " and " + argument.value +
                           " (paths go after --)");
        } else {
            options.range = argument.value;
            range_given = true;
        }
    }
    if (range_given && options.range.empty()) return failure("the range is empty");
    if (options.output.empty()) options.output = options.format->default_output;
    return {};
}

// The commit id `rev` names; fails with git's sentence.
FileResult commit_of(const std::string& rev, std::string& id)
{
    std::string out;
    FileResult asked = run_git({"rev-parse", "--verify", "--quiet", rev + "^{commit}"}, "", out);
    if (!asked.ok) return failure(rev + " names no commit");
    id = line_of(out);
    return {};
}

// The empty tree's id in this repository's object format.
FileResult empty_tree(std::string& id)
{
    std::string out;
    FileResult asked = run_git({"hash-object", "-t", "tree", "/dev/null"}, "", out);
    id = line_of(out);
    return asked;
}

// Whether this clone is shallow, as words to add to a sentence about a
// missing commit ("" when it is not).
std::string shallow_words()
{
    std::string out;
    if (!run_git({"rev-parse", "--is-shallow-repository"}, "", out).ok || line_of(out) != "true") return "";
    return " (this clone is shallow: git fetch --deepen=1 or --unshallow fetches more history)";
}

// The first parent of `commit` as its own object records it, never as a
// shallow clone's history hides it: "" for a root commit; fails when the
// parent is not in the repository.
FileResult first_parent(const std::string& commit, std::string& parent)
{
    std::string out;
    FileResult asked = run_git({"cat-file", "commit", commit}, "", out);
    if (!asked.ok) return failure("git cat-file failed: " + asked.error);
    parent.clear();
    // The header lines, up to the blank line before the message.
    for (std::size_t at = 0; at < out.size() && out[at] != '\n';) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (out.compare(at, 7, "parent ") == 0) {
            parent = out.substr(at + 7, end - at - 7);
            break;
        }
        at = end + 1;
    }
    if (parent.empty() || commit_of(parent, parent).ok) return {};
    return failure("the parent of " + commit.substr(0, SHORT_ID) + " is not in this repository" + shallow_words());
}

// Reads RANGE into the two ends compared, as git reads it: what rev-parse
// makes of it must be one commit (against its first parent), one commit
// less another (A..B), or two and their merge bases (A...B).
FileResult resolve_range(const std::string& range, Ends& ends)
{
    if (range.empty()) {
        std::string head;
        if (commit_of("HEAD", head).ok) {
            ends.old_tree = ends.old_commit = head;
            return {};
        }
        return empty_tree(ends.old_tree);
    }
    if (range[0] == '-') return failure("it is not a range");
    std::string out;
    if (!run_git({"rev-parse", range, "--"}, "", out).ok)
        return failure("it names no commit");
    std::vector<std::string> ends_in, left_out;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line == "--") break;
        if (line.empty()) continue;
        (line[0] == '^' ? left_out : ends_in).push_back(line[0] == '^' ? line.substr(1) : line);
    }
    const char* const no_range = "it names no range: one commit, A..B or A...B";
    if (ends_in.size() == 1 && left_out.size() <= 1) {
        FileResult found = commit_of(ends_in[0], ends.new_commit);
        if (!found.ok) return found;
        if (left_out.size() == 1) {
            found = commit_of(left_out[0], ends.old_commit);
            ends.old_tree = ends.old_commit;
            return found;
        }
        found = first_parent(ends.new_commit, ends.old_commit);
        if (!found.ok) return found;
        if (ends.old_commit.empty()) return empty_tree(ends.old_tree);
        ends.old_tree = ends.old_commit;
        return {};
    }
    // A...B: rev-parse gives B, A, then every merge base as left out.
    if (ends_in.size() != 2) return failure(no_range);
    std::string a_id;
    FileResult found = commit_of(ends_in[1], a_id);
    if (found.ok) found = commit_of(ends_in[0], ends.new_commit);
    if (!found.ok) return found;
    const bool based = run_git({"merge-base", a_id, ends.new_commit}, "", out).ok;
    if (based != !left_out.empty()) return failure(no_range);  // two commits, but not as A...B
    if (!based) return failure("its two ends have no commit in common" + shallow_words());
    ends.old_tree = ends.old_commit = line_of(out);
    return {};
}

// The range as the page names it.
std::string range_words(const std::string& range, const Ends& ends)
{
    const std::string old_words = ends.old_commit.empty() ? "the empty tree" : ends.old_commit.substr(0, SHORT_ID);
    if (range.empty()) return "the work tree against HEAD (" + old_words + ")";
    return range + " (" + old_words + " to " + ends.new_commit.substr(0, SHORT_ID) + ")";
}

// The tileset of the map at `path` inside the repository: the one rule
// (map_tileset) applied to the repository's tree.
std::string tileset_in_repository(const std::string& path)
{
    return map_tileset(path, false);
}

// Whether the file at `path` inside the repository is the tileset of the maps beside it.
bool is_tileset_of_its_folder(const std::string& path)
{
    return tileset_in_repository(path) == path;
}

// A tileset as one side sees it: its key in the cache ("" when there is
// none) and why there is none.
struct TilesetRef {
    std::string key;      // "blob ID" or "file PATH"
    std::string missing;  // why no tileset, when key is ""
    std::string name;     // its path in the repository and where it was read
};

// A loaded tileset, or why it could not be loaded.
struct LoadedTileset {
    TilesetOwner owner;
    std::string error;
};

// Everything read from git for the range.
struct RangeFiles {
    std::string top;                               // the work tree's top folder
    std::string up;                                // from the current folder to it ("../../"; "" at the top)
    std::vector<ChangedFile> maps;                 // changed files that are maps
    std::set<std::string> unchanged;               // those of them the range left as they were, beside a
                                                   // tileset it changed: shown only when they look different
    std::map<std::string, std::string> old_tilesets;  // folder's tileset path -> blob id, old end
    std::map<std::string, std::string> new_tilesets;  // ... new end (committed)
    std::map<std::string, std::string> blobs;      // object id -> content
};

// Which of `files` are maps: a file is one when the attributes of either
// end call it one there (its old path by the old end's, its new path by the new end's).
FileResult keep_maps(const Ends& ends, const std::string& up, std::vector<ChangedFile>& files)
{
    std::vector<std::string> old_paths, new_paths;
    for (const ChangedFile& file : files) {
        if (file.status != 'A') old_paths.push_back(file.old_path);
        if (file.status != 'D') new_paths.push_back(file.new_path);
    }
    std::set<std::string> old_maps, new_maps;
    FileResult asked = map_paths(ends.old_commit, up,
                                 ends.old_commit.empty() ? std::vector<std::string>() : old_paths, old_maps);
    if (asked.ok) asked = map_paths(ends.new_commit, up, new_paths, new_maps);
    if (!asked.ok) return asked;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const ChangedFile& file) {
                                   return !(file.status != 'A' && old_maps.count(file.old_path)) &&
                                          !(file.status != 'D' && new_maps.count(file.new_path));
                               }),
                files.end());
    return {};
}

// The tileset blob ids at `paths` in commit `rev`, each followed through
// symbolic links inside the commit as a checkout would; a path that leads to
// no blob (none there, a folder, a link out of the tree or to nothing) is left out.
FileResult tilesets_at(const std::string& rev, const std::set<std::string>& paths,
                       std::map<std::string, std::string>& ids)
{
    if (paths.empty()) return {};
    std::vector<std::string> requests;
    std::string input;
    for (const std::string& path : paths) {
        requests.push_back(rev + ":" + path);
        input += requests.back() + '\0';
    }
    std::string out;
    FileResult asked = run_git({"cat-file", "--batch-check", "--follow-symlinks", "-z"}, input, out);
    if (!asked.ok) return failure("git cat-file failed: " + asked.error);
    std::vector<ObjectAt> objects;
    FileResult parsed = parse_batch_check(out, requests, objects);
    if (!parsed.ok) return parsed;
    std::size_t n = 0;
    for (const std::string& path : paths) {
        const ObjectAt& object = objects[n++];
        if (object.type == "blob") ids[path] = object.id;
    }
    return {};
}

// The maps the range left as they were beside the tilesets it changed
// (`changed`: every file it changed), added to `files` as unchanged: the old
// end's files in each such folder that the new end's attributes call maps.
FileResult add_maps_beside_changed_tilesets(const Ends& ends, const std::vector<ChangedFile>& changed,
                                            RangeFiles& files)
{
    std::set<std::string> tilesets, touched;
    for (const ChangedFile& file : changed) {
        touched.insert(file.old_path);
        touched.insert(file.new_path);
        if ((file.status == 'M' || file.status == 'T') && is_tileset_of_its_folder(file.new_path))
            tilesets.insert(file.new_path);
    }
    if (tilesets.empty()) return {};
    // One question for every folder: the old end's whole tree, its files in those folders kept.
    std::string out;
    FileResult listed = run_git({"ls-tree", "-r", "-z", "--full-tree", ends.old_tree}, "", out);
    if (!listed.ok) return failure("git ls-tree failed: " + listed.error);
    std::map<std::string, ChangedFile> beside;
    // Each entry: "MODE TYPE ID\tPATH".
    for (const std::string& entry : nul_fields(out)) {
        const std::size_t tab = entry.find('\t'), first = entry.find(' '), second = entry.find(' ', first + 1);
        if (tab == std::string::npos || second == std::string::npos || second > tab) continue;
        const std::string path = entry.substr(tab + 1);
        if (entry.compare(first + 1, second - first - 1, "blob") != 0 || touched.count(path) ||
            !tilesets.count(tileset_in_repository(path)))
            continue;
        const std::string mode = entry.substr(0, first), id = entry.substr(second + 1, tab - second - 1);
        beside[path] = ChangedFile{.status = 'M', .old_mode = mode, .new_mode = mode, .old_id = id, .new_id = id,
                                   .old_path = path, .new_path = path};
    }
    std::vector<std::string> paths;
    for (const auto& [path, file] : beside) paths.push_back(path);
    std::set<std::string> maps;
    FileResult asked = map_paths(ends.new_commit, files.up, paths, maps);
    if (!asked.ok) return asked;
    for (const std::string& path : maps) {
        files.maps.push_back(beside.at(path));
        files.unchanged.insert(path);
    }
    return {};
}

// Reads the range's changed maps, the tilesets at both ends and every object
// needed. The plumbing commands answer the same whatever the user's settings
// (diff.relative, diff.renames, an external diff and the like).
FileResult read_range(const Ends& ends, const std::vector<std::string>& paths, RangeFiles& files)
{
    std::vector<std::string> arguments = {"diff-index", "--raw", "-z", "--no-abbrev", "-M", ends.old_tree};
    std::string out;
    if (ends.new_commit.empty()) {
        // The index's record of each file's times, brought up to date as
        // git diff does, so that a file only touched is no change.
        run_git({"update-index", "-q", "--refresh"}, "", out);
    } else {
        arguments[0] = "diff-tree";
        arguments.insert(arguments.begin() + 1, "-r");
        arguments.push_back(ends.new_commit);
    }
    arguments.push_back("--");
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    FileResult asked = run_git(arguments, "", out);
    if (!asked.ok) return failure("git " + arguments[0] + " failed: " + asked.error);
    std::vector<ChangedFile> changed;
    FileResult parsed = parse_raw_diff(out, changed);
    if (!parsed.ok) return parsed;
    // An unmerged path (during a merge) is listed twice: as unmerged, with no
    // objects, and with its work tree change against the old end, which is taken.
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [](const ChangedFile& file) { return file.status == 'U'; }),
                  changed.end());
    if (changed.empty()) return {};
    std::vector<ChangedFile> maps = changed;
    FileResult kept = keep_maps(ends, files.up, maps);
    if (!kept.ok) return kept;
    files.maps = maps;
    if (!ends.old_commit.empty()) kept = add_maps_beside_changed_tilesets(ends, changed, files);
    if (!kept.ok) return kept;
    if (files.maps.empty()) return {};

    std::set<std::string> old_paths, new_paths;
    for (const ChangedFile& file : files.maps) {
        if (file.status != 'A') old_paths.insert(tileset_in_repository(file.old_path));
        if (file.status != 'D') new_paths.insert(tileset_in_repository(file.new_path));
    }
    if (!ends.old_commit.empty()) {
        // An added map's empty side is drawn with the other side's tileset; the
        // old one is still asked for, to say whether the tileset changed.
        std::set<std::string> all = old_paths;
        all.insert(new_paths.begin(), new_paths.end());
        FileResult listed = tilesets_at(ends.old_commit, all, files.old_tilesets);
        if (!listed.ok) return listed;
    }
    if (!ends.new_commit.empty()) {
        std::set<std::string> all = new_paths;
        all.insert(old_paths.begin(), old_paths.end());
        FileResult listed = tilesets_at(ends.new_commit, all, files.new_tilesets);
        if (!listed.ok) return listed;
    }

    // Every object at once: the maps' blobs, then each tileset blob once.
    std::vector<std::string> wanted;
    std::set<std::string> asked_for;
    auto want = [&](const std::string& id) {
        if (!id.empty() && !is_null_id(id) && asked_for.insert(id).second) wanted.push_back(id);
    };
    for (const ChangedFile& file : files.maps) {
        if (file.status != 'A' && file.old_mode != GITLINK_MODE) want(file.old_id);
        if (file.status != 'D' && !ends.new_commit.empty() && file.new_mode != GITLINK_MODE) want(file.new_id);
    }
    for (const auto& [path, id] : files.old_tilesets) want(id);
    for (const auto& [path, id] : files.new_tilesets) want(id);
    std::string input;
    for (const std::string& id : wanted) input += id + "\n";
    asked = run_git({"cat-file", "--batch"}, input, out);
    if (!asked.ok) return failure("git cat-file failed: " + asked.error);
    std::vector<Blob> blobs;
    parsed = parse_batch(out, wanted.size(), blobs);
    if (!parsed.ok) return parsed;
    for (Blob& blob : blobs)
        if (!blob.missing) files.blobs[blob.id] = std::move(blob.data);
    return {};
}

// The range's maps and the tilesets beside them in the work tree, which review
// reads there (or, for a range of commits, are the maps it shows): the page is
// none of them.
NamedFiles work_tree_inputs(const RangeFiles& files)
{
    NamedFiles inputs;
    for (const ChangedFile& file : files.maps)
        for (const std::string& path : {file.old_path, file.new_path}) {
            inputs.push_back({"map file", files.top + "/" + path});
            inputs.push_back({"tileset", files.top + "/" + tileset_in_repository(path)});
        }
    return inputs;
}

// The commits from the old end to the new, newest first.
FileResult list_commits(const Ends& ends, std::vector<std::pair<std::string, std::string>>& commits)
{
    if (ends.new_commit.empty()) return {};
    // Each setting that changes what log prints is pinned.
    std::vector<std::string> arguments = {"log", "-z", "--no-show-signature", "--no-color", "--encoding=UTF-8",
                                          "--abbrev=" + std::to_string(SHORT_ID), "--format=%h%x00%s",
                                          ends.new_commit};
    if (!ends.old_commit.empty()) arguments.push_back("^" + ends.old_commit);
    arguments.push_back("--");
    std::string out;
    FileResult asked = run_git(arguments, "", out);
    if (!asked.ok) return failure("git log failed: " + asked.error);
    const std::vector<std::string> fields = nul_fields(out);
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) commits.emplace_back(fields[i], fields[i + 1]);
    return {};
}

// Draws the maps: loads the module once and each distinct tileset once.
struct Drawing {
    const PictureModule* module = nullptr;
    std::map<std::string, LoadedTileset> tilesets;
};

// The tileset `ref` names, loaded once; null (with why in `why`) when it cannot be.
const Tileset* tileset_for(Drawing& drawing, const RangeFiles& files, const TilesetRef& ref, std::string& why)
{
    if (ref.key.empty()) {
        why = ref.missing;
        return nullptr;
    }
    auto found = drawing.tilesets.find(ref.key);
    if (found == drawing.tilesets.end()) {
        LoadedTileset loaded;
        FileResult result;
        if (ref.key.rfind("blob ", 0) == 0) {
            // The module reads files: the blob goes through a temporary one.
            TempFile temp;
            result = temp.create(temp_folder() + "/mosaicforge-tiles-XXXXXX.bmp", 4);
            if (!result.ok) result = errno_failure();
            const std::string& data = files.blobs.at(ref.key.substr(5));
            if (result.ok)
                result = write_fully(temp.fd(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
            if (result.ok) result = load_module_tileset(drawing.module, temp.path(), loaded.owner);
        } else {
            result = load_module_tileset(drawing.module, ref.key.substr(5), loaded.owner);
        }
        if (!result.ok) loaded.error = result.error;
        found = drawing.tilesets.emplace(ref.key, std::move(loaded)).first;
    }
    // One tileset shared by both sides: the sentence names the side's own revision.
    why = found->second.error.empty() ? "" : ref.name + " cannot be loaded (" + found->second.error + ")";
    return found->second.owner.get();
}

// The tileset beside `path` at one end: committed (`ids`) or the work tree.
TilesetRef tileset_ref(const RangeFiles& files, const std::map<std::string, std::string>& ids, bool work_tree,
                       const std::string& path, const std::string& end_name)
{
    const std::string tileset = tileset_in_repository(path);
    if (work_tree) {
        const std::string file = files.top + "/" + tileset;
        struct stat info;
        if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return {"file " + file, "", tileset + " in the work tree"};
        return {"", "the work tree has no " + tileset, ""};
    }
    const auto found = ids.find(tileset);
    if (found == ids.end() || !files.blobs.count(found->second)) return {"", end_name + " has no " + tileset, ""};
    return {"blob " + found->second, "", tileset + " in " + end_name};
}

// The content of a tileset `ref` names, for telling whether it changed.
std::string tileset_bytes(const RangeFiles& files, const TilesetRef& ref)
{
    if (ref.key.rfind("blob ", 0) == 0) return files.blobs.at(ref.key.substr(5));
    Bytes data;
    struct stat info;
    if (!read_regular_file(ref.key.substr(5), MAX_GIT_OUTPUT_BYTES, data, info).ok) return {};
    return std::string(data.begin(), data.end());
}

// The tilesets the two sides of `file` are drawn with, as each side's
// revision has them beside the map (before a missing side takes the other's).
void side_tilesets(const ChangedFile& file, const Ends& ends, const RangeFiles& files, TilesetRef& old_ref,
                   TilesetRef& new_ref)
{
    const bool has_old = file.status != 'A';
    const std::string& path = current_path(file);
    const std::string old_name = ends.old_commit.empty() ? "the empty tree" : ends.old_commit.substr(0, SHORT_ID);
    const std::string new_name = ends.new_commit.empty() ? "the work tree" : ends.new_commit.substr(0, SHORT_ID);
    old_ref = tileset_ref(files, files.old_tilesets, false, has_old ? file.old_path : path, old_name);
    new_ref = tileset_ref(files, files.new_tilesets, ends.new_commit.empty(), path, new_name);
}

// The keys of the tilesets `file`'s picture is drawn with.
std::set<std::string> tileset_keys(const ChangedFile& file, const Ends& ends, const RangeFiles& files)
{
    TilesetRef old_ref, new_ref;
    side_tilesets(file, ends, files, old_ref, new_ref);
    std::set<std::string> keys;
    if (file.status != 'A') keys.insert(old_ref.key);
    if (file.status != 'D') keys.insert(new_ref.key);
    return keys;
}

// Marks the cells of `map` that the two tilesets draw differently; `differs` when any.
FileResult mark_looks(const PictureModule* module, const TileMap& map, const Tileset* old_tileset,
                      const Tileset* new_tileset, CellMarks& marks, bool& differs)
{
    std::vector<std::uint32_t> before, after;
    FileResult drawn = draw_map_pixels(module, map, old_tileset, before);
    if (drawn.ok) drawn = draw_map_pixels(module, map, new_tileset, after);
    if (!drawn.ok) return drawn;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        const int x = static_cast<int>(i % PICTURE_WIDTH), y = static_cast<int>(i / PICTURE_WIDTH);
        marks[cell_index(x / TILE_SIZE, y / TILE_SIZE)] = CellMark::Changed;
        differs = true;
    }
    return {};
}

// One map's entry: its two sides read and compared; with `drawing`, a map the
// range left as it was is kept only when it looks different (`look`), and
// with `draw` too, drawn.
FileResult make_entry(const ChangedFile& file, const Ends& ends, const RangeFiles& files, Drawing* drawing, bool draw,
                      ReviewEntry& entry)
{
    const bool has_old = file.status != 'A', has_new = file.status != 'D';
    entry.status = file.status == 'T' ? 'M' : file.status;
    entry.path = current_path(file);
    if (file.status == 'R') entry.old_path = file.old_path;

    for (const auto& [mode, when] : {std::pair{&file.old_mode, "before"}, std::pair{&file.new_mode, "after"}}) {
        if (*mode == GITLINK_MODE) {
            entry.not_a_map = std::string("it is a submodule ") + when + " the change";
            return {};
        }
    }
    std::string old_bytes, new_bytes;
    if (has_old) {
        const auto found = files.blobs.find(file.old_id);
        if (found == files.blobs.end()) return failure("git has no object " + file.old_id);
        old_bytes = found->second;
    }
    if (has_new && ends.new_commit.empty()) {
        Bytes data;
        struct stat info;
        FileResult read = read_regular_file(files.top + "/" + file.new_path, MAX_GIT_OUTPUT_BYTES, data, info);
        if (!read.ok) {
            entry.not_a_map = "it cannot be read in the work tree (" + read.error + ")";
            return {};
        }
        new_bytes.assign(data.begin(), data.end());
    } else if (has_new) {
        const auto found = files.blobs.find(file.new_id);
        if (found == files.blobs.end()) return failure("git has no object " + file.new_id);
        new_bytes = found->second;
    }
    for (const auto& [bytes, when] : {std::pair{&old_bytes, "before"}, std::pair{&new_bytes, "after"}}) {
        if (!bytes->empty() && bytes->size() != static_cast<std::size_t>(MAP_FILE_SIZE)) {
            entry.not_a_map = "it is " + std::to_string(bytes->size()) + " bytes " + when + " the change, not " +
                              std::to_string(MAP_FILE_SIZE);
            return {};
        }
    }
    TileMap old_map, new_map;
    decode_map(old_map, std::vector<std::uint8_t>(old_bytes.begin(), old_bytes.end()));
    decode_map(new_map, std::vector<std::uint8_t>(new_bytes.begin(), new_bytes.end()));
    entry.changes = diff_maps(old_map, new_map);

    TilesetRef old_ref, new_ref;
    side_tilesets(file, ends, files, old_ref, new_ref);
    if (has_old && has_new && (old_ref.key.empty() != new_ref.key.empty() ||
                               (!old_ref.key.empty() && old_ref.key != new_ref.key &&
                                tileset_bytes(files, old_ref) != tileset_bytes(files, new_ref))))
        entry.notes.push_back("The tileset changed: each side is drawn with its own.");
    if (!drawing) return {};
    std::string old_why, new_why;
    const Tileset* old_tileset = has_old ? tileset_for(*drawing, files, old_ref, old_why) : nullptr;
    const Tileset* new_tileset = has_new ? tileset_for(*drawing, files, new_ref, new_why) : nullptr;
    if (has_old && !old_tileset)
        entry.notes.push_back("The before side is drawn as cells and their numbers: " + old_why + ".");
    if (has_new && !new_tileset)
        entry.notes.push_back("The after side is drawn as cells and their numbers: " + new_why + ".");
    CellMarks marks = diff_marks(entry.changes);
    if (files.unchanged.count(entry.path)) {
        // Shown only when its tileset's change changed how it looks.
        bool differs = false;
        FileResult compared = old_tileset && new_tileset
                                  ? mark_looks(drawing->module, new_map, old_tileset, new_tileset, marks, differs)
                                  : FileResult{};
        if (!compared.ok) return compared;
        if (!differs) return {};
        entry.look = "its tileset changed";
        const std::string tileset = tileset_in_repository(entry.path);
        const RetilePlan plan = plan_retile(tileset_looks(drawing->module, old_tileset),
                                            tileset_looks(drawing->module, new_tileset), {{entry.path, new_map}}, {},
                                            tileset);
        if (plan.problems.empty())
            entry.notes.push_back("Its tileset's change only moved the tiles it uses: retile carries the map over "
                                  "(at the top of the work tree: git show " + ends.old_commit.substr(0, SHORT_ID) +
                                  ":" + tileset + " > old.bmp && mosaicforge-map retile old.bmp " + tileset + " " +
                                  entry.path + ").");
    }
    if (!draw) return {};
    // An added or deleted map is drawn once, not beside the empty map; a changed map's after side
    // is the cells that look different from its before side's.
    const TileMap& first = has_old ? old_map : new_map;
    const Tileset* first_tileset = has_old ? old_tileset : new_tileset;
    // The after side's cells that can look different: those that changed, or all with another tileset.
    for (int cell = 0; has_old && has_new && cell < MAP_CELLS; ++cell)
        if (old_tileset != new_tileset || marks[cell] != CellMark::Faded) entry.after_cells.push_back(cell);
    struct Picture {
        Layers layers;
        bool after;  // the after side's after_cells
        std::vector<PicturePart>* pngs;
    };
    for (const Picture& picture :
         {Picture{Layers::Tiles, false, &entry.tiles_pngs}, Picture{Layers::Light, false, &entry.light_pngs},
          Picture{Layers::Neither, false, &entry.ground_pngs}, Picture{Layers::Both, true, &entry.after_pngs},
          Picture{Layers::Tiles, true, &entry.after_tiles_pngs}, Picture{Layers::Light, true, &entry.after_light_pngs}}) {
        if (picture.after && !(has_old && has_new)) continue;
        FileResult drawn = picture.after ? panel_picture_parts(drawing->module, new_map, new_tileset, &entry.after_cells,
                                                               marks, picture.layers, *picture.pngs)
                                         : panel_picture_parts(drawing->module, first, first_tileset, nullptr, marks,
                                                               picture.layers, *picture.pngs);
        if (!drawn.ok) return drawn;
    }
    return {};
}

}  // namespace

static int run_review(const CommandLine& line)
{
    ReviewOptions options;
    FileResult parsed = parse_review_options(line, options);
    if (!parsed.ok) return usage_error("review", parsed.error);
    RangeFiles files;
    std::string out;
    FileResult asked = run_git({"rev-parse", "--show-toplevel", "--show-cdup"}, "", out);
    if (!asked.ok) return report(cannot("review here", asked.error));
    files.top = line_of(out);
    files.up = line_of(out.substr(std::min(out.size(), files.top.size() + 1)));
    // The page's own names may be links the repository made; a name the user gives is theirs.
    const std::string work_tree =
        options.output == options.format->default_output || options.output == options.format->ci_output
            ? files.top
            : std::string();
    if (options.output != STANDARD_STREAM) {
        OutputFile output;
        FileResult found = find_output(options.output, output, work_tree);
        if (!found.ok) return report(cannot("write the page " + options.output, found.error));
    }
    // The range as a failure names it: as given, or what none given means.
    const std::string range = options.range.empty() ? "the work tree against HEAD" : options.range;
    Ends ends;
    FileResult resolved = resolve_range(options.range, ends);
    if (!resolved.ok) return report(cannot("review " + range, resolved.error));
    ReviewPage page;
    page.range = range_words(options.range, ends);
    FileResult read = list_commits(ends, page.commits);
    if (read.ok) read = read_range(ends, options.paths, files);
    if (!read.ok) return report(cannot("review " + range, read.error));
    const std::string over_input = same_file_as_input(options.output, work_tree_inputs(files));
    if (!over_input.empty()) return report(cannot("write the page " + options.output, over_input));

    std::sort(files.maps.begin(), files.maps.end(), [](const ChangedFile& a, const ChangedFile& b) {
        return current_path(a) < current_path(b);
    });
    Drawing drawing;
    if (!files.maps.empty()) {
        std::string failed;
        FileResult opened = open_picture_module(drawing.module, failed);
        if (!opened.ok) return report(cannot(failed, opened.error));
    }
    // Every entry first, undrawn: the page's head and the summary count them all. A map the range left as
    // it was is one only when its tileset's change changed its look, which takes its tilesets to tell.
    std::vector<const ChangedFile*> shown;
    for (const ChangedFile& file : files.maps) {
        ReviewEntry entry;
        const bool unchanged = files.unchanged.count(current_path(file)) > 0;
        FileResult made = make_entry(file, ends, files, unchanged ? &drawing : nullptr, false, entry);
        if (!made.ok) return report(cannot("review " + current_path(file) + " in " + range, made.error));
        if (unchanged && entry.look.empty()) continue;
        page.entries.push_back(std::move(entry));
        shown.push_back(&file);
    }
    drawing.tilesets.clear();
    const std::string where = options.output == STANDARD_STREAM ? std::string("to standard output") : options.output;
    if (options.format->write) {
        std::string failed;
        FileResult written = write_outputs({{options.output, options.format->write(page)}}, failed, work_tree);
        if (!written.ok) return report(cannot("write the summary " + where, written.error));
        return options.exit_code && !page.entries.empty() ? EXIT_DIFFERENT : EXIT_SAME;
    }
    // Each tileset is kept only while a map left to draw needs it: a few large ones, not all, fit in memory.
    std::vector<std::set<std::string>> keys;
    std::map<std::string, std::size_t> maps_left;
    for (const ChangedFile* file : shown) {
        keys.push_back(tileset_keys(*file, ends, files));
        for (const std::string& key : keys.back()) ++maps_left[key];
    }
    // The page is written as each map is drawn: one map's pictures are held at a time. Each map's
    // pictures take blocks of the same sizes as the last one's: freed blocks are kept for the next map
    // rather than given back to the system and faulted in again.
    mallopt(M_MMAP_THRESHOLD, MAP_MEMORY_KEPT);
    mallopt(M_TRIM_THRESHOLD, MAP_MEMORY_KEPT);
    const bool progress = isatty(STDERR_FILENO) == 1;
    FileResult drawn;
    std::size_t drawn_at = 0;  // the map being drawn
    const ContentMaker make = [&](const PieceWriter& put) {
        const auto put_text = [&](const std::string& text) {
            return put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        };
        FileResult result = put_text(review_html_head(page));
        for (std::size_t i = 0; result.ok && i < shown.size(); ++i) {
            if (progress)
                say_pieces({"\r", MAPTOOL_VOICE.prefix, "review: map ", std::to_string(i + 1), " of ",
                            std::to_string(shown.size())});
            ReviewEntry entry;
            drawn_at = i;
            drawn = make_entry(*shown[i], ends, files, &drawing, true, entry);
            if (!drawn.ok) return drawn;
            result = put_text(review_html_section(entry, i));
            for (const std::string& key : keys[i])
                if (--maps_left[key] == 0) drawing.tilesets.erase(key);
        }
        return result.ok ? put_text(review_html_tail()) : result;
    };
    FileResult written = write_made_output(options.output, make, work_tree);
    if (progress && !shown.empty()) say_pieces({"\n"});
    if (!drawn.ok) return report(cannot("draw " + current_path(*shown[drawn_at]) + " in " + range, drawn.error));
    if (!written.ok) return report(cannot("write the page " + where, written.error));
    return options.exit_code && !page.entries.empty() ? EXIT_DIFFERENT : EXIT_SAME;
}

// review's row of the command table: its usage, options and help, beside its run function.
Command review_command()
{
    return {
        .name = "review",
        .usage = {"review [--format html|markdown] [--exit-code] [--output FILE|-] [RANGE] [-- PATH...]"},
        .options = {{"--format", 0, true}, {"--output", 'o', true}, {"--exit-code", 0, false}},
        .summary = "writes one HTML page showing every map a git range changed, each\n"
            "before and after as diff --before-after --picture draws it, or a\n"
            "Markdown summary of them for a pull request (--format markdown)\n",
        .help = "Writes one HTML page showing every map RANGE changed: each before and after\n"
            "as diff --before-after --picture draws it, with the tileset of its own\n"
            "revision, and the cells that changed. RANGE is none (the work tree against\n"
            "HEAD), REV (against its first parent), A..B or A...B; PATHs narrow it. Maps\n"
            "are the files git's attributes give merge=mosaicforge. The page (default\n"
            "mosaicforge-review.html, - for standard output) needs nothing else.\n"
            "--format markdown writes a summary for a pull request comment or a CI job\n"
            "summary instead (default mosaicforge-review.md): the range, its commits, each\n"
            "map's counts, changed regions and a grid per layer, at most 65536 bytes.\n"
            "Exits as git diff does: 0 once the page is written, whether or not maps\n"
            "changed (--exit-code: 1 when maps changed), 2 trouble.\n",
        .run = run_review,
    };
}
