// The editor's one sentence printer (report.h). Stderr is unbuffered: each
// sentence goes out as it is said, in one write.
#include "report.h"

#include <cstdio>

void report(const std::string& sentence)
{
    report(sentence.c_str());
}

void report(const char* sentence)
{
    std::fprintf(stderr, "%s\n", sentence);
}
