// The failure rule's helpers (see file_result.h).
#include "file_result.h"

#include <cctype>
#include <cerrno>
#include <cstring>

// Turns errno values into failures; the forms without an argument read errno on entry, so call
// them before anything else can change it.
std::string errno_reason()
{
    return errno_reason(errno);
}

std::string errno_reason(int error)
{
    // Copied, since strerror may reuse its buffer; the unsigned cast below keeps tolower defined
    // for negative chars.
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

FileResult errno_failure()
{
    return errno_failure(errno);
}

FileResult errno_failure(int error)
{
    return FileResult{false, errno_reason(error), error};
}
