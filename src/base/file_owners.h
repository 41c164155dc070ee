// Owners of open files, as ImageHandle owns a bitmap: a descriptor that is
// closed when its owner goes, and a temporary file that is removed when its
// owner goes unless it was kept. No way out of a function needs a
// hand-written close or unlink.
#pragma once

#include <string>

#include "file_result.h"

// An open file descriptor, closed when the owner goes (a close error is then
// ignored: use close() where it matters). Moving hands the descriptor over.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    // The descriptor, or -1 when none is open.
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // Closes the descriptor now and says whether close failed (a write that
    // the file system reports only at close).
    FileResult close();

    // Hands the descriptor over to the caller, who closes it; -1 when none.
    int release();

private:
    int fd_ = -1;
};

// A new file made from a name pattern (mkstemps), open for reading and
// writing, removed when the owner goes unless keep() was called: a write cut
// short leaves nothing behind. Moving hands the file over.
class TempFile {
public:
    TempFile() = default;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Makes the file: `pattern` is its path with "XXXXXX" where the random
    // part goes, followed by `suffix_length` more characters (".dat"). Any
    // file this owner held before is removed first. On failure the result's
    // code says why.
    FileResult create(const std::string& pattern, int suffix_length = 0);

    // Its descriptor (-1 once closed) and its path ("" when it holds none).
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    // Closes the descriptor; the file stays until the owner goes.
    FileResult close() { return fd_.close(); }

    // The file stays (kept where it is, or renamed into place already); the
    // owner forgets it.
    void keep();

private:
    void remove();

    UniqueFd fd_;
    std::string path_;
};
