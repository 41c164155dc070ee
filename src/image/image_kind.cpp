// Telling a file's kind by its first bytes, and naming what a file is when no
// decoder reads it. The signatures and the TGA header check are the base's
// (image_header.h); what a BMP's headers hold is read here.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bmp_format.h"
#include "bytes.h"
#include "image_decode.h"

namespace {

// Reads the BMP headers from the bytes of `head`; false if they are not all there.
bool bmp_header_of(const std::uint8_t* head, std::size_t size, BmpHeader& header)
{
    CFile file(fmemopen(const_cast<std::uint8_t*>(head), size, "rb"));
    return file && read_bmp_header(file.get(), header).ok;
}

// Names what a BMP's pixels are: "JPEG data", "16-bit RLE data", ...
std::string bmp_data_name(const BmpHeader& header)
{
    const std::string bits = std::to_string(header.bits) + "-bit ";
    switch (header.compression) {
    case BMP_RGB: return bits + "pixels";
    case BMP_RLE8: return bits + "pixels in RLE8 data";
    case BMP_RLE4: return bits + "pixels in RLE4 data";
    case BMP_BITFIELDS:
    case BMP_ALPHABITFIELDS: return bits + "pixels with bit masks";
    case BMP_JPEG: return "JPEG data";
    case BMP_PNG: return "PNG data";
    default: return "compression " + std::to_string(header.compression);
    }
}

}  // namespace

ImageKind image_kind(const std::uint8_t* head, std::size_t size)
{
    BmpHeader header;
    if (starts_with(head, size, "BM", 2))
        return bmp_header_of(head, size, header) && bmp_readable(header) ? ImageKind::Bmp : ImageKind::Other;
    if (has_png_signature(head, size)) return ImageKind::Png;
    if (looks_like_tga(head, size)) return ImageKind::Tga;
    return ImageKind::Other;
}

bool bmp_top_down(const std::uint8_t* head, std::size_t size)
{
    BmpHeader header;
    return starts_with(head, size, "BM", 2) && bmp_header_of(head, size, header) && header.top_down;
}

std::string describe_image(const std::uint8_t* head, std::size_t size)
{
    BmpHeader header;
    if (starts_with(head, size, "BM", 2)) {
        if (size < BMP_FILE_HEADER_SIZE + 4) return "a BMP cut short inside its header";
        const std::uint32_t info_size = little_endian(head, BMP_FILE_HEADER_SIZE, 4);
        if (!bmp_info_size_known(info_size))
            return "a BMP with a " + std::to_string(info_size) + "-byte header, a kind no reader here knows";
        if (!bmp_header_of(head, size, header)) return "a BMP cut short inside its header";
        return "a BMP with a " + std::to_string(header.info_size) + "-byte header and " + bmp_data_name(header);
    }
    return non_bmp_kind(head, size);
}
