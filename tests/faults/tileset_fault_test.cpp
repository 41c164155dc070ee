// Tilesets with the real editor: missing, not a picture, of every size and
// depth, cut short, and lying in their headers. Each row runs and draws what
// the picture holds, or refuses with exit 1 naming tiles.bmp; never a crash,
// and the map file stays byte for byte as it was.
#include "tileset_fault_cases.h"

namespace window_test {
namespace {

const Pace PLAIN = {{}, 30.0, 10.0, 200, EXIT_TIMEOUT_S};

class TilesetFault : public TilesetFaultTest, public ::testing::WithParamInterface<TilesetCase> {};

// Runs and draws, or refuses naming tiles.bmp; the map file is unchanged.
TEST_P(TilesetFault, RunsAndDrawsOrRefusesAndNeverChangesTheMap)
{
    run_row(GetParam(), PLAIN);
}

// The shared rows plus those too slow or pointless under valgrind.
std::vector<TilesetCase> all_cases()
{
    std::vector<TilesetCase> cases = common_tileset_cases();
    cases.push_back({"Missing", nullptr, 0, 0, 0, 0, Outcome::Refuses});
    cases.push_back({"TextFile",
                     [] {
                         const std::string text = "This is not a picture.\n";
                         return std::vector<std::uint8_t>(text.begin(), text.end());
                     },
                     0, 0, 0, 0, Outcome::Refuses});
    cases.push_back({"Picture4096x4096", [] { return picture_bmp24(4096, 4096); }, 4096, 4096});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tilesets, TilesetFault, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
