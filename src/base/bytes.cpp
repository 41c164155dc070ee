// Bytes as numbers and text (bytes.h).
#include "bytes.h"

#include <cctype>
#include <cstring>

bool starts_with(const std::uint8_t* head, std::size_t head_size, const void* signature, std::size_t size)
{
    // The length test comes first, so memcmp never reads past a short head.
    return head_size >= size && std::memcmp(head, signature, size) == 0;
}

std::uint32_t little_endian(const std::uint8_t* bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    // Goes from the last, most significant byte down: bytes 34 12 give 0x12, then 0x1234.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

int hex_value(char c)
{
    // strchr also matches the string's terminator, so without the first test '\0' would give 16.
    const char* at = c == '\0' ? nullptr : std::strchr(HEX_DIGITS, std::toupper(static_cast<unsigned char>(c)));
    return at != nullptr ? static_cast<int>(at - HEX_DIGITS) : -1;
}
