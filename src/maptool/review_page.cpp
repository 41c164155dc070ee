// The review page: one HTML document that needs nothing else. Its pictures
// are PNGs in data: URIs; it has no script and loads nothing, and its
// Content-Security-Policy forbids both, so a name from the repository that
// escaped its escaping still could not run or fetch anything.
extern "C" {
#include <b64/cencode.h>  // a C header without C++ guards
}

#include <algorithm>
#include <cstdio>
#include <string>

#include "maptool.h"
#include "review.h"

namespace {

// default-src 'none' refuses every kind of load; img-src then readmits the embedded data: pictures
// and style-src the inline STYLE block, so dropping either would lose the pictures or the layout.
// base-uri and form-action are named because they do not fall back to default-src.
const char* const CONTENT_SECURITY_POLICY =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

// The page's look. Views are radio buttons and :checked (no script): both
// layers, each layer alone, a swipe (the after side over the before side,
// its corner dragged) and an onion skin (after at half strength over before).
// Each map's three pictures are shared between them, stacked as CSS
// backgrounds: the light layer's (transparent where it draws nothing) over
// the tile layer's is both layers, over the ground's (neither layer) the
// light layer alone; the enlarged regions are the same pictures, enlarged.
// Each PNG of a map's picture covers only its rectangle of cells: each
// picture's list of PNGs comes with the lists of their sizes and places in a
// box of the whole map (--tiles, --tiles-size, --tiles-at).
const char* const STYLE =
    "body{font-family:sans-serif;margin:1em 2em;background:#fff;color:#111}"
    "code,pre{font-family:monospace}pre{background:#f4f4f4;padding:.5em;overflow:auto;max-height:20em}"
    "section{margin-top:2em;border-top:2px solid #ccc}.note{color:#804000}"
    ".picture,.side,.patch{image-rendering:pixelated;background-repeat:no-repeat}"
    ".frame{position:relative;max-width:100%;border:1px solid #888}"
    ".stage .frame>.picture,.patches{position:absolute;inset:0;display:none}"
    ".side{position:absolute;top:0;height:100%}"
    ".patch{position:absolute;width:var(--cell-width);height:var(--cell-height);background-size:var(--strip)}"
    ".sides{display:flex;justify-content:space-between;max-width:100%;font-weight:bold}"
    ".sides span{text-align:center}"
    ".cell{position:absolute;display:none}.cell:hover{outline:2px solid #000}"
    ".views>input{position:absolute;opacity:0}"
    ".views>label{display:inline-block;padding:.2em .6em;margin:0 .3em .5em 0;border:1px solid #888;cursor:pointer}"
    ".views>input:checked+label{background:#333;color:#fff}"
    ".compare{display:none;overflow-x:auto}.compare .frame{overflow:hidden;max-width:none}"
    ".compare .picture{position:absolute;top:0;left:0;height:100%}"
    ".after-wrap{position:absolute;top:0;left:0;height:100%;overflow:hidden}"
    ".v-both:checked~.stage .both,.v-tiles:checked~.stage .tiles,.v-light:checked~.stage .light{display:block}"
    ".v-both:checked~.stage .cell,.v-tiles:checked~.stage .cell,.v-light:checked~.stage .cell{display:block}"
    ".v-swipe:checked~.stage,.v-onion:checked~.stage{display:none}"
    ".v-swipe:checked~.compare,.v-onion:checked~.compare{display:block}"
    ".v-swipe:checked~.compare .after-wrap{width:50%;resize:horizontal;border-right:2px solid #ff0080}"
    ".v-onion:checked~.compare .after-wrap{width:100%;opacity:.5}"
    ".both .side,.compare .picture,.zoom .whole{background-image:var(--light),var(--tiles);"
    "background-size:var(--light-size),var(--tiles-size);background-position:var(--light-at),var(--tiles-at)}"
    ".tiles .side{background-image:var(--tiles);background-size:var(--tiles-size);background-position:var(--tiles-at)}"
    ".light .side{background-image:var(--light),var(--ground);background-size:var(--light-size),var(--ground-size);"
    "background-position:var(--light-at),var(--ground-at)}"
    ".v-both:checked~.stage .patch,.compare .patch,.zoom .patch{background-image:var(--after)}"
    ".v-tiles:checked~.stage .patch{background-image:var(--after-tiles)}"
    ".v-light:checked~.stage .patch{background-image:var(--after-light)}"
    ".v-both:checked~.stage .patches,.v-tiles:checked~.stage .patches,.v-light:checked~.stage .patches{display:block}"
    ".zooms{display:flex;flex-wrap:wrap;gap:1em;margin-top:.5em}.zoom{margin:0}.zoom .pair{display:flex;gap:4px}"
    ".zoom .picture{border:1px solid #888;position:relative;overflow:hidden}.zoom .whole{position:absolute}"
    "#legend ul{list-style:none;padding:0}.swatch{display:inline-block;width:1em;height:1em;margin-right:.4em;"
    "vertical-align:middle}.swatch.changed{border:2px solid #ff0080;box-sizing:border-box}"
    ".swatch.faded{background:#b4b4c0}";

const std::size_t REGIONS_LISTED = 12;  // regions named one by one; the rest are counted
const std::size_t REGIONS_ZOOMED = 4;   // regions also shown enlarged
const int ZOOM_BOX = 288;               // pixels an enlarged region's side is made at most
const int ZOOM_MIN = 2, ZOOM_MAX = 4;   // how much a region is enlarged; a region too big for ZOOM_MIN is not
const int ZOOM_MARGIN = 1;              // cells shown around an enlarged region

// The section id of entry `index`: a number, never a name from the repository.
std::string section_id(std::size_t index)
{
    // Entry 0 becomes "map-1". The list of links and the sections both call this with the position
    // in page.entries, which keeps each link on its section.
    return "map-" + std::to_string(index + 1);
}

// `part` of `whole` as a CSS percentage.
std::string percent(double part, double whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f%%", 100.0 * part / whole);
    return text;
}

std::string pixels(int value)
{
    return std::to_string(value) + "px";
}

// The sides a picture shows, left to right: both, or the one an added or deleted map has.
std::vector<const char*> side_names(const ReviewEntry& entry)
{
    if (entry.status == 'A') return {"after"};
    if (entry.status == 'D') return {"before"};
    return {"before", "after"};
}

// What a changed cell held and holds, for its title: "row 5, column 2: tile 11 → 37, light 0 → 3".
std::string cell_title(const std::vector<CellChange>& changes, std::size_t& i)
{
    const int cell = changes[i].cell;
    std::string title = "row " + std::to_string(cell / MAP_COLUMNS) + ", column " + std::to_string(cell % MAP_COLUMNS) + ":";
    for (const char* separator = " "; i < changes.size() && changes[i].cell == cell; ++i, separator = ", ")
        title += separator + std::string(changes[i].layer == Layer::Tile ? "tile " : "light ") +
                 std::to_string(changes[i].before) + " \u2192 " + std::to_string(changes[i].after);
    return title;
}

// Every changed cell over each side of the picture, as a hover target with its title.
std::string cell_targets(const ReviewEntry& entry, int panels)
{
    const int width = compare_picture_width(panels), height = MAP_ROWS * TILE_SIZE;
    std::string html;
    for (std::size_t i = 0; i < entry.changes.size();) {
        const int cell = entry.changes[i].cell;
        const std::string title = html_escaped(cell_title(entry.changes, i));
        for (int panel = 0; panel < panels; ++panel) {
            const int left = panel * (MAP_COLUMNS * TILE_SIZE + PANEL_GAP) + cell % MAP_COLUMNS * TILE_SIZE;
            html += "<span class=\"cell\" style=\"left:" + percent(left, width) + ";top:" +
                    percent(cell / MAP_COLUMNS * TILE_SIZE, height) + ";width:" + percent(TILE_SIZE, width) +
                    ";height:" + percent(TILE_SIZE, height) + "\" title=\"" + title + "\"></span>";
        }
    }
    return html + "\n";
}

// The radio buttons of a section's views, and their labels.
std::string view_buttons(const std::string& id, int panels)
{
    std::vector<std::pair<const char*, const char*>> views = {
        {"both", "Both layers"}, {"tiles", "Tile layer"}, {"light", "Light layer"}};
    if (panels == 2) views.insert(views.end(), {{"swipe", "Swipe"}, {"onion", "Onion skin"}});
    std::string html;
    for (const auto& [view, words] : views)
        html += "<input type=\"radio\" class=\"v-" + std::string(view) + "\" name=\"" + id + "-view\" id=\"" + id +
                "-" + view + "\"" + (view == views[0].first ? " checked" : "") + "><label for=\"" + id + "-" + view +
                "\">" + words + "</label>\n";
    return html;
}

// The "before" and "after" over the sides of a picture `width` pixels wide.
std::string side_labels(const std::vector<const char*>& sides, int width)
{
    std::string html = "<div class=\"sides\" style=\"width:" + pixels(width) + "\">";
    for (const char* side : sides)
        html += "<span style=\"width:" + percent(MAP_COLUMNS * TILE_SIZE, width) + "\">" + side + "</span>";
    return html + "</div>\n";
}

// A part's data: URI as a CSS background-image.
std::string png_url(const PicturePart& part)
{
    return "url(data:image/png;base64," + base64_text(part.png) + ")";
}

// The size of a part of a whole map's picture in a box of the whole map, as a background-size.
std::string part_size(const PicturePart& part)
{
    return percent(part.at.columns, MAP_COLUMNS) + " " + percent(part.at.rows, MAP_ROWS);
}

// Where a part of a whole map's picture lies in a box of the whole map, as a background-position:
// P % puts the part's P % point at the box's, so a part `start` cells in is at start / (cells the
// box has more than the part); anything, 0, when the part is as long as the map.
std::string part_position(const PicturePart& part)
{
    const auto along = [](int start, int size, int whole) {
        return size == whole ? std::string("0") : percent(start, whole - size);
    };
    return along(part.at.column, part.at.columns, MAP_COLUMNS) + " " + along(part.at.row, part.at.rows, MAP_ROWS);
}

// A picture's parts, each made a CSS value by `value`, as a background list, the first lowest
// (none: `none`).
std::string part_list(const std::vector<PicturePart>& parts, std::string (*value)(const PicturePart&),
                      const char* none)
{
    std::string list;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) list += (list.empty() ? "" : ",") + value(*part);
    return list.empty() ? none : list;
}

