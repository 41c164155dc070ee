// The command line of mosaicforge-map: the table of its commands (each its
// usage lines, options, help and the function that runs it), the help and
// usage made from it, and the commands render, export, import and text;
// "--" ends the options. Every failure prints one sentence on stderr naming
// the file and the reason, and exits 1 (bad usage or an input that could not
// be read or was refused) or 2 (the output could not be written). An output
// is looked at before anything is read: one that is the same file as an
// input, or whose name does not say its format, is refused at once.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_ops.h"
#include "map_compare.h"
#include "maptool.h"
#include "retile.h"
#include "review.h"
#include "version.h"

namespace {

const char* const STDOUT_FILE = "/dev/stdout";  // the file standard output is, for comparing
const char* const STDIN_FILE = "/dev/stdin";    // the file standard input is, for comparing

// The parsed command line of render, export, import and text.
struct Options {
    std::string tileset;            // --tileset, or "" for the default
    bool transparent = false;       // --transparent
    bool original_tileset = false;  // --original-tileset
    bool check = false;             // --check: render compares its picture with a file, writing nothing
    std::string map_path;           // --map-path: where the map drawn lives, when the file given is a copy
    std::vector<std::string> files; // the operands
};

// The place of the map a render or an export draws: its tileset --tileset,
// or the one beside it, or beside --map-path when the file is a copy.
MapPlace drawn_map(const Options& options)
{
    if (!options.map_path.empty()) return map_place(options.map_path, false, options.tileset);
    return input_map_place(options.files[0], options.tileset);
}

// What render, export, import and text take of their command line.
Options options_of(const CommandLine& line)
{
    return {.tileset = value_of(line, "--tileset"), .transparent = given(line, "--transparent"),
            .original_tileset = given(line, "--original-tileset"), .check = given(line, "--check"),
            .map_path = value_of(line, "--map-path"), .files = operands(line)};
}

// Refuses, before anything is read, an output that is the same file as one
// of the inputs; EXIT_DONE when none is.
int check_not_an_input(const std::string& output, const NamedFiles& inputs)
{
    const std::string problem = same_file_as_input(output, inputs);
    if (!problem.empty()) return report(EXIT_REFUSED, cannot("write " + shown_output(output), problem));
    return EXIT_DONE;
}

// Reads the map file `name` (read_map_file), saying how one of another
// size was read; EXIT_DONE, or the failure reported.
int read_map_reported(const std::string& name, TileMap& map, int refused = EXIT_REFUSED)
{
    std::string note;
    FileResult loaded = read_map_file(name, map, note);
    if (!loaded.ok) return report(refused, cannot("read the map file " + shown_input(name), loaded.error));
    if (!note.empty()) report(EXIT_DONE, "the map file " + shown_input(name) + " " + note);
    return EXIT_DONE;
}

// Looks at an output before anything is read, into `output`; refuses (with
// `what`, such as "the picture ", in the sentence) one that cannot be written.
int check_output(const std::string& name, const std::string& what, OutputFile& output)
{
    if (name == STANDARD_STREAM) return EXIT_DONE;
    FileResult found = find_output(name, output);
    if (!found.ok) return report(EXIT_NOT_WRITTEN, cannot("write " + what + name, found.error));
    return EXIT_DONE;
}

// Reads the map file of a render or an export.
int read_map(const Options& options, TileMap& map)
{
    return read_map_reported(options.files[0], map);
}

// Reads the map file, then loads the tileset a render draws with.
int read_map_and_tileset(const Options& options, TileMap& map, Pictures& pictures, const std::string& tileset_name)
{
    if (int status = read_map(options, map); status != EXIT_DONE) return status;
    std::string failed;
    FileResult opened = open_pictures(tileset_name, pictures, failed);
    if (!opened.ok) return report(EXIT_REFUSED, cannot(failed, opened.error));
    return EXIT_DONE;
}

// The inputs of a render or an export, for check_not_an_input.
NamedFiles map_and_tileset(const MapPlace& place)
{
    return {{"map file", place.path}, {"tileset", place.tileset}};
}

// render --check: whether the picture options.files[1] is, byte for byte,
// what render would write of the map now. Exits as diff does: 0 the same,
// 1 stale (also when it is missing), 2 trouble.
int check_render(const Options& options)
{
    const std::string& map_file = options.files[0];
    const std::string& picture = options.files[1];
    TileMap map;
    Pictures pictures;
    if (read_map_and_tileset(options, map, pictures, drawn_map(options).tileset) != EXIT_DONE) return EXIT_TROUBLE;
    std::string png;
    FileResult drawn = render_picture(pictures, map, options.transparent, png);
    if (!drawn.ok) return report(EXIT_TROUBLE, cannot("draw the map file " + map_file, drawn.error));
    std::string bytes;
    FileResult read = read_input_file(picture, bytes);
    if (read.ok && bytes == png) return EXIT_SAME;
    if (!read.ok && read.code == ENOENT)
        return report(EXIT_DIFFERENT, "the picture " + picture + " is missing: render draws " + map_file + " there");
    if (!read.ok) return report(EXIT_TROUBLE, cannot("read the picture " + picture, read.error));
    return report(EXIT_DIFFERENT, "the picture " + picture + " is stale: it is not what render draws of " + map_file +
                                      " now");
}

}  // namespace

