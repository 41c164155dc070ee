// mosaicforge-map: the editor's map as a picture, as text, and in and out of
// Tiled's map formats (TMX, JSON, CSV). Built on the map layer (src/map/) the
// editor uses too, so one implementation draws a map and reads and writes the
// map file; the tool needs nothing of the editor itself.
//
// This header holds the tool's types and the functions of its parts:
//   whole files in and out        file_io.cpp
//   pictures, drawn by a module   picture_module.h (its own parts listed there)
//   TMX, JSON and CSV output      tmx_writer.cpp, tmj_writer.cpp, csv_writer.cpp
//   what every export shares      export_common.cpp
//   layer data (CSV, base64,      layer_data.cpp
//     zlib, gzip, zstd)
//   TMX and JSON input            tmx_reader.cpp, tmj_reader.cpp
//   Tiled map to editor map       tiled_map.cpp
//   text for git diff             text.cpp
//   text from a file in a refusal quoted_text.cpp
//   diff and merge of map files   map_compare.h (its own parts listed there)
//   the command table, render,    commands.cpp   (entry point in main.cpp)
//     export, import and text
//   setting a git clone up        git_setup.cpp
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_result.h"
#include "map_file.h"
#include "quoted_text.h"
#include "tile_map.h"

// ---- Limits on what is read ------------------------------------------------------
const std::size_t MAX_INPUT_BYTES = 4 * 1024 * 1024;  // a Tiled map file larger than this is refused
const int MAX_JSON_DEPTH = 64;                        // nesting of a JSON map file
const std::size_t MAX_NODES = 100000;                 // XML tags, or JSON keys and values, in a map file
const std::size_t GID_BYTES = 4;                       // one little-endian gid in binary layer data
const std::size_t LAYER_DATA_BYTES = GID_BYTES * MAP_CELLS;  // 3168 bytes of binary layer data

// ---- Tiled's numbers -------------------------------------------------------------
const std::uint32_t GID_FLIP_BITS = 0xF0000000u;  // flip and rotation flags of a gid
const char* const TILESET_NAME = "tiles";         // names used in exported files
const char* const TILE_LAYER_NAME = "tiles";
const char* const LIGHT_LAYER_NAME = "light";
const char* const MASK_COLOR_HEX = "ff00ff";      // the tileset's transparent colour

// ---- Whole files (file_io.cpp) ------------------------------------------------------
// Reads a whole file of at most MAX_INPUT_BYTES into `bytes`.
FileResult read_input_file(const std::string& file_name, std::string& bytes);

// Writes each (file name, content) pair as one transaction of the one writer
// (write_files of file_writer.h); "-" is standard output. On failure
// `failed` is the name of the file that failed. `work_tree` set: the names
// are the command's own inside that work tree, not the user's (file_writer.h).
FileResult write_outputs(const std::vector<std::pair<std::string, std::string>>& files, std::string& failed,
                         const std::string& work_tree = "");

// ---- Map files read (map_input.cpp) -------------------------------------------------------
// A map file as a command reads it: its first bytes and its size.
struct MapInput {
    Bytes head;              // at most the limit asked for
    std::uint64_t size = 0;  // its size; of a stream, what was read (at most the limit and one more)
    bool stream = false;     // standard input or a FIFO
};

// Reads the first `limit` bytes of the map file `name`: "-" is standard
// input, a FIFO (a pipe, process substitution) is read as a stream (its
// writer waited for, as cat does), never more than `limit` bytes and one
// more; anything else must be a regular file (a missing one is an error
// here, unlike in the editor).
FileResult read_map_input(const std::string& name, std::size_t limit, MapInput& input);

// What a file that is not MAP_FILE_SIZE bytes plainly is by its first bytes
// ("a PNG picture", "an XML file", "a JSON file"), or "" when it may be a map.
std::string not_a_map_kind(const Bytes& head, std::uint64_t size);

// Reads a map file as the editor reads it (read_map_input), refusing a file
// that is plainly no map; `note` says how a file that is neither empty nor
// MAP_FILE_SIZE bytes was read ("is 1000 bytes, not 1584: ..."), else "".
FileResult read_map_file(const std::string& name, TileMap& map, std::string& note);

// Whether `name` is read as a stream: "-" or a FIFO.
bool is_stream_input(const std::string& name);

// The tileset a map is drawn with unless --tileset names one: tiles.bmp in
// the map's folder, or in the working folder for a map read as a stream.
std::string default_tileset(const std::string& map_file);

// ---- Exports (export_common.cpp, tmx_writer.cpp, tmj_writer.cpp, csv_writer.cpp) ------
// What an exported map says about its tileset image.
struct TilesetImage {
    std::string source;  // path of the image relative to the exported file's folder
    int width = 0;       // pixels
    int height = 0;
};

