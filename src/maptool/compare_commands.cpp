// The commands diff and merge, which exit as diff and cmp do: 0 same (or a
// clean merge), 1 different (or conflicts left), 2 trouble, with the tool's
// one sentence on stderr naming the file and the reason. diff reads map
// files as the editor reads them (a short file's missing cells are 0, only
// the first 1584 bytes of a longer one, an empty file or /dev/null is the
// empty map), except that a missing file is an error. merge, which writes a
// map from maps, takes only an empty file, a 1584-byte map file or a virtual
// base (map_compare.h). A merge's result goes over OURS through the editor's
// safe save; exit 2 means OURS was left as it was. A picture is looked at
// before anything is read and never decides a merge.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "file_ops.h"
#include "map_compare.h"

namespace {

const char* const DEV_NULL = "/dev/null";  // diff's empty map, as in git's own diffs
// The pictures the README's git lines name after the map's place (--map-path). Git runs those lines at
// the work tree's top, where a cloned repository may have committed a link at such a name.
const char* const DIFF_PICTURE_SUFFIX = ".diff.png";
const char* const MERGE_PICTURE_SUFFIX = ".conflicts.png";
const char* const GIT_WORK_TREE = ".";

// The parsed command line of diff or merge.
struct CompareOptions {
    std::string picture;            // --picture, or ""
    std::string tileset;            // --tileset, or "" for tiles.bmp in the folder of the map drawn
    std::string map_path;           // --map-path: where the map drawn lives, when the file given is a copy
    std::string work_tree;          // the work tree the picture's name is git's lines' own in, or "" (the user's)
    bool before_after = false;      // diff --before-after
    bool virtual_base = false;      // merge --virtual-base
    Take take = Take::Neither;      // merge --take
    std::vector<std::string> files; // the map files
};

const std::size_t OURS = 1;  // merge's map files: BASE OURS THEIRS

// The tool's one sentence on stderr, with diff's exit code for trouble.
int report(const std::string& sentence)
{
    return ::report(EXIT_TROUBLE, sentence);
}

// One sentence on stderr about something that did not stop the command.
void warn(const std::string& sentence)
{
    ::report(EXIT_DONE, sentence);
}

// Reads the command line of `command` (diff or merge); on bad usage the
// reason says what is wrong.
FileResult parse_compare_options(const std::string& command, const CommandLine& line, CompareOptions& options)
{
    const bool merge = command == "merge";
    options.picture = value_of(line, "--picture");
    options.tileset = value_of(line, "--tileset");
    options.map_path = value_of(line, "--map-path");
    options.before_after = given(line, "--before-after");
    options.virtual_base = given(line, "--virtual-base");
    options.files = operands(line);
    if (given(line, "--take")) {
        const std::string side = value_of(line, "--take");
        if (side != "ours" && side != "theirs") return failure("--take needs ours or theirs, not " + side);
        options.take = side == "ours" ? Take::Ours : Take::Theirs;
    }
    if (options.before_after && options.picture.empty()) return failure("--before-after needs --picture");
    if (options.virtual_base && (options.take != Take::Neither || !options.picture.empty() || !options.tileset.empty() ||
                                 !options.map_path.empty()))
        return failure("--virtual-base takes no --take, --picture, --tileset or --map-path");
    if (!options.map_path.empty() &&
        options.picture == options.map_path + (merge ? MERGE_PICTURE_SUFFIX : DIFF_PICTURE_SUFFIX))
        options.work_tree = GIT_WORK_TREE;
    const std::size_t wanted = merge ? 3 : 2;
    if (options.files.size() != wanted)
        return failure(merge ? "merge needs three map files: BASE OURS THEIRS" : "diff needs two map files: OLD NEW");
    if (std::count(options.files.begin(), options.files.end(), STANDARD_STREAM) > 1)
        return failure("standard input (-) can be only one of the maps");
    if (merge && options.files[OURS] == STANDARD_STREAM)
        return failure("OURS is written over, so it cannot be standard input");
    return {};
}

// The place of the map a picture draws: `map_file` (NEW, OURS), or the place
// --map-path names when that file is a copy (git's %A, a difftool's side);
// its tileset --tileset, else the one beside it.
MapPlace drawn_map(const CompareOptions& options, const std::string& map_file)
{
    if (options.map_path.empty()) return input_map_place(map_file, options.tileset);
    return map_place(options.map_path, false, options.tileset);
}

// Refuses, before anything is read, a picture that is one of the map files
// or the tileset it is drawn with, or whose name does not end in .png
// (standard output, a device or a FIFO take any name).
int check_picture(const CompareOptions& options, const std::string& map_file)
{
    const std::string& picture = options.picture;
    NamedFiles inputs;
    for (const std::string& map : options.files) inputs.push_back({"map file", map});
    inputs.push_back({"tileset", drawn_map(options, map_file).tileset});
    const std::string over_input = same_file_as_input(picture, inputs);
    if (!over_input.empty()) return report(cannot("write the picture " + picture, over_input));
    struct stat info;
    const bool stream = picture == STANDARD_STREAM ||
                        (stat(picture.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)));
    const std::string problem = name_problem(picture, {".png"}, ".png");
    if (!stream && !problem.empty()) return report(cannot("write the picture " + picture, problem));
    return EXIT_SAME;
}

