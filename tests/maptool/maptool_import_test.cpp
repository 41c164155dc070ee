// Importing Tiled maps: every layer encoding Tiled writes, how the two layers
// are chosen, each refusal (with the cell named where one cell is at fault),
// and hostile files refused quickly: zip bombs, entity definitions, deep
// nesting, huge files and numbers past 32 bits. Each TMX or JSON case starts
// from our own export of a map using every tile index and changes one thing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "maptool_fixture.h"

namespace {

using nlohmann::json;

// The image size fixes the tileset's shape: at 24 x 24 pixels a tile, 504 x 312 is 21 columns by
// 13 rows, 273 tiles. With a first gid of 1 they take gids 1 to 273, so a second tileset can start
// at 274, while a map cell holds just tiles 0 to 255.
const TilesetImage SHIPPED_IMAGE = {.source = "tiles.bmp", .width = 504, .height = 312};
// One layer is 792 cells of 4 bytes, 3,168 bytes, so inflating this much goes on long after the
// map is full.
const std::size_t BOMB_BYTES = 16 * 1024 * 1024;  // what a zip bomb inflates to, 5,000 layers' worth

// The map every accepted case gives unless it says otherwise.
TileMap expected_default()
{
    return every_index_map();
}

// The every-index map with an empty light layer.
TileMap expected_no_light()
{
    TileMap map = every_index_map();
    // A map with a single tile layer has to come out with its light layer all zeros, whatever the
    // map object held before the import.
    std::fill(map.light, map.light + MAP_CELLS, 0);
    return map;
}

// The every-index map with tile 0 in cell 1 of the tile layer.
TileMap expected_cell_one_empty()
{
    TileMap map = every_index_map();
    // Gid 0 means "no tile here" and gid 1 is tile 0 when the first gid is 1. Both end as 0 in the
    // imported map, which has no separate value for an empty cell.
    map.tiles[1] = 0;
    return map;
}

// Gids of one layer of the every-index map as CSV text.
std::string csv_of(std::vector<std::uint32_t> gids)
{
    std::string text = "\n";
    // The comma goes between gids and a newline follows the last, so gids 1 and 2 give "\n1,2\n".
    // No empty field arises, which matters because the importer refuses one.
    for (std::size_t i = 0; i < gids.size(); ++i) text += std::to_string(gids[i]) + (i + 1 < gids.size() ? "," : "\n");
    return text;
}

// ---- TMX cases ------------------------------------------------------------------------
using TmxEdit = void (*)(pugi::xml_node map);

// The layer element `index` (0: tiles, 1: light) of a TMX map.
pugi::xml_node tmx_layer(pugi::xml_node map, int index)
{
    // Counts just the <layer> elements directly under `map`, by position and not by name. An edit
    // that moves, removes or groups layers therefore changes what an index means for the next
    // call. Past the last layer the result is pugixml's null node.
    pugi::xml_node layer = map.child("layer");
    for (int i = 0; i < index; ++i) layer = layer.next_sibling("layer");
    return layer;
}

// Replaces a layer's data with `text` in the given encoding and compression.
void set_tmx_data(pugi::xml_node layer, const char* encoding, const char* compression, const std::string& text)
{
    // The old <data> goes as a whole, so none of its attributes or child nodes can mix with the
    // new content. An empty `encoding` or `compression` leaves its attribute out altogether, which
    // is how plain <tile> elements and uncompressed base64 are written.
    layer.remove_child("data");
    pugi::xml_node data = layer.append_child("data");
    if (*encoding) data.append_attribute("encoding") = encoding;
    if (*compression) data.append_attribute("compression") = compression;
    data.text() = text.c_str();
}

// Replaces one gid of a layer's CSV data.
void set_tmx_gid(pugi::xml_node map, int layer, int cell, std::uint32_t gid)
{
    // The layer is rebuilt from the every-index map, not from what `map` holds now. A second call
    // on the same layer would undo the first, and so would a later call that rewrites the layer.
    TileMap source = every_index_map();
    std::vector<std::uint32_t> gids = gids_of(layer == 0 ? source.tiles : source.light);
    // `cell` counts row by row, 33 to a row: 34 is column 1, row 1, and 791 is column 32, row 23,
    // the last cell. The refusals name cells by that column and row.
    gids[cell] = gid;
    set_tmx_data(tmx_layer(map, layer), "csv", "", csv_of(gids));
}

// Stores both layers as base64 with `compression`.
void use_tmx_base64(pugi::xml_node map, const char* compression)
{
    // Each layer goes from gids to raw bytes, then through compression, then to base64, the
    // reverse of what the importer has to undo. With `compression` empty the element gets no
    // compression attribute.
    TileMap source = every_index_map();
    set_tmx_data(tmx_layer(map, 0), "base64", compression, base64_of(compressed(gid_bytes(gids_of(source.tiles)), compression)));
    set_tmx_data(tmx_layer(map, 1), "base64", compression, base64_of(compressed(gid_bytes(gids_of(source.light)), compression)));
}

// Moves every tileset's first gid to `first_gid` and every gid with it.
void use_tmx_first_gid(pugi::xml_node map, std::uint32_t first_gid)
{
    // Changes the first <tileset> element. The gids below must move by the same amount, or each
    // cell would name a different tile.
    map.child("tileset").attribute("firstgid") = first_gid;
    TileMap source = every_index_map();
    for (int layer = 0; layer < 2; ++layer) {
        std::vector<std::uint32_t> gids = gids_of(layer == 0 ? source.tiles : source.light);
        // A first gid of 5 adds 4, so tile 0 is written as gid 5 and tile 255 as gid 260. The
        // imported map must come out unchanged. Both layers are written afresh from the
        // every-index map, so other edits to their data belong after this call.
        for (std::uint32_t& gid : gids) gid += first_gid - 1;
        set_tmx_data(tmx_layer(map, layer), "csv", "", csv_of(gids));
    }
}

// Moves both layers into a <group> (renamed so that only their order
// counts, or nested a second group deep with their names kept) and puts a
// third tile layer after the group.
void group_tmx_layers(pugi::xml_node map, bool keep_names)
{
    // The group takes the place of the first layer, so it comes before the background layer that
    // is added last.
    pugi::xml_node group = map.insert_child_before("group", tmx_layer(map, 0));
    group.append_attribute("name") = "ground";
    if (keep_names) group = group.append_child("group");
    // Both moves ask for index 0: once the tile layer is inside the group it is no longer a direct
    // child of the map, and the light layer has become the first one.
    pugi::xml_node tiles = group.append_move(tmx_layer(map, 0));
    pugi::xml_node light = group.append_move(tmx_layer(map, 0));
    if (!keep_names) {
        tiles.attribute("name") = "bottom";
        light.attribute("name") = "top";
    }
    // A decoy, filled with gid 5 throughout. A reader that looked just at the map's direct
    // children, or took top-level layers before grouped ones, would pick it and give the wrong
    // map. In document order it comes third, after the two grouped layers.
    pugi::xml_node background = map.append_copy(tiles);
    background.attribute("name") = "background";
    set_tmx_data(background, "csv", "", csv_of(std::vector<std::uint32_t>(MAP_CELLS, 5)));
}

// Names the tile layer `name` and puts a gid past the first 256 in it.
void bad_gid_in_layer_named(pugi::xml_node map, const char* name)
{
    // With a first gid of 1, gid 300 is tile 299, which the refusal must report along with the
    // layer's name. The cell is valid in every other way, so the message reaches the point where
    // the name is quoted.
    set_tmx_gid(map, 0, 0, 300);
    tmx_layer(map, 0).attribute("name") = name;
}

// Our export of the every-index map, changed by `edit`.
std::string tmx_with(TmxEdit edit)
{
    // The export is parsed, edited and written out again, so each case, the unedited one included,
    // reads XML as pugixml saves it and not the exporter's exact bytes. A null `edit` leaves the
    // document alone.
    pugi::xml_document document;
    document.load_string(tmx_text(every_index_map(), SHIPPED_IMAGE).c_str());
    if (edit) edit(document.child("map"));
    std::ostringstream out;
    document.save(out);
    return out.str();
}

// One row of the TMX table. `name` becomes part of the test's name, so it must be unique in its
// table and made of letters, digits and underscores. `edit` is a plain function pointer, so its
// lambdas cannot capture and have to build their data inside.
struct TmxCase {
    const char* name;
    TmxEdit edit;
    const char* error;                       // part of the refusal, or "" if it imports
    // Called when the import succeeds, and ignored for a case that expects a refusal.
    TileMap (*expected)() = expected_default;
};

// Numbers here are picked so that a careless reader would accept them. 24 x 33 and 66 x 12 both
// make 792 cells, the right count in the wrong shape. Width 4294967329 is 2^32 + 33 and would wrap
// to 33; gid 4294967296 would wrap to 0, an empty cell. Gid 257 is tile 256, the first one past
// the limit. A gid's top four bits are Tiled's flip and rotation flags, so 0x80000002 is gid 2
// flipped.
const TmxCase TMX_CASES[] = {
    {.name = "OurExport", .edit = nullptr, .error = ""},
    {.name = "Base64", .edit = [](pugi::xml_node m) { use_tmx_base64(m, ""); }, .error = ""},
    {.name = "Base64Zlib", .edit = [](pugi::xml_node m) { use_tmx_base64(m, "zlib"); }, .error = ""},
    {.name = "Base64Gzip", .edit = [](pugi::xml_node m) { use_tmx_base64(m, "gzip"); }, .error = ""},
    {.name = "Base64Zstd", .edit = [](pugi::xml_node m) { use_tmx_base64(m, "zstd"); }, .error = ""},
    {.name = "TileElements",
     .edit =
         [](pugi::xml_node m) {
             TileMap source = every_index_map();
             for (int layer = 0; layer < 2; ++layer) {
                 // Leaves a bare <data> with neither attribute, the oldest of Tiled's layouts, in
                 // which each cell is a <tile> child with its own gid.
                 set_tmx_data(tmx_layer(m, layer), "", "", "");
                 // Must be looked up after the call above, which removes the previous <data> node
                 // and makes a new one.
                 pugi::xml_node data = tmx_layer(m, layer).child("data");
                 for (std::uint32_t gid : gids_of(layer == 0 ? source.tiles : source.light))
                     data.append_child("tile").append_attribute("gid") = gid;
             }
         },
     .error = ""},
    {.name = "LayersChosenByName",
     .edit = [](pugi::xml_node m) { m.insert_move_before(tmx_layer(m, 1), tmx_layer(m, 0)); },
     .error = ""},
    {.name = "FirstTwoTileLayersWhenNotNamed",
     .edit =
         [](pugi::xml_node m) {
             // An object layer named "light" must not count as the light layer. It is not a
             // <layer> element, so the indexes in the next two lines stay as they were.
             m.insert_child_before("objectgroup", tmx_layer(m, 0)).append_attribute("name") = "light";
             tmx_layer(m, 0).attribute("name") = "ground";
             // The second layer holds the light data but is now called "tiles". Since no tile
             // layer is called "light", the names do not settle the pair and order decides: the
             // first is the tile layer, the second the light. Matching "tiles" on its own would
             // swap them.
             tmx_layer(m, 1).attribute("name") = "tiles";
         },
     .error = ""},
    {.name = "OneLayerGivesEmptyLight",
     .edit = [](pugi::xml_node m) { m.remove_child(tmx_layer(m, 1)); },
     .error = "",
     .expected = expected_no_light},
    {.name = "EmptyCellIsTileZero", .edit = [](pugi::xml_node m) { set_tmx_gid(m, 0, 1, 0); }, .error = "",
     .expected = expected_cell_one_empty},
    {.name = "UnusedSecondTileset",
     .edit =
         [](pugi::xml_node m) {
             // Copied after the original so that the first tileset stays first. The copy starts at
             // gid 274, right after the 273 tiles of the first, and no cell uses it, so the map
             // still imports.
             pugi::xml_node extra = m.insert_copy_after(m.child("tileset"), m.child("tileset"));
             extra.attribute("firstgid") = 274;
         },
     .error = ""},
    {.name = "FirstGid5", .edit = [](pugi::xml_node m) { use_tmx_first_gid(m, 5); }, .error = ""},
    {.name = "LayersInsideAGroupInDocumentOrder", .edit = [](pugi::xml_node m) { group_tmx_layers(m, false); },
     .error = ""},
    {.name = "NamedLayersInsideNestedGroups", .edit = [](pugi::xml_node m) { group_tmx_layers(m, true); },
     .error = ""},
    {.name = "GidBelowTheFirstTileset",
     .edit =
         [](pugi::xml_node m) {
             use_tmx_first_gid(m, 5);
             // The tile layer is rewritten from the start, so the shift by 4 that
             // use_tmx_first_gid made has to be repeated here. Without it most cells would be
             // wrong, and cell 0, with a gid under 5, would be the one reported.
             std::vector<std::uint32_t> gids = gids_of(every_index_map().tiles);
             for (std::uint32_t& gid : gids) gid += 4;
             // Gid 3 is not 0, so the cell is not empty, and it lies under the first gid of 5, so
             // no tileset owns it. Subtracting without checking would give a tile number below
             // zero.
             gids[2] = 3;
             set_tmx_data(tmx_layer(m, 0), "csv", "", csv_of(gids));
         },
     .error = "cell (column 2, row 0) of layer \"tiles\" holds gid 3, which belongs to no tileset"},
    {.name = "Gid257IsTile256", .edit = [](pugi::xml_node m) { set_tmx_gid(m, 0, 34, 257); },
     .error = "cell (column 1, row 1) of layer \"tiles\" holds tile 256 of the tileset, past the first 256"},
    {.name = "Map24x33",
     .edit = [](pugi::xml_node m) { m.attribute("width") = 24; m.attribute("height") = 33; },
     .error = "the map is 24 x 33 cells, not 33 x 24"},
    {.name = "Map66x12",
     .edit = [](pugi::xml_node m) { m.attribute("width") = 66; m.attribute("height") = 12; },
     .error = "the map is 66 x 12 cells, not 33 x 24"},
    {.name = "CsvEmptyField",  // 793 fields: skipping the empty one would shift every later cell
     .edit =
         [](pugi::xml_node m) {
             // One value, an empty field and 791 more values. A reader that dropped the empty
             // field would count exactly 792 and see nothing amiss, so the count alone cannot
             // catch this. substr(1) drops the newline csv_of puts first, leaving the field truly
             // empty.
             std::string text = "1,," + csv_of(std::vector<std::uint32_t>(MAP_CELLS - 1, 3)).substr(1);
             set_tmx_data(tmx_layer(m, 0), "csv", "", text);
         },
     .error = "in layer \"tiles\", in the CSV layer data, a value is missing"},
    {.name = "Base64Holds793Gids",
     .edit =
         [](pugi::xml_node m) {
             // One gid too many, 3,172 bytes in place of 3,168. The 792 gids before it are all
             // valid, so the length is the one thing to refuse.
             set_tmx_data(tmx_layer(m, 0), "base64", "", base64_of(gid_bytes(std::vector<std::uint32_t>(MAP_CELLS + 1, 1))));
         },
     .error = "in layer \"tiles\", the layer data holds more than the map's cells"},
    {.name = "LayerNameWithTerminalEscapes",
     .edit = [](pugi::xml_node m) { bad_gid_in_layer_named(m, "\x1B[2K\rImported.\n\x7F"); },
     .error = "of layer \"\\x1B[2K\\x0DImported.\\x0A\\x7F\" holds tile 299"},
    {.name = "LayerNameCutBetweenCharacters",  // 39 bytes, then a two-byte character across the 40-byte limit
     .edit = [](pugi::xml_node m) { bad_gid_in_layer_named(m, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u00e9t\u00e9"); },
     .error = "of layer \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" holds tile 299"},
    {.name = "LayerNameOfInvalidUtf8",
     .edit = [](pugi::xml_node m) { bad_gid_in_layer_named(m, "caf\xE9\xC3"); },
     .error = "of layer \"caf\\xE9\\xC3\" holds tile 299"},
    {.name = "EncodingWithALineBreak", .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 0), "he\nx", "", "00"); },
     .error = "encoding \"he\\x0Ax\" is not csv or base64"},
    {.name = "NotOrthogonal", .edit = [](pugi::xml_node m) { m.attribute("orientation") = "isometric"; },
     .error = "the map is isometric, not orthogonal"},
    {.name = "Infinite", .edit = [](pugi::xml_node m) { m.attribute("infinite") = 1; }, .error = "the map is infinite"},
    {.name = "WrongSize", .edit = [](pugi::xml_node m) { m.attribute("width") = 32; },
     .error = "the map is 32 x 24 cells, not 33 x 24"},
    {.name = "WrongTileSize", .edit = [](pugi::xml_node m) { m.attribute("tileheight") = 16; },
     .error = "its tiles are 24 x 16 pixels, not 24 x 24"},
    {.name = "TilesetTilesWrongSize", .edit = [](pugi::xml_node m) { m.child("tileset").attribute("tilewidth") = 32; },
     .error = "its tileset's tiles are 32 x 24 pixels"},
    {.name = "TilesetRowsNot21", .edit = [](pugi::xml_node m) { m.child("tileset").attribute("columns") = 20; },
     .error = "its tileset's rows are 20 tiles, not 21"},
    {.name = "MissingTilesetFile",
     .edit =
         [](pugi::xml_node m) {
             pugi::xml_node tileset = m.child("tileset");
             // Takes the embedded image away, so that the tileset can come from nowhere but the
             // file named next. That file is not written to the test's folder, and the import has
             // to say which file it could not read and why.
             tileset.remove_children();
             tileset.append_attribute("source") = "tiles.tsx";
         },
     .error = "read the tileset file tiles.tsx of level.tmx (no such file or directory)"},
    {.name = "NoTileset", .edit = [](pugi::xml_node m) { m.remove_child("tileset"); }, .error = "the map has no tileset"},
    {.name = "NoTileLayer",
     .edit = [](pugi::xml_node m) { while (m.remove_child("layer")) {} },
     .error = "the map has no tile layer"},
    {.name = "GidOfAnotherTileset",
     .edit =
         [](pugi::xml_node m) {
             // With a second tileset starting at 257, gid 300 belongs to it. Without this copy the
             // same gid would be tile 299 of the first tileset and get a different refusal.
             m.insert_copy_after(m.child("tileset"), m.child("tileset")).attribute("firstgid") = 257;
             // Cell 40 is one full row of 33 plus 7: column 7, row 1.
             set_tmx_gid(m, 1, 40, 300);
         },
     .error = "cell (column 7, row 1) of layer \"light\" holds gid 300, a tile of another tileset"},
    {.name = "GidPast256", .edit = [](pugi::xml_node m) { set_tmx_gid(m, 0, 34, 258); },
     .error = "cell (column 1, row 1) of layer \"tiles\" holds tile 257 of the tileset, past the first 256"},
    {.name = "FlippedTile", .edit = [](pugi::xml_node m) { set_tmx_gid(m, 0, 791, 0x80000002u); },
     .error = "cell (column 32, row 23) of layer \"tiles\" holds a flipped or rotated tile"},
    {.name = "HexRotatedTile", .edit = [](pugi::xml_node m) { set_tmx_gid(m, 1, 0, 0x10000001u); },
     .error = "cell (column 0, row 0) of layer \"light\" holds a flipped or rotated tile"},
    {.name = "CsvCutShort",
     .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 0), "csv", "", csv_of(std::vector<std::uint32_t>(791, 1))); },
     .error = "in layer \"tiles\", the layer data holds fewer than the map's cells"},
    {.name = "CsvTooLong",
     .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 0), "csv", "", csv_of(std::vector<std::uint32_t>(793, 1))); },
     .error = "the layer data holds more than the map's cells"},
    {.name = "CsvNotANumber", .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 0), "csv", "", "1,x,3"); },
     .error = "\"x\" is not a tile number"},
    {.name = "GidPast32Bits", .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 1), "csv", "", "4294967296,1"); },
     .error = "a number does not fit in 32 bits"},
    {.name = "WidthPast32Bits", .edit = [](pugi::xml_node m) { m.attribute("width") = "4294967329"; },
     .error = "in the map's width, a number does not fit in 32 bits"},
    {.name = "NotBase64", .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 0), "base64", "", "AAAA!!!!"); },
     .error = "the layer data is not valid base64"},
    {.name = "Base64CutShort", .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 0), "base64", "", "AAAAAAAA"); },
     .error = "fewer than the map's cells"},
    {.name = "CorruptZlib",
     .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 0), "base64", "zlib", base64_of("not zlib at all")); },
     .error = "the compressed layer data is corrupt"},
    {.name = "ZlibCutShort",
     .edit =
         [](pugi::xml_node m) {
             std::string packed = compressed(gid_bytes(std::vector<std::uint32_t>(MAP_CELLS, 7)), "zlib");
             // A zlib stream ends in a 4-byte checksum, so dropping 6 bytes takes that and the
             // last 2 bytes of compressed data. What remains is valid as far as it goes, so the
             // refusal must say "cut short" and not "corrupt".
             set_tmx_data(tmx_layer(m, 0), "base64", "zlib", base64_of(packed.substr(0, packed.size() - 6)));
         },
     .error = "the compressed layer data is cut short"},
    {.name = "UnknownCompression",
     .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 0), "base64", "lzma", base64_of("x")); },
     .error = "compression \"lzma\" is not zlib, gzip or zstd"},
    {.name = "UnknownEncoding", .edit = [](pugi::xml_node m) { set_tmx_data(tmx_layer(m, 0), "hex", "", "00"); },
     .error = "encoding \"hex\" is not csv or base64"},
};

