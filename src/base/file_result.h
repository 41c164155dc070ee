// The project's one failure rule.
//
// A function that can fail returns a FileResult: `ok` says whether it worked,
// and on failure `error` says why, as a lower-case phrase that names no file
// ("it is a folder", "no space left on device"). A value the function makes
// besides comes back through a reference argument. Only the program's top
// level (the editor's run_editor, the map tool's commands) turns a failure
// into the one sentence on stderr that names the file, and into an exit code.
#pragma once

#include <string>
#include <utility>

struct FileResult {
    bool ok = true;
    std::string error;  // why it failed; empty when ok
};

// A failed FileResult with `reason`.
inline FileResult failure(std::string reason)
{
    return FileResult{false, std::move(reason)};
}

// The reason for the current errno, as a lower-case phrase
// ("no such file or directory").
std::string errno_reason();

// The same for the errno value `error` (a std::system_error's code).
std::string errno_reason(int error);

// A failed FileResult with the reason for the current errno.
FileResult errno_failure();
