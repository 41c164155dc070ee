// Reading bytes as numbers and text, one way for every layer: signatures,
// little-endian numbers (BMP and TGA headers, Tiled's binary gids) and the
// hexadecimal digits of a byte (\xNN in quoted text, %XX in kept names).
#pragma once

#include <cstddef>
#include <cstdint>

const char* const HEX_DIGITS = "0123456789ABCDEF";  // a byte's two digits, high first

// Whether `head` (`head_size` bytes) starts with the `size` bytes of `signature`.
bool starts_with(const std::uint8_t* head, std::size_t head_size, const void* signature, std::size_t size);

// The little-endian number of `size` bytes (at most 4) at `at` in `bytes`.
std::uint32_t little_endian(const std::uint8_t* bytes, std::size_t at, int size);

// The value of the hexadecimal digit `c` (either case), or -1 for none.
int hex_value(char c);
