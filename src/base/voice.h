// The one way either program speaks on stderr. Each program has one voice:
// the prefix every line of it starts with, and what ends a sentence. A line
// goes out in one write (so lines of two processes never mix) and the form
// taking a sentence already in a buffer needs no memory: the editor's display
// guard speaks from Xlib's IO error handler, after memory ran out.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

struct Voice {
    const char* prefix;  // "mosaicforge-map: "; "" for the editor, whose sentences name it ("Mosaicforge cannot ...")
    const char* end;     // what follows each sentence: ".\n", or "\n" for a sentence ending itself
};

// Says `sentence` in `voice`: the prefix, the sentence, its end, one write. Allocates nothing.
void say(const Voice& voice, const char* sentence);
void say(const Voice& voice, const std::string& sentence);

// Writes `pieces` one after the other on stderr in one write (at most
// MAX_SAY_PIECES of them; the rest are left out): a line whose shape a voice
// does not give, as a progress line that rewrites itself. Allocates nothing.
const std::size_t MAX_SAY_PIECES = 12;
void say_pieces(std::initializer_list<std::string_view> pieces);

// The one form of a failure's sentence in both programs: "cannot WHAT (REASON)",
// WHAT naming the file once ("write the picture a.png"), REASON naming none.
std::string cannot(const std::string& what, const std::string& reason);
