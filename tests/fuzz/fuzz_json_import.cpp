// Fuzzes the Tiled JSON reader and the map it gives, as fuzz_tmx_import does
// for TMX.
#include <cstddef>
#include <cstdint>
#include <string>

#include "maptool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiledMap tiled;
    TileMap map;
    if (read_tmj(text, "/nonexistent-fuzz-folder", tiled).ok) map_from_tiled(tiled, map);
    return 0;
}