// render [--tileset FILE] [--transparent] MAP OUT.png|-, or
// render --check [--tileset FILE] [--transparent] MAP PNG
int run_render(const CommandLine& line)
{
    const Options options = options_of(line);
    if (options.check && options.files.size() != 2)
        return usage_error("render", "render --check needs a map file and its picture");
    if (options.check) return check_render(options);
    if (options.files.size() != 2) return usage_error("render", "render needs a map file and an output file");
    const std::string& output = options.files[1];
    const MapPlace place = drawn_map(options);
    int status = check_not_an_input(output, map_and_tileset(place));
    if (status != EXIT_DONE) return status;
    OutputFile file;
    status = check_output(output, "the picture ", file);
    if (status != EXIT_DONE) return status;
    const std::string problem = name_problem(output, {".png"}, ".png");
    if (output != STANDARD_STREAM && file.kind != OutputKind::Stream && !problem.empty())
        return report(EXIT_REFUSED, cannot("render to " + output, problem));
    TileMap map;
    Pictures pictures;
    status = read_map_and_tileset(options, map, pictures, place.tileset);
    if (status != EXIT_DONE) return status;
    std::string png;
    std::string failed = output;
    FileResult drawn = render_picture(pictures, map, options.transparent, png);
    if (drawn.ok) drawn = write_outputs({{output, png}}, failed);
    if (!drawn.ok) return report(EXIT_NOT_WRITTEN, cannot("write the picture " + shown_output(failed), drawn.error));
    return EXIT_DONE;
}

// export [--tileset FILE] [--original-tileset] MAP OUT.tmx | OUT.tmj | OUT.json | OUT.csv
int run_export(const CommandLine& line)
{
    const Options options = options_of(line);
    if (options.files.size() != 2) return usage_error("export", "export needs a map file and an output file");
    const std::string& output = options.files[1];
    if (output == STANDARD_STREAM)
        return report(EXIT_REFUSED, cannot("export to standard output", "the format and the tileset's path are taken "
                                                                        "from the output's name"));
    const MapFormat* format = format_of(output, false);
    if (format == nullptr)
        return report(EXIT_REFUSED, cannot("export to " + output,
                                           name_problem(output, format_extension_list(false), format_extensions(false))));
    TileMap map;
    const MapPlace drawn = drawn_map(options);
    // The tileset's path leads to it from where the file really is, also when it is written through a link.
    std::string place;
    if (!real_place(output, place).ok) place = output;  // no folder to write in: the write says so, naming the file
    // A map that names its tileset names a PNG with alpha written beside it, unless it keeps the original picture.
    const bool writes_tileset = format->names_tileset && !options.original_tileset;
    const std::string png_name = tileset_png_name(output);
    std::vector<std::string> names = format->files(output);
    if (writes_tileset) names.push_back(png_name);
    for (const std::string& name : names) {
        int status = check_not_an_input(name, map_and_tileset(drawn));
        if (status != EXIT_DONE) return status;
    }
    for (const std::string& name : names) {
        OutputFile file;
        int status = check_output(name, "", file);
        if (status != EXIT_DONE) return status;
    }
    if (int status = read_map(options, map); status != EXIT_DONE) return status;
    const std::string& tileset_name = drawn.tileset;
    int width = 0, height = 0;
    FileResult sized = read_tileset_size(tileset_name, width, height);
    if (!sized.ok) return report(EXIT_REFUSED, cannot("load the tileset " + tileset_name, sized.error));
    TilesetImage image;
    FileResult described = describe_tileset(writes_tileset ? png_name : tileset_name, width, height, place, image);
    if (!described.ok) return report(EXIT_REFUSED, cannot("export with the tileset " + tileset_name, described.error));
    // Which tiles draw nothing needs the tileset's pixels, drawn by the picture module.
    Pictures pictures;
    std::string not_done;
    FileResult opened = open_pictures(tileset_name, pictures, not_done);
    if (!opened.ok) return report(EXIT_REFUSED, cannot(not_done, opened.error));
    const int tile_count = tileset_tile_count(image);
    image.masked = !writes_tileset;
    image.gids = export_gids(tile_count, tile_is_empty(pictures, 0));
    std::vector<std::pair<std::string, std::string>> files = format->write(map, image, output);
    if (writes_tileset) {
        std::string png;
        FileResult drawn = tileset_picture(pictures, png);
        if (!drawn.ok) return report(EXIT_NOT_WRITTEN, cannot("write " + png_name, drawn.error));
        files.push_back({png_name, png});
    }
    std::string failed = output;
    FileResult written = write_outputs(files, failed, "", true);
    if (!written.ok) return report(EXIT_NOT_WRITTEN, cannot("write " + failed, written.error));
    if (int past = cells_past_tileset(map, tile_count); past > 0)
        report(EXIT_DONE, plural(static_cast<std::size_t>(past), "layer cell holds a tile", "layer cells hold tiles") +
                              " past the last of the " + std::to_string(tile_count) + " tiles of the tileset " +
                              tileset_name + (past == 1 ? ", exported as an empty cell" : ", exported as empty cells"));
    return EXIT_DONE;
}

