// The editor's one sentence printer (report.h), on the base's voice.h.
#include "report.h"

void report(const std::string& sentence)
{
    say(EDITOR_VOICE, sentence);
}

void report(const char* sentence)
{
    say(EDITOR_VOICE, sentence);
}
