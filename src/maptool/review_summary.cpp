// What a review sums up in words: the changed regions of a map (the cells
// that changed, grouped where they touch, each group as its rectangle) and
// the Markdown summary a pull request comment or a CI job summary shows:
// the range, its commits, then each changed map's path, counts, regions and
// a grid per layer of where cells changed. It carries no picture, and is at
// most MARKDOWN_LIMIT bytes whatever the range: maps past that are listed by
// path and count alone, or only counted.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "review.h"

namespace {

const char* const GRID_CHANGED = "#";    // a changed cell in a layer's grid
const char* const GRID_UNCHANGED = ".";  // an unchanged one
const std::size_t TAIL_RESERVE = 200;    // bytes kept for the closing lines about what is not shown
const std::size_t COMMITS_SHARE = 4;     // the commits take at most this part of the limit
const char* const LINES_HEADING = "Not shown in full:\n\n";
const std::size_t LINES_ROOM = (MARKDOWN_LIMIT - TAIL_RESERVE) * 3 / 4;  // kept at most for the maps' lines

// "rows 14–23" or "row 5"
std::string span_words(const char* one, const char* many, int first, int last)
{
    if (first == last) return std::string(one) + " " + std::to_string(first);
    return std::string(many) + " " + std::to_string(first) + "\u2013" + std::to_string(last);
}

// A layer's grid: MAP_ROWS lines of MAP_COLUMNS marks, in a fenced block;
// or a sentence when none of its cells changed.
std::string layer_grid(const std::vector<CellChange>& changes, Layer layer, const char* name)
{
    std::array<bool, MAP_CELLS> changed{};
    bool any = false;
    for (const CellChange& change : changes)
        if (change.layer == layer) changed[static_cast<std::size_t>(change.cell)] = any = true;
    if (!any) return std::string(name) + " layer: no cell changed.\n\n";
    std::string text = std::string(name) + " layer, " + GRID_CHANGED + " where a cell changed:\n\n```text\n";
    for (int cell = 0; cell < MAP_CELLS; ++cell) {
        text += changed[static_cast<std::size_t>(cell)] ? GRID_CHANGED : GRID_UNCHANGED;
        if (cell % MAP_COLUMNS == MAP_COLUMNS - 1) text += "\n";
    }
    return text + "```\n\n";
}

// One map's whole block.
std::string map_block(const ReviewEntry& entry)
{
    std::string text = "### " + markdown_code(entry.path) + " " + status_words(entry) + "\n\n";
    if (!entry.old_path.empty()) text += "Renamed from " + markdown_code(entry.old_path) + ".\n\n";
    if (!entry.not_a_map.empty()) return text + "Not a map: " + markdown_text(entry.not_a_map) + ".\n\n";
    for (const std::string& note : entry.notes) text += markdown_text(note) + "\n\n";
    text += diff_summary(entry.changes) + ".\n\n";
    const std::vector<ChangedRegion> regions = changed_regions(entry.changes);
    if (!regions.empty()) {
        text += "Changed regions:\n\n";
        for (const ChangedRegion& region : regions) text += "- " + region_words(region) + "\n";
        text += "\n" + layer_grid(entry.changes, Layer::Tile, "Tile") + layer_grid(entry.changes, Layer::Light, "Light");
    }
    return text;
}

// One map in one line: its path and count.
std::string map_line(const ReviewEntry& entry)
{
    return "- " + markdown_code(entry.path) + " " + status_words(entry) + ", " +
           (entry.not_a_map.empty() ? plural(changed_cells(entry.changes), "cell", "cells") : std::string("not a map")) +
           "\n";
}

}  // namespace

std::vector<ChangedRegion> changed_regions(const std::vector<CellChange>& changes)
{
    std::array<bool, MAP_CELLS> changed{}, seen{};
    for (const CellChange& change : changes) changed[static_cast<std::size_t>(change.cell)] = true;
    std::vector<ChangedRegion> regions;
    for (int start = 0; start < MAP_CELLS; ++start) {
        if (!changed[start] || seen[start]) continue;
        // The cells touching this one, by a side or a corner, and theirs: one region.
        ChangedRegion region{start / MAP_COLUMNS, start % MAP_COLUMNS, start / MAP_COLUMNS, start % MAP_COLUMNS, 0};
        std::vector<int> waiting = {start};
        seen[start] = true;
        while (!waiting.empty()) {
            const int cell = waiting.back();
            waiting.pop_back();
            const int row = cell / MAP_COLUMNS, column = cell % MAP_COLUMNS;
            ++region.cells;
            region.top = std::min(region.top, row);
            region.bottom = std::max(region.bottom, row);
            region.left = std::min(region.left, column);
            region.right = std::max(region.right, column);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int y = row + dy, x = column + dx;
                    if (y < 0 || y >= MAP_ROWS || x < 0 || x >= MAP_COLUMNS) continue;
                    const int next = y * MAP_COLUMNS + x;
                    if (changed[next] && !seen[next]) {
                        seen[next] = true;
                        waiting.push_back(next);
                    }
                }
        }
        regions.push_back(region);
    }
    return regions;
}

