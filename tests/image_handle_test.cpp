// The image handle: loading, deep copies, moves and sub-images.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "image_handle.h"
#include "test_files.h"

namespace {

// Fills a 3 x 2 image with six different colours.
ImageHandle make_3x2()
{
    ImageHandle image(3, 2);
    // The colour encodes the position: pixel (1, 0) is makecol(40, 0, 8) and (2, 1) is makecol(80,
    // 100, 10), so a shifted, swapped or mirrored copy shows up in a comparison.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) putpixel(image.bitmap, x, y, makecol(40 * x, 100 * y, 7 + x + y));
    return image;
}

// Saves a small image as a BMP file for loading.
void save_bmp(const std::string& path, int width, int height)
{
    ImageHandle image(width, height);
    clear_to_color(image.bitmap, makecol(10, 20, 30));
    // ASSERT_EQ needs a function that returns void, and a failure here leaves only this helper:
    // the calling test runs on and then fails at its own load.
    ASSERT_EQ(save_bitmap(path.c_str(), image.bitmap, nullptr), 0);
}

TEST(ImageHandle, EmptyAndNewHandles)
{
    ImageHandle empty;
    EXPECT_EQ(empty.bitmap, nullptr);
    EXPECT_FALSE(empty.owned);
    EXPECT_EQ(empty.width(), 0);

    ImageHandle image(5, 4);
    // Fatal, unlike the checks around it, because the depth query below reads through the pointer.
    ASSERT_NE(image.bitmap, nullptr);
    EXPECT_TRUE(image.owned);
    EXPECT_EQ(bitmap_color_depth(image.bitmap), COLOR_DEPTH);
    EXPECT_EQ(image.width(), 5);
    EXPECT_EQ(image.height(), 4);
}

// The fields as other programs use them: `bitmap` first, then `owned`, read
// directly and passed straight to the library's calls.
static_assert(offsetof(ImageHandle, bitmap) < offsetof(ImageHandle, owned),
              "bitmap comes before owned");

TEST(ImageHandle, FieldsSayWhatEachWayOfMakingAHandleHolds)
{
    TempFolder folder;
    save_bmp(folder / "four.bmp", 4, 4);
    // Declared before the table so that it is destroyed after it: Allegro wants a sub-bitmap freed
    // before its parent.
    ImageHandle parent(6, 6);
    ImageHandle empty_parent;
    struct Case {
        const char* how;
        ImageHandle handle;
        bool holds;
        bool owned;
    };
    // `owned` alone doesn't say that there is a bitmap: a failed load leaves it true beside a null
    // pointer, while an empty handle and a copy of one have it false. Code that uses the fields
    // directly must test `bitmap`.
    Case cases[] = {
        {.how = "empty", .handle = ImageHandle(), .holds = false, .owned = false},
        {.how = "new image", .handle = ImageHandle(3, 2), .holds = true, .owned = true},
        {.how = "sub-image", .handle = ImageHandle(parent, 1, 1, 2, 2), .holds = true, .owned = true},
        {.how = "from file", .handle = ImageHandle(folder / "four.bmp"), .holds = true, .owned = true},
        {.how = "failed load", .handle = ImageHandle(folder / "none.bmp"), .holds = false, .owned = true},
        {.how = "deep copy", .handle = ImageHandle(parent), .holds = true, .owned = true},
        {.how = "copy of empty", .handle = ImageHandle(empty_parent), .holds = false, .owned = false},
    };
    // Larger than the biggest row, the 6 x 6 deep copy, so every blit below fits without clipping.
    ImageHandle target(8, 8);
    for (Case& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_EQ(c.handle.bitmap != nullptr, c.holds);
        EXPECT_EQ(c.handle.owned, c.owned);
        if (!c.handle.bitmap) continue;
        clear_to_color(c.handle.bitmap, makecol(9, 8, 7));
        // Wiped for each row; otherwise the colour left by the row before would let a blit that
        // did nothing pass.
        clear_to_color(target.bitmap, 0);
        blit(c.handle.bitmap, target.bitmap, 0, 0, 0, 0, c.handle.bitmap->w, c.handle.bitmap->h);
        EXPECT_EQ(getpixel(target.bitmap, 0, 0), makecol(9, 8, 7));
    }
}

TEST(ImageHandle, LoadOfAMissingFileFailsAndHoldsNothing)
{
    TempFolder folder;
    ImageHandle image(folder / "missing.bmp");
    EXPECT_EQ(image.bitmap, nullptr);
    // This load starts from the state a failed constructor leaves, a null bitmap with `owned` set,
    // and has to cope with it.
    EXPECT_FALSE(image.load(folder / "missing.bmp"));
    EXPECT_EQ(image.bitmap, nullptr);
}

TEST(ImageHandle, LoadReplacesWhatTheHandleHeldAlsoWhenItFails)
{
    TempFolder folder;
    save_bmp(folder / "a.bmp", 4, 3);
    // Starts at a size other than the file's 4 x 3, so the size checks prove that the old image
    // was replaced.
    ImageHandle image(2, 2);
    ASSERT_TRUE(image.load(folder / "a.bmp"));
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 3);
    EXPECT_EQ(getpixel(image.bitmap, 1, 1), makecol(10, 20, 30));

