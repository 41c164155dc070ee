// The commands that take one map file: render, export, import and text,
// each its run function and its row of the command table side by side. An
// output is looked at before anything is read: one that is the same file as
// an input, or whose name does not say its format, is refused at once.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_ops.h"
#include "maptool.h"
#include "picture_module.h"

namespace {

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
static int run_render(const CommandLine& line)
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

// render's row of the command table: its usage, options and help, beside its run function.
Command render_command()
{
    return {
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
    };
}

// export [--tileset FILE] [--original-tileset] MAP OUT.tmx | OUT.tmj | OUT.json | OUT.csv
static int run_export(const CommandLine& line)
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

// export's row of the command table: its usage, options and help, beside its run function.
Command export_command()
{
    return {
        .name = "export",
        .usage = {"export [--tileset FILE] [--original-tileset] MAP " + format_operands("OUT", false)},
        .options = {{"--tileset", 't', true}, {"--original-tileset", 0, false}},
        .summary = wrapped("writes MAP as a Tiled map: " + format_kinds("OUT", false), SUMMARY_WIDTH),
        .help = wrapped("Writes MAP as a Tiled map, in the format its name says: " + format_kinds("OUT", false) +
                            ". A " + format_names(false) + " map names OUT_tileset.png, the tileset with alpha, "
                            "written beside it; --original-tileset names the tileset itself, magenta transparent.",
                        HELP_WIDTH),
        .run = run_export,
    };
}

// import IN.tmx | IN.tmj | IN.json MAP|-
static int run_import(const CommandLine& line)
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
    std::string tileset_file, failed;
    FileResult imported = import_tiled_file(input, map, tileset_file, failed);
    if (!imported.ok) return report(EXIT_REFUSED, cannot(failed, imported.error));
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

// import's row of the command table: its usage, options and help, beside its run function.
Command import_command()
{
    return {
        .name = "import",
        .usage = {"import " + format_operands("IN", true) + " MAP|-"},
        .summary = "reads a Tiled map (" + format_names(true) + ") into the map file MAP\n",
        .help = wrapped("Reads a Tiled map (" + format_names(true) + ") into the map file MAP, or to standard "
                        "output with -.", HELP_WIDTH),
        .run = run_import,
    };
}

// text MAP
static int run_text(const CommandLine& line)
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

// text's row of the command table: its usage, options and help, beside its run function.
Command text_command()
{
    return {
        .name = "text",
        .usage = {"text MAP"},
        .summary = "prints both layers as numbers (for git diff)\n",
        .help = "Prints both layers as numbers (for git diff).\n",
        .run = run_text,
    };
}
