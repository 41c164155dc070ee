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

#include "file_result.h"

// Bits per pixel of new images and deep copies, and of the editor's window.
const int COLOR_DEPTH = 32;

// A colour as red, green and blue, 0 to 255 each.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct BITMAP;
class ImageHandle;

// Whether `file_name` may be given to a picture loader: it opens, it is a
// regular file (a folder, FIFO or device is refused unread), and if it is a
// BMP, its header claims a picture of a size that can be loaded and its RLE
// runs stay inside the picture (the library's loader would crash or write
// past its buffers). Reads only the headers and walks the RLE data.
FileResult check_image_file(const std::string& file_name);

// Replaces what `image` holds with the picture in `file_name` (it holds
// nothing on failure). The file's content, never its name, says how it is
// read: after check_image_file's checks a BMP is given to the library's BMP
// loader first; one it refuses, and every other file, is decoded by the
// module's own decoders: BMP (headers
// of 12, 40, 52, 56, 64, 108 or 124 bytes; 1, 4, 8, 16, 24 or 32 bits;
// plain, RLE or bit masks; rows either way up), PNG and TGA. Where such a
// picture has alpha, a pixel with alpha below 128 becomes the mask colour
// (magenta); other pixels keep their colour exactly. The reason on failure
// says what the file is and what would work, or what went wrong.
FileResult load_image(ImageHandle& image, const std::string& file_name);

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
    // bitmap is destroyed first. Returns false (and holds nothing) on failure;
    // load_image does the same and says why.
    bool load(const std::string& file_name);

    // Size in pixels; 0 for an empty handle.
    int width() const;
    int height() const;

    BITMAP* bitmap = nullptr;  // the bitmap to hand to drawing calls, or null
    bool owned = false;        // whether releasing the handle destroys `bitmap`

private:
    void release() noexcept;
};