// import IN.tmx | IN.tmj | IN.json MAP|-
int run_import(const CommandLine& line)
{
    const Options options = options_of(line);
    if (options.files.size() != 2) return usage_error("import", "import needs a Tiled map file and a map file");
    const std::string& input = options.files[0];
    const std::string& map_file = options.files[1];
    int status = check_not_an_input(map_file, {{"Tiled map", input}});
    if (status != EXIT_DONE) return status;
    OutputFile file;
    status = check_output(map_file, "the map file ", file);
    if (status != EXIT_DONE) return status;
    TileMap map;
    std::string tileset_file;
    FileResult imported = import_tiled_file(input, map, tileset_file);
    if (!imported.ok) return report(EXIT_REFUSED, cannot("import " + input, imported.error));
    // The tileset file is known only once the map is read, and is checked before anything is written.
    if (!tileset_file.empty()) {
        status = check_not_an_input(map_file, {{"tileset file", tileset_file}});
        if (status != EXIT_DONE) return status;
    }
    // Written as the editor saves it, also to standard output or a device; the input is still there to
    // import again, so the recovery copy of a file written in place is not kept after a failure.
    Output written = map_file_output(map, map_place(map_file), KeepCopy::Never);
    written.streams = true;
    UniqueFd lock;  // no editor's save of the map comes between its look at the file and its rename
    FileResult saved = map_file == STANDARD_STREAM ? FileResult{} : lock_map_folder(map_file, lock);
    if (saved.ok) saved = write_output(written);
    if (!saved.ok) return report(EXIT_NOT_WRITTEN, cannot("write the map file " + shown_output(map_file), saved.error));
    return EXIT_DONE;
}

