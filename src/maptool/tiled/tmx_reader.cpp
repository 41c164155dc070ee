// Reads a TMX file with pugixml: the map's shape, its tilesets and its tile
// layers, with data as CSV, base64 (uncompressed, zlib, gzip or zstd) or
// <tile> elements. A document type declaration is refused before parsing,
// so no entity is ever defined or expanded (billion laughs, external files),
// and so is a file of more than MAX_NODES tags, which keeps the parsed
// document small.
#include <pugixml.hpp>

#include <algorithm>

#include "maptool.h"

namespace {

// Reads attribute `name` of `node` as an unsigned 32-bit number into `value`
// (0 when it is absent); `what` names it in a refusal.
FileResult number_attribute(pugi::xml_node node, const char* name, const std::string& what,
                            std::int64_t& value)
{
    pugi::xml_attribute attribute = node.attribute(name);
    value = 0;
    if (!attribute) return {};
    std::uint32_t parsed = 0;
    FileResult result = parse_uint32(attribute.value(), parsed);
    if (!result.ok) return failure("in the " + what + ", " + result.error);
    value = parsed;
    return {};
}

// Parses XML text into `document`, refusing a document type declaration
// and more than MAX_NODES tags before the parser sees the text.
FileResult parse_xml(const std::string& text, pugi::xml_document& document)
{
    if (text.find("<!DOCTYPE") != std::string::npos || text.find("<!ENTITY") != std::string::npos)
        return failure("it holds a document type declaration, which a map never needs (entities are refused)");
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) > MAX_NODES)
        return failure("it holds more than " + std::to_string(MAX_NODES) + " XML tags");
    pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default);
    if (!parsed)
        return failure(std::string("it is not well-formed XML (") + parsed.description() + " at byte " +
                       std::to_string(parsed.offset) + ")");
    return {};
}

// Reads one <tileset> element (in a map, or the root of a TSX file); the
// first gid is read only where `in_map` says it is there.
FileResult read_tileset(pugi::xml_node node, bool in_map, TiledTileset& tileset)
{
    std::int64_t first_gid = tileset.first_gid, columns = 0, tile_width = 0, tile_height = 0, image_width = 0;
    FileResult result;
    if (in_map) result = number_attribute(node, "firstgid", "tileset's firstgid", first_gid);
    if (result.ok) result = number_attribute(node, "columns", "tileset's columns", columns);
    if (result.ok) result = number_attribute(node, "tilewidth", "tileset's tile width", tile_width);
    if (result.ok) result = number_attribute(node, "tileheight", "tileset's tile height", tile_height);
    if (result.ok) result = number_attribute(node.child("image"), "width", "tileset's image width", image_width);
    if (!result.ok) return result;
    if (in_map) tileset.source = node.attribute("source").value();
    tileset.first_gid = static_cast<std::uint32_t>(first_gid);
    tileset.tile_width = static_cast<int>(tile_width);
    tileset.tile_height = static_cast<int>(tile_height);
    if (!node.attribute("columns") && tile_width > 0) columns = image_width / tile_width;
    tileset.columns = static_cast<int>(columns);
    return {};
}

// Reads layer data written as <tile gid="..."/> elements.
FileResult read_tile_elements(pugi::xml_node data, std::vector<std::uint32_t>& gids)
{
    gids.clear();
    for (pugi::xml_node tile = data.child("tile"); tile; tile = tile.next_sibling("tile")) {
        if (gids.size() == static_cast<std::size_t>(MAP_CELLS))
            return failure("the layer data holds more than the map's cells");
        std::int64_t gid = 0;
        FileResult result = number_attribute(tile, "gid", "layer data", gid);
        if (!result.ok) return result;
        gids.push_back(static_cast<std::uint32_t>(gid));
    }
    if (gids.size() < static_cast<std::size_t>(MAP_CELLS))
        return failure("the layer data holds fewer than the map's cells");
    return {};
}

// Reads one <layer> element's name and data.
FileResult read_layer(pugi::xml_node node, TiledLayer& layer)
{
    layer.name = node.attribute("name").value();
    pugi::xml_node data = node.child("data");
    if (!data) return failure("a tile layer has no data");
    std::string encoding = data.attribute("encoding").value();
    FileResult result;
    if (encoding == "csv")
        result = parse_csv_gids(data.text().get(), layer.gids);
    else if (encoding == "base64")
        result = decode_base64_gids(data.text().get(), data.attribute("compression").value(), layer.gids);
    else if (encoding.empty())
        result = read_tile_elements(data, layer.gids);
    else
        return failure("a tile layer's encoding \"" + quoted_text(encoding, QUOTE_WORD_BYTES) + "\" is not csv or base64");
    if (!result.ok) return failure("in layer \"" + quoted_text(layer.name) + "\", " + result.error);
    return {};
}

// Reads the <layer> elements under `map` in document order, those inside
// <group> elements where the group stands. Walked without recursion, so
// groups nested however deep take no stack.
FileResult read_layers(pugi::xml_node map, TiledMap& tiled)
{
    pugi::xml_node node = map.first_child();
    while (node && node != map) {
        const std::string_view name = node.name();
        if (name == "layer") {
            tiled.layers.emplace_back();
            FileResult result = read_layer(node, tiled.layers.back());
            if (!result.ok) return result;
        } else if (name == "group" && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != map && !node.next_sibling()) node = node.parent();
        if (node != map) node = node.next_sibling();
    }
    return {};
}

}  // namespace

FileResult read_tsx(const std::string& text, TiledTileset& tileset)
{
    pugi::xml_document document;
    FileResult parsed = parse_xml(text, document);
    if (!parsed.ok) return parsed;
    pugi::xml_node root = document.child("tileset");
    if (!root) return failure("it is not a TSX tileset (no <tileset> element)");
    return read_tileset(root, false, tileset);
}

FileResult read_tmx(const std::string& text, const std::string& folder, TiledMap& tiled)
{
    pugi::xml_document document;
    FileResult parsed = parse_xml(text, document);
    if (!parsed.ok) return parsed;
    pugi::xml_node map = document.child("map");
    if (!map) return failure("it is not a TMX map (no <map> element)");

    tiled.orientation = map.attribute("orientation").value();
    tiled.infinite = map.attribute("infinite").as_int() != 0;
    FileResult result = number_attribute(map, "width", "map's width", tiled.width);
    if (result.ok) result = number_attribute(map, "height", "map's height", tiled.height);
    if (result.ok) result = number_attribute(map, "tilewidth", "map's tile width", tiled.tile_width);
    if (result.ok) result = number_attribute(map, "tileheight", "map's tile height", tiled.tile_height);
    for (pugi::xml_node node = map.child("tileset"); result.ok && node; node = node.next_sibling("tileset")) {
        tiled.tilesets.emplace_back();
        result = read_tileset(node, true, tiled.tilesets.back());
    }
    if (result.ok) result = read_first_tileset_file(tiled, folder);
    if (result.ok) result = check_map_shape(tiled);
    if (result.ok) result = read_layers(map, tiled);
    return result;
}
