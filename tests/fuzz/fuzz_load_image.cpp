// Fuzzes load_image: each input is written to one file of the fuzzer's own
// and loaded as a tileset is, under each name the tools meet (the content
// must choose the reader, never the name).
#include <allegro.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_handle.h"

namespace {

// The fuzzer's folder, made once, with the library started without a screen.
std::string fuzz_folder()
{
    static const std::string folder = [] {
        if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) std::abort();
        set_color_depth(32);
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mosaicforge-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = fuzz_folder();
    for (const char* name : {"tiles.bmp", "tiles.tga", "tiles.pcx"}) {
        const std::string path = folder + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) std::abort();
        if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
        std::fclose(file);
        ImageHandle image;
        load_image(image, path);
    }
    return 0;
}
