// The command retile: where each tile the maps use lies in the new tileset,
// found by its pixels, and the maps rewritten to match, all in one
// transaction. With no MAP it takes the maps git tracks below the current
// folder that are drawn with the new tileset (the tiles.bmp beside them is
// it). Exits 0 done (or, with --dry-run, what would change printed), 1 bad
// usage, an input not read or a tile that cannot be carried over (each case
// its own sentence; nothing written), 2 a map not written (none written).
#include "retile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>

#include "file_ops.h"
#include "git_reader.h"
#include "map_compare.h"
#include "maptool.h"
#include "quoted_text.h"

namespace {

struct RetileOptions {
    bool dry_run = false;             // --dry-run
    std::vector<TileChoice> choices;  // --tile TILE=PLACE, each
    // Kept in the order typed, since run_retile takes the first two by position as the tilesets
    // and treats the rest as maps.
    std::vector<std::string> files;   // OLD_TILESET NEW_TILESET MAP...
};

// Reads TILE=PLACE.
FileResult parse_choice(const std::string& text, TileChoice& choice)
{
    // The text is split at its first equals sign, so "12=40" gives tile 12 and place 40. The test
    // for a missing sign has to come first: npos + 1 wraps to 0, and the whole text would then be
    // read as the place.
    const std::size_t equals = text.find('=');
    std::uint32_t tile = 0, place = 0;
    if (equals == std::string::npos || !parse_uint32(std::string_view(text).substr(0, equals), tile).ok ||
        !parse_uint32(std::string_view(text).substr(equals + 1), place).ok || tile >= TILE_COUNT ||
        place > INT_MAX)
        return failure("--tile takes TILE=PLACE (a tile from 0 to 255, its place in the new tileset), not " + text);
    // The range checks above keep both casts from changing the value. A place past 255 gets
    // through here on purpose: plan_retile refuses it with a sentence of its own.
    choice = {.tile = static_cast<int>(tile), .place = static_cast<int>(place)};
    return {};
}

FileResult parse_retile_options(const CommandLine& line, RetileOptions& options)
{
    options.dry_run = given(line, "--dry-run");
    for (const Argument& argument : line.arguments) {
        if (argument.option == nullptr) {
            options.files.push_back(argument.value);
        } else if (std::string(argument.option->name) == "--tile") {
            // The option's name must match the one in retile_command's table. An option that
            // matches neither branch is passed over without an error, so a rename on one side only
            // would drop the choices.
            TileChoice choice;
            FileResult parsed = parse_choice(argument.value, choice);
            if (!parsed.ok) return parsed;
            options.choices.push_back(choice);
        }
    }
    return {};
}

// Which tiles `maps` use, in either layer.
std::array<bool, TILE_COUNT> used_tiles(const std::vector<NamedMap>& maps)
{
    // Starts all false. A cell's value is used directly as the index, so a tile counts once
    // however many cells, layers or maps hold it.
    std::array<bool, TILE_COUNT> used{};
    for (const NamedMap& named : maps)
        for (int cell = 0; cell < MAP_CELLS; ++cell) used[named.map.tiles[cell]] = used[named.map.light[cell]] = true;
    return used;
}

bool draws_nothing(const TileLook& look)
{
    return std::all_of(look.begin(), look.end(), [](std::uint32_t pixel) { return pixel == MASK_PIXEL; });
}

// "place 40", "places 40 and 52", "places 1, 2 and 3".
std::string places_words(const std::vector<int>& places)
{
    std::string words = places.size() == 1 ? "place " : "places ";
    for (std::size_t i = 0; i < places.size(); ++i) {
        // The separator goes before each place but the first, and the last one gets " and ". With
        // 1, 2 and 3 the second turn adds ", " and the third " and "; with two places the only
        // separator is " and ".
        if (i > 0) words += i + 1 == places.size() ? " and " : ", ";
        words += std::to_string(places[i]);
    }
    return words;
}

// One sentence for each use of `tile` in `maps`.
void each_use(const std::vector<NamedMap>& maps, int tile, const std::string& what, std::vector<std::string>& problems)
{
    // A cell holding the tile in both layers gives two sentences, tile layer first. Nothing caps
    // the number, so a tile used in 200 cells adds 200 problems.
    for (const NamedMap& named : maps)
        for (int cell = 0; cell < MAP_CELLS; ++cell)
            for (Layer layer : {Layer::Tile, Layer::Light})
                if ((layer == Layer::Tile ? named.map.tiles : named.map.light)[cell] == tile)
                    problems.push_back("tile " + std::to_string(tile) + " at " + cell_name(cell, layer) + " of " +
                                       quoted_text(named.name, QUOTE_WHOLE) + " " + what);
}

}  // namespace

