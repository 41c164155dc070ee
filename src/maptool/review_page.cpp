// The review page: one HTML document that needs nothing else. Its pictures
// are PNGs in data: URIs; it has no script and loads nothing, and its
// Content-Security-Policy forbids both, so a name from the repository that
// escaped its escaping still could not run or fetch anything.
extern "C" {
#include <b64/cencode.h>  // a C header without C++ guards
}

#include <string>

#include "maptool.h"
#include "review.h"

namespace {

const char* const CONTENT_SECURITY_POLICY =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

const char* const STYLE =
    "body{font-family:sans-serif;margin:1em 2em;background:#fff;color:#111}"
    "code,pre{font-family:monospace}pre{background:#f4f4f4;padding:.5em;overflow:auto;max-height:20em}"
    "img{display:block;max-width:100%;height:auto;image-rendering:pixelated;border:1px solid #888}"
    "section{margin-top:2em;border-top:2px solid #ccc}.note{color:#804000}";

std::string plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The section id of entry `index`: a number, never a name from the repository.
std::string section_id(std::size_t index)
{
    return "map-" + std::to_string(index + 1);
}

// What happened to the file, in words.
std::string status_words(const ReviewEntry& entry)
{
    switch (entry.status) {
    case 'A': return "added";
    case 'D': return "deleted";
    case 'R': return "renamed";
    default: return "changed";
    }
}

std::string section(const ReviewEntry& entry, std::size_t index)
{
    std::string html = "<section id=\"" + section_id(index) + "\" class=\"map\">\n<h2><code>" +
                       html_escaped(entry.path) + "</code> <small>" + status_words(entry) + "</small></h2>\n";
    if (!entry.old_path.empty())
        html += "<p class=\"renamed\">Renamed from <code>" + html_escaped(entry.old_path) + "</code>.</p>\n";
    if (!entry.not_a_map.empty()) {
        html += "<p class=\"not-a-map\">Not a map: " + html_escaped(entry.not_a_map) + ".</p>\n</section>\n";
        return html;
    }
    for (const std::string& note : entry.notes) html += "<p class=\"note\">" + html_escaped(note) + "</p>\n";
    html += "<img class=\"before-after\" width=\"" + std::to_string(compare_picture_width(2)) + "\" height=\"" +
            std::to_string(MAP_ROWS * TILE_SIZE) + "\" alt=\"" + html_escaped(entry.path) +
            " before and after\" src=\"data:image/png;base64," + base64_text(entry.png) + "\">\n";
    html += "<pre class=\"cells\">";
    for (const CellChange& change : entry.changes) html += html_escaped(change_line(change)) + "\n";
    html += html_escaped(diff_summary(entry.changes)) + "</pre>\n</section>\n";
    return html;
}

}  // namespace

std::string html_escaped(std::string_view text)
{
    const std::string shown = quoted_text(text, std::string::npos);
    std::string html;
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
    std::string code(bytes.size() * 2 + 8, '\0');
    base64_encodestate state;
    base64_init_encodestate(&state);
    int length = base64_encode_block(bytes.data(), static_cast<int>(bytes.size()), code.data(), &state);
    length += base64_encode_blockend(code.data() + length, &state);
    code.resize(static_cast<std::size_t>(length));
    std::string line;  // the encoder breaks lines; a data: URI is kept on one
    for (char c : code)
        if (c != '\n') line += c;
    return line;
}

std::size_t changed_cells(const std::vector<CellChange>& changes)
{
    std::size_t cells = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) cells += i == 0 || changes[i].cell != changes[i - 1].cell;
    return cells;
}

std::size_t changed_cells(const ReviewPage& page)
{
    std::size_t cells = 0;
    for (const ReviewEntry& entry : page.entries) cells += changed_cells(entry.changes);
    return cells;
}

std::string review_html(const ReviewPage& page)
{
    std::size_t maps = 0;
    for (const ReviewEntry& entry : page.entries)
        if (entry.not_a_map.empty()) ++maps;
    const std::size_t others = page.entries.size() - maps;

    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                       std::string(CONTENT_SECURITY_POLICY) + "\">\n<title>Map review: " +
                       html_escaped(page.range) + "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n";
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
        html += "<ul id=\"maps\">\n";
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            const ReviewEntry& entry = page.entries[i];
            html += "<li><a href=\"#" + section_id(i) + "\"><code>" + html_escaped(entry.path) + "</code></a> " +
                    (entry.not_a_map.empty() ? status_words(entry) + ", " + diff_summary(entry.changes)
                                             : std::string("not a map")) +
                    "</li>\n";
        }
        html += "</ul>\n";
    }
    for (std::size_t i = 0; i < page.entries.size(); ++i) html += section(page.entries[i], i);
    html += "</body>\n</html>\n";
    return html;
}
