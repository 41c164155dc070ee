// The commands diff and merge, which exit as diff and cmp do: 0 same (or a
// clean merge), 1 different (or conflicts left), 2 trouble, with the tool's
// one sentence on stderr naming the file and the reason. Map files are read
// as the editor reads them (a short file's missing cells are 0, only the
// first 1584 bytes of a longer one, an empty file is the empty map), except
// that a missing file is an error. A merge's result goes over OURS through
// the editor's safe save; on trouble OURS is left as it was.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "file_ops.h"
#include "map_compare.h"

namespace {

const char* const PROGRAM = "mosaicforge-map";
const char* const DIFF_USAGE = "Usage: mosaicforge-map diff [--picture OUT.png [--before-after]] [--tileset FILE] OLD NEW\n";
const char* const MERGE_USAGE =
    "Usage: mosaicforge-map merge [--take ours|theirs] [--picture FILE.png] [--tileset FILE] BASE OURS THEIRS\n";

// The parsed command line of diff or merge.
struct CompareOptions {
    std::string picture;            // --picture, or ""
    std::string tileset;            // --tileset, or "" for tiles.bmp in the picture's folder
    bool before_after = false;      // diff --before-after
    Take take = Take::Neither;      // merge --take
    std::vector<std::string> files; // the map files
};

int report(const std::string& sentence)
{
    std::fprintf(stderr, "%s: %s.\n", PROGRAM, sentence.c_str());
    return EXIT_TROUBLE;
}

int usage_error(const std::string& sentence, const char* usage)
{
    std::fprintf(stderr, "%s: %s.\n%s", PROGRAM, sentence.c_str(), usage);
    return EXIT_TROUBLE;
}

// Reads the arguments after the command; on bad usage the reason says what is wrong.
FileResult parse_compare_options(const std::vector<std::string>& arguments, CompareOptions& options)
{
    const std::string& command = arguments[0];
    const bool merge = command == "merge";
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool takes_value = argument == "--picture" || argument == "--tileset" || (merge && argument == "--take");
        if (takes_value && i + 1 >= arguments.size()) return failure(argument + " needs a value");
        if (argument == "--picture") {
            options.picture = arguments[++i];
        } else if (argument == "--tileset") {
            options.tileset = arguments[++i];
        } else if (argument == "--before-after" && !merge) {
            options.before_after = true;
        } else if (argument == "--take" && merge) {
            const std::string& side = arguments[++i];
            if (side != "ours" && side != "theirs") return failure("--take needs ours or theirs, not " + side);
            options.take = side == "ours" ? Take::Ours : Take::Theirs;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return failure("unknown option " + argument + " for " + command);
        } else {
            options.files.push_back(argument);
        }
    }
    if (options.before_after && options.picture.empty()) return failure("--before-after needs --picture");
    const std::size_t wanted = merge ? 3 : 2;
    if (options.files.size() != wanted)
        return failure(merge ? "merge needs three map files: BASE OURS THEIRS" : "diff needs two map files: OLD NEW");
    return {};
}

// Reads each map file in turn; 0, or the exit code of the failure reported.
int read_maps(const std::vector<std::string>& files, std::vector<TileMap>& maps)
{
    maps.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileResult read = read_existing_map(maps[i], files[i]);
        if (!read.ok) return report("cannot read the map file " + files[i] + " (" + read.error + ")");
    }
    return EXIT_SAME;
}

// Draws the marked picture of `panels` and writes it to options.picture
// through the tool's temporary file and rename; 0, or the failure reported.
int write_picture(const CompareOptions& options, const std::vector<const TileMap*>& panels, const CellMarks& marks)
{
    const std::string tileset_name =
        options.tileset.empty() ? folder_of(options.picture) + "/" + TILESET_FILE : options.tileset;
    Pictures pictures;
    FileResult opened = open_pictures(tileset_name, pictures);
    if (!opened.ok) return report(opened.error);
    std::string png;
    FileResult written = compare_picture(pictures, panels, marks, png);
    std::string failed;
    if (written.ok) written = write_outputs({{options.picture, png}}, failed);
    if (!written.ok) return report("cannot write the picture " + options.picture + " (" + written.error + ")");
    return EXIT_SAME;
}

