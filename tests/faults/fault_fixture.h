// Shared by the fault suites: the editor window fixture, plus what every fault
// row checks afterwards (how the program ended, what it said, which files it
// left) and a start-up that waits, as the window fixture's does, for the loop
// to run and see the pointer where the harness put it.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "editor_window_fixture.h"

namespace window_test {

const double EXIT_TIMEOUT_S = 20.0;             // close request to exit
const char* const TEMP_PREFIX = ".mosaic.dat."; // the editor's temporary save files
const double SHOWN_TIMEOUT_S = 15.0;            // a press to the frame that shows it (a loaded machine)

// The editor's temporary save files in `folder`.
inline std::vector<std::string> temp_files_in(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder)) {
        if (name.rfind(TEMP_PREFIX, 0) == 0) found.push_back(name);
    }
    return found;
}

// The folder of user `uid` in the temporary folder `tmpdir`, where the
// editor keeps recovery copies and journals it cannot keep in its state folder.
inline std::string user_tmp_folder(const std::string& tmpdir, uid_t uid)
{
    return tmpdir + "/mosaicforge-" + std::to_string(uid);
}

// What is kept in the temporary folder `tmpdir`: its files and those in the
// users' own folders there ("mosaicforge-UID/NAME"), those folders themselves left out.
inline std::vector<std::string> kept_in_tmpdir(const std::string& tmpdir)
{
    std::vector<std::string> found;
    for (const std::string& name : names_in(tmpdir)) {
        if (name.rfind("mosaicforge-", 0) != 0) {
            found.push_back(name);
            continue;
        }
        for (const std::string& inner : names_in(tmpdir + "/" + name)) found.push_back(name + "/" + inner);
    }
    return found;
}

// "a, b" for messages.
inline std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

// `size` bytes in no order the editor itself would write.
inline std::vector<std::uint8_t> noise_bytes(size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<std::uint8_t>((k * 131 + 7) % 251);
    return bytes;
}

// The 1584 bytes a map loaded from `bytes` is saved as: the first 1584, zeros after.
inline std::vector<std::uint8_t> saved_form(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> saved(MAP_FILE_SIZE, 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), saved.size()), saved.begin());
    return saved;
}

// The recovery file named in the editor's save-failure sentence, "" if none.
inline std::string recovery_path_in(const std::string& text)
{
    std::smatch match;
    static const std::regex written_to("the map was written to (\\S+\\.dat) instead");
    return std::regex_search(text, match, written_to) ? match[1].str() : "";
}

// "exit N" with what a code outside the editor's own (0, 1, 2) means.
inline std::string describe_exit(int code)
{
    if (code > 128) return "killed by signal " + std::to_string(code - 128);
    std::string text = "exit " + std::to_string(code);
    if (code == 86) text += " (an AddressSanitizer or LeakSanitizer report, see scripts/test.sh)";
    if (code == 87) text += " (an UndefinedBehaviorSanitizer report, see scripts/test.sh)";
    if (code == 99) text += " (valgrind found errors)";
    return text;
}

// One editor run per test, with the fault suites' start and close steps.
class FaultTest : public EditorWindowTest {
protected:
    // Writes the fixture tileset, starts the editor (the caller has put the map
    // file in place; `loaded` is the map it holds, for choosing where to look)
    // and waits for the first frame and the pointer.
    void start_synced(const std::vector<std::uint8_t>& loaded = empty_map())
    {
        run->write_fixture_tileset();
        run->start_and_wait_for_window();
        ASSERT_TRUE(wait_until_drawn());
        ASSERT_TRUE(sync_pointer(preview_cell(loaded)));
    }

    // Holds the left button once on cell (column, row) with tile 1 selected,
    // then rests the pointer on `rest` and waits until the preview shows there
    // and the painted cell shows tile 1 (so the preview is not what is seen).
    // The editor latches every press, so one press must show.
    void paint_tile_one(Point cell, Point rest = REST_CELL)
    {
        paint_at(cell_center(cell.x, cell.y), cell, window_tile_color(1), rest, SHOWN_TIMEOUT_S);
    }

    // Asks the window to close; the exit code, or nothing if it still runs.
    std::optional<int> close_and_wait(double timeout_s = EXIT_TIMEOUT_S)
    {
        run->close_window();
        return run->wait_exit(timeout_s);
    }
};

}  // namespace window_test
