// The command line of mosaicforge-map: render, export, import, text, diff and merge, with
// --help and --version. Every failure prints one sentence on stderr naming
// the file and the reason, and exits 1 (bad usage or an input that could not
// be read or was refused) or 2 (the output could not be written).
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "map_compare.h"
#include "maptool.h"
#include "version.h"

namespace {

const char* const PROGRAM = "mosaicforge-map";

const char* const USAGE =
    "Usage:\n"
    "  mosaicforge-map render [--tileset FILE] [--transparent] MAP OUT.png\n"
    "  mosaicforge-map export [--tileset FILE] MAP OUT.tmx | OUT.tmj | OUT.json | OUT.csv\n"
    "  mosaicforge-map import IN.tmx | IN.tmj | IN.json MAP\n"
    "  mosaicforge-map text MAP\n"
    "  mosaicforge-map diff [--picture OUT.png [--before-after]] [--tileset FILE] OLD NEW\n"
    "  mosaicforge-map merge [--take ours|theirs] [--picture FILE.png] [--tileset FILE] BASE OURS THEIRS\n"
    "  mosaicforge-map --help | --version\n";

const char* const HELP =
    "\n"
    "Commands:\n"
    "  render  draws MAP as the editor shows it into a 792 x 576 PNG, on the\n"
    "          editor's background colour, or transparent with --transparent\n"
    "  export  writes MAP as a Tiled map: TMX (.tmx), JSON (.tmj, .json), or\n"
    "          CSV (.csv: OUT_tiles.csv and OUT_light.csv, one per layer)\n"
    "  import  reads a Tiled map (TMX or JSON) into the map file MAP\n"
    "  text    prints both layers as numbers (for git diff)\n"
    "  diff    prints each layer cell that differs between OLD and NEW, then a\n"
    "          summary; --picture draws NEW with the changed cells outlined and\n"
    "          the rest faded (--before-after: OLD and NEW side by side)\n"
    "  merge   merges each layer cell of OURS and THEIRS against BASE and writes\n"
    "          the result over OURS (git's merge driver: %O %A %B); a cell both\n"
    "          sides changed differently is a conflict: OURS keeps our value and\n"
    "          the conflict is listed; --take ours|theirs resolves them all;\n"
    "          --picture draws OURS and THEIRS with the conflicts outlined, or\n"
    "          removes an old picture when nothing conflicts\n"
    "\n"
    "MAP is a 1584-byte map file such as mosaic.dat. The tileset defaults to\n"
    "tiles.bmp in MAP's folder.\n"
    "Exit codes: 0 done, 1 bad usage or an input that could not be read or was\n"
    "refused, 2 the output could not be written (an old output is left as it was).\n"
    "diff and merge read the tileset from tiles.bmp in the picture's folder, and\n"
    "exit as diff does: 0 same (a clean merge), 1 different (conflicts left),\n"
    "2 trouble (a map not read, an output not written; OURS is left as it was).\n";

// The parsed command line.
struct Options {
    std::string command;
    std::string tileset;            // --tileset, or "" for the default
    bool transparent = false;       // --transparent
    std::vector<std::string> files; // positional arguments
};

// Prints one sentence on stderr and returns `code`.
int report(int code, const std::string& sentence)
{
    std::fprintf(stderr, "%s: %s.\n", PROGRAM, sentence.c_str());
    return code;
}

// Reports bad usage with the usage text.
int usage_error(const std::string& sentence)
{
    std::fprintf(stderr, "%s: %s.\n%s", PROGRAM, sentence.c_str(), USAGE);
    return EXIT_REFUSED;
}

// Whether `name` ends with `extension`.
bool has_extension(const std::string& name, const std::string& extension)
{
    return name.size() > extension.size() &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

// The tileset file: --tileset, or tiles.bmp in the map's folder.
std::string tileset_file(const Options& options, const std::string& map_file)
{
    if (!options.tileset.empty()) return options.tileset;
    std::size_t slash = map_file.rfind('/');
    return slash == std::string::npos ? TILESET_FILE : map_file.substr(0, slash + 1) + TILESET_FILE;
}

// Reads the arguments after the command into `options`; false on bad usage
// (with `problem` saying what).
bool parse_options(const std::vector<std::string>& arguments, Options& options, std::string& problem)
{
    options.command = arguments[0];
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool takes_tileset = options.command == "render" || options.command == "export";
        if (argument == "--tileset" && takes_tileset) {
            if (i + 1 >= arguments.size()) {
                problem = "--tileset needs a file name";
                return false;
            }
            options.tileset = arguments[++i];
        } else if (argument == "--transparent" && options.command == "render") {
            options.transparent = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            problem = "unknown option " + argument + " for " + options.command;
            return false;
        } else {
            options.files.push_back(argument);
        }
    }
    return true;
}

// Starts the library for memory bitmaps only (no display), 32-bit colour.
bool start_library_without_display()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
    set_color_depth(COLOR_DEPTH);
    return true;
}