// The pictures of a section as the CSS variables its views stack: a whole map's with where each
// of its parts lies; the after side's strips, placed cell by cell, without.
std::string picture_variables(const ReviewEntry& entry)
{
    std::string style;
    for (const auto& [name, parts] : {std::pair{"tiles", &entry.tiles_pngs}, std::pair{"light", &entry.light_pngs},
                                      std::pair{"ground", &entry.ground_pngs}}) {
        style += std::string(style.empty() ? "" : ";") + "--" + name + ":" + part_list(*parts, png_url, "none") +
                 ";--" + name + "-size:" + part_list(*parts, part_size, "auto") + ";--" + name +
                 "-at:" + part_list(*parts, part_position, "0 0");
    }
    for (const auto& [name, parts] : {std::pair{"after", &entry.after_pngs}, std::pair{"after-tiles", &entry.after_tiles_pngs},
                                      std::pair{"after-light", &entry.after_light_pngs}})
        style += std::string(";--") + name + ":" + part_list(*parts, png_url, "none");
    return style;
}

// The size of a picture of `count` cells side by side, as the background of one of them.
std::string strip_size(std::size_t count)
{
    return "--strip:" + std::to_string(100 * std::max<std::size_t>(1, count)) + "% 100%";
}

// Where the `index`th of `count` cells side by side lies, as a background-position.
std::string strip_position(std::size_t index, std::size_t count)
{
    return "background-position:" + (count > 1 ? percent(static_cast<double>(index), static_cast<double>(count - 1))
                                               : std::string("0")) + " 0";
}