std::string region_words(const ChangedRegion& region)
{
    return span_words("row", "rows", region.top, region.bottom) + ", " +
           span_words("column", "columns", region.left, region.right) + ": " + plural(region.cells, "cell", "cells");
}

std::string markdown_text(std::string_view text)
{
    const std::string shown = quoted_text(text, QUOTE_WHOLE);
    std::string markdown;
    for (char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::ispunct(byte)) markdown += '\\';
        markdown += c;
    }
    return markdown;
}

std::string markdown_code(std::string_view text)
{
    const std::string shown = quoted_text(text, QUOTE_WHOLE);
    // The fence is one backtick longer than the longest run inside; a space
    // pads text that starts or ends with a backtick.
    std::size_t longest = 0, run = 0;
    for (char c : shown) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    const bool pad = !shown.empty() && (shown.front() == '`' || shown.back() == '`');
    return fence + (pad ? " " : "") + shown + (pad ? " " : "") + fence;
}

std::size_t maps_on(const ReviewPage& page)
{
    std::size_t maps = 0;
    for (const ReviewEntry& entry : page.entries) maps += entry.not_a_map.empty();
    return maps;
}

std::string review_markdown(const ReviewPage& page)
{
    const std::size_t maps = maps_on(page);
    const std::size_t others = page.entries.size() - maps;

    std::string text = std::string(MARKDOWN_MARKER) + "\n## Map review\n\nRange: " + markdown_code(page.range) + "\n\n";
    if (!page.commits.empty()) {
        text += "Commits:\n\n";
        std::size_t shown = 0;
        for (const auto& [id, subject] : page.commits) {
            const std::string line = "- " + markdown_code(id) + " " + markdown_text(subject) + "\n";
            if (text.size() + line.size() > MARKDOWN_LIMIT / COMMITS_SHARE) break;
            text += line;
            ++shown;
        }
        if (shown < page.commits.size())
            text += "- and " + plural(page.commits.size() - shown, "more commit", "more commits") + "\n";
        text += "\n";
    }
    if (page.entries.empty()) return text + "No map changed.\n";
    text += plural(maps, "map", "maps") + " changed, " + plural(changed_cells(page), "cell", "cells");
    if (others > 0) text += "; " + plural(others, "file is", "files are") + " not a map";
    text += ".\n\n";

    // Whole blocks while they fit with every later map's line (or LINES_ROOM,
    // when those lines would not all fit anyway); then lines while they fit.
    const std::size_t count = page.entries.size();
    std::vector<std::string> lines(count);
    std::vector<std::size_t> lines_after(count + 1, 0);
    for (std::size_t i = count; i-- > 0;) {
        lines[i] = map_line(page.entries[i]);
        lines_after[i] = lines_after[i + 1] + lines[i].size();
    }
    const std::size_t room = MARKDOWN_LIMIT - TAIL_RESERVE;
    std::size_t whole = 0;
    for (; whole < count; ++whole) {
        const std::string block = map_block(page.entries[whole]);
        const std::size_t later = std::strlen(LINES_HEADING) + std::min(lines_after[whole + 1], LINES_ROOM);
        if (text.size() + block.size() + later > room) break;
        text += block;
    }
    std::size_t listed = whole;
    if (whole < count) {
        text += LINES_HEADING;
        for (; listed < count && text.size() + lines[listed].size() <= room; ++listed) text += lines[listed];
        text += "\n" + plural(count - whole, "map is", "maps are") + " not shown in full here";
        if (listed < count) text += ", " + plural(count - listed, "of them is", "of them are") + " not listed";
        text += "; the review page shows every map.\n";
    }
    return text;
}
