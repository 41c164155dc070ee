// mosaicforge-map: the editor's map as a picture, as text, and in and out of
// Tiled's map formats (TMX, JSON, CSV). Built on the map layer (src/map/) the
// editor uses too, so one implementation draws a map and reads and writes the
// map file; the tool needs nothing of the editor itself.
//
// This header holds the tool's types and the functions of its parts:
//   whole files in and out        file_io.cpp
//   pictures, drawn by a module   picture_module.h (its own parts listed there)
//   Tiled's formats (TMX, JSON,   tiled/ (tiled/tiled.h lists its parts)
//     CSV), in and out
//   the format table              formats.cpp
//   map files read (-, FIFOs)     map_input.cpp
//   the command-line parser       command_line.cpp
//   text for git diff             text.cpp
//   text from a file in a refusal quoted_text.cpp
//   diff and merge of map files   map_compare.h (its own parts listed there)
//   the command table, render,    commands.cpp   (entry point in main.cpp)
//     export, import and text
//   setting a git clone up        git_setup.cpp
//   maps carried over to a        retile.h
//     rearranged tileset
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exit_codes.h"
#include "file_result.h"
#include "map_file.h"
#include "quoted_text.h"
#include "tile_map.h"
#include "tiled/tiled.h"
#include "voice.h"
#include "words.h"

// ---- Limits on what is read ------------------------------------------------------
const std::size_t MAX_INPUT_BYTES = 4 * 1024 * 1024;  // a Tiled map file larger than this is refused
const int MAX_JSON_DEPTH = 64;                        // nesting of a JSON map file
const std::size_t MAX_NODES = 100000;                 // XML tags, or JSON keys and values, in a map file
const std::size_t GID_BYTES = 4;                       // one little-endian gid in binary layer data
const std::size_t LAYER_DATA_BYTES = GID_BYTES * MAP_CELLS;  // 3168 bytes of binary layer data

// ---- Standard input and output as files (file_io.cpp) ---------------------------------------
const char* const STANDARD_STREAM = "-";  // standard output as an output, standard input as an input

// An output's name as a sentence shows it ("standard output" for "-").
std::string shown_output(const std::string& name);

// An input's name as a sentence shows it ("standard input" for "-").
std::string shown_input(const std::string& name);

// ---- Whole files (file_io.cpp) ------------------------------------------------------
// Reads a whole file of at most MAX_INPUT_BYTES into `bytes`.
FileResult read_input_file(const std::string& file_name, std::string& bytes);

// Writes each (file name, content) pair as one transaction of the one writer
// (write_files of file_writer.h); "-" is standard output. On failure
// `failed` is the name of the file that failed. `work_tree` set: the names
// are the command's own inside that work tree, not the user's (file_writer.h).
// `same_kept`: a regular file already holding its content is left as it is.
FileResult write_outputs(const std::vector<std::pair<std::string, std::string>>& files, std::string& failed,
                         const std::string& work_tree = "", bool same_kept = false);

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

// The place of the map file a command is given (map_place.h): read as a
// stream when is_stream_input says so, drawn with `tileset` (--tileset), or
// map_tileset's when it is "".
MapPlace input_map_place(const std::string& map_file, const std::string& tileset);

// ---- Tiled's formats: tiled/tiled.h -------------------------------------------------------
// ---- The format table (formats.cpp) ---------------------------------------------------------
// A format a map is exported to or imported from: one row of the table. A
// new format is one file of its own and one row.
struct MapFormat {
    const char* name;                    // "TMX"
    std::vector<const char*> extensions; // the ends of the names it is told by, compared without case
    // The files a write to `output` makes: `output` itself, or one per layer.
    std::vector<std::string> (*files)(const std::string& output);
    // Each of files(output) with its content for `map`, drawn with `image`.
    std::vector<std::pair<std::string, std::string>> (*write)(const TileMap& map, const TilesetImage& image,
                                                              const std::string& output);
    // Reads a file's text into `tiled`; `folder` is the file's folder. Null for a format only written.
    FileResult (*read)(const std::string& text, const std::string& folder, TiledMap& tiled);
    // The map names its tileset: export writes the engine-ready one beside it (tileset_png_name).
    bool names_tileset = false;
    // What the help says of the files a write makes when they are not the output itself ("one per layer").
    const char* files_note = "";
};

// The formats, in the order the help lists them.
const std::vector<MapFormat>& map_formats();

