// Loading pictures by content: BMPs of every header version and depth, PNG
// and TGA, made here with ImageMagick or by hand, each loaded to exactly the
// expected pixels; refusals with the reason a user reads; and damaged copies
// of every file, which load or are refused but never crash.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bmp_writer.h"
#include "image_handle.h"
#include "test_files.h"

namespace {

using bmp_writer::Layout;

const int W = 12;  // the test picture's size
const int H = 5;

// A source pixel.
struct Rgba {
    int r = 0, g = 0, b = 0, a = 255;
};

// Palette colour i of the test pictures; 0 is magenta.
Rgba palette_color(int i)
{
    if (i == 0) return {255, 0, 255};
    return {i * 37 % 256, (i * 91 + 20) % 256, (255 + 256 * 4 - i * 13) % 256};
}

// Palette index of pixel (x, y): (0, 0) is magenta, no two neighbours alike.
int index_at(int x, int y) { return (x * 7 + y * 3) % 256; }

// Alpha of pixel (x, y) in the pictures with alpha: a few transparent, one
// just below and one just at the opaque bound, the rest opaque.
int alpha_at(int x, int y)
{
    if (x == 3 && y == 1) return 127;
    if (x == 4 && y == 1) return 128;
    return (x + y) % 5 == 2 ? 0 : 255;
}

// The picture: palette colours, with alpha or opaque, or grey.
Rgba picture(int x, int y, bool alpha, bool grey = false)
{
    Rgba c = palette_color(index_at(x, y));
    if (grey) c = {c.g, c.g, c.g};
    c.a = alpha ? alpha_at(x, y) : 255;
    return c;
}

// The 24-bit value 0xRRGGBB of a colour.
std::uint32_t rgb24(const Rgba& c) { return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b); }

// Writes the picture as a PAM file (ImageMagick reads it, alpha included).
void write_pam(const std::string& path, bool alpha, bool grey)
{
    const std::string header = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) + "\nDEPTH " +
                               (alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") +
                               "\nENDHDR\n";
    Bytes bytes(header.begin(), header.end());
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const Rgba c = picture(x, y, alpha, grey);
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                       static_cast<std::uint8_t>(c.b)});
            if (alpha) bytes.push_back(static_cast<std::uint8_t>(c.a));
        }
    }
    write_file(path, bytes);
}

// The picture converted by ImageMagick: `convert source.pam <options> <format>:out`.
Bytes converted(bool alpha, bool grey, const std::string& options, const std::string& format)
{
    TempFolder folder;
    write_pam(folder / "source.pam", alpha, grey);
    const std::string command = "convert " + (folder / "source.pam") + " " + options + " " + format + ":" +
                                (folder / "out") + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return read_file(folder / "out");
}

// The test palette of `count` entries, for hand-made BMPs.
std::vector<std::array<std::uint8_t, 3>> bmp_palette(int count)
{
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int i = 0; i < count; ++i) {
        const Rgba c = palette_color(i);
        palette.push_back({static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                           static_cast<std::uint8_t>(c.b)});
    }
    return palette;
}

// The opaque picture of `layout`'s size where pixels are palette indices
// (masked to the depth) or 0xRRGGBB.
Bytes hand_made(Layout layout)
{
    layout.width = W;
    layout.height = H;
    if (layout.bits <= 8 && layout.compression == bmp_writer::RGB) layout.palette = bmp_palette(1 << layout.bits);
    return bmp_writer::file(layout, [&](int x, int y) {
        if (layout.bits <= 8) return static_cast<std::uint32_t>(index_at(x, y) % (1 << layout.bits));
        return rgb24(picture(x, y, false));
    });
}

