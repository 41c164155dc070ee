// The editor's one way to say something (report.cpp): one whole sentence,
// "Mosaicforge ... .", naming the file and the reason, on its own line on
// stderr. Every sentence the editor prints goes through it.
#pragma once

#include <string>

void report(const std::string& sentence);

// The same for a sentence already in a buffer of the caller's: needs no
// memory (the sentences said after memory ran out).
void report(const char* sentence);