// The after side's cells `cells` over a picture of one whole map, each where it lies on the map;
// with `within`, only those inside its rows and columns.
std::string patch_cells(const std::vector<int>& cells, const ChangedRegion* within = nullptr)
{
    std::string html;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int row = cells[i] / MAP_COLUMNS, column = cells[i] % MAP_COLUMNS;
        if (within && (row < within->top || row > within->bottom || column < within->left || column > within->right))
            continue;
        html += "<i class=\"patch\" style=\"left:" + percent(column * TILE_SIZE, PICTURE_WIDTH) +
                ";top:" + percent(row * TILE_SIZE, PICTURE_HEIGHT) + ";" +
                strip_position(i, cells.size()) + "\"></i>";
    }
    return html;
}

// Each side of a view's picture.
std::string picture_sides(int panels)
{
    const std::string width = percent(PICTURE_WIDTH, compare_picture_width(panels));
    std::string html = "<div class=\"side\" style=\"left:0;width:" + width + "\"></div>";
    if (panels == 2) html += "<div class=\"side\" style=\"right:0;width:" + width + "\"></div>";
    return html;
}

// Regions small enough to enlarge, each beside itself on every side.
std::string zoomed_regions(const std::vector<ChangedRegion>& regions, int panels, const std::vector<int>& after)
{
    std::string html;
    std::size_t shown = 0;
    for (const ChangedRegion& region : regions) {
        if (shown == REGIONS_ZOOMED) break;
        // The cells the enlarged region shows: the region and a margin round it, inside the map.
        const ChangedRegion seen = {std::max(0, region.top - ZOOM_MARGIN), std::max(0, region.left - ZOOM_MARGIN),
                                    std::min(MAP_ROWS - 1, region.bottom + ZOOM_MARGIN),
                                    std::min(MAP_COLUMNS - 1, region.right + ZOOM_MARGIN)};
        const int across = (seen.right - seen.left + 1) * TILE_SIZE, down = (seen.bottom - seen.top + 1) * TILE_SIZE;
        const int zoom = std::min(ZOOM_MAX, ZOOM_BOX / std::max(across, down));
        if (zoom < ZOOM_MIN) continue;
        ++shown;
        html += "<figure class=\"zoom\"><figcaption>" + region_words(region) + ", " + std::to_string(zoom) +
                "\u00d7</figcaption><div class=\"pair\">";
        // Each side a box of the whole map enlarged, as the views' sides are, seen through the region.
        for (int panel = 0; panel < panels; ++panel)
            html += "<div class=\"picture\" style=\"width:" + pixels(across * zoom) + ";height:" + pixels(down * zoom) +
                    (panel == 1 ? ";" + strip_size(after.size()) : "") + "\"><div class=\"whole\" style=\"width:" +
                    pixels(PICTURE_WIDTH * zoom) + ";height:" + pixels(PICTURE_HEIGHT * zoom) + ";left:" +
                    pixels(-seen.left * TILE_SIZE * zoom) + ";top:" + pixels(-seen.top * TILE_SIZE * zoom) + "\">" +
                    (panel == 1 ? patch_cells(after, &seen) : "") + "</div></div>";
        html += "</div></figure>\n";
    }
    return shown == 0 ? "" : "<div class=\"zooms\">\n" + html + "</div>\n";
}