// ---- JSON cases --------------------------------------------------------------------------
using JsonEdit = void (*)(json& map);

// Stores both layers as base64 with `compression`.
void use_json_base64(json& map, const char* compression)
{
    // The layers are found by position, so this has to run before an edit that reorders or groups
    // them. Unlike the TMX version it writes the compression key in each case, as an empty string
    // when there is none.
    TileMap source = every_index_map();
    for (int layer = 0; layer < 2; ++layer) {
        std::string bytes = gid_bytes(gids_of(layer == 0 ? source.tiles : source.light));
        map["layers"][layer]["encoding"] = "base64";
        map["layers"][layer]["compression"] = compression;
        // The data changes from an array of numbers to one string, so an edit that sets a single
        // gid by index no longer works after this.
        map["layers"][layer]["data"] = base64_of(compressed(bytes, compression));
    }
}

// Moves the first tileset's first gid to `first_gid` and every gid with it.
void use_json_first_gid(json& map, std::uint32_t first_gid)
{
    // Changes the first tileset; the loop below moves the gids in the layers to match.
    map["tilesets"][0]["firstgid"] = first_gid;
    // Adds to the gids already there, where the TMX version starts again from the every-index map.
    // Earlier edits to the data are kept, and a second call would shift the gids twice. The data
    // must still be arrays of numbers, as get() throws on a base64 string.
    for (json& layer : map["layers"])
        for (json& gid : layer["data"]) gid = gid.get<std::uint32_t>() + first_gid - 1;
}