// Reads the map file and the tileset a render or an export needs.
int read_map_and_tileset(const Options& options, TileMap& map, ImageHandle& tileset, std::string& tileset_name)
{
    const std::string& map_file = options.files[0];
    FileResult loaded = read_existing_map(map, map_file);
    if (!loaded.ok) return report(EXIT_REFUSED, "cannot read the map file " + map_file + " (" + loaded.error + ")");
    if (!start_library_without_display()) return report(EXIT_REFUSED, "cannot start the graphics library");
    tileset_name = tileset_file(options, map_file);
    FileResult opened = load_image(tileset, tileset_name);
    if (!opened.ok)
        return report(EXIT_REFUSED, "cannot load the tileset " + tileset_name + " (" + opened.error + ")");
    return EXIT_DONE;
}

// render [--tileset FILE] [--transparent] MAP OUT.png
int run_render(const Options& options)
{
    if (options.files.size() != 2) return usage_error("render needs a map file and an output file");
    TileMap map;
    ImageHandle tileset;
    std::string tileset_name;
    int status = read_map_and_tileset(options, map, tileset, tileset_name);
    if (status != EXIT_DONE) return status;
    const std::string& output = options.files[1];
    std::string png;
    FileResult drawn = render_png(map, tileset, options.transparent, png);
    if (drawn.ok) drawn = write_files_atomically({{output, png}});
    if (!drawn.ok) return report(EXIT_NOT_WRITTEN, "cannot write the picture " + output + " (" + drawn.error + ")");
    return EXIT_DONE;
}

// export [--tileset FILE] MAP OUT.tmx | OUT.tmj | OUT.json | OUT.csv
int run_export(const Options& options)
{
    if (options.files.size() != 2) return usage_error("export needs a map file and an output file");
    const std::string& output = options.files[1];
    const bool tmx = has_extension(output, ".tmx");
    const bool json = has_extension(output, ".tmj") || has_extension(output, ".json");
    const bool csv = has_extension(output, ".csv");
    if (!tmx && !json && !csv)
        return report(EXIT_REFUSED, "cannot export to " + output + ": its name does not end in .tmx, .tmj, .json or .csv");
    TileMap map;
    ImageHandle tileset;
    std::string tileset_name;
    int status = read_map_and_tileset(options, map, tileset, tileset_name);
    if (status != EXIT_DONE) return status;
    TilesetImage image;
    FileResult described = describe_tileset(tileset_name, tileset.width(), tileset.height(), output, image);
    if (!described.ok) return report(EXIT_REFUSED, "cannot export with the tileset " + tileset_name + ": " + described.error);
    std::vector<std::pair<std::string, std::string>> files;
    if (tmx) files = {{output, tmx_text(map, image)}};
    if (json) files = {{output, tmj_text(map, image)}};
    if (csv) files = csv_files(map, output);
    FileResult written = write_files_atomically(files);
    if (!written.ok) return report(EXIT_NOT_WRITTEN, "cannot write " + output + " (" + written.error + ")");
    return EXIT_DONE;
}

// import IN.tmx | IN.tmj | IN.json MAP
int run_import(const Options& options)
{
    if (options.files.size() != 2) return usage_error("import needs a Tiled map file and a map file");
    const std::string& input = options.files[0];
    const std::string& map_file = options.files[1];
    TileMap map;
    FileResult imported = import_tiled_file(input, map);
    if (!imported.ok) return report(EXIT_REFUSED, "cannot import " + input + ": " + imported.error);
    SaveReport save_report;
    FileResult saved = save_map(map, map_file, save_report);
    if (!saved.ok) {
        // The input is still there to import again, so the save's recovery copy is not kept.
        if (!save_report.recovery_path.empty()) unlink(save_report.recovery_path.c_str());
        return report(EXIT_NOT_WRITTEN, "cannot write the map file " + map_file + " (" + saved.error + ")");
    }
    return EXIT_DONE;
}

// text MAP
int run_text(const Options& options)
{
    if (options.files.size() != 1) return usage_error("text needs one map file");
    TileMap map;
    FileResult loaded = read_existing_map(map, options.files[0]);
    if (!loaded.ok)
        return report(EXIT_REFUSED, "cannot read the map file " + options.files[0] + " (" + loaded.error + ")");
    std::string text = map_text(map);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return report(EXIT_NOT_WRITTEN, "cannot write the text of " + options.files[0] + " to standard output");
    return EXIT_DONE;
}

}  // namespace

int run_maptool(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) return usage_error("a command is missing");
    const std::string& first = arguments[0];
    if (first == "--help" || first == "-h") {
        std::printf("%s%s", USAGE, HELP);
        return EXIT_DONE;
    }
    if (first == "--version") {
        std::printf("%s %s\n", PROGRAM, MOSAICFORGE_VERSION);
        return EXIT_DONE;
    }
    if (first == "diff") return run_diff(arguments);
    if (first == "merge") return run_merge(arguments);
    Options options;
    std::string problem;
    if (!parse_options(arguments, options, problem)) return usage_error(problem);
    if (options.command == "render") return run_render(options);
    if (options.command == "export") return run_export(options);
    if (options.command == "import") return run_import(options);
    if (options.command == "text") return run_text(options);
    return usage_error("unknown command " + first);
}