// text MAP
int run_text(const CommandLine& line)
{
    const Options options = options_of(line);
    if (options.files.size() != 1) return usage_error("text", "text needs one map file");
    TileMap map;
    if (int status = read_map_reported(options.files[0], map); status != EXIT_DONE) return status;
    std::string text = map_text(map);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return report(EXIT_NOT_WRITTEN, "cannot write the text of " + options.files[0] + " to standard output");
    return EXIT_DONE;
}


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
namespace {

const std::size_t HELP_WIDTH = 79;     // columns of a command's help
const std::size_t SUMMARY_WIDTH = 64;  // columns of a summary, after the command names under "Commands:"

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

const std::vector<Command> COMMANDS = {
    {
        .name = "render",
        .usage = {"render [--tileset FILE] [--map-path PATH] [--transparent] MAP OUT.png|-",
            "render --check [--tileset FILE] [--map-path PATH] [--transparent] MAP PNG"},
        .options = {{"--tileset", 't', true}, {"--map-path", 0, true}, {"--transparent", 0, false},
                    {"--check", 0, false}},
        .summary = "draws MAP as the editor shows it into a 792 x 576 PNG, on the\n"
            "editor's background colour, or transparent with --transparent;\n"
            "--check says whether PNG is that picture now\n",
        .help = "Draws MAP as the editor shows it into a 792 x 576 PNG, on the editor's\n"
            "background colour, or transparent with --transparent. OUT must be named\n"
            ".png, or be - (standard output) or an existing device or FIFO. The picture\n"
            "is byte for byte the same for the same map and tileset. --check writes\n"
            "nothing: exits 0 when PNG is what render would write now, 1 when it is\n"
            "stale or missing, 2 on trouble.\n",
        .run = run_render,
    },
    {
        .name = "export",
        .usage = {"export [--tileset FILE] [--original-tileset] MAP " + format_operands("OUT", false)},
        .options = {{"--tileset", 't', true}, {"--original-tileset", 0, false}},
        .summary = wrapped("writes MAP as a Tiled map: " + format_kinds("OUT", false), SUMMARY_WIDTH),
        .help = wrapped("Writes MAP as a Tiled map, in the format its name says: " + format_kinds("OUT", false) +
                            ". A " + format_names(false) + " map names OUT_tileset.png, the tileset with alpha, "
                            "written beside it; --original-tileset names the tileset itself, magenta transparent.",
                        HELP_WIDTH),
        .run = run_export,
    },
    {
        .name = "import",
        .usage = {"import " + format_operands("IN", true) + " MAP|-"},
        .summary = "reads a Tiled map (" + format_names(true) + ") into the map file MAP\n",
        .help = wrapped("Reads a Tiled map (" + format_names(true) + ") into the map file MAP, or to standard "
                        "output with -.", HELP_WIDTH),
        .run = run_import,
    },
    {
        .name = "text",
        .usage = {"text MAP"},
        .summary = "prints both layers as numbers (for git diff)\n",
        .help = "Prints both layers as numbers (for git diff).\n",
        .run = run_text,
    },
    {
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
    },
    {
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
    },
    {
        .name = "recover",
        .usage = {"recover [MAP] [--restore [N] | --picture OUT.png [N] | --discard [N|all]]"},
        .options = {{"--restore", 0, false}, {"--picture", 0, true}, {"--discard", 0, false}},
        .summary = "lists the versions of MAP (default mosaic.dat) kept for you, newest\n"
            "first: sessions that ended without saving, failed saves, versions\n"
            "a later save replaced; --restore writes version N (default 1) into\n"
            "MAP, keeping MAP's old content as a copy; --picture draws it;\n"
            "--discard removes it, or all of them\n",
        .help = "Lists the versions of MAP (default mosaic.dat) kept for you, newest first:\n"
            "sessions that ended without saving, failed saves, versions a later save\n"
            "replaced. --restore writes version N (default 1) into MAP, keeping MAP's\n"
            "old content as a copy; --picture draws it beside MAP as diff --before-after\n"
            "does; --discard removes it, or all of them.\n",
        .run = run_recover,
    },
    {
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
    },
    {
        .name = "retile",
        .usage = {"retile [--dry-run] [--tile TILE=PLACE]... OLD_TILESET NEW_TILESET [MAP...]"},
        .options = {{"--dry-run", 0, false}, {"--tile", 0, true}},
        .summary = "rewrites the maps so that NEW_TILESET, a rearrangement of\n"
            "OLD_TILESET, draws them exactly as OLD_TILESET did; with no MAP,\n"
            "every map git tracks below this folder that NEW_TILESET draws\n",
        .help = "Finds each tile the maps use in NEW_TILESET by its pixels (magenta and alpha\n"
            "below 128 alike transparent) and rewrites the maps so that NEW_TILESET draws\n"
            "them exactly as OLD_TILESET did, all maps or none. With no MAP: every map\n"
            "git tracks below this folder whose tiles.bmp is NEW_TILESET. A tile kept in\n"
            "its place stays; one NEW_TILESET holds at several places needs --tile\n"
            "TILE=PLACE. Refused, each case named and nothing written: a tile in use not\n"
            "in NEW_TILESET, held at several places, or only past index 255. --dry-run\n"
            "prints the tiles moved and the cells each map would change, writing nothing.\n",
        .run = run_retile,
    },
    {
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
    },
};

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
    for (const Command& command : COMMANDS)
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
    for (const Command& command : COMMANDS) longest = std::max(longest, std::strlen(command.name));
    const std::size_t summary_indent = 2 + longest + SUMMARY_GAP;
    for (const Command& command : COMMANDS) {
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
    return COMMANDS;
}

std::vector<std::string> usage_lines()
{
    std::vector<std::string> lines;
    for (const Command& command : COMMANDS)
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
    for (const Command& command : COMMANDS) names.push_back(command.name);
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
