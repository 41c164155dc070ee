// Where a map's files are (see map_place.h).
#include "map_place.h"

#include "file_ops.h"
#include "kept_files.h"
#include "tile_map.h"

std::string map_tileset(const std::string& map_path, bool stream)
{
    // For a stream the default name is returned as it stands, not placed beside `map_path`.
    return stream ? DEFAULT_TILESET_FILE : path_beside(map_path, DEFAULT_TILESET_FILE);
}

MapPlace map_place(const std::string& path, bool stream, const std::string& tileset)
{
    MapPlace place;
    place.path = path;
    place.stream = stream;
    place.absolute = absolute_map_path(path);
    // Made from the absolute path, not from `path` as given, so `absolute` must be set first.
    place.key = map_key(place.absolute);
    place.folder = folder_of(path);
    // An empty `tileset` selects the default; any other is taken unchanged, even for a stream.
    place.tileset = tileset.empty() ? map_tileset(path, stream) : tileset;
    place.kept_folders = kept_folders(path);
    return place;
}