// The tileset image's size in pixels, read from its header (image_header.h)
// without the picture module: an export needs nothing else of it. Fails as
// loading it would for a file that is not a regular file or whose header is
// not a PNG's, a BMP's or a TGA's, with the reason.
FileResult read_tileset_size(const std::string& tileset_file, int& width, int& height);

// The tileset as an exported file refers to it; refuses an image whose rows
// are not TILESET_COLUMNS tiles, which Tiled would number differently, and
// a path that is not UTF-8, which Tiled cannot open. `output_file` is where
// the exported file really is (real_place): a path from a link's folder
// would lead elsewhere.
FileResult describe_tileset(const std::string& tileset_file, int width, int height,
                            const std::string& output_file, TilesetImage& image);

// Tiles in the tileset's image, as Tiled counts them.
int tileset_tile_count(const TilesetImage& image);

// One layer as lines of comma-separated values (`offset` added to each
// index), with `row_end` after each row but the last.
std::string layer_csv(const std::uint8_t* layer, int offset, const std::string& row_end);

// The map as a TMX file, as Tiled 1.8 writes it.
std::string tmx_text(const TileMap& map, const TilesetImage& image);

// The map as a Tiled JSON file.
std::string tmj_text(const TileMap& map, const TilesetImage& image);

// The files of Tiled's CSV export for `output_file` (OUT.csv): OUT_tiles.csv
// and OUT_light.csv with their contents.
std::vector<std::pair<std::string, std::string>> csv_files(const TileMap& map, const std::string& output_file);

// ---- Tiled maps read in (layer_data.cpp, tmx_reader.cpp, tmj_reader.cpp, tiled_map.cpp) --
struct TiledTileset {
    std::uint32_t first_gid = 1;
    int columns = 0;
    int tile_width = 0;
    int tile_height = 0;
    std::string source;     // its own .tsx or .tsj file, or "" when kept in the map
};

struct TiledLayer {
    std::string name;
    std::vector<std::uint32_t> gids;  // MAP_CELLS gids, row by row
};

// A Tiled map reduced to what the editor's map needs.
struct TiledMap {
    std::string orientation;
    bool infinite = false;
    std::int64_t width = 0;  // cells
    std::int64_t height = 0;
    std::int64_t tile_width = 0;  // pixels
    std::int64_t tile_height = 0;
    std::vector<TiledTileset> tilesets;
    std::vector<TiledLayer> layers;  // tile layers only, in file order
};

// Refuses a map whose shape is not the editor's: not orthogonal, infinite,
// not 33 x 24 cells of 24 x 24 pixels, or with no tileset.
FileResult check_map_shape(const TiledMap& tiled);

// Reads CSV layer data: exactly MAP_CELLS unsigned 32-bit numbers.
FileResult parse_csv_gids(std::string_view text, std::vector<std::uint32_t>& gids);

// Reads base64 layer data, uncompressed or compressed with `compression`
// ("", "zlib", "gzip" or "zstd"): exactly MAP_CELLS little-endian gids.
FileResult decode_base64_gids(std::string_view text, std::string_view compression,
                              std::vector<std::uint32_t>& gids);

// Parses a decimal unsigned number that must fit in 32 bits.
FileResult parse_uint32(std::string_view text, std::uint32_t& value);

// Reads a TMX file's text into `tiled`; `folder` is the file's folder, where
// a tileset kept in its own file is looked for.
FileResult read_tmx(const std::string& text, const std::string& folder, TiledMap& tiled);

// Reads a Tiled JSON file's text into `tiled`, as read_tmx does.
FileResult read_tmj(const std::string& text, const std::string& folder, TiledMap& tiled);

// Reads a tileset file's text (TSX, or Tiled JSON) into `tileset`, keeping its first gid.
FileResult read_tsx(const std::string& text, TiledTileset& tileset);
FileResult read_tsj(const std::string& text, TiledTileset& tileset);

// Reads the first tileset from its own file when the map keeps it in one
// (relative to `folder`); the other tilesets need only their first gids.
FileResult read_first_tileset_file(TiledMap& tiled, const std::string& folder);

// Turns a Tiled map into the editor's map: picks the two layers and checks
// every gid against the first tileset.
FileResult map_from_tiled(const TiledMap& tiled, TileMap& map);

// The path of the first tileset's own .tsx or .tsj file, "" when the map
// holds the tileset itself; `folder` is the map file's folder.
std::string first_tileset_file(const TiledMap& tiled, const std::string& folder);

// Reads a .tmx, .tmj or .json file into the editor's map; `tileset_file` is
// the tileset file it read beside it, "" if none.
FileResult import_tiled_file(const std::string& file_name, TileMap& map, std::string& tileset_file);

// import_tiled_file for a caller that needs no tileset file's name.
inline FileResult import_tiled_file(const std::string& file_name, TileMap& map)
{
    std::string unused;
    return import_tiled_file(file_name, map, unused);
}

// ---- Text from a file, quoted in a refusal: quoted_text.h (in the base) -------------------

