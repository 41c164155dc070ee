// The mouse as each pass sees it: a press latched between two passes reaches
// one pass at the position where it went down, the header bar is told only
// about a press that went down on it, and the pointer's place (inside the
// window or not) is passed on. The latch is fed the way the library feeds it,
// through mouse_callback.
#include <allegro.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mouse_input.h"

namespace {

const bool UP = false;
const bool DOWN = true;
const bool OUTSIDE = false;

// The pointer as polled at (x, y) with the left button up or down.
PassInput polled(int x, int y, bool left, bool inside = true)
{
    PassInput input;
    input.x = x;
    input.y = y;
    input.left = left;
    input.inside = inside;
    return input;
}

// A left (or right) button that went down at (x, y) inside the window.
ButtonPress press_at(int x, int y, bool left = true)
{
    return ButtonPress{.x = x, .y = y, .left = left, .inside = true};
}

// What one pass must see: the fields mean what they mean in PassInput.
struct Seen {
    int x = 0;
    int y = 0;
    bool left = false;
    bool right = false;
    bool left_pressed = false;
    bool left_from_header = false;
    bool inside = true;
};

// One pass: the pointer as polled, the press latched since the last pass, and
// what the pass sees.
struct Step {
    PassInput polled;
    std::optional<ButtonPress> press;
    Seen seen;
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
};

// Names the case in GoogleTest's messages.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// "x,y L R pressed header inside" for messages.
std::string describe(int x, int y, bool left, bool right, bool pressed, bool header, bool inside)
{
    return std::to_string(x) + "," + std::to_string(y) + (left ? " left" : "") + (right ? " right" : "") +
           (pressed ? " pressed" : "") + (header ? " from-header" : "") + (inside ? " inside" : " outside");
}

class PassSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(PassSequence, EachPassSeesWhatTheMouseDid)
{
    bool left_from_header = false;
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const PassInput got = make_pass_input(step.polled, step.press, left_from_header);
        const Seen& want = step.seen;
        EXPECT_EQ(describe(got.x, got.y, got.left, got.right, got.left_pressed, got.left_from_header, got.inside),
                  describe(want.x, want.y, want.left, want.right, want.left_pressed, want.left_from_header,
                           want.inside))
            << "pass " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mouse, PassSequence,
    ::testing::Values(
        SequenceCase{"TapBetweenTwoPassesIsAPressWhereItWentDown",
                     {{polled(400, 300, UP), press_at(100, 60),
                       {.x = 100, .y = 60, .left = true, .left_pressed = true}},
                      {polled(400, 300, UP), std::nullopt, {.x = 400, .y = 300}}}},
        SequenceCase{"TapOnTheHeader",
                     {{polled(400, 300, UP), press_at(560, 12),
                       {.x = 560, .y = 12, .left = true, .left_pressed = true, .left_from_header = true}},
                      {polled(400, 300, UP), std::nullopt, {.x = 400, .y = 300}}}},
        SequenceCase{"PressOnTheMapDraggedOverTheHeaderAndBack",
                     {{polled(200, 100, DOWN), press_at(200, 100),
                       {.x = 200, .y = 100, .left = true, .left_pressed = true}},
                      {polled(200, 12, DOWN), std::nullopt, {.x = 200, .y = 12, .left = true}},
                      {polled(300, 100, DOWN), std::nullopt, {.x = 300, .y = 100, .left = true}}}},
        SequenceCase{"PressOnTheHeaderStaysAHeaderPressWhileHeld",
                     {{polled(220, 12, DOWN), press_at(220, 12),
                       {.x = 220, .y = 12, .left = true, .left_pressed = true, .left_from_header = true}},
                      {polled(100, 60, DOWN), std::nullopt,
                        {.x = 100, .y = 60, .left = true, .left_from_header = true}},
                      {polled(420, 12, DOWN), std::nullopt,
                        {.x = 420, .y = 12, .left = true, .left_from_header = true}},
                      {polled(420, 12, UP), std::nullopt, {.x = 420, .y = 12}}}},
        SequenceCase{"ReleaseAndPressOnTheMapBetweenTwoPasses",
                     {{polled(220, 12, DOWN), press_at(220, 12),
                       {.x = 220, .y = 12, .left = true, .left_pressed = true, .left_from_header = true}},
                      {polled(100, 60, DOWN), press_at(100, 60),
                        {.x = 100, .y = 60, .left = true, .left_pressed = true}},
                      {polled(220, 12, DOWN), std::nullopt, {.x = 220, .y = 12, .left = true}}}},
        SequenceCase{"ButtonSeenDownBeforeItsPressIsLatched",
                     {{polled(220, 12, DOWN), std::nullopt, {.x = 220, .y = 12, .left = true}},
                      {polled(220, 12, DOWN), press_at(220, 12),
                        {.x = 220, .y = 12, .left = true, .left_pressed = true, .left_from_header = true}}}},
        SequenceCase{"RightTapIsARightPressWhereItWentDown",
                     {{polled(400, 300, UP), press_at(100, 60, false), {.x = 100, .y = 60, .right = true}},
                      {polled(400, 300, UP), std::nullopt, {.x = 400, .y = 300}}}},
        SequenceCase{"PointerOutsideAndBackWithTheButtonHeld",
                     {{polled(100, 300, DOWN), press_at(100, 300),
                       {.x = 100, .y = 300, .left = true, .left_pressed = true}},
                      {polled(0, 500, DOWN, OUTSIDE), std::nullopt,
                        {.x = 0, .y = 500, .left = true, .inside = false}},
                      {polled(60, 500, DOWN), std::nullopt, {.x = 60, .y = 500, .left = true}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads passes until none shows a button (the library's buttons are all up).
void drain_latch()
{
    bool left_from_header = false;
    mouse_b = 0;
    for (;;) {
        PassInput input = read_pass_input(left_from_header);
        if (!input.left && !input.right) return;
    }
}

// The library reports each change after updating its mouse variables; here
// presses are reported as it would report them.
void report_press(int x, int y, int flags)
{
    mouse_x = x;
    mouse_y = y;
    mouse_callback(flags);
}

// Presses reported between two passes reach the following passes one each,
// in order, at the positions where they went down; releases and moves latch
// nothing; a full latch keeps the presses it holds and takes new ones once read.
TEST(PressLatch, EveryReportedPressReachesAPassInOrder)
{
    latch_button_presses();
    ASSERT_NE(mouse_callback, nullptr);
    drain_latch();

    report_press(10, 100, MOUSE_FLAG_MOVE | MOUSE_FLAG_LEFT_DOWN);
    report_press(10, 100, MOUSE_FLAG_LEFT_UP);
    report_press(20, 200, MOUSE_FLAG_MOVE);
    report_press(30, 300, MOUSE_FLAG_RIGHT_DOWN);
    report_press(40, 12, MOUSE_FLAG_LEFT_DOWN | MOUSE_FLAG_RIGHT_DOWN);
    mouse_x = 700;
    mouse_y = 500;
    mouse_b = 0;

    bool left_from_header = false;
    const std::vector<Seen> want = {
        {.x = 10, .y = 100, .left = true, .left_pressed = true},
        {.x = 30, .y = 300, .right = true},
        {.x = 40, .y = 12, .left = true, .left_pressed = true, .left_from_header = true},
        {.x = 40, .y = 12, .right = true},
        {.x = 700, .y = 500},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        const PassInput got = read_pass_input(left_from_header);
        const Seen& w = want[i];
        EXPECT_EQ(describe(got.x, got.y, got.left, got.right, got.left_pressed, got.left_from_header, true),
                  describe(w.x, w.y, w.left, w.right, w.left_pressed, w.left_from_header, true))
            << "pass " << i + 1;
    }

    const int reported = 100;
    for (int i = 0; i < reported; ++i) report_press(i, 100, MOUSE_FLAG_LEFT_DOWN);
    mouse_b = 0;
    int passes_with_a_press = 0;
    for (int i = 0; i < reported; ++i) {
        const PassInput got = read_pass_input(left_from_header);
        if (!got.left) break;
        EXPECT_EQ(got.x, passes_with_a_press) << "the latched presses come out of order";
        ++passes_with_a_press;
    }
    EXPECT_GE(passes_with_a_press, 16) << "a burst of taps must not be cut short";
    drain_latch();

    report_press(50, 60, MOUSE_FLAG_LEFT_DOWN);
    mouse_b = 0;
    const PassInput after = read_pass_input(left_from_header);
    EXPECT_TRUE(after.left_pressed && after.x == 50 && after.y == 60) << "a press after a full latch is lost";
    mouse_callback = nullptr;
}

}  // namespace
