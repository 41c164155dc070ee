// The project's one failure rule.
//
// A function that can fail returns a FileResult: `ok` says whether it worked,
// and on failure `error` says why, as a lower-case phrase that names no file
// ("it is a folder", "no space left on device"), and `code` the system's
// error number behind it, taken where it failed (0 when the reason is the
// program's own: "what was written does not read back the same"). A caller
// that must tell one failure from another (a missing file, a full disk)
// looks at `code`, never at errno after the call. A value the function makes
// besides comes back through a reference argument. Only the program's top
// level (the editor's run_editor, the map tool's commands) turns a failure
// into the one sentence on stderr that names the file, and into an exit code.
#pragma once

#include <string>
#include <utility>

struct FileResult {
    bool ok = true;
    std::string error;  // why it failed; empty when ok
    int code = 0;       // the errno behind the failure; 0 when ok or the reason is the program's own
};

// A failed FileResult with `reason`.
inline FileResult failure(std::string reason)
{
    return FileResult{false, std::move(reason), 0};
}

// The reason for the current errno, as a lower-case phrase
// ("no such file or directory").
std::string errno_reason();

// The same for the errno value `error` (a std::system_error's code).
std::string errno_reason(int error);

// A failed FileResult with the reason for the current errno, and the errno as its code.
FileResult errno_failure();

// The same for the errno value `error`.
FileResult errno_failure(int error);
