// What the editor prints on stderr on a machine without sound: its own
// sentences and nothing else. ALSA_CARD names a card no machine has, so the
// sound library finds no card here whatever hardware the tests run on.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "editor_window_fixture.h"

namespace window_test {
namespace {

const char* const NO_SUCH_CARD = "mosaicforge_test_no_such_card";

class QuietStart : public EditorWindowTest {
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        run->set_environment("ALSA_CARD", NO_SUCH_CARD);
    }
};

// A normal start and close prints nothing at all.
TEST_F(QuietStart, StartAndClosePrintNothing)
{
    start_editor();
    close_and_expect_success();
    EXPECT_EQ(run->stderr_text(), "");
}

// A start that fails prints its one sentence and nothing besides.
TEST_F(QuietStart, FailedStartPrintsOneSentence)
{
    run->write_fixture_tileset();
    ASSERT_TRUE(std::filesystem::create_directory(run->path(MAP_FILE)));  // a map file that cannot be read
    run->start();
    const std::optional<int> code = run->wait_exit(15.0);
    ASSERT_TRUE(code.has_value()) << "still running 15 s after a start that must fail";
    EXPECT_EQ(*code, 1);
    const std::string text = run->stderr_text();
    std::istringstream lines(text);
    std::string first, second;
    std::getline(lines, first);
    EXPECT_EQ(first.rfind("Mosaicforge ", 0), 0u) << "stderr: " << text;
    EXPECT_FALSE(std::getline(lines, second)) << "stderr: " << text;
}

}  // namespace
}  // namespace window_test
