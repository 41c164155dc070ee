// Loading a picture file into an image handle (see image_decode.h for the
// steps): only a regular file is read at all, and its kind is told by its
// content, never by its name. Only a BMP the guard has passed reaches the
// library's loader (its BMP loader, reading the same open file); every other
// file goes to the module's own decoders or is refused. Each failure says why
// in the words of the one failure rule.
#include <allegro.h>
#include <sys/stat.h>

#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "file_ops.h"
#include "image_decode.h"

namespace {

// Opens `file_name` for reading if it is a regular file (file_ops.h), as a C
// file for the decoders.
FileResult open_picture_file(const std::string& file_name, CFile& file)
{
    UniqueFd fd;
    struct stat info;
    FileResult result = open_regular_file(file_name, fd, info);
    if (!result.ok) return result;
    file.reset(fdopen(fd.get(), "rb"));
    if (!file) return failure(errno_reason());
    fd.release();  // the C file closes it now
    return {};
}

// Reads the first bytes of `file` into `head` and goes back to the start.
FileResult read_head(std::FILE* file, std::uint8_t* head, std::size_t& size)
{
    size = std::fread(head, 1, KIND_BYTES, file);
    if (std::ferror(file)) return failure(errno_reason());
    std::rewind(file);
    return {};
}

// Opens the file and runs the BMP guard on a BMP.
FileResult check_open_file(const std::string& file_name, CFile& file, std::uint8_t* head, std::size_t& size)
{
    FileResult result = open_picture_file(file_name, file);
    if (result.ok) result = read_head(file.get(), head, size);
    if (result.ok && size >= 2 && head[0] == 'B' && head[1] == 'M') {
        result = check_bmp(file.get());
        std::rewind(file.get());
    }
    return result;
}

// The library's file functions over a C file opened here, so that its BMP
// loader reads the very file the guard checked. Read only. The loader asks
// for most pixels a byte at a time; in a program with threads (the editor)
// a locking getc would take the file's lock for each byte, seconds for a
// large picture, so only the calling thread touches the file and it is read
// unlocked.
int packfile_close(void*) { return 0; }
int packfile_getc(void* file) { return getc_unlocked(static_cast<std::FILE*>(file)); }
int packfile_ungetc(int c, void* file) { return std::ungetc(c, static_cast<std::FILE*>(file)); }
long packfile_read(void* bytes, long count, void* file)
{
    return static_cast<long>(fread_unlocked(bytes, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(file)));
}
int packfile_putc(int, void*) { return EOF; }
long packfile_write(const void*, long, void*) { return 0; }
int packfile_seek(void* file, int offset) { return std::fseek(static_cast<std::FILE*>(file), offset, SEEK_CUR); }
int packfile_eof(void* file) { return std::feof(static_cast<std::FILE*>(file)); }
int packfile_error(void* file) { return std::ferror(static_cast<std::FILE*>(file)); }

const PACKFILE_VTABLE C_FILE_VTABLE = {packfile_close, packfile_getc,  packfile_ungetc, packfile_read, packfile_putc,
                                       packfile_write, packfile_seek, packfile_eof,    packfile_error};

// The library's BMP loader on the open file (at its start), or null.
BITMAP* library_load_bmp(std::FILE* file)
{
    PACKFILE* packfile = pack_fopen_vtable(&C_FILE_VTABLE, file);
    if (!packfile) return nullptr;
    BITMAP* loaded = load_bmp_pf(packfile, nullptr);
    pack_fclose(packfile);
    std::rewind(file);
    return loaded;
}

// The decoder for the file's kind; a BMP the guard passed (bar one stored
// top-down, which the library's loader mistakes for a negative size) goes to
// the library's loader first.
FileResult load_open_file(ImageHandle& image, std::FILE* file, const std::uint8_t* head, std::size_t size)
{
    const ImageKind kind = image_kind(head, size);
    if (kind == ImageKind::Bmp && !bmp_top_down(head, size)) {
        if (BITMAP* loaded = library_load_bmp(file)) {
            image.bitmap = loaded;
            image.owned = true;
            return {};
        }
    }
    switch (kind) {
    case ImageKind::Bmp: return decode_bmp(file, image);
    case ImageKind::Png: return decode_png(file, image);
    case ImageKind::Tga: return decode_tga(file, image);
    case ImageKind::Other: break;
    }
    const std::string what = describe_image(head, size);
    return failure("it is " + what + (what == "not an image" ? FILE_ADVICE : PICTURE_ADVICE));
}

}  // namespace

FileResult check_image_file(const std::string& file_name)
{
    CFile file;
    std::uint8_t head[KIND_BYTES] = {};
    std::size_t size = 0;
    try {
        return check_open_file(file_name, file, head, size);
    } catch (const std::bad_alloc&) {
        return failure(NO_MEMORY);
    }
}

FileResult load_image(ImageHandle& image, const std::string& file_name)
{
    image = ImageHandle();
    CFile file;
    std::uint8_t head[KIND_BYTES] = {};
    std::size_t size = 0;
    try {
        FileResult result = check_open_file(file_name, file, head, size);
        if (!result.ok) return result;
        return load_open_file(image, file.get(), head, size);
    } catch (const std::bad_alloc&) {
        image = ImageHandle();
        return failure(NO_MEMORY);
    }
}

FileResult new_image(ImageHandle& image, std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0) return failure("its header gives no picture size");
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || width * height > MAX_IMAGE_PIXELS)
        return failure("its header claims a picture too large to load");
    const int depth = get_color_depth() == 8 ? 32 : get_color_depth();
    image = ImageHandle();
    image.bitmap = create_bitmap_ex(depth, static_cast<int>(width), static_cast<int>(height));
    image.owned = image.bitmap != nullptr;
    return image.bitmap ? FileResult{} : failure(NO_MEMORY);
}

void put_decoded_pixel(BITMAP* bitmap, int x, int y, int r, int g, int b, int alpha, bool has_alpha)
{
    const int depth = bitmap_color_depth(bitmap);
    const int color = has_alpha && alpha < OPAQUE_FROM ? bitmap_mask_color(bitmap) : makecol_depth(depth, r, g, b);
    putpixel(bitmap, x, y, color);
}