// ---- Text (text.cpp) ---------------------------------------------------------------------
// Both layers as titled blocks of MAP_ROWS lines of MAP_COLUMNS numbers.
std::string map_text(const TileMap& map);

// ---- Command line (commands.cpp) -----------------------------------------------------------
// One set of exit codes for every command; diff, merge and review keep diff's
// 0 same, 1 different, 2 trouble (map_compare.h) beside EXIT_USAGE.
const int EXIT_DONE = 0;        // the command did what it was asked
const int EXIT_REFUSED = 1;     // an input that could not be read or was refused
const int EXIT_NOT_WRITTEN = 2; // the output could not be written
const int EXIT_USAGE = 129;     // bad usage, as git's commands exit: never read as "different"

// A command's inputs: what each is ("map file") and its name.
using NamedFiles = std::vector<std::pair<std::string, std::string>>;

// Why `output` may not be written: "it is the same file as the WHAT NAME" for
// the first of `inputs` it is, by its path or through links ("-" is standard
// output), or "" when it is none of them.
std::string same_file_as_input(const std::string& output, const NamedFiles& inputs);

// Why the output `name` does not say one of the formats `extensions` (listed
// as `listed`, such as ".png"), or "" when it does.
std::string name_problem(const std::string& name, const std::vector<std::string>& extensions, const std::string& listed);

// ---- The command table (commands.cpp) and its parser (command_line.cpp) -----------------------
const char* const PROGRAM = "mosaicforge-map";

// An option a command takes: its long name, its short form (0 for none),
// and whether it takes a value (--name VALUE, --name=VALUE, -n VALUE, -nVALUE).
struct CommandOption {
    const char* name;
    char short_name;
    bool takes_value;
};

// One argument of a command line as its command's options read it, in the
// order given: an option (`option` its entry, `value` its value if it takes
// one) or an operand (`option` null, `value` the argument).
struct Argument {
    const CommandOption* option = nullptr;
    std::string value;
    bool after_dashes = false;  // an operand after "--"
};

// A command's arguments after its name, read by its options.
struct CommandLine {
    std::vector<Argument> arguments;
    bool help = false;  // --help or -h before "--"
};

// Reads `arguments` by `options` as git and GNU tools do: options and
// operands in any order, "--" ends the options, "-" is an operand, so is "-"
// and a digit (a number, never an option), short flags may be bundled
// ("-ab"). On bad usage the reason names the mistake and the nearest option
// ("unknown option --tilset for render; did you mean --tileset?").
FileResult parse_command_line(const char* command, const std::vector<CommandOption>& options,
                              const std::vector<std::string>& arguments, CommandLine& line);

// Whether the option `name` was given.
bool given(const CommandLine& line, const std::string& name);

// The value the option `name` was last given, or `fallback`.
std::string value_of(const CommandLine& line, const std::string& name, const std::string& fallback = "");

// The operands, in order.
std::vector<std::string> operands(const CommandLine& line);

// The one of `names` nearest `typed` (a typing slip: a letter left out,
// added, changed or two swapped, or the start of the name), or "" when none is near.
std::string nearest_name(const std::string& typed, const std::vector<std::string>& names);

// One command of the tool: everything its help, its usage and the
// dispatcher need. `run` gets the arguments after the command's name, read
// by its options.
struct Command {
    const char* name;
    std::vector<const char*> usage;       // usage lines after the program's name
    std::vector<CommandOption> options;   // besides --help, -h and --
    const char* summary;                  // its lines under "Commands:" in --help
    const char* help;                     // what COMMAND --help prints under the usage
    bool reports_lost_output;             // says itself when standard output is lost, and keeps its
                                          // exit code (merge: OURS is written, so never 2)
    int (*run)(const CommandLine& line);
};

// The tool's commands, in the order --help lists them.
const std::vector<Command>& maptool_commands();

// Every usage line of the tool, "mosaicforge-map ..." (the README lists them).
std::vector<std::string> usage_lines();

// Prints "mosaicforge-map: SENTENCE." on stderr and returns `code`.
int report(int code, const std::string& sentence);

// Reports bad usage of `command` ("" for the tool itself): the sentence,
// then the help to try; returns EXIT_USAGE.
int usage_error(const std::string& command, const std::string& sentence);

// Runs the tool with its arguments (without the program name); returns the
// exit code. Whatever a command prints on standard output must reach it:
// when it is lost (a full disk, a closed descriptor) the command fails with
// exit 2, --help and --version included, unless its entry reports the loss itself.
int run_maptool(const std::vector<std::string>& arguments);

// The commands (commands.cpp, compare_commands.cpp, recover.cpp, review.cpp).
int run_render(const CommandLine& line);
int run_export(const CommandLine& line);
int run_import(const CommandLine& line);
int run_text(const CommandLine& line);
int run_recover(const CommandLine& line);

// git-setup [--print] (git_setup.cpp): the clone's .gitattributes, .gitignore
// and config set up for maps, through git.
int run_git_setup(const CommandLine& line);