// Moves both layers into a group layer (renamed so that only their order
// counts) and puts a top-level tile layer "background" after the group.
void group_json_layers(json& map)
{
    // The decoy is copied from the tile layer while that is still at the top level, then renamed
    // and filled with gid 5.
    json background = map["layers"][0];
    background["name"] = "background";
    background["data"] = std::vector<std::uint32_t>(MAP_CELLS, 5);
    // The group gets its own copy of the layers, so the renames below touch that copy. The map's
    // list is replaced last, once nothing needs the old one.
    json group = {{"type", "group"}, {"name", "ground"}, {"layers", map["layers"]}};
    group["layers"][0]["name"] = "bottom";
    group["layers"][1]["name"] = "top";
    map["layers"] = json::array({group, background});
}

// Our JSON export of the every-index map, changed by `edit`.
std::string tmj_with(JsonEdit edit)
{
    // The JSON is parsed and written again, so its key order and spacing are the library's. A
    // number keeps its kind through this: 33.0 is written back with its fraction, which is what
    // the cases with a fraction depend on.
    json document = json::parse(tmj_text(every_index_map(), SHIPPED_IMAGE));
    if (edit) edit(document);
    return document.dump();
}

// The JSON counterpart of TmxCase, under the same rules for names, captures and `expected`.
struct JsonCase {
    const char* name;
    JsonEdit edit;
    const char* error;  // part of the refusal, or "" if it imports
    TileMap (*expected)() = expected_default;
};

