// The BMP guard, run on every BMP before any decoder reads it.
//
// The library's loader trusts a BMP's header: a picture size whose byte count
// overflows makes it abort, and an RLE run longer than its line makes it
// write past the line's end. The guard reads the headers and walks any RLE
// data (bmp_format.h) through the file's own buffer, so that such a file is
// refused instead, whatever its size and without reading it whole. So are
// uncompressed pixels that end before the picture does.
#include <cstdint>
#include <cstdio>

#include "bmp_format.h"
#include "image_decode.h"

namespace {

// Refuses uncompressed pixels that end before the picture does: the
// library's loader would read the missing bytes one by one, for as many as
// the header claims.
FileResult check_plain_size(std::FILE* file, const BmpHeader& header)
{
    const int bits = header.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return {};
    if (std::fseek(file, 0, SEEK_END) != 0) return {};
    const std::int64_t size = std::ftell(file);
    const std::int64_t row_bytes = (header.width * bits + 31) / 32 * 4;
    if (size < static_cast<std::int64_t>(header.pixel_offset) + row_bytes * header.height) return failure(CUT_SHORT);
    return {};
}

}  // namespace

FileResult check_bmp(std::FILE* file)
{
    BmpHeader header;
    FileResult read = read_bmp_header(file, header);
    if (!read.ok && header.info_size != 0 && !bmp_info_size_known(header.info_size)) return {};  // no reader reads it
    if (!read.ok) return read;
    if (header.width <= 0 || header.height <= 0) return failure("its BMP header gives no picture size");
    if (header.width > MAX_IMAGE_SIDE || header.height > MAX_IMAGE_SIDE ||
        header.width * header.height > MAX_IMAGE_PIXELS)
        return failure("its BMP header claims a picture too large to load");
    if (header.compression != BMP_RLE8 && header.compression != BMP_RLE4) return check_plain_size(file, header);
    if ((header.compression == BMP_RLE8 && header.bits != 8) || (header.compression == BMP_RLE4 && header.bits != 4))
        return failure("its BMP header does not match its RLE data");
    // The library's loader reads RLE data from the end of the headers when
    // the offset points inside them, other bytes than the ones walked here.
    if (header.pixel_offset < BMP_FILE_HEADER_SIZE + header.info_size)
        return failure("its BMP header puts its pixels inside its headers");
    if (std::fseek(file, static_cast<long>(header.pixel_offset), SEEK_SET) != 0) return {};
    return walk_rle(file, header, nullptr);
}
