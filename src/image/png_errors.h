// libpng's error and warning handlers, shared by every reader and writer of
// PNG files: libpng never prints on its own, and its error comes back as the
// reason of our one sentence.
#pragma once

#include <png.h>

#include <cstdio>

// What libpng's error handler saw, for the reason.
struct PngErrors {
    char message[200] = {};
};

// libpng's error handler: keeps the message and jumps back to the setjmp of
// the reader or writer. Pass a PngErrors as the error pointer.
inline void on_png_error(png_structp png, png_const_charp message)
{
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    png_longjmp(png, 1);
}

// libpng's warnings are not failures, and our programs print only their own sentences.
inline void on_png_warning(png_structp, png_const_charp) {}
