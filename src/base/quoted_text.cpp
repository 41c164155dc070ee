// Text from a file, made harmless to print: whatever a file holds, what
// a program prints stays one line of plain characters. A byte that is not part
// of valid UTF-8, and every byte of a control character (C0, DEL, C1), of a
// line or paragraph separator or of a bidirectional override, is shown as
// \xNN; other characters are kept whole. A text longer than the limit is cut
// between two characters, never inside one, and marked with "...".
#include "quoted_text.h"

#include "bytes.h"

#include <cstdint>

namespace {

const char* const CUT_MARK = "...";

// The length of the valid UTF-8 character starting at `at`, or 0.
std::size_t utf8_length(std::string_view text, std::size_t at, std::uint32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t smallest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < smallest || surrogate || code > 0x10FFFF) return 0;
    return length;
}

// Whether character `code` must not be printed as it is.
bool unprintable(std::uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// `byte` as \xNN.
std::string escaped(unsigned char byte)
{
    return std::string("\\x") + HEX_DIGITS[byte >> 4] + HEX_DIGITS[byte & 15];
}

}  // namespace

std::string quoted_text(std::string_view text, std::size_t limit)
{
    std::string shown;
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint32_t code = 0;
        std::size_t length = utf8_length(text, at, code);
        const std::size_t taken = length == 0 ? 1 : length;
        if (at + taken > limit) return shown + CUT_MARK;
        if (length == 0 || unprintable(code)) {
            for (std::size_t i = 0; i < taken; ++i) shown += escaped(static_cast<unsigned char>(text[at + i]));
        } else {
            shown.append(text.substr(at, length));
        }
        at += taken;
    }
    return shown;
}

bool is_utf8(std::string_view text)
{
    std::uint32_t code = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        length = utf8_length(text, at, code);
        if (length == 0) return false;
    }
    return true;
}
