// Fuzzes the TMX reader and the map it gives, without the import's last
// safety net (import_tiled_file's catch), so that an exception the reader
// does not turn into a reason is found. A tileset file is looked for in a
// folder that does not exist.
#include <cstddef>
#include <cstdint>
#include <string>

#include "maptool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiledMap tiled;
    TileMap map;
    if (read_tmx(text, "/nonexistent-fuzz-folder", tiled).ok) map_from_tiled(tiled, map);
    return 0;
}