// The JSON reader meets typed values, so these cases set apart a whole number with a fraction
// (33.0, accepted), a true fraction (33.5), a string ("33") and values that do not fit. 4294967329
// is 2^32 + 33 and must not wrap to 33. Erasing one gid leaves 791, one short. Data index 35 is
// column 2, row 1. A missing "type" is accepted, but one that is present must be the string "map".
const JsonCase JSON_CASES[] = {
    {.name = "OurExport", .edit = nullptr, .error = ""},
    {.name = "Base64", .edit = [](json& m) { use_json_base64(m, ""); }, .error = ""},
    {.name = "Base64Zlib", .edit = [](json& m) { use_json_base64(m, "zlib"); }, .error = ""},
    {.name = "Base64Gzip", .edit = [](json& m) { use_json_base64(m, "gzip"); }, .error = ""},
    {.name = "Base64Zstd", .edit = [](json& m) { use_json_base64(m, "zstd"); }, .error = ""},
    {.name = "LayersChosenByName",
     .edit = [](json& m) { std::swap(m["layers"][0], m["layers"][1]); },
     .error = ""},
    {.name = "OtherLayerKindsSkipped",
     .edit = [](json& m) { m["layers"].insert(m["layers"].begin(), json{{"type", "objectgroup"}, {"name", "tiles"}}); },
     .error = ""},
    {.name = "OneLayerGivesEmptyLight", .edit = [](json& m) { m["layers"].erase(1); }, .error = "",
     .expected = expected_no_light},
    {.name = "EmptyCellIsTileZero", .edit = [](json& m) { m["layers"][0]["data"][1] = 0; }, .error = "",
     .expected = expected_cell_one_empty},
    {.name = "EmptyCellWrittenWithAFraction", .edit = [](json& m) { m["layers"][0]["data"][1] = 0.0; }, .error = "",
     .expected = expected_cell_one_empty},
    {.name = "NotAMap", .edit = [](json& m) { m["type"] = "tileset"; }, .error = "it is not a Tiled map"},
    {.name = "TypeNotAString", .edit = [](json& m) { m["type"] = 1; },
     .error = "it is not a Tiled map (its \"type\" is not \"map\")"},
    {.name = "NoType", .edit = [](json& m) { m.erase("type"); }, .error = ""},
    {.name = "WholeNumbersWrittenWithAFraction",
     .edit =
         [](json& m) {
             // The values are the ones the export already has, written with a fraction: width 33,
             // first gid 1, and gid 2 in cell 1. The result must equal the unedited map.
             m["width"] = 33.0;
             m["tilesets"][0]["firstgid"] = 1.0;
             m["layers"][0]["data"][1] = 2.0;
         },
     .error = ""},
    {.name = "FirstGid5", .edit = [](json& m) { use_json_first_gid(m, 5); }, .error = ""},
    {.name = "GidBelowTheFirstTileset",
     .edit =
         [](json& m) {
             // After the shift the lowest gid a tileset owns is 5, so gid 4 falls just under it.
             // The shift has to come first, or it would turn this 4 into a valid 8.
             use_json_first_gid(m, 5);
             m["layers"][1]["data"][0] = 4;
         },
     .error = "cell (column 0, row 0) of layer \"light\" holds gid 4, which belongs to no tileset"},
    {.name = "LayersInsideAGroupInDocumentOrder", .edit = group_json_layers, .error = ""},
    {.name = "NamedLayersInsideAGroup",
     .edit =
         [](json& m) {
             // Copied before the erase. The tile layer ends up two groups deep and after the light
             // layer, so taking layers in order would swap the two; just the names give the right
             // map.
             json tiles = m["layers"][0];
             m["layers"].erase(0);
             m["layers"].push_back(json{{"type", "group"}, {"layers", json::array({json{{"type", "group"}, {"layers", {tiles}}}})}});
         },
     .error = ""},
    {.name = "Map24x33", .edit = [](json& m) { m["width"] = 24; m["height"] = 33; },
     .error = "the map is 24 x 33 cells, not 33 x 24"},
    {.name = "NotOrthogonal", .edit = [](json& m) { m["orientation"] = "hexagonal"; },
     .error = "the map is hexagonal, not orthogonal"},
    {.name = "Infinite", .edit = [](json& m) { m["infinite"] = true; }, .error = "the map is infinite"},
    {.name = "WrongSize", .edit = [](json& m) { m["height"] = 25; }, .error = "the map is 33 x 25 cells"},
    {.name = "TilesetRowsNot21", .edit = [](json& m) { m["tilesets"][0]["columns"] = 22; },
     .error = "its tileset's rows are 22 tiles, not 21"},
    {.name = "MissingTilesetFile",
     .edit = [](json& m) { m["tilesets"][0] = json{{"firstgid", 1}, {"source", "tiles.tsj"}}; },
     .error = "read the tileset file tiles.tsj of level.tmj (no such file or directory)"},
    {.name = "FlippedTile", .edit = [](json& m) { m["layers"][1]["data"][35] = 0x40000001u; },
     .error = "cell (column 2, row 1) of layer \"light\" holds a flipped or rotated tile"},
    {.name = "GidPast256", .edit = [](json& m) { m["layers"][0]["data"][0] = 1000; },
     .error = "cell (column 0, row 0) of layer \"tiles\" holds tile 999 of the tileset"},
    {.name = "GidOfAnotherTileset",
     .edit =
         [](json& m) {
             // The first tileset covers gids 1 to 273, so 274 is the very first gid of this one.
             // It checks the boundary from the far side: one less would still be a tile of the
             // first tileset.
             m["tilesets"].push_back(json{{"firstgid", 274}, {"columns", 21}, {"tilewidth", 24}, {"tileheight", 24}});
             m["layers"][0]["data"][2] = 274;
         },
     .error = "holds gid 274, a tile of another tileset"},
    {.name = "DataCutShort", .edit = [](json& m) { m["layers"][0]["data"].erase(5); },
     .error = "the layer data holds fewer than the map's cells"},
    {.name = "DataNotWholeNumbers", .edit = [](json& m) { m["layers"][0]["data"][3] = 1.5; },
     .error = "in layer \"tiles\", a gid in the layer data is not a whole number"},
    {.name = "NegativeGid", .edit = [](json& m) { m["layers"][0]["data"][3] = -1; },
     .error = "a gid in the layer data is negative"},
    {.name = "NegativeGidWithAFraction", .edit = [](json& m) { m["layers"][0]["data"][3] = -1.0; },
     .error = "a gid in the layer data is negative"},
    {.name = "GidNotANumber", .edit = [](json& m) { m["layers"][0]["data"][3] = "4"; },
     .error = "a gid in the layer data is not a number"},
    {.name = "GidPast32Bits", .edit = [](json& m) { m["layers"][0]["data"][3] = 4294967296u; },
     .error = "a gid in the layer data does not fit in 32 bits"},
    {.name = "GidPast32BitsWithAFraction", .edit = [](json& m) { m["layers"][0]["data"][3] = 4294967296.0; },
     .error = "a gid in the layer data does not fit in 32 bits"},
    {.name = "WidthPast32Bits", .edit = [](json& m) { m["width"] = 4294967329u; },
     .error = "the map's width does not fit in 32 bits"},
    {.name = "WidthNotANumber", .edit = [](json& m) { m["width"] = "33"; },
     .error = "the map's width is not a number"},
    {.name = "WidthWithAFraction", .edit = [](json& m) { m["width"] = 33.5; },
     .error = "the map's width is not a whole number"},
    {.name = "ZlibCorrupt",
     .edit =
         [](json& m) {
             // Sets the encoding and compression keys and packs both layers. It must run before
             // the next line, as it would otherwise overwrite the bad data.
             use_json_base64(m, "zlib");
             m["layers"][0]["data"] = base64_of("garbage garbage");
         },
     .error = "the compressed layer data is corrupt"},
};

