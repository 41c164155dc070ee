// Tests for the screen utilities that need no screen: the fades' alpha
// schedules and the push button drawn on a memory bitmap.
#include <allegro.h>

#include "screen_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ---- fade schedules ----

// Counts from `first` to `last` inclusive in steps of `step` (either sign).
std::vector<int> counting(int first, int last, int step)
{
    std::vector<int> values;
    for (int v = first; step > 0 ? v <= last : v >= last; v += step) values.push_back(v);
    return values;
}

const std::vector<int> DEFAULT_IN = {0,   16,  32,  48,  64,  80,  96,  112,
                                     128, 144, 160, 176, 192, 208, 224, 240};
const std::vector<int> DEFAULT_OUT = {239, 223, 207, 191, 175, 159, 143, 127,
                                      111, 95,  79,  63,  47,  31,  15};

struct ScheduleCase {
    int speed;
    std::vector<int> in;
    std::vector<int> out;
};

class ScreenUtilsFadeSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ScreenUtilsFadeSchedule, GivesEachFramesAlpha)
{
    const ScheduleCase& c = GetParam();
    EXPECT_EQ(image::fade_in_alphas(c.speed), c.in);
    EXPECT_EQ(image::fade_out_alphas(c.speed), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, ScreenUtilsFadeSchedule,
    ::testing::Values(ScheduleCase{0, DEFAULT_IN, DEFAULT_OUT},
                      ScheduleCase{-5, DEFAULT_IN, DEFAULT_OUT},
                      ScheduleCase{1, counting(0, 255, 1), counting(254, 1, -1)},
                      ScheduleCase{16, DEFAULT_IN, DEFAULT_OUT},
                      ScheduleCase{255, {0, 255}, {}},
                      ScheduleCase{300, {0}, {}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) {
        const int speed = info.param.speed;
        return speed < 0 ? "minus" + std::to_string(-speed) : "speed" + std::to_string(speed);
    });

// ---- the button ----

const int X1 = 10, Y1 = 10, X2 = 109, Y2 = 29;  // the button's corners, inclusive
const int TARGET_W = 120, TARGET_H = 40;         // room for the button and a margin
const int FACE_PROBE_X = 14, FACE_PROBE_Y = 14;  // inside, clear of outlines and label
const int BORDER_RINGS = 2;                      // outlines drawn one inside the other
const int TEXT_INK = -1;                         // raw value the built-in font draws with
const int NO_BUTTONS = 0, LEFT = 1, RIGHT = 2;

// A target filled with a colour the button never draws.
ImageHandle make_target()
{
    ImageHandle target(TARGET_W, TARGET_H);
    clear_to_color(target.bitmap, makecol(1, 2, 3));
    return target;
}

struct MouseAt {
    const char* name;
    int x, y;
    bool inside;
};

const MouseAt POSITIONS[] = {
    {"centre", 60, 20, true},       {"left_edge", X1, 20, true},
    {"right_edge", X2, 20, true},   {"top_edge", 60, Y1, true},
    {"bottom_edge", 60, Y2, true},  {"top_left_corner", X1, Y1, true},
    {"bottom_right_corner", X2, Y2, true},
    {"left_of", X1 - 1, 20, false}, {"right_of", X2 + 1, 20, false},
    {"above", 60, Y1 - 1, false},   {"below", 60, Y2 + 1, false},
};

class ScreenUtilsButtonMouse : public ::testing::TestWithParam<std::tuple<MouseAt, int>> {};

TEST_P(ScreenUtilsButtonMouse, PressesOnlyWithLeftButtonInside)
{
    const MouseAt& at = std::get<0>(GetParam());
    const int buttons = std::get<1>(GetParam());
    const bool left_down = (buttons & LEFT) != 0;
    ImageHandle target = make_target();

    const bool pressed =
        image::button_at(target, X1, Y1, X2, Y2, font, "OK", at.x, at.y, buttons);

    EXPECT_EQ(pressed, at.inside && left_down);
    EXPECT_EQ(getpixel(target.bitmap, FACE_PROBE_X, FACE_PROBE_Y),
              at.inside ? image::BUTTON_FACE_HOVER : image::BUTTON_FACE);
}

INSTANTIATE_TEST_SUITE_P(
    EdgesAndButtons, ScreenUtilsButtonMouse,
    ::testing::Combine(::testing::ValuesIn(POSITIONS),
                       ::testing::Values(NO_BUTTONS, LEFT, RIGHT, LEFT | RIGHT)),
    [](const ::testing::TestParamInfo<std::tuple<MouseAt, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_buttons" +
               std::to_string(std::get<1>(info.param));
    });

// Whether (x, y) lies on the outline of the rectangle inset by `ring` pixels.
bool on_ring(int x, int y, int ring)
{
    const int l = X1 + ring, t = Y1 + ring, r = X2 - ring, b = Y2 - ring;
    const bool within = x >= l && x <= r && y >= t && y <= b;
    return within && (x == l || x == r || y == t || y == b);
}

TEST(ScreenUtilsButtonDrawing, TwoOutlinesAroundTheFaceAndNothingOutside)
{
    ImageHandle target = make_target();
    const int background = getpixel(target.bitmap, 0, 0);
    image::button_at(target, X1, Y1, X2, Y2, font, "OK", 0, 0, NO_BUTTONS);

    for (int y = 0; y < TARGET_H; ++y)
        for (int x = 0; x < TARGET_W; ++x) {
            const int pixel = getpixel(target.bitmap, x, y);
            SCOPED_TRACE(::testing::Message() << "at " << x << "," << y);
            if (x < X1 || x > X2 || y < Y1 || y > Y2) {
                ASSERT_EQ(pixel, background);
            } else if (on_ring(x, y, 0) || on_ring(x, y, 1)) {
                ASSERT_EQ(pixel, image::BUTTON_BORDER);
            } else if (on_ring(x, y, BORDER_RINGS)) {
                ASSERT_EQ(pixel, image::BUTTON_FACE);
            }
        }
}

struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    // Grows the box to take in (x, y).
    void add(int x, int y)
    {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
};

// The box around the pixels of `bmp` in [x0, x1] x [y0, y1] that differ from
// `ground`, checking each such pixel is the font's ink.
Box ink_box(BITMAP* bmp, int x0, int y0, int x1, int y1, int ground)
{
    Box box;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int pixel = getpixel(bmp, x, y);
            if (pixel == ground) continue;
            EXPECT_EQ(pixel, TEXT_INK) << "at " << x << "," << y;
            box.add(x, y);
        }
    return box;
}

TEST(ScreenUtilsButtonDrawing, LabelIsCentredInFontColours)
{
    const std::string label = "OK";
    // Where the ink of the label sits within its own text cell.
    ImageHandle alone(text_length(font, label.c_str()), text_height(font));
    clear_to_color(alone.bitmap, image::BUTTON_FACE);
    textout_ex(alone.bitmap, font, label.c_str(), 0, 0, -1, -1);
    const Box cell_ink =
        ink_box(alone.bitmap, 0, 0, alone.width() - 1, alone.height() - 1, image::BUTTON_FACE);
    ASSERT_LE(cell_ink.left, cell_ink.right) << "the font drew nothing";

    ImageHandle target = make_target();
    image::button_at(target, X1, Y1, X2, Y2, font, label, 0, 0, NO_BUTTONS);
    const Box ink = ink_box(target.bitmap, X1 + BORDER_RINGS, Y1 + BORDER_RINGS,
                            X2 - BORDER_RINGS, Y2 - BORDER_RINGS, image::BUTTON_FACE);

    // The built-in font's 16x8 cell for "OK", its middle on the button's
    // middle (59, 19).
    ASSERT_EQ(text_length(font, label.c_str()), 16);
    ASSERT_EQ(text_height(font), 8);
    const int cell_left = 51, cell_top = 15;
    EXPECT_EQ(ink.left, cell_left + cell_ink.left);
    EXPECT_EQ(ink.right, cell_left + cell_ink.right);
    EXPECT_EQ(ink.top, cell_top + cell_ink.top);
    EXPECT_EQ(ink.bottom, cell_top + cell_ink.bottom);
}

TEST(ScreenUtilsButtonDrawing, EmptyTargetStillReportsThePress)
{
    ImageHandle empty;
    EXPECT_TRUE(image::button_at(empty, X1, Y1, X2, Y2, font, "OK", 60, 20, LEFT));
    EXPECT_FALSE(image::button_at(empty, X1, Y1, X2, Y2, font, "OK", 0, 0, LEFT));
}

// Sets Allegro's mouse variables for one test (no mouse driver runs here to
// change them) and puts back what was there.
class ScreenUtilsAllegroMouse : public ::testing::Test {
protected:
    void TearDown() override { set(saved_x_, saved_y_, saved_b_); }
    void set(int x, int y, int b) {
        mouse_x = x;
        mouse_y = y;
        mouse_b = b;
    }

private:
    int saved_x_ = mouse_x, saved_y_ = mouse_y, saved_b_ = mouse_b;
};

TEST_F(ScreenUtilsAllegroMouse, ButtonReadsTheMouseOnEveryCall)
{
    ImageHandle target = make_target();
    set(60, 20, LEFT);
    EXPECT_TRUE(image::button(target, X1, Y1, X2, Y2, font, "OK"));
    EXPECT_TRUE(image::button(target, X1, Y1, X2, Y2, font, "OK")) << "held: pressed again";
    EXPECT_EQ(getpixel(target.bitmap, FACE_PROBE_X, FACE_PROBE_Y), image::BUTTON_FACE_HOVER);

    set(60, 20, NO_BUTTONS);
    EXPECT_FALSE(image::button(target, X1, Y1, X2, Y2, font, "OK"));

    set(X2 + 1, 20, LEFT);
    EXPECT_FALSE(image::button(target, X1, Y1, X2, Y2, font, "OK"));
    EXPECT_EQ(getpixel(target.bitmap, FACE_PROBE_X, FACE_PROBE_Y), image::BUTTON_FACE);
}

}  // namespace