// Prints `lines` on stdout; false if stdout cannot take them.
bool print_lines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        if (std::fprintf(stdout, "%s\n", line.c_str()) < 0) return false;
    return std::fflush(stdout) == 0;
}

}  // namespace

int run_diff(const std::vector<std::string>& arguments)
{
    CompareOptions options;
    const FileResult parsed = parse_compare_options(arguments, options);
    if (!parsed.ok) return usage_error(parsed.error, DIFF_USAGE);
    std::vector<TileMap> maps;
    if (int status = read_maps(options.files, maps); status != EXIT_SAME) return status;
    const TileMap& old_map = maps[0];
    const TileMap& new_map = maps[1];
    const std::vector<CellChange> changes = diff_maps(old_map, new_map);

    if (!options.picture.empty()) {
        const CellMarks marks = diff_marks(changes);
        std::vector<const TileMap*> panels = {&new_map};
        if (options.before_after) panels.insert(panels.begin(), &old_map);
        if (int status = write_picture(options, panels, marks); status != EXIT_SAME) return status;
    }

    std::vector<std::string> lines;
    for (const CellChange& change : changes) lines.push_back(change_line(change));
    lines.push_back(diff_summary(changes));
    if (!print_lines(lines)) return report("cannot write the differences to standard output");
    return changes.empty() ? EXIT_SAME : EXIT_DIFFERENT;
}

int run_merge(const std::vector<std::string>& arguments)
{
    CompareOptions options;
    const FileResult parsed = parse_compare_options(arguments, options);
    if (!parsed.ok) return usage_error(parsed.error, MERGE_USAGE);
    std::vector<TileMap> maps;
    if (int status = read_maps(options.files, maps); status != EXIT_SAME) return status;
    const std::string& ours_file = options.files[1];
    const MergeResult result = merge_maps(maps[0], maps[1], maps[2], options.take);
    const bool conflicts_left = !result.conflicts.empty() && options.take == Take::Neither;

    // The picture first, so that a picture that cannot be written leaves OURS as it was.
    bool picture_written = false;
    if (!options.picture.empty() && conflicts_left) {
        CellMarks marks;
        marks.fill(CellMark::Faded);
        for (int cell = 0; cell < MAP_CELLS; ++cell)
            if (result.from_theirs[cell]) marks[cell] = CellMark::FromOther;
        for (const Conflict& conflict : result.conflicts) marks[conflict.cell] = CellMark::Changed;
        if (int status = write_picture(options, {&maps[1], &maps[2]}, marks); status != EXIT_SAME) return status;
        picture_written = true;
    } else if (!options.picture.empty() && unlink(options.picture.c_str()) != 0 && errno != ENOENT) {
        // A picture left from an earlier merge would show conflicts that are gone.
        return report("cannot remove the old picture " + options.picture + " (" + errno_reason() + ")");
    }

    SaveReport save_report;
    FileResult saved = save_map(result.merged, ours_file, save_report);
    if (!saved.ok) {
        if (picture_written) unlink(options.picture.c_str());
        std::string sentence = "cannot write the merge into " + ours_file + " (" + saved.error + ")";
        // The three inputs are still there to merge again, so the save's recovery
        // copy is kept only if the file could not be put back as it was.
        if (save_report.file_untouched && !save_report.recovery_path.empty())
            unlink(save_report.recovery_path.c_str());
        else if (!save_report.recovery_path.empty())
            sentence += "; the merge is kept in " + save_report.recovery_path;
        return report(sentence);
    }

    std::vector<std::string> lines;
    for (const Conflict& conflict : result.conflicts) lines.push_back(conflict_line(conflict, options.take));
    lines.push_back(merge_summary(result.conflicts, options.take));
    if (!print_lines(lines)) return report("cannot write the conflicts to standard output");
    return conflicts_left ? EXIT_DIFFERENT : EXIT_SAME;
}