// RLE8 data of the picture: per line a literal run of four pixels, then runs
// of one pixel each, then the line's end; the picture's end after the last.
Bytes rle8_data()
{
    Bytes data;
    for (int stored = 0; stored < H; ++stored) {
        const int y = H - 1 - stored;
        data.insert(data.end(), {0, 4});
        for (int x = 0; x < 4; ++x) data.push_back(static_cast<std::uint8_t>(index_at(x, y)));
        for (int x = 4; x < W; ++x) data.insert(data.end(), {1, static_cast<std::uint8_t>(index_at(x, y))});
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    return data;
}

// RLE4 data of the picture (indices mod 16): a literal run of four pixels,
// then runs of two pixels alternating their two indices.
Bytes rle4_data()
{
    Bytes data;
    const auto at = [](int x, int y) { return index_at(x, y) % 16; };
    for (int stored = 0; stored < H; ++stored) {
        const int y = H - 1 - stored;
        data.insert(data.end(), {0, 4, static_cast<std::uint8_t>(at(0, y) << 4 | at(1, y)),
                                 static_cast<std::uint8_t>(at(2, y) << 4 | at(3, y))});
        for (int x = 4; x < W; x += 2)
            data.insert(data.end(), {2, static_cast<std::uint8_t>(at(x, y) << 4 | at(x + 1, y))});
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    return data;
}

// Levels exactly representable with 5 and 6 bits, and what they read as.
const int LEVELS_5[4] = {0, 8, 16, 31};
const int LEVELS_6[4] = {0, 16, 32, 63};
const int LEVEL_8_OF_5[4] = {0, 66, 132, 255};
const int LEVEL_8_OF_6[4] = {0, 65, 130, 255};

const std::uint8_t TGA_RLE_COLOUR_MAPPED = 9;  // a TGA's image type byte

// Level numbers of pixel (x, y) in the 16-bit picture.
int level_r(int x, int y) { return (x + y) % 4; }
int level_g(int x, int y) { return (x * 3 + y) % 4; }
int level_b(int x, int y) { return (x + 2 * y) % 4; }

// One picture file and what it must load as.
struct DecodeCase {
    const char* name;
    std::function<Bytes()> file;
    std::function<Rgba(int x, int y)> expected = [](int x, int y) { return picture(x, y, false); };
    bool keeps_alpha = false;   // pixels with alpha below 128 become the mask colour
    bool binary_alpha = false;  // the format rounds alpha to 0 or 255: the two bound pixels are not compared
    int tolerance = 0;          // per channel: the library's loader keeps 6 bits of an 8-bit BMP's palette
};

const int LIBRARY_PALETTE_TOLERANCE = 3;

// Names the case in GoogleTest's messages.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

const auto WITH_ALPHA = [](int x, int y) { return picture(x, y, true); };
const auto GREY = [](int x, int y) { return picture(x, y, false, true); };
const auto GREY_WITH_ALPHA = [](int x, int y) { return picture(x, y, true, true); };

// Expected pixels of paletted pictures of `bits` bits.
std::function<Rgba(int, int)> paletted(int bits)
{
    return [bits](int x, int y) { return palette_color(index_at(x, y) % (1 << bits)); };
}

// A 32-bit value holding the picture's pixel under `masks` of 8 bits each.
std::uint32_t packed(const Rgba& c, const std::array<std::uint32_t, 4>& masks)
{
    const int values[4] = {c.r, c.g, c.b, c.a};
    std::uint32_t v = 0;
    for (int m = 0; m < 4; ++m)
        if (masks[m]) v |= static_cast<std::uint32_t>(values[m]) << std::countr_zero(masks[m]);
    return v;
}

std::vector<DecodeCase> decode_cases()
{
    const std::array<std::uint32_t, 4> abgr = {0xFF, 0xFF00, 0xFF0000, 0};
    const std::array<std::uint32_t, 4> argb = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    return {
        // ImageMagick's files.
        {.name = "ImageMagickBmp2", .file = [] { return converted(false, false, "", "BMP2"); }},
        {.name = "ImageMagickBmp3", .file = [] { return converted(false, false, "", "BMP3"); }},
        {.name = "ImageMagickBmp3Paletted", .file = [] { return converted(false, false, "-type palette", "BMP3"); },
         .tolerance = LIBRARY_PALETTE_TOLERANCE},
        {.name = "ImageMagickBmp5", .file = [] { return converted(false, false, "-type truecolor", "BMP"); }},
        {.name = "ImageMagickBmp5Paletted", .file = [] { return converted(false, false, "-type palette", "BMP"); }},
        {.name = "ImageMagickBmp5Alpha", .file = [] { return converted(true, false, "", "BMP"); },
         .expected = WITH_ALPHA, .keeps_alpha = true},
        {.name = "ImageMagickPng24", .file = [] { return converted(false, false, "", "PNG24"); }},
        {.name = "ImageMagickPng32", .file = [] { return converted(true, false, "", "PNG32"); },
         .expected = WITH_ALPHA, .keeps_alpha = true},
        {.name = "ImageMagickPng8", .file = [] { return converted(true, false, "", "PNG8"); },
         .expected = WITH_ALPHA, .keeps_alpha = true, .binary_alpha = true},
        {.name = "ImageMagickPngInterlaced", .file = [] { return converted(true, false, "-interlace PNG", "PNG32"); },
         .expected = WITH_ALPHA, .keeps_alpha = true},
        {.name = "ImageMagickPng48", .file = [] { return converted(false, false, "", "PNG48"); }},
        {.name = "ImageMagickPng64", .file = [] { return converted(true, false, "", "PNG64"); },
         .expected = WITH_ALPHA, .keeps_alpha = true},
        {.name = "ImageMagickPngGrey",
         .file = [] { return converted(false, true, "-define png:color-type=0", "PNG"); }, .expected = GREY},
        {.name = "ImageMagickPngGreyAlpha",
         .file = [] { return converted(true, true, "-define png:color-type=4", "PNG"); },
         .expected = GREY_WITH_ALPHA, .keeps_alpha = true},
        {.name = "ImageMagickTga", .file = [] { return converted(false, false, "-orient TopLeft", "TGA"); }},
        {.name = "ImageMagickTgaRle",
         .file = [] { return converted(false, false, "-orient TopLeft -compress RLE", "TGA"); }},
        {.name = "ImageMagickTgaAlpha", .file = [] { return converted(true, false, "-orient TopLeft", "TGA"); },
         .expected = WITH_ALPHA, .keeps_alpha = true},
        {.name = "ImageMagickTgaPaletted",
         .file = [] { return converted(false, false, "-orient TopLeft -type palette", "TGA"); }},
        {.name = "ImageMagickTgaPalettedRleType9",
         .file =
             [] {
                 Bytes b = converted(false, false, "-orient TopLeft -type palette -compress RLE", "TGA");
                 return b.size() > 2 && b[2] == TGA_RLE_COLOUR_MAPPED ? b : Bytes{};
             }},
        // Hand-made headers.
        {.name = "Os2Header8Bit", .file = [] { return hand_made({.bits = 8, .info_size = 12}); },
         .expected = paletted(8), .tolerance = LIBRARY_PALETTE_TOLERANCE},
        {.name = "Header40TopDown24Bit", .file = [] { return hand_made({.bits = 24, .top_down = true}); }},
        {.name = "Header40Bitfields32Bit",
         .file =
             [] {
                 return hand_made(
                     {.bits = 32, .compression = bmp_writer::BITFIELDS, .masks = {0xFF0000, 0xFF00, 0xFF, 0}});
             }},
        {.name = "Header52BitfieldsInAbgrOrder",
         .file =
             [abgr] {
                 return bmp_writer::file({.width = W, .height = H, .bits = 32, .compression = bmp_writer::BITFIELDS,
                                          .info_size = 52, .masks = abgr},
                                         [abgr](int x, int y) { return packed(picture(x, y, false), abgr); });
             }},
        {.name = "Header56BitfieldsWithAlpha",
         .file =
             [argb] {
                 return bmp_writer::file({.width = W, .height = H, .bits = 32, .compression = bmp_writer::BITFIELDS,
                                          .info_size = 56, .masks = argb},
                                         [argb](int x, int y) { return packed(picture(x, y, true), argb); });
             },
         .expected = WITH_ALPHA, .keeps_alpha = true},
        {.name = "Header108TenBitChannelsTwoBitAlpha",
         .file =
             [] {
                 return bmp_writer::file(
                     {.width = W, .height = H, .bits = 32, .compression = bmp_writer::BITFIELDS, .info_size = 108,
                      .masks = {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
                     [](int x, int y) {
                         const Rgba c = picture(x, y, true);
                         const auto ten = [](int v) { return static_cast<std::uint32_t>(v << 2 | v >> 6); };
                         return ten(c.r) << 20 | ten(c.g) << 10 | ten(c.b) | (c.a < 128 ? 0u : 3u) << 30;
                     });
             },
         .expected = WITH_ALPHA, .keeps_alpha = true},
        {.name = "Header124TopDown565",
         .file =
             [] {
                 return bmp_writer::file({.width = W, .height = H, .bits = 16, .compression = bmp_writer::BITFIELDS,
                                          .info_size = 124, .top_down = true, .masks = {0xF800, 0x7E0, 0x1F, 0}},
                                         [](int x, int y) {
                                             return static_cast<std::uint32_t>(LEVELS_5[level_r(x, y)] << 11 |
                                                                               LEVELS_6[level_g(x, y)] << 5 |
                                                                               LEVELS_5[level_b(x, y)]);
                                         });
             },
         .expected =
             [](int x, int y) {
                 return Rgba{LEVEL_8_OF_5[level_r(x, y)], LEVEL_8_OF_6[level_g(x, y)], LEVEL_8_OF_5[level_b(x, y)]};
             }},
        {.name = "Header124Plain16BitIs555",
         .file =
             [] {
                 return bmp_writer::file({.width = W, .height = H, .bits = 16, .info_size = 124},
                                         [](int x, int y) {
                                             return static_cast<std::uint32_t>(LEVELS_5[level_r(x, y)] << 10 |
                                                                               LEVELS_5[level_g(x, y)] << 5 |
                                                                               LEVELS_5[level_b(x, y)]);
                                         });
             },
         .expected =
             [](int x, int y) {
                 return Rgba{LEVEL_8_OF_5[level_r(x, y)], LEVEL_8_OF_5[level_g(x, y)], LEVEL_8_OF_5[level_b(x, y)]};
             }},
        {.name = "Header108Paletted4Bit", .file = [] { return hand_made({.bits = 4, .info_size = 108}); },
         .expected = paletted(4)},
        {.name = "Header124Paletted1Bit", .file = [] { return hand_made({.bits = 1, .info_size = 124}); },
         .expected = paletted(1)},
        {.name = "Header124Paletted8BitTopDown",
         .file = [] { return hand_made({.bits = 8, .info_size = 124, .top_down = true}); }, .expected = paletted(8)},
        {.name = "Header124Rle8",
         .file =
             [] {
                 return bmp_writer::file_with_data({.width = W, .height = H, .bits = 8, .compression = bmp_writer::RLE8,
                                                    .info_size = 124, .palette = bmp_palette(256)},
                                                   rle8_data());
             },
         .expected = paletted(8)},
        {.name = "Header124Rle4",
         .file =
             [] {
                 return bmp_writer::file_with_data({.width = W, .height = H, .bits = 4, .compression = bmp_writer::RLE4,
                                                    .info_size = 124, .palette = bmp_palette(16)},
                                                   rle4_data());
             },
         .expected = paletted(4)},
        {.name = "Header40Rle8",
         .file =
             [] {
                 return bmp_writer::file_with_data({.width = W, .height = H, .bits = 8, .compression = bmp_writer::RLE8,
                                                    .palette = bmp_palette(256)},
                                                   rle8_data());
             },
         .expected = paletted(8), .tolerance = LIBRARY_PALETTE_TOLERANCE},
    };
}

class DecodeFile : public ::testing::TestWithParam<DecodeCase> {};

// Loads through the image handle to exactly the expected pixels: the mask
// colour where the source was magenta or (with alpha kept) transparent.
TEST_P(DecodeFile, LoadsToExactlyTheExpectedPixels)
{
    const DecodeCase& c = GetParam();
    TempFolder folder;
    const Bytes bytes = c.file();
    ASSERT_FALSE(bytes.empty()) << "the file could not be made";
    write_file(folder / "tiles.bmp", bytes);
    ImageHandle image;
    const FileResult loaded = load_image(image, folder / "tiles.bmp");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    ASSERT_EQ(image.width(), W);
    ASSERT_EQ(image.height(), H);
    const int mask = bitmap_mask_color(image.bitmap);
    std::string wrong;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (c.binary_alpha && y == 1 && (x == 3 || x == 4)) continue;
            const Rgba e = c.expected(x, y);
            const int want = c.keeps_alpha && e.a < 128 ? mask : makecol(e.r, e.g, e.b);
            const int got = getpixel(image.bitmap, x, y);
            const bool near = want != mask && got != mask && std::abs(getr(got) - e.r) <= c.tolerance &&
                              std::abs(getg(got) - e.g) <= c.tolerance && std::abs(getb(got) - e.b) <= c.tolerance;
            if (got != want && !near && wrong.size() < 300)
                wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(getr(got)) + "," +
                         std::to_string(getg(got)) + "," + std::to_string(getb(got)) + " want " +
                         (want == mask ? "mask" : std::to_string(e.r) + "," + std::to_string(e.g) + "," +
                                                      std::to_string(e.b)) + "; ";
        }
    }
    EXPECT_EQ(wrong, "");
    ImageHandle by_load;
    EXPECT_TRUE(by_load.load(folder / "tiles.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Pictures, DecodeFile, ::testing::ValuesIn(decode_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged copies of every picture: cut at many lengths, and with one byte
// changed at a time through the headers and into the pixels. Each loads or is
// refused with a reason; the sanitizers and valgrind see every read.
TEST(DamagedPictures, LoadOrAreRefusedNeverCrash)
{
    TempFolder folder;
    int loaded = 0;
    int refused = 0;
    for (const DecodeCase& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.file();
        ASSERT_FALSE(bytes.empty());
        std::vector<Bytes> variants;
        for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{8}, std::size_t{14}, std::size_t{18},
                                 std::size_t{30}, std::size_t{54}, bytes.size() / 2, bytes.size() - 1})
            if (size < bytes.size()) variants.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(size));
        const std::size_t HEADERS = 160;  // bytes that hold every format's headers
        for (std::size_t at = 0; at < bytes.size(); at += at < HEADERS ? 3 : bytes.size() / 16 + 1) {
            for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
                Bytes changed = bytes;
                changed[at] = value;
                variants.push_back(changed);
            }
        }
        for (const Bytes& variant : variants) {
            const std::string path = folder / ("damaged-" + std::to_string(loaded + refused));
            write_file(path, variant);
            ImageHandle image;
            const FileResult result = load_image(image, path);
            if (result.ok) {
                ++loaded;
                EXPECT_NE(image.bitmap, nullptr);
            } else {
                ++refused;
                EXPECT_EQ(image.bitmap, nullptr);
                ASSERT_FALSE(result.error.empty());
                EXPECT_TRUE(std::islower(static_cast<unsigned char>(result.error[0]))) << result.error;
            }
        }
    }
    std::cout << loaded << " damaged files loaded, " << refused << " refused\n";
    EXPECT_GT(refused, 0);
}

// A file no decoder reads, or that is not a regular file, or that the guard
// refuses: the reason says what it is and, for pictures, what would work.
struct RefusalCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Makes `path` hold `bytes`.
std::function<void(const std::string&)> holding(std::function<Bytes()> bytes)
{
    return [bytes](const std::string& path) { write_file(path, bytes()); };
}

// A 4 x 2 RLE8 BMP with a 40-byte header and `data` as its pixels.
Bytes rle8_4x2(const Bytes& data)
{
    return bmp_writer::file_with_data({.width = 4, .height = 2, .bits = 8, .compression = bmp_writer::RLE8,
                                       .palette = bmp_palette(256)},
                                      data);
}

const char* const SAVE_AS = "; save it as a PNG, TGA or uncompressed BMP picture";

std::vector<RefusalCase> refusal_cases()
{
    static const std::string gif = std::string("it is a GIF picture") + SAVE_AS;
    static const std::string jpeg = std::string("it is a BMP with a 124-byte header and JPEG data") + SAVE_AS;
    static const std::string odd =
        std::string("it is a BMP with a 20-byte header, a kind no reader here knows") + SAVE_AS;
    return {
        {"Gif", holding([] { return converted(false, false, "", "GIF"); }), gif.c_str()},
        {"JpegInsideBmp",
         holding([] {
             return bmp_writer::file_with_data(
                 {.width = W, .height = H, .bits = 0, .compression = bmp_writer::JPEG, .info_size = 124},
                 {0xFF, 0xD8, 0xFF, 0xE0});
         }),
         jpeg.c_str()},
        {"BmpHeaderOfUnknownSize", holding([] { return bmp_writer::file_with_data({.info_size = 20}, Bytes(4)); }),
         odd.c_str()},
        {"Text",
         holding([] {
             const std::string t = "not a picture\n";
             return Bytes(t.begin(), t.end());
         }),
         "it is not an image; use a PNG, TGA or uncompressed BMP picture"},
        {"PngCutShort",
         holding([] {
             Bytes b = converted(true, false, "", "PNG32");
             b.resize(b.size() / 2);
             return b;
         }),
         "the file ends before its picture does"},
        {"Bmp124CutShort",
         holding([] {
             Bytes b = hand_made({.bits = 24, .info_size = 124});
             b.resize(b.size() - 1);
             return b;
         }),
         "the file ends before its picture does"},
        {"Missing", [](const std::string&) {}, "no such file or directory"},
        {"Folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "it is a folder"},
        {"Fifo", [](const std::string& path) { mkfifo(path.c_str(), 0644); }, "it is a FIFO, not a regular file"},
        {"LinkToDevZero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "it is a device, not a regular file"},
        {"RleRunOnePastLineEnd", holding([] { return rle8_4x2({5, 1, 0, 1}); }),
         "an RLE run reaches past the edge of the picture"},
        {"RleLiteralOnePastLineEnd", holding([] { return rle8_4x2({0, 5, 1, 1, 1, 1, 1, 0, 0, 1}); }),
         "an RLE run reaches past the edge of the picture"},
        {"RleMovePastLineEnd", holding([] { return rle8_4x2({0, 2, 5, 0, 0, 1}); }),
         "an RLE run reaches past the edge of the picture"},
        {"RleMovesTwoLinesUpThenRuns", holding([] { return rle8_4x2({0, 2, 0, 2, 4, 1, 0, 1}); }),
         "an RLE run reaches past the edge of the picture"},
        {"RleRunsOnTheLinePastTheTop", holding([] { return rle8_4x2({4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 1}); }),
         "an RLE run reaches past the edge of the picture"},
        {"RleEndsBeforeTheLastLine", holding([] { return rle8_4x2({4, 1, 0, 0, 2, 1}); }),
         "its RLE data ends before its picture does"},
        {"RleEndsInsideADelta", holding([] { return rle8_4x2({0, 2, 1}); }), "its RLE data ends before its picture does"},
        {"RleLiteralCutShortPastLineEnd", holding([] { return rle8_4x2({0, 200, 1, 2}); }),
         "an RLE run reaches past the edge of the picture"},
        {"RleLinesPastTheTop", holding([] { return rle8_4x2({4, 1, 0, 0, 4, 1, 0, 0, 0, 0, 0, 1}); }),
         "its RLE data runs past the last line"},
        // Found by the fuzzer (a crash): a move onto the line past the top,
        // then the file's end, which the library's loader reads as more runs.
        {"RleMovesPastTheTopThenEnds", holding([] { return rle8_4x2({4, 1, 0, 0, 0, 2, 0, 1}); }),
         "its RLE data ends before its picture does"},
        // The library's loader reads RLE data from the end of the headers when
        // the pixel offset points inside them: here the two header bytes at
        // the offset are an end mark, and the data after them crashes it.
        {"RleDataStartingInsideTheHeaders",
         holding([] {
             Bytes b = bmp_writer::file_with_data(
                 {.width = 4, .height = 2, .bits = 8, .compression = bmp_writer::RLE8}, {4, 1, 0, 0, 0, 2, 0, 1});
             const std::uint8_t end_mark_at = 52;
             b[10] = end_mark_at;
             b[end_mark_at] = 0;
             b[end_mark_at + 1] = 1;
             return b;
         }),
         "its BMP header puts its pixels inside its headers"},
        // Found by the fuzzer (a timeout): 50 bytes claiming a 2560 x 6656 RLE TGA.
        {"TgaClaimingAPictureItsFileCannotHold",
         holding([] {
             return Bytes{0x00, 0x00, 0x0A, 0x00, 0x1A, 0x20, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x00, 0x00, 0x0A, 0x00, 0x1A, 0x20, 0xFF, 0x1E, 0x14, 0x0A, 0xFF, 0x00, 0x46, 0x00, 0x03, 0x02, 0x18, 0x46, 0x4F, 0x52, 0x4D, 0x0A, 0xFF, 0x1E, 0x14, 0x46, 0x00, 0x03, 0x02, 0x18, 0x46, 0x4F, 0x52, 0x4D, 0x0A, 0xFF, 0x1E, 0x14, 0x0A};
         }),
         "the file ends before its picture does"},
        // A 1 x 1 colour-mapped TGA whose 256-entry colour map the file cuts short.
        {"ColourMappedTgaCutShortInItsColourMap",
         holding([] {
             Bytes b = {0, 1, 1, 0, 0, 0x00, 0x01, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0x20};
             b.resize(b.size() + 256 * 3 - 100, 0x40);
             return b;
         }),
         "the file ends before its picture does"},
        {"Bmp40CutShort",
         holding([] {
             Bytes b = hand_made({.bits = 24});
             b.resize(b.size() - 1);
             return b;
         }),
         "the file ends before its picture does"},
        {"HugePicture",
         holding([] { return bmp_writer::file_with_data({.width = 65536, .height = 65536, .bits = 8}, {}); }),
         "its BMP header claims a picture too large to load"},
    };
}

class RefuseFile : public ::testing::TestWithParam<RefusalCase> {};

// Refused with exactly its reason; the handle holds nothing.
TEST_P(RefuseFile, WithTheReasonAUserCanActOn)
{
    TempFolder folder;
    const std::string path = folder / "tiles.bmp";
    GetParam().make(path);
    ImageHandle image(2, 2);
    const FileResult result = load_image(image, path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, GetParam().reason);
    EXPECT_EQ(image.bitmap, nullptr);
    EXPECT_FALSE(image.load(path));
}

INSTANTIATE_TEST_SUITE_P(Files, RefuseFile, ::testing::ValuesIn(refusal_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// RLE runs and literal runs that end exactly at the line's end, and data
// that ends after the last line without the end mark, are accepted by the
// guard and load; the check alone says the same as the load.
TEST(ImageFileCheck, RleRunsEndingExactlyAtTheLineEndAreAccepted)
{
    TempFolder folder;
    const std::string path = folder / "tiles.bmp";
    for (const Bytes& data : {Bytes{4, 1, 0, 0, 4, 2, 0, 1}, Bytes{0, 4, 1, 2, 3, 4, 0, 0, 2, 1, 2, 2, 0, 1},
                              Bytes{0, 2, 4, 0, 0, 0, 4, 1, 0, 1}, Bytes{4, 1, 0, 0, 4, 1, 0, 0}}) {
        write_file(path, rle8_4x2(data));
        EXPECT_TRUE(check_image_file(path).ok) << check_image_file(path).error;
        ImageHandle image;
        const FileResult loaded = load_image(image, path);
        EXPECT_TRUE(loaded.ok) << loaded.error;
    }
    // Pixels right after the headers (no palette) are where they belong.
    write_file(path, bmp_writer::file_with_data({.width = 4, .height = 2, .bits = 8, .compression = bmp_writer::RLE8},
                                                {4, 1, 0, 0, 4, 2, 0, 1}));
    EXPECT_TRUE(check_image_file(path).ok) << check_image_file(path).error;
    write_file(path, rle8_4x2({5, 1, 0, 1}));
    EXPECT_EQ(check_image_file(path).error, "an RLE run reaches past the edge of the picture");
}

// A file's content, never its name, says how it is read: the library's own
// loaders (chosen by extension) never see anything but a BMP the guard passed.
struct ByContentCase {
    const char* name;
    const char* file_name;
    std::function<Bytes()> file;
    const char* reason;  // the refusal, or "" if it loads
    int width = 0;       // what it loads as: its size and the colour of pixel (0, 0)
    int height = 0;
    Rgba first_pixel = {};
};

void PrintTo(const ByContentCase& c, std::ostream* os) { *os << c.name; }

// A 2 x 1 RLE true-colour TGA whose two run packets claim 128 pixels each:
// 26 bytes, more pixels than the picture holds.
Bytes tga_rle_runs_past_the_picture()
{
    Bytes b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20};
    for (int packet = 0; packet < 2; ++packet) b.insert(b.end(), {0xFF, 30, 20, 10});  // blue, green, red
    return b;
}

std::vector<ByContentCase> by_content_cases()
{
    static const std::string pcx = std::string("it is a PCX picture") + SAVE_AS;
    return {
        {.name = "RleTgaRunningPastThePicture", .file_name = "tiles.tga", .file = tga_rle_runs_past_the_picture,
         .reason = "", .width = 2, .height = 1, .first_pixel = {10, 20, 30}},
        {.name = "PcxIsRefused", .file_name = "tiles.pcx", .file = [] { return converted(false, false, "", "PCX"); },
         .reason = pcx.c_str()},
        {.name = "PcxNamedBmpIsRefused", .file_name = "tiles.bmp",
         .file = [] { return converted(false, false, "", "PCX"); }, .reason = pcx.c_str()},
        {.name = "BmpNamedTgaLoads", .file_name = "tiles.tga", .file = [] { return hand_made({.bits = 24}); },
         .reason = "", .width = W, .height = H, .first_pixel = picture(0, 0, false)},
        {.name = "GuardRefusedBmpNamedTga", .file_name = "tiles.tga",
         .file = [] { return rle8_4x2({0, 2, 0, 2, 4, 1, 0, 1}); },
         .reason = "an RLE run reaches past the edge of the picture"},
    };
}

class ByContent : public ::testing::TestWithParam<ByContentCase> {};

TEST_P(ByContent, LoadsOrIsRefusedWhateverItsName)
{
    const ByContentCase& c = GetParam();
    TempFolder folder;
    const Bytes bytes = c.file();
    ASSERT_FALSE(bytes.empty()) << "the file could not be made";
    const std::string path = folder / c.file_name;
    write_file(path, bytes);
    ImageHandle image;
    const FileResult loaded = load_image(image, path);
    if (*c.reason != '\0') {
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.error, c.reason);
        EXPECT_EQ(image.bitmap, nullptr);
        return;
    }
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    EXPECT_EQ(getpixel(image.bitmap, 0, 0), makecol(c.first_pixel.r, c.first_pixel.g, c.first_pixel.b));
}

INSTANTIATE_TEST_SUITE_P(Files, ByContent, ::testing::ValuesIn(by_content_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
