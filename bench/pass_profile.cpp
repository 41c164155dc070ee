// A plain driver for valgrind's callgrind: composes N frames of the worst-case
// map, either as compose_pass does or as the floor does (views made once).
// Instruction counts do not depend on what else the machine is running, so
// the difference between N and M frames gives a steady cost per pass.
//   usage: pass_profile pass|floor FRAMES
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_fixture.h"

// Composes the frames asked for; exits 1 on a bad command line or no tileset.
int main(int argc, char** argv)
{
    std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "pass" && mode != "floor") {
        std::fprintf(stderr, "usage: pass_profile pass|floor FRAMES\n");
        return 1;
    }
    int frames = std::atoi(argv[2]);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(COLOR_DEPTH);
    BenchScene scene = make_scene();
    if (!scene_ready(scene)) return 1;
    add_tile_views(scene);
    for (int frame = 0; frame < frames; ++frame) {
        if (mode == "pass")
            compose_scene_pass(scene);
        else
            compose_floor(scene, scene.buffer);
    }
    return 0;
}
