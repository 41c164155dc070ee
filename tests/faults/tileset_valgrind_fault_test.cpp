// The tileset rows again with the editor under valgrind memcheck: the
// library's image code is not built with AddressSanitizer, so only valgrind
// sees a read or write outside a picture. Every row must end with no memcheck
// error (but the library's own X11 race that valgrind/allegro_x11.supp names).
// Run on the plain build only (label no-sanitize).
#include <regex>

#include "tileset_fault_cases.h"

namespace window_test {
namespace {

const int VALGRIND_ERROR_EXIT = 99;
const Pace UNDER_VALGRIND = {{"valgrind", "--error-exitcode=99", "--errors-for-leak-kinds=none", "--num-callers=30",
                              std::string("--suppressions=") + VALGRIND_X11_SUPPRESSIONS},
                             180.0, 60.0, 1500, 120.0};

class TilesetUnderValgrind : public TilesetFaultTest, public ::testing::WithParamInterface<TilesetCase> {};

// The row's checks, and memcheck's summary says no error in every process.
TEST_P(TilesetUnderValgrind, RunsOrRefusesWithNoMemoryError)
{
    run_row(GetParam(), UNDER_VALGRIND);
    const std::string said = run->stderr_text();
    const std::regex summary("ERROR SUMMARY: (\\d+) errors");
    int summaries = 0;
    for (std::sregex_iterator m(said.begin(), said.end(), summary), end; m != end; ++m) {
        ++summaries;
        EXPECT_EQ((*m)[1].str(), "0") << said;
    }
    EXPECT_GT(summaries, 0) << "valgrind ended without its summary: " << said;
    const std::optional<int> code = run->wait_exit(0.0);
    if (code) {
        EXPECT_NE(*code, VALGRIND_ERROR_EXIT) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Tilesets, TilesetUnderValgrind, ::testing::ValuesIn(common_tileset_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