std::string section(const ReviewEntry& entry, std::size_t index)
{
    const std::string id = section_id(index);
    const std::vector<const char*> sides = side_names(entry);
    const int panels = static_cast<int>(sides.size());
    const int width = compare_picture_width(panels), height = MAP_ROWS * TILE_SIZE;
    std::string html = "<section id=\"" + id + "\" class=\"map\"";
    if (entry.not_a_map.empty())
        html += " style=\"" + picture_variables(entry) + "\"";
    html += ">\n<h2><code>" + html_escaped(entry.path) + "</code> <small>" + status_words(entry) + "</small></h2>\n";
    if (!entry.old_path.empty())
        html += "<p class=\"renamed\">Renamed from <code>" + html_escaped(entry.old_path) + "</code>.</p>\n";
    if (!entry.not_a_map.empty()) {
        html += "<p class=\"not-a-map\">Not a map: " + html_escaped(entry.not_a_map) + ".</p>\n</section>\n";
        return html;
    }
    for (const std::string& note : entry.notes) html += "<p class=\"note\">" + html_escaped(note) + "</p>\n";
    html += "<div class=\"views\">\n" + view_buttons(id, panels);
    char background[16];  // the maps' background, seen between the two sides
    std::snprintf(background, sizeof background, "#%06x", static_cast<unsigned>(BACKGROUND_PIXEL));
    html += "<div class=\"stage\">\n" + side_labels(sides, width) + "<div class=\"frame\" style=\"width:" +
            pixels(width) + ";aspect-ratio:" + std::to_string(width) + "/" + std::to_string(height) +
            ";background:" + background + "\">\n";
    for (const auto& [view, words] : {std::pair{"both", "both layers"}, std::pair{"tiles", "the tile layer"},
                                      std::pair{"light", "the light layer"}})
        html += "<div class=\"picture " + std::string(view) + "\" role=\"img\" aria-label=\"" +
                html_escaped(entry.path) + ", " + words + ", " + (panels == 2 ? "before and after" : sides[0]) +
                "\">" + picture_sides(panels) + "</div>\n";
    // The after side's cells that can look different, over each view's after side.
    if (panels == 2)
        html += "<div class=\"patches\" style=\"left:auto;width:" + percent(PICTURE_WIDTH, width) + ";" +
                strip_size(entry.after_cells.size()) + "\">" + patch_cells(entry.after_cells) + "</div>\n";
    html += cell_targets(entry, panels) + "</div>\n</div>\n";
    if (panels == 2) {
        html += std::string("<div class=\"compare\">\n<p class=\"how\">Swipe: after left of the pink line, before "
                            "right of it (drag the corner at its foot). Onion skin: after at half strength over "
                            "before.</p>\n") +
                "<div class=\"frame\" style=\"width:" + pixels(MAP_COLUMNS * TILE_SIZE) + ";aspect-ratio:" +
                std::to_string(MAP_COLUMNS * TILE_SIZE) + "/" + std::to_string(height) +
                "\">\n<div class=\"picture before\" style=\"width:" + pixels(PICTURE_WIDTH) +
                "\"></div>\n<div class=\"after-wrap\"><div class=\"picture after\" style=\"width:" +
                pixels(PICTURE_WIDTH) + ";" + strip_size(entry.after_cells.size()) + "\">" + patch_cells(entry.after_cells) +
                "</div></div>\n</div>\n</div>\n";
    }
    html += "</div>\n";
    const std::vector<ChangedRegion> regions = changed_regions(entry.changes);
    html += "<p class=\"counts\">" + html_escaped(diff_summary(entry.changes)) + "</p>\n";
    if (!regions.empty()) {
        html += "<ul class=\"regions\">\n";
        for (std::size_t i = 0; i < regions.size() && i < REGIONS_LISTED; ++i)
            html += "<li>" + region_words(regions[i]) + "</li>\n";
        if (regions.size() > REGIONS_LISTED)
            html += "<li>and " + plural(regions.size() - REGIONS_LISTED, "more region", "more regions") + "</li>\n";
        html += "</ul>\n" + zoomed_regions(regions, panels, entry.after_cells);
    }
    html += "<details class=\"cell-list\"><summary>Every changed layer cell</summary><pre class=\"cells\">";
    for (const CellChange& change : entry.changes) html += html_escaped(change_line(change)) + "\n";
    html += html_escaped(diff_summary(entry.changes)) + "</pre></details>\n</section>\n";
    return html;
}

