// ImageHandle: one Allegro bitmap tied to the scope of an object.
//
// Use: make a handle, pass `handle.bitmap` to the library's drawing calls, and
// let the handle's scope end; it destroys the bitmap when `owned` is set.
// Never put one bitmap into two owning handles: it would be destroyed twice.
//
// Handles made later in a scope are released first, so a sub-image made from
// a parent goes before the parent does. Copying makes a deep copy (a new
// 32-bit memory bitmap with the same pixel values); moving hands the bitmap
// over and leaves the moved-from handle empty and owning nothing.
#pragma once

#include <string>

struct BITMAP;

// Bits per pixel of new images and deep copies, and of the editor's window.
const int COLOR_DEPTH = 32;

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

    // Size in pixels; 0 for an empty handle.
    int width() const;
    int height() const;

    BITMAP* bitmap = nullptr;  // the bitmap to hand to drawing calls, or null
    bool owned = false;        // whether releasing the handle destroys `bitmap`

private:
    void release() noexcept;
};
