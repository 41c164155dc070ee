// ImageHandle: one Allegro bitmap tied to the scope of an object.
//
// A handle records a bitmap and whether it must destroy it. It is released by
// its destructor; handles made later in a scope are released first, so a
// sub-image made from a parent goes before the parent does.
//
// Copying makes a deep copy (a new 32-bit memory bitmap with the same pixel
// values); moving hands the bitmap over. No two handles ever own one bitmap.
#pragma once

#include <string>

struct BITMAP;

// Why the library's loader must not be given `file_name`, or "" if it may:
// a BMP whose header claims a picture too large to load or whose RLE runs
// reach past the picture's edges (the loader would crash or write past its
// buffers). Other files, and files that cannot be opened, give "".
std::string image_file_problem(const std::string& file_name);

class ImageHandle {
public:
    // An empty handle: holds nothing, owns nothing.
    ImageHandle() = default;

    // A new 32-bit memory bitmap of the given size (empty if creation fails).
    ImageHandle(int width, int height);

    // A view of part of `parent`, sharing its pixels; releasing it frees only
    // the view. The parent must outlive the view.
    ImageHandle(const ImageHandle& parent, int x, int y, int width, int height);

    // An image loaded from `file_name` (empty if the load fails).
    explicit ImageHandle(const std::string& file_name);

    // A deep copy: a new 32-bit bitmap holding `other`'s pixel values.
    ImageHandle(const ImageHandle& other);
    ImageHandle(ImageHandle&& other) noexcept;
    ImageHandle& operator=(const ImageHandle& other);
    ImageHandle& operator=(ImageHandle&& other) noexcept;
    ~ImageHandle();

    // Replaces what the handle holds with the image in `file_name`; the old
    // bitmap is destroyed first. Returns false (and holds nothing) on failure,
    // also for a file image_file_problem refuses.
    bool load(const std::string& file_name);

    // The bitmap to hand to drawing calls, or nullptr when empty.
    BITMAP* bitmap() const { return bitmap_; }
    // Whether releasing the handle destroys its bitmap.
    bool owned() const { return owned_; }
    // Size in pixels; 0 for an empty handle.
    int width() const;
    int height() const;

private:
    void release() noexcept;

    BITMAP* bitmap_ = nullptr;
    bool owned_ = false;
};
