// What a picture file's first bytes say, read without decoding it (so without
// the graphics library): its kind, told by its content and never by its name,
// and its size in pixels from its header. The image module tells kinds by
// these same signatures and limits; the map tool's export reads a tileset's
// size here.
//
//   PNG   signature 89 "PNG" 0D 0A 1A 0A, then the IHDR chunk (its length,
//         "IHDR", width and height as 32-bit big-endian numbers)
//   BMP   "BM" and a 14-byte file header, then the info header, its size
//         first: 12 (OS/2: 16-bit width and height) or 40 and more (32-bit
//         width and height; a negative height means rows stored top-down)
//   TGA   no signature: an 18-byte header whose fields all hold values TGA
//         allows (colour map type 0 or 1, image type 1-3 or 9-11, a size, a
//         pixel depth of 8, 15, 16, 24 or 32); 16-bit width and height
//   other "GIF8", JPEG FF D8 FF, TIFF "II*" 0 or "MM" 0 "*", WebP "RIFF" ....
//         "WEBP", IFF "FORM" .... "ILBM" or "PBM ", PCX 0A then version 0-5
//         and encoding 1: named in a refusal, never read
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_result.h"

const std::int64_t MAX_IMAGE_SIDE = 16384;              // pixels on either side
const std::int64_t MAX_IMAGE_PIXELS = 8192LL * 8192LL;  // 256 MiB at 32 bits

const std::size_t TGA_HEADER_SIZE = 18;          // bytes of a TGA file's header
const std::uint32_t BMP_FILE_HEADER_SIZE = 14;   // bytes before a BMP's info header
const std::uint32_t BMP_OS2_INFO_SIZE = 12;      // info header sizes
const std::uint32_t BMP_WINDOWS_INFO_SIZE = 40;
const std::size_t IMAGE_HEADER_BYTES = 32;       // the first bytes that hold every kind's size

// What follows a refusal's naming of a file no reader here reads.
const char* const PICTURE_ADVICE = "; save it as a PNG, TGA or uncompressed BMP picture";
const char* const FILE_ADVICE = "; use a PNG, TGA or uncompressed BMP picture";

// Whether `head` (`size` bytes) starts with the PNG signature.
bool has_png_signature(const std::uint8_t* head, std::size_t size);

// Whether the first bytes of `head` hold a TGA header.
bool looks_like_tga(const std::uint8_t* head, std::size_t size);

// Whether a BMP info header of `size` bytes is one whose layout is known.
bool bmp_info_size_known(std::uint32_t size);

// What a file starting with `head` is when it is no BMP: "a PNG picture",
// "a GIF picture", ..., "a TGA picture" or "not an image".
std::string non_bmp_kind(const std::uint8_t* head, std::size_t size);

// The picture's size from the header at the start of `head` (its first
// IMAGE_HEADER_BYTES, or the whole file when it is shorter): a PNG, a BMP
// with an info header of a known size, or a TGA. Fails with the reason,
// naming the file's kind when it is none of them ("it is a GIF picture; save
// it as ..."), and for a size of none or past the limits above.
FileResult image_size_from_header(const std::uint8_t* head, std::size_t size, std::int64_t& width,
                                  std::int64_t& height);
