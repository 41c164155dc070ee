// The command `review`: one self-contained HTML page showing every map a
// git range changed, each before and after as diff's picture draws it; or a
// Markdown summary of them for a pull request.
//
//   reading git (one process per question)  git_reader.h
//   the range, the maps, their pictures     review.cpp
//   the page                                review_page.cpp
//   regions and the Markdown summary        review_summary.cpp
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "map_compare.h"
#include "picture_module.h"

const char* const REVIEW_OUTPUT = "mosaicforge-review.html";  // the page's default name
const char* const CI_REVIEW_OUTPUT = "artifacts/map-review.html";  // the page the README's CI step names
const char* const REVIEW_MARKDOWN_OUTPUT = "mosaicforge-review.md";  // the Markdown summary's default name
const char* const CI_REVIEW_MARKDOWN_OUTPUT = "artifacts/map-review.md";  // the summary the git page's CI step names

// The Markdown summary's first line, by which a CI step finds the comment it wrote before.
const char* const MARKDOWN_MARKER = "<!-- mosaicforge-map review -->";
const std::size_t MARKDOWN_LIMIT = 65536;  // bytes of the summary at most: a pull request comment's characters

// One changed file the repository's attributes call a map.
struct ReviewEntry {
    std::string path;          // where it is after the range (before, for a deleted map)
    std::string old_path;      // where it was, when renamed; else ""
    char status = 'M';         // git's letter: A, D, M, R, T
    std::string not_a_map;     // why it is not drawn ("it is 100 bytes after the change, not 1584"); "" for a map
    std::vector<CellChange> changes;
    // The pictures, each as the PNGs that stacked are it (none when not drawn): the first side's
    // (the only one of an added or deleted map) tile layer, its light layer (transparent where it
    // draws nothing: over the tile layer, both layers) and neither layer (the background and the
    // marks: under the light layer, the light layer alone); for a changed map, the after side's
    // `after_cells` (those that can look different from the before side's), side by side in one row
    // of cells in that order, of both layers, the tile layer and the light layer.
    // Each PNG lies where its `at` says: a whole map's each the rectangle of cells it draws.
    std::vector<PicturePart> tiles_pngs, light_pngs, ground_pngs, after_pngs, after_tiles_pngs, after_light_pngs;
    std::vector<int> after_cells;
    std::vector<std::string> notes;  // one sentence each: the tileset changed, a side drawn without it
    std::string look;          // why it looks different though its bytes did not change ("its tileset
                               // changed"), or ""
};

// What the page shows.
struct ReviewPage {
    std::string range;                                       // as the user gave it, described
    std::vector<std::pair<std::string, std::string>> commits;  // short id and subject, newest first
    std::vector<ReviewEntry> entries;                        // in path order
};

// What happened to the file, in words: "added", "deleted", "renamed", "changed".
std::string status_words(const ReviewEntry& entry);

// `text` safe inside HTML text and quoted attribute values: & < > " ' as
// references, and each byte that is not UTF-8 or a control character as \xNN.
std::string html_escaped(std::string_view text);

// `bytes` as base64 on one line.
std::string base64_text(std::string_view bytes);

// The number of cells `changes` names: changed_cells of map_compare.h.
// The number of cells the page's maps changed (one or both layers), summed.
std::size_t changed_cells(const ReviewPage& page);

// The number of the page's entries that are maps (review_summary.cpp).
std::size_t maps_on(const ReviewPage& page);

// The page, in three parts written one after the other, so that it is
// written as each map is drawn: one HTML document with every picture
// embedded, no script and no resource from elsewhere, which its
// Content-Security-Policy forbids too. The head: the range, its commits,
// the counts of every entry (drawn or not), the legend and the list of maps.
std::string review_html_head(const ReviewPage& page);

// Entry `index`'s section: its pictures (drawn), views, regions and cells.
std::string review_html_section(const ReviewEntry& entry, std::size_t index);

// What closes the page.
std::string review_html_tail();

// Changed cells grouped where they touch (by a side or a corner), each group
// as the rectangle around it: rows and columns from 0, both ends included.
struct ChangedRegion {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    std::size_t cells = 0;  // changed cells in the group
};

// The regions of `changes`, in the order of their first cell.
std::vector<ChangedRegion> changed_regions(const std::vector<CellChange>& changes);

// "rows 14–23, columns 0–15: 160 cells", "row 5, column 2: 1 cell"
std::string region_words(const ChangedRegion& region);

// `text` as Markdown text that shows as it is: made harmless as quoted_text
// makes it, each ASCII punctuation character escaped.
std::string markdown_text(std::string_view text);

// `text` as a Markdown code span, its fence longer than any run of backticks in it.
std::string markdown_code(std::string_view text);

// The Markdown summary: MARKDOWN_MARKER, the range, its commits, then each
// changed map's path, counts, regions and a grid per layer of where cells
// changed; at most MARKDOWN_LIMIT bytes, the maps past it listed by path
// and count, or counted, and a line says how many are not shown in full.
std::string review_markdown(const ReviewPage& page);