// Whether `name` is the null device.
bool is_dev_null(const std::string& name)
{
    struct stat info, null_info;
    return stat(name.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && stat(DEV_NULL, &null_info) == 0 &&
           info.st_rdev == null_info.st_rdev;
}

// Reads diff's map files as the editor reads them, the null device as the
// empty map; 0, or the exit code of the failure reported.
int read_diff_maps(const std::vector<std::string>& files, std::vector<TileMap>& maps)
{
    maps.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (is_dev_null(files[i])) continue;
        std::string note;
        FileResult read = read_map_file(files[i], maps[i], note);
        if (!read.ok) return report(cannot("read the map file " + shown_input(files[i]), read.error));
        if (!note.empty()) warn("the map file " + shown_input(files[i]) + " " + note);
    }
    return EXIT_SAME;
}

// Reads merge's inputs: each empty, a whole map file or a virtual base,
// never a file of another size; 0, or the exit code of the failure reported.
int read_merge_inputs(const std::vector<std::string>& files, std::vector<MergeInput>& inputs)
{
    inputs.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        MapInput input;
        struct stat info;
        // OURS is written over: a regular file, as the editor's map file is.
        FileResult read = i == OURS ? read_regular_file(files[i], VIRTUAL_BASE_SIZE, input.head, info)
                                    : read_map_input(files[i], VIRTUAL_BASE_SIZE, input);
        if (i == OURS && read.ok) input.size = static_cast<std::uint64_t>(info.st_size);
        if (!read.ok) return report(cannot("read the map file " + shown_input(files[i]), read.error));
        const std::string kind = input.size == VIRTUAL_BASE_SIZE ? "" : not_a_map_kind(input.head, input.size);
        if (!kind.empty()) return report(cannot("merge " + shown_input(files[i]), "it is " + kind + ", not a map"));
        read = decode_merge_input(input.head, input.size, inputs[i]);
        if (!read.ok) return report(cannot("merge " + shown_input(files[i]), read.error));
    }
    return EXIT_SAME;
}

// Draws the marked picture of `panels` into `png`; on failure `failed` says
// what could not be done ("load the tileset FILE", "write the picture FILE").
FileResult draw_picture(const CompareOptions& options, const std::string& map_file,
                        const std::vector<const TileMap*>& panels, const CellMarks& marks, std::string& png,
                        std::string& failed)
{
    Pictures pictures;
    FileResult opened = open_pictures(drawn_map(options, map_file).tileset, pictures, failed);
    if (!opened.ok) return opened;
    failed = "write the picture " + options.picture;
    return compare_picture(pictures, panels, marks, png);
}

// Draws the marked picture of `panels` and writes it to options.picture.
FileResult write_picture(const CompareOptions& options, const std::string& map_file,
                         const std::vector<const TileMap*>& panels, const CellMarks& marks, std::string& failed)
{
    std::string png;
    FileResult written = draw_picture(options, map_file, panels, marks, png, failed);
    if (!written.ok) return written;
    std::string output;
    return write_outputs({{options.picture, png}}, output, options.work_tree);
}

