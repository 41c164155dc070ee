// Tests for the fades on a real screen: a small 32-bit window, read back with
// getpixel. Needs an X display (the test registration runs it under xvfb-run).
#include <allegro.h>

#include "screen_utils.h"

#include <gtest/gtest.h>

namespace {

const int FADE_WINDOW_WIDTH = 320, FADE_WINDOW_HEIGHT = 240;  // the window the tests open
const int SPEED = 64;  // a few frames per fade keeps the run short
const int CHANNEL_MASK = 0xFF;

// A picture with a different colour at nearly every pixel, so a shifted or
// partly blended copy cannot pass for it.
ImageHandle make_pattern()
{
    ImageHandle image(FADE_WINDOW_WIDTH, FADE_WINDOW_HEIGHT);
    for (int y = 0; y < FADE_WINDOW_HEIGHT; ++y)
        for (int x = 0; x < FADE_WINDOW_WIDTH; ++x)
            putpixel(image.bitmap, x, y,
                     makecol(x & CHANNEL_MASK, y & CHANNEL_MASK, (x * y + 1) & CHANNEL_MASK));
    return image;
}

// Counts the screen pixels that differ from `image`'s (or from 0 when no image).
int pixels_differing(const ImageHandle* image)
{
    int differing = 0;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            const int expected = image ? getpixel(image->bitmap, x, y) : 0;
            if (getpixel(screen, x, y) != expected) ++differing;
        }
    return differing;
}

class FadeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(screen, nullptr) << "no graphics mode: " << allegro_error;
        ASSERT_EQ(bitmap_color_depth(screen), COLOR_DEPTH);
    }
};

TEST_F(FadeWindow, FadeInEndsOnTheImage)
{
    const ImageHandle picture = make_pattern();
    clear_to_color(screen, makecol(200, 10, 10));
    ASSERT_GT(pixels_differing(&picture), 0);

    image::fade_in(picture, SPEED);

    EXPECT_EQ(pixels_differing(&picture), 0);
}

TEST_F(FadeWindow, FadeOutEndsBlack)
{
    const ImageHandle picture = make_pattern();
    blit(picture.bitmap, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    ASSERT_GT(pixels_differing(nullptr), 0);

    image::fade_out(SPEED);

    EXPECT_EQ(pixels_differing(nullptr), 0);
}

TEST_F(FadeWindow, DefaultSpeedAlsoRunsThrough)
{
    const ImageHandle picture = make_pattern();
    image::fade_in(picture, 0);
    EXPECT_EQ(pixels_differing(&picture), 0);
    image::fade_out(0);
    EXPECT_EQ(pixels_differing(nullptr), 0);
}

}  // namespace

// Opens the window, then runs the tests; a missing window fails each test.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (allegro_init() != 0) return 1;
    set_color_depth(COLOR_DEPTH);
    set_gfx_mode(GFX_AUTODETECT_WINDOWED, FADE_WINDOW_WIDTH, FADE_WINDOW_HEIGHT, 0, 0);
    return RUN_ALL_TESTS();
}