// Indexes the new tileset by look, then settles each used tile on its own: a choice first, then
// the tile's own index, then the other places. Problems are gathered rather than ending the loop,
// so one run names them all. Both look lists are indexed by tile number and so need an entry for
// every used tile; new_looks may run past TILE_COUNT, which is how places past 255 arise.
RetilePlan plan_retile(const std::vector<TileLook>& old_looks, const std::vector<TileLook>& new_looks,
                       const std::vector<NamedMap>& maps, const std::vector<TileChoice>& choices,
                       const std::string& new_name)
{
    RetilePlan plan;
    // Each tile starts at its own index, so the branches below that only continue or add a problem
    // leave a valid index behind.
    for (int tile = 0; tile < TILE_COUNT; ++tile) plan.place[tile] = tile;
    const std::array<bool, TILE_COUNT> used = used_tiles(maps);
    std::map<TileLook, std::vector<int>> holders;  // a look -> every place of the new tileset holding it
    // Places are added in rising order, so every list is sorted and its first entry is the lowest
    // place.
    for (std::size_t place = 0; place < new_looks.size(); ++place)
        holders[new_looks[place]].push_back(static_cast<int>(place));

    for (int tile = 0; tile < TILE_COUNT; ++tile) {
        // A choice for a tile no map uses is therefore never looked at, and a wrong place in it
        // raises no problem.
        if (!used[tile]) continue;
        const TileLook& look = old_looks[tile];
        const auto found = holders.find(look);
        const std::vector<int> holding = found == holders.end() ? std::vector<int>() : found->second;
        const std::string name = "tile " + std::to_string(tile);
        // When --tile names the same tile twice, the first one given counts.
        const auto chosen = std::find_if(choices.begin(), choices.end(),
                                         [&](const TileChoice& choice) { return choice.tile == tile; });
        // Tested before the tile's own index, so a choice can move a tile that could have stayed.
        // The place must hold the same pixels and also fit a cell: if place 300 holds tile 5,
        // "--tile 5=300" passes the first test and is refused by the second.
        if (chosen != choices.end()) {
            const std::string option = "--tile " + std::to_string(tile) + "=" + std::to_string(chosen->place);
            if (std::find(holding.begin(), holding.end(), chosen->place) == holding.end())
                plan.problems.push_back(option + ": place " + std::to_string(chosen->place) + " of " + new_name +
                                        " does not hold " + name);
            else if (chosen->place >= TILE_COUNT)
                plan.problems.push_back(option + ": place " + std::to_string(chosen->place) +
                                        " is past 255, which a map's cell cannot hold");
            else
                plan.place[tile] = chosen->place;
            continue;
        }
        // The own index wins even when other places hold the same look, so duplicates elsewhere
        // ask for no choice.
        if (new_looks[tile] == look) continue;
        std::vector<int> within;  // the places a cell can hold
        for (int place : holding)
            if (place < TILE_COUNT) within.push_back(place);
        // Holding only 300 leaves `within` empty and is refused; 40 and 300 leave just 40, which
        // is taken without asking; 40 and 52 need a choice, unless the tile draws nothing.
        if (holding.empty()) {
            each_use(maps, tile, "is not in " + new_name, plan.problems);
        } else if (within.empty()) {
            plan.problems.push_back(name + " is in " + new_name + " only at " + places_words(holding) +
                                    ", past 255, which a map's cell cannot hold");
        } else if (within.size() == 1 || draws_nothing(look)) {
            plan.place[tile] = within[0];
        } else {
            plan.problems.push_back(name + " is in " + new_name + " at " + places_words(within) + ": --tile " +
                                    std::to_string(tile) + "=PLACE says which to take");
        }
    }
    return plan;
}

TileMap retiled_map(const TileMap& map, const RetilePlan& plan)
{
    TileMap moved;
    for (int cell = 0; cell < MAP_CELLS; ++cell) {
        // Looks up the original cell, never one already moved, so two tiles can trade places: with
        // 3 going to 7 and 7 to 3, each cell changes once. The cast loses nothing because
        // plan_retile only stores places below 256.
        moved.tiles[cell] = static_cast<std::uint8_t>(plan.place[map.tiles[cell]]);
        moved.light[cell] = static_cast<std::uint8_t>(plan.place[map.light[cell]]);
    }
    return moved;
}