// What the marks of the pictures mean, once for the page.
const char* const LEGEND =
    "<div id=\"legend\"><h2>Legend</h2><ul>\n"
    "<li><span class=\"swatch changed\"></span>outlined in pink: a cell that changed (either layer), at full "
    "strength; hover it to see what it held</li>\n"
    "<li><span class=\"swatch faded\"></span>faded towards grey: a cell that did not change</li>\n"
    "<li><b>before</b> is the map at the range's old end, <b>after</b> at its new end; an added or deleted map is "
    "shown once</li>\n"
    "<li>Tile layer and Light layer show one layer alone; Swipe shows after over before (drag its corner), Onion "
    "skin after at half strength over before</li>\n"
    "</ul></div>\n";

}  // namespace

std::string status_words(const ReviewEntry& entry)
{
    if (!entry.look.empty()) return "looks different: " + entry.look;
    switch (entry.status) {
    case 'A': return "added";
    case 'D': return "deleted";
    case 'R': return "renamed";
    default: return "changed";
    }
}

std::string html_escaped(std::string_view text)
{
    // The loop below replaces just the five HTML characters, so the \xNN forms must come from this
    // call. It runs first so that whatever it adds is escaped too.
    const std::string shown = quoted_text(text, std::string::npos);
    std::string html;
    // Each character is replaced once and the output is not scanned again: a<b&c gives
    // a&lt;b&amp;c.
    for (char c : shown) {
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\'': html += "&#39;"; break;
        default: html += c;
        }
    }
    return html;
}