// ---- Hostile files -------------------------------------------------------------------------
// A layer that inflates to BOMB_BYTES of zeros, as a TMX map.
std::string tmx_bomb(const char* compression)
{
    // Zeros pack tightly enough for the file to stay under the import's size limit, so the refusal
    // has to come from the layer data itself. As gids they are valid empty cells, and their number
    // is all there is to object to.
    std::string bomb = base64_of(compressed(std::string(BOMB_BYTES, '\0'), compression));
    pugi::xml_document document;
    document.load_string(tmx_text(every_index_map(), SHIPPED_IMAGE).c_str());
    // Edits the document here, not through tmx_with, because a TmxEdit is a plain function pointer
    // and could not carry `compression` and the packed data.
    set_tmx_data(tmx_layer(document.child("map"), 0), "base64", compression, bomb);
    std::ostringstream out;
    document.save(out);
    return out.str();
}

// Text nested `depth` levels deep: `open` repeated, then `close` repeated.
std::string nested(const std::string& open, const std::string& close, int depth)
{
    // With an empty `close` this gives a flat run in place of nesting, which the million-value and
    // million-tag cases use. Nothing is put between the two halves, so `{"a":` repeated leaves the
    // innermost key without a value.
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// Just the XML header and entity definitions; the case adds the <map> element. Each level repeats
// the one before ten times, so lol3 stands for 1,000 copies of "lol". The import must stop at the
// declaration, whatever the entities would expand to.
const std::string LAUGHS =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE map [\n <!ENTITY lol \"lol\">\n"
    " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
    " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n]>\n";

// Our JSON export with `written` as the text of the tile layer's second gid
// (2 in the every-index map).
std::string with_number(const char* written)
{
    // The JSON library cannot be made to write a chosen spelling such as 2e0, and no double holds
    // 1e999. A marker string is stored in the cell first, and the finished text is changed
    // afterwards.
    std::string text = tmj_with([](json& m) { m["layers"][0]["data"][1] = "NUMBER"; });
    const std::size_t at = text.find("\"NUMBER\"");
    // The marker's quotes are replaced along with it, so `written` lands as a bare number and not
    // as a string.
    return text.replace(at, std::strlen("\"NUMBER\""), written);
}

// One file given as text, with no export it must start from.
struct HostileCase {
    const char* name;
    const char* file;              // the file's name: its extension picks the reader
    // Called when the case runs, so the large texts are not built while the table is set up.
    std::string (*text)();
    const char* error;             // part of the refusal, or "" if it imports
};

// Each size is chosen to meet one limit without hitting another first. A million "<a/>" tags take
// just over 4,000,000 bytes, under the 4 MiB file limit of 4,194,304. 45,000 nested pairs plus the
// map's own make 90,002 tags, under 100,000, so that file is read to the end and refused for
// having no size. 0.2e1 and 2e0 are both 2, the gid already in that cell, so those two files
// import unchanged.
const HostileCase HOSTILE_CASES[] = {
    {.name = "ZlibBomb", .file = "bomb.tmx", .text = [] { return tmx_bomb("zlib"); },
     .error = "the layer data holds more than the map's cells"},
    {.name = "GzipBomb", .file = "bomb.tmx", .text = [] { return tmx_bomb("gzip"); },
     .error = "the layer data holds more than the map's cells"},
    {.name = "ZstdBomb", .file = "bomb.tmx", .text = [] { return tmx_bomb("zstd"); },
     .error = "the layer data holds more than the map's cells"},
    {.name = "BillionLaughs", .file = "laughs.tmx",
     .text = [] { return LAUGHS + "<map orientation=\"&lol3;\"/>\n"; },
     .error = "it holds a document type declaration"},
    {.name = "ExternalEntity", .file = "entity.tmx",
     .text = [] {
         return std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n"
                            "<map orientation=\"&e;\"/>\n");
     },
     .error = "it holds a document type declaration"},
    {.name = "JsonNested100000Deep", .file = "deep.json", .text = [] { return nested("[", "]", 100000); },
     .error = "it is nested more than 64 levels deep"},
    {.name = "JsonObjectsNested100000Deep", .file = "deep.tmj",
     .text = [] { return nested("{\"a\":", "}", 100000); },
     .error = "it is nested more than 64 levels deep"},
    {.name = "XmlNested45000Deep", .file = "deep.tmx",  // as deep as the tag limit allows
     .text = [] { return "<map orientation=\"orthogonal\">" + nested("<a>", "</a>", 45000) + "</map>"; },
     .error = "the map is 0 x 0 cells, not 33 x 24"},
    {.name = "JsonMillionValues", .file = "many.json",
     .text = [] { return "[" + nested("0,", "", 1000000) + "0]"; },
     .error = "it holds more than 100000 keys and values"},
    {.name = "XmlMillionTags", .file = "many.tmx",
     .text = [] { return "<map>" + nested("<a/>", "", 1000000) + "</map>"; },
     .error = "it holds more than 100000 XML tags"},
    {.name = "XmlCutShort", .file = "cut.tmx",
     .text = [] { std::string t = tmx_with(nullptr); return t.substr(0, t.size() / 2); },
     .error = "it is not well-formed XML"},
    {.name = "JsonCutShort", .file = "cut.tmj",
     .text = [] { std::string t = tmj_with(nullptr); return t.substr(0, t.size() / 2); },
     .error = "it is not well-formed JSON"},
    {.name = "JsonNumberPastADouble", .file = "big.tmj",
     .text = [] { return std::string("{\"type\": \"map\", \"width\": 1e999}"); },
     .error = "it holds a number too large to read"},
    {.name = "JsonNumberPastADoubleInLayerData", .file = "big.json",
     .text = [] { return with_number("1e999"); },
     .error = "it holds a number too large to read"},
    {.name = "JsonGidWrittenWithAnExponent", .file = "exponents.tmj",
     .text = [] { return with_number("0.2e1"); },
     .error = ""},
    {.name = "JsonGidsWrittenAsScientific", .file = "exponents.tmj",
     .text = [] { return with_number("2e0"); },
     .error = ""},
    {.name = "NotAMapAtAll", .file = "plain.tmx", .text = [] { return std::string("<svg/>"); },
     .error = "it is not a TMX map"},
    {.name = "WrongExtension", .file = "map.xml", .text = [] { return tmx_with(nullptr); },
     .error = "its name does not end in .tmx, .tmj or .json"},
};

// Imports `path`; a refusal's error is what could not be done and the reason,
// as import's sentence has them, with the folder of `path` left out.
FileResult import_said(const std::string& path, TileMap& map)
{
    std::string tileset_file, failed;
    // On a refusal `failed` says what could not be done and result.error says why; the two are
    // joined below in the form "what (why)". The tileset file's name is taken because the call
    // returns it, and is not checked here.
    FileResult result = import_tiled_file(path, map, tileset_file, failed);
    if (result.ok) return result;
    result.error = failed + " (" + result.error + ")";
    // Keeps the slash at its end, so what is left of a path is the bare file name. `path` must
    // contain a slash: an empty folder name would be found at position 0 again and again, and the
    // loop would not end.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    // The folder may appear more than once, as when a message names both the tileset file and the
    // map, so the search is repeated until it finds none. The expected texts can then be written
    // without a folder that differs from run to run.
    for (std::size_t at; (at = result.error.find(folder)) != std::string::npos;) result.error.erase(at, folder.size());
    return result;
}

// Imports `text` saved as `file_name`; the map starts as a sentinel that a
// refusal must leave alone.
FileResult import_text(const std::string& file_name, const std::string& text, TileMap& map)
{
    // Lives until this function returns, so the file is still there while the import reads it.
    TempFolder folder;
    const std::string path = folder / file_name;
    // Copied byte for byte, so control characters and invalid UTF-8 in `text` reach the importer
    // as they are.
    write_file(path, Bytes(text.begin(), text.end()));
    // The sentinel goes into the tile layer, and expect_outcome looks for it in cell 0 after a
    // refusal. An importer that filled the map while it was still checking gids would have
    // overwritten that cell by the time it met a bad one in cell 791.
    std::fill(map.tiles, map.tiles + MAP_CELLS, 77);
    return import_said(path, map);
}

// Checks one case's outcome: the expected map, or the refusal with the map untouched.
void expect_outcome(const FileResult& result, const TileMap& map, const char* error, TileMap (*expected)())
{
    // An empty `error` means the case must import. The ASSERT macros return from this function and
    // not from the test that called it, so callers make this their last step.
    if (*error == '\0') {
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_TRUE(same_map(map, expected()));
        return;
    }
    ASSERT_FALSE(result.ok);
    // Looks for `error` anywhere in the message, so a case can quote just the part it is about.
    // The whole message is printed when it is not found.
    EXPECT_NE(result.error.find(error), std::string::npos) << result.error;
    EXPECT_EQ(map.tiles[0], 77) << "a refused import changed the map";
}

// A parameterized fixture takes one parameter type, so each case table has a class of its own. It
// holds no state.
class TmxImport : public ::testing::TestWithParam<TmxCase> {};

TEST_P(TmxImport, ImportsOrRefusesWithTheReason)
{
    TileMap map;
    // The name's extension picks the XML reader, and the name itself shows up in some of the
    // expected refusals.
    FileResult result = import_text("level.tmx", tmx_with(GetParam().edit), map);
    expect_outcome(result, map, GetParam().error, GetParam().expected);
}

// The last argument names each test after its case, giving names such as
// Cases/TmxImport.ImportsOrRefusesWithTheReason/Base64Zlib, so that one case can be run with a
// filter.
INSTANTIATE_TEST_SUITE_P(Cases, TmxImport, ::testing::ValuesIn(TMX_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class JsonImport : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonImport, ImportsOrRefusesWithTheReason)
{
    TileMap map;
    // Saved as .tmj so that the JSON reader takes it; the hostile cases also cover the .json
    // extension.
    FileResult result = import_text("level.tmj", tmj_with(GetParam().edit), map);
    expect_outcome(result, map, GetParam().error, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonImport, ::testing::ValuesIn(JSON_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class HostileImport : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileImport, IsRefusedPlainly)
{
    TileMap map;
    FileResult result = import_text(GetParam().file, GetParam().text(), map);
    // The table has no expected map of its own: a case with an empty error must give the
    // every-index map, since its unusual numbers spell the same gids.
    expect_outcome(result, map, GetParam().error, expected_default);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileImport, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A map whose first tileset is kept in its own file, written as Tiled writes
// one, with the tileset's text and where it lies.
struct TilesetFileCase {
    const char* name;
    const char* map;      // the map file's name: .tmx or .tmj
    // Relative to the map's folder, and used both to write the tileset file and to refer to it, so
    // the two cannot differ.
    const char* source;   // the tileset's path as the map gives it
    const char* tileset;  // the tileset file's text
    const char* error;    // part of the refusal, or "" if it imports
};

// The same tileset as SHIPPED_IMAGE, 21 columns of 24-pixel tiles, 273 in all. It has no first
// gid: that belongs to the map that uses the file, not to the file.
const char* const TSX_21 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tileset version=\"1.8\" tiledversion=\"1.8.2\" name=\"tiles\" "
    "tilewidth=\"24\" tileheight=\"24\" tilecount=\"273\" columns=\"21\">\n"
    " <image source=\"tiles.bmp\" trans=\"ff00ff\" width=\"504\" height=\"312\"/>\n</tileset>\n";
const char* const TSJ_21 =
    "{\"columns\": 21, \"image\": \"tiles.bmp\", \"imageheight\": 312, \"imagewidth\": 504, \"name\": \"tiles\", "
    "\"tilecount\": 273, \"tileheight\": 24, \"tilewidth\": 24, \"type\": \"tileset\"}";

// The map's format and the tileset's are independent, so a .tmj map may name a .tsx file. The file
// gets the same checks as a map: no document type, limited nesting, numbers that fit a double.
// 2.4e1 is 24 and is accepted. A refusal names both the tileset file and the map that asked for
// it.
const TilesetFileCase TILESET_FILE_CASES[] = {
    {.name = "TmxWithTsx", .map = "level.tmx", .source = "tiles.tsx", .tileset = TSX_21, .error = ""},
    {.name = "TmxWithTsxInSubfolder", .map = "level.tmx", .source = "art/tiles.tsx", .tileset = TSX_21, .error = ""},
    {.name = "TmjWithTsj", .map = "level.tmj", .source = "tiles.tsj", .tileset = TSJ_21, .error = ""},
    {.name = "TmjWithTsx", .map = "level.tmj", .source = "tiles.tsx", .tileset = TSX_21, .error = ""},
    {.name = "TsxRowsOf20", .map = "level.tmx", .source = "tiles.tsx",
     .tileset = "<tileset tilewidth=\"24\" tileheight=\"24\" columns=\"20\"/>",
     .error = "its tileset's rows are 20 tiles, not 21"},
    {.name = "TsxWithEntities", .map = "level.tmx", .source = "tiles.tsx",
     .tileset = "<!DOCTYPE t [<!ENTITY e SYSTEM \"/etc/passwd\">]><tileset name=\"&e;\"/>",
     .error = "read the tileset file tiles.tsx of level.tmx (it holds a document type declaration"},
    {.name = "TsjNestedDeep", .map = "level.tmj", .source = "tiles.tsj",
     .tileset = "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
     .error = "read the tileset file tiles.tsj of level.tmj (it is nested more than 64 levels deep)"},
    {.name = "TsjNumberPastADouble", .map = "level.tmj", .source = "tiles.tsj", .tileset = "{\"columns\": 1e999}",
     .error = "read the tileset file tiles.tsj of level.tmj (it holds a number too large to read)"},
    {.name = "TsjWholeNumbersWithAFraction", .map = "level.tmj", .source = "tiles.tsj",
     .tileset = "{\"columns\": 21.0, \"tilewidth\": 2.4e1, \"tileheight\": 24}", .error = ""},
    {.name = "TsjNotAnObject", .map = "level.tmj", .source = "tiles.tsj", .tileset = "[1e5]",
     .error = "read the tileset file tiles.tsj of level.tmj (a tileset is not a JSON object)"},
    {.name = "TilesetFileOfOtherKind", .map = "level.tmx", .source = "tiles.png", .tileset = "",
     .error = "read the tileset file tiles.png of level.tmx (its name does not end in .tsx, .tsj or .json)"},
};

class TilesetFile : public ::testing::TestWithParam<TilesetFileCase> {};

TEST_P(TilesetFile, IsReadBesideTheMap)
{
    const TilesetFileCase& c = GetParam();
    TempFolder folder;
    // Made for each case, so that the one whose source is "art/tiles.tsx" has a folder to be
    // written to.
    std::filesystem::create_directories(folder / "art");
    write_file(folder / c.source, Bytes(c.tileset, c.tileset + std::strlen(c.tileset)));
    std::string text;
    if (std::string(c.map).ends_with(".tmx")) {
        pugi::xml_document document;
        document.load_string(tmx_text(every_index_map(), SHIPPED_IMAGE).c_str());
        pugi::xml_node tileset = document.child("map").child("tileset");
        // Removes what the tileset file is meant to supply. Were these left in place, an importer
        // that never opened the file could still pass. The first gid stays, as it is the map's to
        // give.
        for (const char* name : {"name", "tilewidth", "tileheight", "tilecount", "columns"}) tileset.remove_attribute(name);
        tileset.remove_children();
        tileset.append_attribute("source") = c.source;
        std::ostringstream out;
        document.save(out);
        text = out.str();
    } else {
        json document = json::parse(tmj_text(every_index_map(), SHIPPED_IMAGE));
        // The whole entry is replaced, so nothing of the embedded tileset remains but the first
        // gid and the new path.
        document["tilesets"][0] = json{{"firstgid", 1}, {"source", c.source}};
        text = document.dump();
    }
    // The map goes into the same folder as the tileset, as the source path is resolved from there.
    // import_text makes a folder of its own, so it cannot be used here.
    write_file(folder / c.map, Bytes(text.begin(), text.end()));
    TileMap map;
    // The same sentinel as in import_text, which expect_outcome looks for after a refusal.
    std::fill(map.tiles, map.tiles + MAP_CELLS, 77);
    expect_outcome(import_said(folder / c.map, map), map, c.error, expected_default);
}

INSTANTIATE_TEST_SUITE_P(Cases, TilesetFile, ::testing::ValuesIn(TILESET_FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of hundreds of megabytes (sparse, so the test stays quick) is refused
// by its size, before anything is read.
TEST(HugeImport, IsRefusedBeforeReading)
{
    // One name for each reader, as the size limit must hold for both formats.
    for (const char* name : {"huge.tmx", "huge.json"}) {
        TempFolder folder;
        const std::string path = folder / name;
        write_file(path, Bytes{'{'});
        // Extends the one-byte file to 300 MiB without writing the data. This is asserted because
        // a failed call would leave a tiny file that is refused for some other reason.
        ASSERT_EQ(truncate(path.c_str(), 300L * 1024 * 1024), 0);
        TileMap map;
        FileResult result = import_tiled_file(path, map);
        ASSERT_FALSE(result.ok);
        // Compared whole, not as a part. A message about bad XML or JSON here would mean the
        // content had been looked at.
        EXPECT_EQ(result.error, "it is larger than 4 MiB");
    }
}

// Text from a file quoted in a refusal: one line of printable characters,
// cut between characters.
struct QuoteCase {
    const char* name;
    std::string text;
    std::size_t limit;
    const char* shown;
};

// Bytes that cannot be shown are written as \x and two hex digits, one escape per byte, so U+0085
// becomes \xC2\x85. U+2028 breaks a line and U+202E reverses the text after it, so they are
// escaped though they are valid UTF-8. InvalidBytes has lead bytes with no continuation, an
// encoded surrogate (ED A0 80), a byte that starts no character (F8) and an overlong form (C0 AF).
const QuoteCase QUOTE_CASES[] = {
    {.name = "PlainText", .text = "tiles", .limit = 40, .shown = "tiles"},
    {.name = "ControlCharacters", .text = "a\x1B[2K\rb\nc\x7F\td", .limit = 40, .shown = "a\\x1B[2K\\x0Db\\x0Ac\\x7F\\x09d"},
    {.name = "C1ControlAndLineSeparator", .text = "a\u0085b\u2028c\u202Ed", .limit = 40,
     .shown = "a\\xC2\\x85b\\xE2\\x80\\xA8c\\xE2\\x80\\xAEd"},
    {.name = "KeepsCharacters", .text = "caf\u00e9 \u6f22\U0001F600", .limit = 40, .shown = "caf\u00e9 \u6f22\U0001F600"},
    {.name = "InvalidBytes", .text = "\xE9t\xC3(\xED\xA0\x80\xF8\xC0\xAF", .limit = 40,
     .shown = "\\xE9t\\xC3(\\xED\\xA0\\x80\\xF8\\xC0\\xAF"},
    {.name = "CutBeforeACharacterAcrossTheLimit", .text = "abc\u00e9", .limit = 4, .shown = "abc..."},
    {.name = "CutAfterAWholeCharacter", .text = "ab\u00e9cd", .limit = 4, .shown = "ab\u00e9..."},
    {.name = "ExactlyTheLimit", .text = "abcd", .limit = 4, .shown = "abcd"},
};

class QuotedText : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedText, IsOneLineOfWholeCharacters)
{
    // Compares the full result, so both a character lost at the cut and an escape too many would
    // fail.
    EXPECT_EQ(quoted_text(GetParam().text, GetParam().limit), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuotedText, ::testing::ValuesIn(QUOTE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A tileset whose path is not UTF-8 (a Latin-1 folder name) cannot be named
// in a file Tiled opens: the export is refused, in one sentence.
TEST(ExportedTilesetPath, ThatIsNotUtf8IsRefused)
{
    TilesetImage image;
    FileResult described = describe_tileset("/maps/\xE9t\xE9/tiles.bmp", 504, 312, "/maps/level.tmx", image);
    ASSERT_FALSE(described.ok);
    // The bad bytes appear as escapes, which keeps the message itself printable while showing
    // which part of the path to rename.
    EXPECT_EQ(described.error,
              "its path from the exported file, \\xE9t\\xE9/tiles.bmp, is not valid UTF-8, which Tiled cannot "
              "open; rename its folder or file");
    // The same folder name in UTF-8 is accepted, so the refusal is about the encoding and not
    // about letters outside ASCII.
    described = describe_tileset("/maps/\u00e9t\u00e9/tiles.bmp", 504, 312, "/maps/level.tmx", image);
    ASSERT_TRUE(described.ok) << described.error;
    // The stored path is relative to the exported file's folder and keeps its characters as they
    // are; escaping is for messages.
    EXPECT_EQ(image.source, "\u00e9t\u00e9/tiles.bmp");
}

// A missing file is refused with the system's reason.
TEST(MissingImport, IsRefused)
{
    TempFolder folder;
    TileMap map;
    // The folder is new and nothing is written to it, so the file cannot exist. The .tmx extension
    // matters: with one the importer does not know, the name would be at fault as well.
    FileResult result = import_tiled_file(folder / "absent.tmx", map);
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error, "no such file or directory");
}

}  // namespace
