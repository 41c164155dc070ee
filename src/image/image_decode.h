// Inside the image module: the pieces ImageHandle's loading is made of.
//
// load_image (image_load.cpp) opens the file, refuses anything that is not a
// regular file, looks at its first bytes (image_kind.cpp), runs the BMP guard
// on any BMP (bmp_check.cpp), gives a BMP the guard passed to the library's
// BMP loader and, when it refuses, or for any other kind, the decoder for the
// file's content: bmp_decode.cpp, png_decode.cpp or tga_decode.cpp. The file's
// name chooses nothing. Each decoder reads from a file positioned at its start
// and follows the one failure rule.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "file_result.h"
#include "image_handle.h"
#include "image_header.h"  // signatures, header sizes and the size limits, shared with the map tool

const int OPAQUE_FROM = 128;  // alpha below this makes a pixel the mask colour

// Closes a C file (opened on a descriptor or on memory) when its owner goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using CFile = std::unique_ptr<std::FILE, FileCloser>;

// What the first bytes of a file say it is.
enum class ImageKind { Bmp, Png, Tga, Other };

// The bytes looked at to tell a file's kind.
const std::size_t KIND_BYTES = 160;

// The kind of a file starting with `head` (`size` bytes, at most KIND_BYTES).
ImageKind image_kind(const std::uint8_t* head, std::size_t size);

// Whether a file starting with `head` is a BMP with rows stored top-down,
// which the library's loader mistakes for a negative size.
bool bmp_top_down(const std::uint8_t* head, std::size_t size);

// What a file starting with `head` is, for a refusal: "a GIF picture", "a BMP
// with a 124-byte header and JPEG data", "not an image".
std::string describe_image(const std::uint8_t* head, std::size_t size);

// The BMP guard: refuses a BMP whose header claims a picture too large or
// none at all, or whose RLE runs reach past the picture's edges. Reads the
// headers and walks the RLE data with a fixed amount of memory.
FileResult check_bmp(std::FILE* file);

// Decoders: on success `image` holds a new bitmap of the current colour depth
// (32 bits if that is 8) with the file's picture; pixels with alpha below
// OPAQUE_FROM in a picture with alpha are the mask colour.
FileResult decode_bmp(std::FILE* file, ImageHandle& image);
FileResult decode_png(std::FILE* file, ImageHandle& image);
FileResult decode_tga(std::FILE* file, ImageHandle& image);

// A new bitmap of width x height for a decoder to fill.
FileResult new_image(ImageHandle& image, std::int64_t width, std::int64_t height);

// Puts one decoded pixel: its colour, or the mask colour where `has_alpha`
// and alpha < OPAQUE_FROM.
void put_decoded_pixel(BITMAP* bitmap, int x, int y, int r, int g, int b, int alpha, bool has_alpha);

// Reasons more than one decoder gives.
const char* const CUT_SHORT = "the file ends before its picture does";
const char* const NO_MEMORY = "there is not enough memory to load it";
