// Text from a file made harmless to print (quoted_text.cpp): whatever a file
// holds, what a program prints stays one line of plain characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

const std::size_t QUOTE_BYTES = 40;       // at most this much of a name from a file is quoted
const std::size_t QUOTE_WORD_BYTES = 20;  // ... of a value (a number, an encoding)
const std::size_t QUOTE_PATH_BYTES = 80;  // ... of a path
const std::size_t QUOTE_WHOLE = std::string_view::npos;  // quoted whole, never cut

// The first `limit` bytes of `text` made harmless to print: one line, invalid
// UTF-8 bytes and control characters shown as \xNN, cut between characters
// (then ending in "...").
std::string quoted_text(std::string_view text, std::size_t limit = QUOTE_BYTES);

// Whether `text` is valid UTF-8 (as every path in a Tiled file must be).
bool is_utf8(std::string_view text);
