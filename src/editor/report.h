// The editor's one way to say something (report.cpp), in its voice on the
// base's printer (voice.h): one whole sentence, "Mosaicforge ... .", naming
// the file and the reason, on its own line on stderr. Every sentence the
// editor prints goes through it.
#pragma once

#include <string>

#include "voice.h"

// The editor's sentences name it as their subject and end themselves, so its voice adds only the line's end.
const Voice EDITOR_VOICE = {"", "\n"};

void report(const std::string& sentence);

// The same for a sentence already in a buffer of the caller's: needs no
// memory (the sentences said after memory ran out).
void report(const char* sentence);
