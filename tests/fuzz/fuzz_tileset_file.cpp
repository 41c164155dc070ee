// Fuzzes the readers of a tileset kept in its own file: each input is read
// as a TSX and as a Tiled JSON tileset.
#include <cstddef>
#include <cstdint>
#include <string>

#include "maptool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiledTileset tsx;
    read_tsx(text, tsx);
    TiledTileset tsj;
    read_tsj(text, tsj);
    return 0;
}