std::string base64_text(std::string_view bytes)
{
    // The encoder writes through a bare pointer without a bounds check. Base64 needs 4 characters
    // per 3 bytes plus line breaks, which twice the size covers; the extra 8 leave room for the
    // ending of very short input.
    std::string code(bytes.size() * 2 + 8, '\0');
    base64_encodestate state;
    base64_init_encodestate(&state);
    // The state carries leftover bits into base64_encode_blockend, which must write directly after
    // this output. For the single byte "a", this call writes "Y" and the next one "Q==" and a line
    // break.
    int length = base64_encode_block(bytes.data(), static_cast<int>(bytes.size()), code.data(), &state);
    length += base64_encode_blockend(code.data() + length, &state);
    code.resize(static_cast<std::size_t>(length));
    std::string line;  // the encoder breaks lines; a data: URI is kept on one
    for (char c : code)
        if (c != '\n') line += c;
    return line;
}

std::size_t changed_cells(const ReviewPage& page)
{
    std::size_t cells = 0;
    for (const ReviewEntry& entry : page.entries) cells += changed_cells(entry.changes);
    return cells;
}

std::string review_html_head(const ReviewPage& page)
{
    const std::size_t maps = maps_on(page);
    const std::size_t others = page.entries.size() - maps;

    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                       std::string(CONTENT_SECURITY_POLICY) + "\">\n<title>Map review: " +
                       html_escaped(page.range) + "</title>\n<style>" + STYLE + ":root{--cell-width:" +
                       percent(TILE_SIZE, PICTURE_WIDTH) + ";--cell-height:" + percent(TILE_SIZE, PICTURE_HEIGHT) +
                       "}</style>\n</head>\n<body>\n";
    html += "<h1>Map review</h1>\n<p id=\"range\">Range: <code>" + html_escaped(page.range) + "</code></p>\n";
    if (!page.commits.empty()) {
        html += "<h2>Commits</h2>\n<ul id=\"commits\">\n";
        for (const auto& [id, subject] : page.commits)
            html += "<li><code>" + html_escaped(id) + "</code> " + html_escaped(subject) + "</li>\n";
        html += "</ul>\n";
    }
    html += "<p id=\"summary\">";
    if (page.entries.empty()) {
        html += "No map changed.";
    } else {
        html += plural(maps, "map", "maps") + " changed, " + plural(changed_cells(page), "cell", "cells");
        if (others > 0) html += "; " + plural(others, "file is", "files are") + " not a map";
        html += ".";
    }
    html += "</p>\n";
    if (!page.entries.empty()) {
        html += LEGEND;
        html += "<ul id=\"maps\">\n";
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            const ReviewEntry& entry = page.entries[i];
            html += "<li><a href=\"#" + section_id(i) + "\"><code>" + html_escaped(entry.path) + "</code></a> " +
                    (!entry.not_a_map.empty() ? std::string("not a map")
                     : !entry.look.empty()    ? status_words(entry)
                                              : status_words(entry) + ", " + diff_summary(entry.changes)) +
                    "</li>\n";
        }
        html += "</ul>\n";
    }
    return html;
}

std::string review_html_section(const ReviewEntry& entry, std::size_t index)
{
    return section(entry, index);
}

std::string review_html_tail()
{
    return "</body>\n</html>\n";
}
