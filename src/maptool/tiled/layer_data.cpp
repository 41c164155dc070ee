// A tile layer's data as Tiled stores it: CSV text, or base64 of
// little-endian 32-bit gids, uncompressed or compressed with zlib, gzip or
// zstd. Every decoder stops at the map's size: compressed data that would
// inflate past the LAYER_DATA_BYTES a 33 x 24 layer needs is refused as soon
// as it does, however far it would go.
extern "C" {
#include <b64/cdecode.h>  // a C header without C++ guards
}
#include <zlib.h>
#include <zstd.h>

#include <cctype>
#include <charconv>

#include "bytes.h"
#include "maptool.h"

namespace {

const int ZLIB_WINDOW_BITS = 15;   // zlib's largest window
const int GZIP_WINDOW_BITS = 16;   // added to the window bits: expect a gzip header
const std::size_t BYTES_PAST_LIMIT = 1;  // one byte more than a layer shows data past its end

const char* const TOO_LARGE = "the layer data holds more than the map's cells";
const char* const TOO_SMALL = "the layer data holds fewer than the map's cells";

// Whether `c` is space between values in layer data.
bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Inflates zlib or gzip data (`window_bits` says which) into at most `limit` bytes.
FileResult inflate_bounded(const std::string& input, int window_bits, std::size_t limit, std::string& output)
{
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK) return failure("the decompressor could not start");
    output.assign(limit, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(limit);
    int status = inflate(&stream, Z_FINISH);
    std::size_t produced = limit - stream.avail_out;
    inflateEnd(&stream);
    output.resize(produced);
    if (status == Z_STREAM_END) return {};
    const bool stopped = status == Z_OK || status == Z_BUF_ERROR;  // no error, only no end
    if (stopped && produced == limit) return failure(TOO_LARGE);
    if (stopped) return failure("the compressed layer data is cut short");
    return failure("the compressed layer data is corrupt");
}

// Decompresses zstd data into at most `limit` bytes.
FileResult unzstd_bounded(const std::string& input, std::size_t limit, std::string& output)
{
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (!stream) return failure("the decompressor could not start");
    output.assign(limit, '\0');
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    ZSTD_outBuffer out{output.data(), limit, 0};
    std::size_t status = 0;
    do {
        status = ZSTD_decompressStream(stream, &out, &in);
    } while (!ZSTD_isError(status) && status != 0 && out.pos < limit && in.pos < in.size);
    ZSTD_freeDStream(stream);
    output.resize(out.pos);
    if (ZSTD_isError(status)) return failure("the compressed layer data is corrupt");
    if (status != 0 && out.pos == limit) return failure(TOO_LARGE);
    if (status != 0) return failure("the compressed layer data is cut short");
    if (in.pos < in.size) return failure(TOO_LARGE);
    return {};
}

}  // namespace

FileResult parse_uint32(std::string_view text, std::uint32_t& value)
{
    if (text.empty()) return failure("a value is missing");
    std::uint32_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc::result_out_of_range) {
        bool digits = true;
        for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) return failure("a number does not fit in 32 bits");
    }
    if (error != std::errc() || end != text.data() + text.size())
        return failure(std::string("\"").append(quoted_text(text, QUOTE_WORD_BYTES)).append("\" is not a tile number"));
    value = parsed;
    return {};
}

FileResult parse_csv_gids(std::string_view text, std::vector<std::uint32_t>& gids)
{
    gids.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        std::string_view field = text.substr(start, end - start);
        while (!field.empty() && is_space(field.front())) field.remove_prefix(1);
        while (!field.empty() && is_space(field.back())) field.remove_suffix(1);
        // Tiled ends each row but the last with a comma; a comma after the
        // last value is allowed too.
        bool last_and_empty = comma == std::string_view::npos && field.empty() && !gids.empty();
        if (!last_and_empty) {
            if (gids.size() == static_cast<std::size_t>(MAP_CELLS)) return failure(TOO_LARGE);
            std::uint32_t gid = 0;
            FileResult parsed = parse_uint32(field, gid);
            if (!parsed.ok) return failure("in the CSV layer data, " + parsed.error);
            gids.push_back(gid);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (gids.size() < static_cast<std::size_t>(MAP_CELLS)) return failure(TOO_SMALL);
    return {};
}

FileResult decode_base64_gids(std::string_view text, std::string_view compression,
                              std::vector<std::uint32_t>& gids)
{
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=' && !is_space(c))
            return failure("the layer data is not valid base64");
    }
    std::string packed(text.size() / 4 * 3 + 3, '\0');
    base64_decodestate state;
    base64_init_decodestate(&state);
    int length = base64_decode_block(text.data(), static_cast<int>(text.size()), packed.data(), &state);
    packed.resize(static_cast<std::size_t>(length));

    std::string bytes;
    const std::size_t limit = LAYER_DATA_BYTES + BYTES_PAST_LIMIT;
    FileResult unpacked;
    if (compression.empty())
        bytes = std::move(packed);
    else if (compression == "zlib")
        unpacked = inflate_bounded(packed, ZLIB_WINDOW_BITS, limit, bytes);
    else if (compression == "gzip")
        unpacked = inflate_bounded(packed, ZLIB_WINDOW_BITS + GZIP_WINDOW_BITS, limit, bytes);
    else if (compression == "zstd")
        unpacked = unzstd_bounded(packed, limit, bytes);
    else
        return failure("the layer data's compression \"" + quoted_text(compression, QUOTE_WORD_BYTES) +
                       "\" is not zlib, gzip or zstd");
    if (!unpacked.ok) return unpacked;
    if (bytes.size() > LAYER_DATA_BYTES) return failure(TOO_LARGE);
    if (bytes.size() < LAYER_DATA_BYTES) return failure(TOO_SMALL);

    gids.resize(MAP_CELLS);
    for (int i = 0; i < MAP_CELLS; ++i) {
        gids[i] = little_endian(reinterpret_cast<const std::uint8_t*>(bytes.data()), GID_BYTES * i, GID_BYTES);
    }
    return {};
}
