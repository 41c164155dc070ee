// Where a map's files are (map_place.cpp): one value, made once from the
// command line or the working folder when a program starts, and passed to
// everything that reads, writes or keeps the map. "mosaic.dat" and
// "tiles.bmp" are only its defaults; the rule for where a map's tileset is
// lives in one function, map_tileset, here.
#pragma once

#include <string>
#include <vector>

const char* const DEFAULT_MAP_FILE = "mosaic.dat";     // the editor's map file, in the folder it runs in
const char* const DEFAULT_TILESET_FILE = "tiles.bmp";  // the tileset's usual name, beside the map file

// One map's place and everything named after it.
struct MapPlace {
    std::string path;                       // the map file as named ("-" for standard input)
    bool stream = false;                    // read as a stream (standard input, a FIFO): no folder of its own
    std::string absolute;                   // its absolute path: its folder resolved, its name kept
    std::string key;                        // the key every kept file of the map is named by
    std::string folder;                     // the folder it is in
    std::string tileset;                    // the tileset it is drawn with
    std::vector<std::string> kept_folders;  // where its kept files may be, in the order they are tried
};

// The tileset of the map at `map_path`: the tileset file's usual name in the
// map's folder, or in the working folder for a map read as a stream. Also
// applied to a path inside a repository ("castle/mosaic.dat").
std::string map_tileset(const std::string& map_path, bool stream);

// The place of the map file `path`: drawn with `tileset`, or map_tileset's
// when it is "".
MapPlace map_place(const std::string& path, bool stream = false, const std::string& tileset = "");
