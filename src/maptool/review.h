// The command `review`: one self-contained HTML page showing every map a
// git range changed, each before and after as diff's picture draws it.
//
//   reading git (one process per question)  git_reader.h
//   the range, the maps, their pictures     review.cpp
//   the page                                review_page.cpp
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "map_compare.h"

const char* const REVIEW_OUTPUT = "mosaicforge-review.html";  // the page's default name
const char* const CI_REVIEW_OUTPUT = "artifacts/map-review.html";  // the page the README's CI step names

// One changed file the repository's attributes call a map.
struct ReviewEntry {
    std::string path;          // where it is after the range (before, for a deleted map)
    std::string old_path;      // where it was, when renamed; else ""
    char status = 'M';         // git's letter: A, D, M, R, T
    std::string not_a_map;     // why it is not drawn ("it is 100 bytes after the change, not 1584"); "" for a map
    std::vector<CellChange> changes;
    std::string png;           // the before-after picture, or "" when not drawn
    std::vector<std::string> notes;  // one sentence each: the tileset changed, a side drawn without it
};

// What the page shows.
struct ReviewPage {
    std::string range;                                       // as the user gave it, described
    std::vector<std::pair<std::string, std::string>> commits;  // short id and subject, newest first
    std::vector<ReviewEntry> entries;                        // in path order
};

// `text` safe inside HTML text and quoted attribute values: & < > " ' as
// references, and each byte that is not UTF-8 or a control character as \xNN.
std::string html_escaped(std::string_view text);

// `bytes` as base64 on one line.
std::string base64_text(std::string_view bytes);

// The number of cells the page's maps changed (one or both layers), summed.
std::size_t changed_cells(const ReviewPage& page);

// The page: one HTML document with every picture embedded, no script and no
// resource from elsewhere, which its Content-Security-Policy forbids too.
std::string review_html(const ReviewPage& page);

// review [--output FILE.html|-] [RANGE] [-- PATH...] (review.cpp); exits 0
// when no map changed, 1 when maps changed, 2 on trouble.
int run_review(const CommandLine& line);
