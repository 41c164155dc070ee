// Counts as words, one way for both programs: "1 cell", "2 cells".
#pragma once

#include <cstddef>
#include <string>

// `count` and the noun that fits it: `one` for 1, `many` for any other count.
std::string plural(std::size_t count, const char* one, const char* many);