// Removes the picture an earlier merge left at `picture`: a regular file, never
// a link, a device or a FIFO, which no merge made. Fails when it is there and
// cannot be removed.
FileResult remove_old_picture(const std::string& picture)
{
    struct stat info;
    if (picture == STANDARD_STREAM || lstat(picture.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (unlink(picture.c_str()) != 0) return errno_failure();
    return {};
}

// Prints `lines` on `stream`; false if it cannot take them.
bool print_lines(const std::vector<std::string>& lines, std::FILE* stream)
{
    for (const std::string& line : lines)
        if (std::fprintf(stream, "%s\n", line.c_str()) < 0) return false;
    return std::fflush(stream) == 0;
}

// The lines go to stderr when the picture takes standard output.
std::FILE* lines_stream(const CompareOptions& options)
{
    return options.picture == STANDARD_STREAM ? stderr : stdout;
}

// merge --virtual-base: the merge of two merge bases git uses as the base of
// the next merge, written over OURS with its unresolved layer cells.
int write_virtual_base(const CompareOptions& options, const std::vector<MergeInput>& inputs)
{
    const MergeResult result = merge_maps(inputs[0], inputs[1], inputs[2], Take::Neither);
    const Bytes bytes = virtual_base_bytes(result.merged, result.unresolved);
    std::string failed;
    FileResult written = write_outputs({{options.files[1], std::string(bytes.begin(), bytes.end())}}, failed);
    if (!written.ok) return report(cannot("write the merge base into " + options.files[1], written.error));
    return EXIT_SAME;
}

}  // namespace

static int run_diff(const CommandLine& line)
{
    CompareOptions options;
    const FileResult parsed = parse_compare_options("diff", line, options);
    if (!parsed.ok) return usage_error("diff", parsed.error);
    if (!options.picture.empty())
        if (int status = check_picture(options, options.files[1]); status != EXIT_SAME) return status;
    std::vector<TileMap> maps;
    if (int status = read_diff_maps(options.files, maps); status != EXIT_SAME) return status;
    const TileMap& old_map = maps[0];
    const TileMap& new_map = maps[1];
    const std::vector<CellChange> changes = diff_maps(old_map, new_map);

    std::vector<std::string> lines;
    for (const CellChange& change : changes) lines.push_back(change_line(change));
    lines.push_back(diff_summary(changes));
    if (!print_lines(lines, lines_stream(options))) return report("cannot write the differences to standard output");

    // The lines first: they are the answer even when no picture can be drawn (exit 2 says so).
    if (!options.picture.empty()) {
        const CellMarks marks = diff_marks(changes);
        std::vector<const TileMap*> panels = {&new_map};
        if (options.before_after) panels.insert(panels.begin(), &old_map);
        std::string failed;
        FileResult written = write_picture(options, options.files[1], panels, marks, failed);
        if (!written.ok) return report(cannot(failed, written.error));
    }
    return changes.empty() ? EXIT_SAME : EXIT_DIFFERENT;
}

// diff's row of the command table: its usage, options and help, beside its run function.
Command diff_command()
{
    return {
        .name = "diff",
        .usage = {"diff [--picture OUT.png [--before-after]] [--tileset FILE] [--map-path PATH] OLD NEW"},
        .options = {{"--picture", 0, true}, {"--before-after", 0, false}, {"--tileset", 't', true}, {"--map-path", 0, true}},
        .summary = "prints each layer cell that differs between OLD and NEW, then a\n"
            "summary; --picture draws NEW with the changed cells outlined and\n"
            "the rest faded (--before-after: OLD and NEW side by side)\n",
        .help = "Prints each layer cell that differs between OLD and NEW, then a summary;\n"
            "--picture draws NEW with the changed cells outlined and the rest faded\n"
            "(--before-after: OLD and NEW side by side). Exits 0 same, 1 different, 2 trouble.\n",
        .run = run_diff,
    };
}

static int run_merge(const CommandLine& line)
{
    CompareOptions options;
    const FileResult parsed = parse_compare_options("merge", line, options);
    if (!parsed.ok) return usage_error("merge", parsed.error);
    const std::string& ours_file = options.files[1];
    if (!options.picture.empty())
        if (int status = check_picture(options, ours_file); status != EXIT_SAME) return status;
    // No save of a map in OURS's folder comes between reading OURS and writing the merge into it.
    UniqueFd lock;
    if (const FileResult locked = lock_map_folder(ours_file, lock); !locked.ok)
        return report(cannot("write the merge into " + ours_file, locked.error));
    std::vector<MergeInput> inputs;
    if (int status = read_merge_inputs(options.files, inputs); status != EXIT_SAME) return status;
    if (options.virtual_base) return write_virtual_base(options, inputs);
    const MergeResult result = merge_maps(inputs[0], inputs[1], inputs[2], options.take);
    const bool conflicts_left = !result.conflicts.empty() && options.take == Take::Neither;

    // OURS and the picture of its conflicts are written as one: the picture is drawn first, OURS is put in
    // place first. The picture only helps: whatever becomes of it, the merge stands as written.
    const bool with_picture = !options.picture.empty() && conflicts_left;
    FileResult drawn;
    std::string png, picture_failed;
    if (with_picture) {
        CellMarks marks;
        marks.fill(CellMark::Faded);
        for (int cell = 0; cell < MAP_CELLS; ++cell)
            if (result.from_theirs[cell]) marks[cell] = CellMark::FromOther;
        for (const Conflict& conflict : result.conflicts) marks[conflict.cell] = CellMark::Changed;
        drawn = draw_picture(options, ours_file, {&inputs[1].map, &inputs[2].map}, marks, png, picture_failed);
    }
    // The three inputs are still there to merge again, so the recovery copy of OURS written in place is
    // kept only if the file could not be put back as it was.
    std::vector<Output> outputs = {map_file_output(result.merged, map_place(ours_file), KeepCopy::WhenTouched)};
    if (with_picture && drawn.ok)
        outputs.push_back(Output{.name = options.picture, .data = Bytes(png.begin(), png.end()),
                                 .work_tree = options.work_tree, .needed = false});
    std::string failed;
    const FileResult saved = write_files(outputs, failed);
    if (!saved.ok) {
        std::string sentence = cannot("write the merge into " + ours_file, saved.error);
        if (outputs[0].untouched) return report(sentence);
        if (!outputs[0].copy_path.empty()) sentence += "; the merge is kept in " + outputs[0].copy_path;
        report(sentence);
        return EXIT_DIFFERENT;  // OURS was touched: never 2, and git keeps the map unmerged
    }
    if (with_picture && drawn.ok && !outputs[1].result.ok) drawn = outputs[1].result;
    if (with_picture && !drawn.ok) {
        remove_old_picture(options.picture);  // an old one shows old conflicts
        warn("no picture of the conflicts: " + cannot(picture_failed, drawn.error));
    } else if (!options.picture.empty() && !with_picture) {
        FileResult removed = remove_old_picture(options.picture);
        if (!removed.ok)
            warn("the old picture " + options.picture + " could not be removed (" + removed.error +
                 ") and shows conflicts that are gone");
    }

    std::vector<std::string> lines;
    for (const Conflict& conflict : result.conflicts) lines.push_back(conflict_line(conflict, options.take));
    lines.push_back(merge_summary(result.conflicts, options.take));
    if (!print_lines(lines, lines_stream(options))) {
        warn("the merge is written into " + ours_file + ", but its conflicts could not be listed on standard output");
        return EXIT_DIFFERENT;  // OURS is written: never 2; git keeps the map unmerged to be looked at
    }
    return conflicts_left ? EXIT_DIFFERENT : EXIT_SAME;
}

// merge's row of the command table: its usage, options and help, beside its run function.
Command merge_command()
{
    return {
        .name = "merge",
        .usage = {"merge [--take ours|theirs] [--picture FILE.png] [--tileset FILE] [--map-path PATH] BASE OURS THEIRS",
            "merge --virtual-base BASE OURS THEIRS"},
        .options = {{"--take", 0, true}, {"--picture", 0, true}, {"--tileset", 't', true}, {"--map-path", 0, true},
            {"--virtual-base", 0, false}},
        .summary = "merges each layer cell of OURS and THEIRS against BASE and writes\n"
            "the result over OURS (git's merge driver: %O %A %B); a cell both\n"
            "sides changed differently is a conflict: OURS keeps our value and\n"
            "the conflict is listed; --take ours|theirs resolves them all;\n"
            "--picture draws OURS and THEIRS with the conflicts outlined, or\n"
            "removes an old picture when nothing conflicts\n",
        .help = "Merges each layer cell of OURS and THEIRS against BASE over OURS (git's\n"
            "merge driver: %O %A %B); OURS keeps our value where both changed a cell\n"
            "differently, and each conflict is listed; --take resolves them all.\n"
            "Takes only empty and 1584-byte files. Exits 0 clean, 1 conflicts left,\n"
            "2 trouble (OURS left as it was). --virtual-base: git's merge of merge\n"
            "bases (merge.DRIVER.recursive), the conflicting cells marked in OURS.\n",
        .reports_lost_output = true,
        .run = run_merge,
    };
}
