// Takes the README screenshot: runs the editor with the shipped tileset and
// a given map file in a private X server, rests the pointer over the map and
// saves a PNG of the window.
//   take_screenshot DEFAULT_MAP_FILE OUTPUT_PNG
#include <filesystem>
#include <iostream>

#include "window_harness.h"

namespace {

// Where the pointer rests: over plain grass, where the preview of the
// starting tile (grass) hides nothing of the map.
const window_test::Point POINTER = {612, 330};
const int SETTLE_MS = 500;

// Runs the editor, takes the screenshot and closes it; returns the exit code.
int take_screenshot(const std::string& map_path, const std::string& png_path)
{
    window_test::XServer server;
    window_test::EditorRun run(server, MOSAICFORGE_PROGRAM);
    run.copy_file(MOSAICFORGE_SHIPPED_TILESET, window_test::DEFAULT_TILESET_FILE);
    run.copy_file(map_path, window_test::DEFAULT_MAP_FILE);
    run.start_and_wait_for_window();
    run.move_mouse(POINTER.x, POINTER.y);
    window_test::sleep_ms(SETTLE_MS);
    run.screenshot(std::filesystem::absolute(png_path).string());
    run.close_window();
    const std::optional<int> code = run.wait_exit(15.0);
    if (!code || *code != 0) {
        std::cerr << "take_screenshot: the editor did not close cleanly; stderr: " << run.stderr_text() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// Checks the arguments and takes the screenshot.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: take_screenshot MAP_FILE OUTPUT_PNG\n";
        return 2;
    }
    try {
        return take_screenshot(argv[1], argv[2]);
    } catch (const window_test::HarnessError& e) {
        std::cerr << "take_screenshot: " << e.what() << "\n";
        return 1;
    }
}
