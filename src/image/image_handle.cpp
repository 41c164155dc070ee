// ImageHandle: ownership of one Allegro bitmap (see image_handle.h).
#include "image_handle.h"

#include <allegro.h>

#include <utility>

namespace {

// Makes a new bitmap holding `source`'s pixel values, copied as numbers.
BITMAP* copy_pixels(BITMAP* source)
{
    if (!source) return nullptr;
    BITMAP* copy = create_bitmap_ex(COLOR_DEPTH, source->w, source->h);
    // The copy constructor turns this null into an empty handle that owns nothing.
    if (!copy) return nullptr;
    for (int x = 0; x < source->w; ++x)
        for (int y = 0; y < source->h; ++y)
            putpixel(copy, x, y, getpixel(source, x, y));
    return copy;
}

}  // namespace

ImageHandle::ImageHandle(int width, int height)
    : bitmap(create_bitmap_ex(COLOR_DEPTH, width, height)), owned(true)
{
}

// A sub-bitmap shares its parent's pixels, so the parent's bitmap must outlive this handle; owning
// it means destroying only the view.
ImageHandle::ImageHandle(const ImageHandle& parent, int x, int y, int width, int height)
    : bitmap(parent.bitmap ? create_sub_bitmap(parent.bitmap, x, y, width, height) : nullptr),
      owned(true)
{
}

ImageHandle::ImageHandle(const std::string& file_name)
{
    load(file_name);
}

ImageHandle::ImageHandle(const ImageHandle& other)
{
    bitmap = copy_pixels(other.bitmap);
    owned = bitmap != nullptr;
}

// Emptying the source leaves its destructor nothing to destroy, so the bitmap keeps a single
// owner.
ImageHandle::ImageHandle(ImageHandle&& other) noexcept
    : bitmap(std::exchange(other.bitmap, nullptr)), owned(std::exchange(other.owned, false))
{
}

ImageHandle& ImageHandle::operator=(const ImageHandle& other)
{
    // The copy is made before the old bitmap is released, through the move assignment; if copying
    // fails, this handle ends up empty.
    if (this != &other) *this = ImageHandle(other);
    return *this;
}

ImageHandle& ImageHandle::operator=(ImageHandle&& other) noexcept
{
    // Without this test, a self-move would destroy the very bitmap it is meant to keep.
    if (this != &other) {
        release();
        bitmap = std::exchange(other.bitmap, nullptr);
        owned = std::exchange(other.owned, false);
    }
    return *this;
}

ImageHandle::~ImageHandle()
{
    release();
}

bool ImageHandle::load(const std::string& file_name)
{
    const bool loaded = load_image(*this, file_name).ok;
    owned = true;
    return loaded;
}

int ImageHandle::width() const
{
    return bitmap ? bitmap->w : 0;
}

int ImageHandle::height() const
{
    return bitmap ? bitmap->h : 0;
}

// Destroys the bitmap if this handle owns it, leaving the handle empty.
void ImageHandle::release() noexcept
{
    // A bitmap not owned is only forgotten. Clearing both fields makes a second call harmless.
    if (bitmap && owned) destroy_bitmap(bitmap);
    bitmap = nullptr;
    owned = false;
}
