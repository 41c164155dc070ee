// Reads a Tiled JSON map with nlohmann-json: the map's shape, its tilesets
// and its tile layers, with data as an array of gids or base64 (uncompressed,
// zlib, gzip or zstd). Parsing stops at MAX_JSON_DEPTH levels of nesting, so
// a hostile file nested 100,000 levels deep is refused quickly and safely,
// and at MAX_NODES keys and values, which keeps the parsed document small.
#include <nlohmann/json.hpp>

#include <cmath>

#include "maptool.h"

namespace {

using nlohmann::json;

// Thrown by the parser's callback to stop at a nesting too deep.
struct TooDeep {};

// Thrown by the parser's callback to stop at too many keys and values.
struct TooMany {};

// Reads `node` as an unsigned 32-bit whole number, written as Tiled and
// JSON allow (33, 33.0, 3.3e1); the reason it is not one otherwise.
FileResult whole_number(const json& node, std::uint32_t& value)
{
    if (node.is_number_unsigned()) {
        if (node.get<std::uint64_t>() > UINT32_MAX) return failure("does not fit in 32 bits");
        value = static_cast<std::uint32_t>(node.get<std::uint64_t>());
        return {};
    }
    if (node.is_number_integer()) return failure("is negative");  // nlohmann keeps non-negative ones unsigned
    if (!node.is_number_float()) return failure("is not a number");
    const double number = node.get<double>();
    if (number < 0) return failure("is negative");
    if (number != std::floor(number)) return failure("is not a whole number");
    if (number > UINT32_MAX) return failure("does not fit in 32 bits");
    value = static_cast<std::uint32_t>(number);
    return {};
}

// Reads member `key` of `object` as an unsigned 32-bit number into `value`
// (0 when absent); `what` names it in a refusal.
FileResult number_member(const json& object, const char* key, const std::string& what, std::int64_t& value)
{
    value = 0;
    auto found = object.find(key);
    if (found == object.end()) return {};
    std::uint32_t number = 0;
    FileResult read = whole_number(*found, number);
    if (!read.ok) return failure("the " + what + " " + read.error);
    value = number;
    return {};
}

// Member `key` of `object` as a string, or "" when absent or not a string.
std::string string_member(const json& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Reads one entry of "tilesets" (or a tileset file's root, where `in_map`
// is false and there is no first gid).
FileResult read_tileset(const json& node, bool in_map, TiledTileset& tileset)
{
    if (!node.is_object()) return failure("a tileset is not a JSON object");
    std::int64_t first_gid = tileset.first_gid, columns = 0, tile_width = 0, tile_height = 0;
    FileResult result;
    if (in_map) result = number_member(node, "firstgid", "tileset's firstgid", first_gid);
    if (result.ok) result = number_member(node, "columns", "tileset's columns", columns);
    if (result.ok) result = number_member(node, "tilewidth", "tileset's tile width", tile_width);
    if (result.ok) result = number_member(node, "tileheight", "tileset's tile height", tile_height);
    if (!result.ok) return result;
    if (in_map) tileset.source = string_member(node, "source");
    tileset.first_gid = static_cast<std::uint32_t>(first_gid);
    tileset.columns = static_cast<int>(columns);
    tileset.tile_width = static_cast<int>(tile_width);
    tileset.tile_height = static_cast<int>(tile_height);
    return {};
}

// Reads a layer's "data" written as an array of gids.
FileResult read_gid_array(const json& data, std::vector<std::uint32_t>& gids)
{
    if (data.size() > static_cast<std::size_t>(MAP_CELLS)) return failure("the layer data holds more than the map's cells");
    if (data.size() < static_cast<std::size_t>(MAP_CELLS)) return failure("the layer data holds fewer than the map's cells");
    gids.clear();
    for (const json& value : data) {
        std::uint32_t gid = 0;
        FileResult read = whole_number(value, gid);
        if (!read.ok) return failure("a gid in the layer data " + read.error);
        gids.push_back(gid);
    }
    return {};
}

// Reads one tile layer's name and data.
FileResult read_layer(const json& node, TiledLayer& layer)
{
    layer.name = string_member(node, "name");
    auto data = node.find("data");
    FileResult result;
    if (data == node.end())
        result = failure("it has no data");
    else if (string_member(node, "encoding") == "base64" && data->is_string())
        result = decode_base64_gids(data->get_ref<const std::string&>(), string_member(node, "compression"),
                                    layer.gids);
    else if (data->is_array())
        result = read_gid_array(*data, layer.gids);
    else
        result = failure("its data is neither an array of gids nor base64");
    if (!result.ok) return failure("in layer \"" + quoted_text(layer.name) + "\", " + result.error);
    return {};
}

// Reads the tile layers of "layers" in `node`, in document order: those
// inside group layers where the group stands. Nesting is bounded by the
// parser's MAX_JSON_DEPTH.
FileResult read_layers(const json& node, TiledMap& tiled)
{
    auto layers = node.find("layers");
    if (layers == node.end() || !layers->is_array()) return {};
    for (const json& layer : *layers) {
        if (!layer.is_object()) continue;
        const std::string type = string_member(layer, "type");
        FileResult result;
        if (type == "group") {
            result = read_layers(layer, tiled);
        } else if (type == "tilelayer") {
            tiled.layers.emplace_back();
            result = read_layer(layer, tiled.layers.back());
        }
        if (!result.ok) return result;
    }
    return {};
}

// Parses JSON text, refusing nesting deeper than MAX_JSON_DEPTH.
FileResult parse_json(const std::string& text, json& document)
{
    std::size_t nodes = 0;
    auto limit = [&nodes](int depth, json::parse_event_t event, json&) {
        if (depth > MAX_JSON_DEPTH) throw TooDeep{};
        if ((event == json::parse_event_t::key || event == json::parse_event_t::value) && ++nodes > MAX_NODES)
            throw TooMany{};
        return true;
    };
    try {
        document = json::parse(text, limit);
    } catch (const TooDeep&) {
        return failure("it is nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep");
    } catch (const TooMany&) {
        return failure("it holds more than " + std::to_string(MAX_NODES) + " keys and values");
    } catch (const json::parse_error& error) {
        return failure("it is not well-formed JSON (an error at byte " + std::to_string(error.byte) + ")");
    } catch (const json::out_of_range&) {
        return failure("it holds a number too large to read");
    } catch (const json::exception&) {
        return failure("it is not JSON that can be read");
    }
    return {};
}

}  // namespace

FileResult read_tsj(const std::string& text, TiledTileset& tileset)
{
    json document;
    FileResult result = parse_json(text, document);
    if (!result.ok) return result;
    return read_tileset(document, false, tileset);
}

FileResult read_tmj(const std::string& text, const std::string& folder, TiledMap& tiled)
{
    json document;
    FileResult result = parse_json(text, document);
    if (!result.ok) return result;
    if (!document.is_object()) return failure("it is not a Tiled map (not a JSON object)");
    auto type = document.find("type");
    if (type != document.end() && (!type->is_string() || type->get_ref<const std::string&>() != "map"))
        return failure("it is not a Tiled map (its \"type\" is not \"map\")");

    tiled.orientation = string_member(document, "orientation");
    auto infinite = document.find("infinite");
    tiled.infinite = infinite != document.end() && infinite->is_boolean() && infinite->get<bool>();
    result = number_member(document, "width", "map's width", tiled.width);
    if (result.ok) result = number_member(document, "height", "map's height", tiled.height);
    if (result.ok) result = number_member(document, "tilewidth", "map's tile width", tiled.tile_width);
    if (result.ok) result = number_member(document, "tileheight", "map's tile height", tiled.tile_height);
    auto tilesets = document.find("tilesets");
    if (result.ok && tilesets != document.end() && tilesets->is_array()) {
        for (const json& node : *tilesets) {
            tiled.tilesets.emplace_back();
            result = read_tileset(node, true, tiled.tilesets.back());
            if (!result.ok) break;
        }
    }
    if (result.ok) result = read_first_tileset_file(tiled, folder);
    if (result.ok) result = check_map_shape(tiled);
    if (result.ok) result = read_layers(document, tiled);
    return result;
}