// The format whose extension ends `name`, among those that can be read
// (`readable`) or written; null for none.
const MapFormat* format_of(const std::string& name, bool readable);

// The extensions of the formats that can be read or written: ".tmx, .tmj, .json or .csv".
std::string format_extensions(bool readable);

// What name_problem checks a name against: every extension of those formats.
std::vector<std::string> format_extension_list(bool readable);

// A usage line's operand for a file of those formats: `stem` with each
// extension, "OUT.tmx | OUT.tmj | OUT.json | OUT.csv".
std::string format_operands(const std::string& stem, bool readable);

// Those formats as the help lists them: "TMX (.tmx), JSON (.tmj, .json), or
// CSV (.csv: OUT_tiles.csv and OUT_light.csv, one per layer)", the files of a
// write to `stem` with an extension named where they are other than it.
std::string format_kinds(const std::string& stem, bool readable);

// The names of the formats that can be read (`readable`), or of those whose
// map names its tileset: "TMX or JSON".
std::string format_names(bool readable);

// ---- Text from a file, quoted in a refusal: quoted_text.h (in the base) -------------------

// ---- Text (text.cpp) ---------------------------------------------------------------------
// Both layers as titled blocks of MAP_ROWS lines of MAP_COLUMNS numbers.
std::string map_text(const TileMap& map);

// ---- Command line (commands.cpp) -----------------------------------------------------------
// The exit codes: exit_codes.h.

// A command's inputs: what each is ("map file") and its name.
using NamedFiles = std::vector<std::pair<std::string, std::string>>;

// Why `output` may not be written: "it is the same file as the WHAT" for
// the first of `inputs` it is, by its path or through links ("-" is standard
// output), or "" when it is none of them.
std::string same_file_as_input(const std::string& output, const NamedFiles& inputs);

// Why the output `name` does not say one of the formats `extensions` (listed
// as `listed`, such as ".png"), or "" when it does.
std::string name_problem(const std::string& name, const std::vector<std::string>& extensions, const std::string& listed);

// ---- The command table (commands.cpp) and its parser (command_line.cpp) -----------------------
constexpr char PROGRAM[] = "mosaicforge-map";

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
    std::vector<std::string> usage;       // usage lines after the program's name
    std::vector<CommandOption> options;   // besides --help, -h and --
    std::string summary;                  // its lines under "Commands:" in --help
    std::string help;                     // what COMMAND --help prints under the usage
    bool reports_lost_output;             // says itself when standard output is lost, and keeps its
                                          // exit code (merge: OURS is written, so never 2)
    int (*run)(const CommandLine& line);
};

// The tool's commands, in the order --help lists them.
const std::vector<Command>& maptool_commands();

const std::size_t HELP_WIDTH = 79;     // columns of a command's help
const std::size_t SUMMARY_WIDTH = 64;  // columns of a summary, after the command names under "Commands:"

// `text` in lines of at most `width` columns, broken between words, each line ending in a newline.
std::string wrapped(const std::string& text, std::size_t width);

// Each command's row, made in the file of its run function.
Command render_command();
Command export_command();
Command import_command();
Command text_command();
Command diff_command();
Command merge_command();
Command recover_command();
Command review_command();
Command retile_command();
Command git_setup_command();

// Every usage line of the tool, "mosaicforge-map ..." (the README lists them).
std::vector<std::string> usage_lines();

// The tool's voice on stderr (voice.h): "mosaicforge-map: SENTENCE.", one line.
constexpr char MAPTOOL_PREFIX[] = "mosaicforge-map: ";
static_assert(std::string_view(MAPTOOL_PREFIX).starts_with(PROGRAM) &&
              std::string_view(MAPTOOL_PREFIX).substr(sizeof PROGRAM - 1) == ": ");
const Voice MAPTOOL_VOICE = {MAPTOOL_PREFIX, ".\n"};

// Says "mosaicforge-map: SENTENCE." on stderr and returns `code`.
int report(int code, const std::string& sentence);

// Reports bad usage of `command` ("" for the tool itself): the sentence,
// then the help to try; returns EXIT_USAGE.
int usage_error(const std::string& command, const std::string& sentence);

// Runs the tool with its arguments (without the program name); returns the
// exit code. Whatever a command prints on standard output must reach it:
// when it is lost (a full disk, a closed descriptor) the command fails with
// exit 2, --help and --version included, unless its entry reports the loss itself.
int run_maptool(const std::vector<std::string>& arguments);