namespace {

// The maps git tracks below the current folder that are drawn with `tileset`.
int find_tracked_maps(const std::string& tileset, std::vector<std::string>& maps)
{
    std::vector<std::string> tracked;
    FileResult found = tracked_maps(tracked);
    if (!found.ok) return report(EXIT_REFUSED, cannot("find the maps to retile here", found.error));
    // The match is against the new tileset, so it must already lie beside the maps when no MAP is
    // given.
    for (const std::string& path : tracked)
        if (same_regular_file(map_tileset(path, false), tileset)) maps.push_back(path);
    // Finding nothing is refused rather than counted as done, so a run in the wrong folder does
    // not pass for a success.
    if (maps.empty())
        return report(EXIT_REFUSED, "no map git tracks below this folder is drawn with " + tileset +
                                        " (the " + DEFAULT_TILESET_FILE + " beside it); name the maps to retile");
    return EXIT_DONE;
}

// The tiles of both tilesets, loaded by the picture module.
int read_looks(const std::string& old_name, const std::string& new_name, std::vector<TileLook>& old_looks,
               std::vector<TileLook>& new_looks)
{
    const PictureModule* module = nullptr;
    std::string failed;
    FileResult opened = open_picture_module(module, failed);
    if (!opened.ok) return report(EXIT_REFUSED, cannot(failed, opened.error));
    // The pairs hold pointers, so each turn fills the caller's own vector. The owner lives for one
    // turn, and the looks are taken from the tileset before that turn ends.
    for (const auto& [name, looks] : {std::pair{&old_name, &old_looks}, std::pair{&new_name, &new_looks}}) {
        TilesetOwner tileset;
        FileResult loaded = load_module_tileset(module, *name, tileset);
        if (!loaded.ok) return report(EXIT_REFUSED, cannot("load the tileset " + *name, loaded.error));
        *looks = tileset_looks(module, tileset.get());
    }
    return EXIT_DONE;
}

}  // namespace

// Reads every map and both tilesets and makes the whole plan before anything is written, so a
// refusal at any of those steps leaves the maps as they were.
static int run_retile(const CommandLine& line)
{
    RetileOptions options;
    const FileResult parsed = parse_retile_options(line, options);
    if (!parsed.ok) return usage_error("retile", parsed.error);
    if (options.files.size() < 2) return usage_error("retile", "retile needs the old tileset and the new one");
    const std::string old_name = options.files[0], new_name = options.files[1];
    // The + 2 relies on the size check above; with exactly two files the list is empty and the
    // tracked maps are looked up instead.
    std::vector<std::string> map_names(options.files.begin() + 2, options.files.end());
    if (map_names.empty())
        if (int status = find_tracked_maps(new_name, map_names); status != EXIT_DONE) return status;
    const NamedFiles tilesets = {{"old tileset", old_name}, {"new tileset", new_name}};
    std::vector<NamedMap> maps;
    for (const std::string& name : map_names) {
        // Catches a map argument that is really one of the two tilesets, which the rewritten map
        // would otherwise replace.
        const std::string problem = same_file_as_input(name, tilesets);
        if (!problem.empty()) return report(EXIT_REFUSED, cannot("retile " + name, problem));
        if (is_stream_input(name))
            return report(EXIT_REFUSED, cannot("retile " + shown_input(name), "a map read from a stream cannot be "
                                                                                "written back"));
        NamedMap named{.name = name};
        std::string note;
        FileResult loaded = read_map_file(name, named.map, note);
        if (!loaded.ok) return report(EXIT_REFUSED, cannot("read the map file " + name, loaded.error));
        // A note does not stop the run: it is printed, the returned status is dropped and the map
        // is still used.
        if (!note.empty()) report(EXIT_DONE, "the map file " + name + " " + note);
        maps.push_back(named);
    }
    std::vector<TileLook> old_looks, new_looks;
    if (int status = read_looks(old_name, new_name, old_looks, new_looks); status != EXIT_DONE) return status;

    const RetilePlan plan = plan_retile(old_looks, new_looks, maps, options.choices, new_name);
    // Every problem is printed before the run ends, with --dry-run too, so a dry run shows whether
    // the real one would be refused.
    for (const std::string& problem : plan.problems) report(EXIT_REFUSED, "cannot retile: " + problem);
    if (!plan.problems.empty()) return report(EXIT_REFUSED, "no map was written");

    const std::array<bool, TILE_COUNT> used = used_tiles(maps);
    for (int tile = 0; tile < TILE_COUNT; ++tile)
        if (used[tile] && plan.place[tile] != tile) std::printf("tile %d -> %d\n", tile, plan.place[tile]);
    std::vector<Output> outputs;
    for (const NamedMap& named : maps) {
        const TileMap moved = retiled_map(named.map, plan);
        // Each map gets its summary line, but only one with changed cells joins the outputs; a map
        // whose tiles all kept their places is not rewritten.
        const std::vector<CellChange> changes = diff_maps(named.map, moved);
        std::printf("%s: %s\n", quoted_text(named.name, QUOTE_WHOLE).c_str(), diff_summary(changes).c_str());
        // The old maps are still there to retile again: no recovery copy is kept after a failure.
        if (!changes.empty()) outputs.push_back(map_file_output(moved, map_place(named.name), KeepCopy::Never));
    }
    // Comes after the printing, so a dry run shows the same moves and summaries as a real one.
    if (options.dry_run) {
        std::printf("nothing written (--dry-run)\n");
        return EXIT_DONE;
    }
    std::string failed;
    // All maps go in one call because they must be written together or not at all; a call for each
    // map could leave some carried over and others not.
    const FileResult written = write_files(outputs, failed);
    if (!written.ok)
        return report(EXIT_NOT_WRITTEN, cannot("write the map file " + failed, written.error));
    return EXIT_DONE;
}

// retile's row of the command table: its usage, options and help, beside its run function.
Command retile_command()
{
    return {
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
    };
}