    // A failed load drops the 4 x 3 picture as well; callers can't count on keeping the previous
    // image.
    EXPECT_FALSE(image.load(folder / "missing.bmp"));
    EXPECT_EQ(image.bitmap, nullptr);
}

TEST(ImageHandle, DeepCopyHoldsTheSamePixelsAndIsIndependent)
{
    ImageHandle source = make_3x2();
    ImageHandle copy(source);
    ASSERT_NE(copy.bitmap, nullptr);
    ASSERT_NE(copy.bitmap, source.bitmap);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) EXPECT_EQ(getpixel(copy.bitmap, x, y), getpixel(source.bitmap, x, y));

    // Read before the copy is painted white; if the two shared memory, the source's pixel would
    // change from this value.
    int before = getpixel(source.bitmap, 2, 1);
    putpixel(copy.bitmap, 2, 1, makecol(255, 255, 255));
    EXPECT_EQ(getpixel(source.bitmap, 2, 1), before);

    // Already holds an image, so the assignment must replace one. Pixel (1, 0), compared below,
    // lies outside 1 x 1, where getpixel returns -1.
    ImageHandle assigned(1, 1);
    assigned = source;
    EXPECT_NE(assigned.bitmap, source.bitmap);
    EXPECT_EQ(getpixel(assigned.bitmap, 1, 0), getpixel(source.bitmap, 1, 0));

    // The braces matter: with parentheses this line would declare a function.
    ImageHandle empty_copy{ImageHandle()};
    EXPECT_EQ(empty_copy.bitmap, nullptr);
}

TEST(ImageHandle, MoveHandsTheBitmapOver)
{
    ImageHandle source = make_3x2();
    // Kept as a raw pointer because the move clears the source's field; finding the same address
    // in the new handle proves that no pixels were copied.
    BITMAP* bitmap = source.bitmap;
    ImageHandle moved(std::move(source));
    EXPECT_EQ(moved.bitmap, bitmap);
    EXPECT_EQ(source.bitmap, nullptr);  // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_FALSE(source.owned);

    ImageHandle target(1, 1);
    target = std::move(moved);
    EXPECT_EQ(target.bitmap, bitmap);
    EXPECT_EQ(moved.bitmap, nullptr);  // NOLINT(bugprone-use-after-move)
}

TEST(ImageHandle, SubImageSharesPixelsAndLeavesItsParentIntactWhenReleased)
{
    ImageHandle parent = make_3x2();
    int corner = getpixel(parent.bitmap, 2, 1);
    {
        // View pixel (x, y) is parent pixel (x + 1, y), so (1, 1) is the parent's corner (2, 1)
        // and the write to (0, 0) lands on the parent's (1, 0).
        ImageHandle view(parent, 1, 0, 2, 2);
        ASSERT_NE(view.bitmap, nullptr);
        EXPECT_TRUE(is_sub_bitmap(view.bitmap));
        EXPECT_EQ(getpixel(view.bitmap, 1, 1), corner);
        putpixel(view.bitmap, 0, 0, makecol(1, 2, 3));
    }
    EXPECT_EQ(getpixel(parent.bitmap, 1, 0), makecol(1, 2, 3));
    ImageHandle target(3, 2);
    // The view is gone by now; reading the whole parent shows that releasing it did not free the
    // shared pixels.
    blit(parent.bitmap, target.bitmap, 0, 0, 0, 0, 3, 2);
    EXPECT_EQ(getpixel(target.bitmap, 2, 1), corner);
}

}  // namespace
