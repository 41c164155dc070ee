// The map as a TMX file, laid out as Tiled 1.8 writes one: an orthogonal
// 33 x 24 map of 24 x 24 tiles, one tileset (a PNG with alpha, or the
// original picture keyed by magenta), and two tile layers "tiles" and
// "light" as CSV, numbered by the image's gids. Written with pugixml, which
// escapes the image's path.
#include <pugixml.hpp>

#include <sstream>

#include "maptool.h"

namespace {

// Adds a tile layer element holding `layer` as CSV data.
void add_layer(pugi::xml_node map_node, int id, const char* name, const std::uint8_t* layer, const TileNumbers& gids)
{
    pugi::xml_node node = map_node.append_child("layer");
    node.append_attribute("id") = id;
    node.append_attribute("name") = name;
    node.append_attribute("width") = MAP_COLUMNS;
    node.append_attribute("height") = MAP_ROWS;
    pugi::xml_node data = node.append_child("data");
    data.append_attribute("encoding") = "csv";
    std::string csv = "\n";
    csv += layer_csv(layer, gids, ",\n");
    csv += '\n';
    data.text() = csv.c_str();
}

}  // namespace

std::string tmx_text(const TileMap& map, const TilesetImage& image)
{
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";

    pugi::xml_node map_node = document.append_child("map");
    const std::pair<const char*, const char*> map_attributes[] = {
        {"version", "1.8"},
        {"tiledversion", "1.8.2"},
        {"orientation", "orthogonal"},
        {"renderorder", "right-down"},
    };
    for (const auto& [name, value] : map_attributes) map_node.append_attribute(name) = value;
    map_node.append_attribute("width") = MAP_COLUMNS;
    map_node.append_attribute("height") = MAP_ROWS;
    map_node.append_attribute("tilewidth") = TILE_SIZE;
    map_node.append_attribute("tileheight") = TILE_SIZE;
    map_node.append_attribute("infinite") = 0;
    map_node.append_attribute("nextlayerid") = 3;
    map_node.append_attribute("nextobjectid") = 1;

    pugi::xml_node tileset = map_node.append_child("tileset");
    tileset.append_attribute("firstgid") = 1;
    tileset.append_attribute("name") = TILESET_NAME;
    tileset.append_attribute("tilewidth") = TILE_SIZE;
    tileset.append_attribute("tileheight") = TILE_SIZE;
    tileset.append_attribute("tilecount") = tileset_tile_count(image);
    tileset.append_attribute("columns") = image.width / TILE_SIZE;
    pugi::xml_node image_node = tileset.append_child("image");
    image_node.append_attribute("source") = image.source.c_str();
    if (image.masked) image_node.append_attribute("trans") = MASK_COLOR_HEX;
    image_node.append_attribute("width") = image.width;
    image_node.append_attribute("height") = image.height;

    add_layer(map_node, 1, TILE_LAYER_NAME, map.tiles, image.gids);
    add_layer(map_node, 2, LIGHT_LAYER_NAME, map.light, image.gids);

    std::ostringstream out;
    document.save(out, " ", pugi::format_indent, pugi::encoding_utf8);
    // pugixml closes an empty element with " />", Tiled with "/>". Attribute
    // values are escaped, so the sequence occurs only at an element's end.
    std::string text = out.str();
    for (std::size_t at = text.find("\" />"); at != std::string::npos; at = text.find("\" />", at))
        text.erase(at + 1, 1);
    return text;
}
