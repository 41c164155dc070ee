// Owners of open files (see file_owners.h).
#include "file_owners.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    close();
}

FileResult UniqueFd::close()
{
    if (fd_ < 0) return {};
    // Linux frees the descriptor even when close fails (EINTR included), so it is never closed twice.
    const int closed = ::close(std::exchange(fd_, -1));
    return closed == 0 ? FileResult{} : errno_failure();
}

int UniqueFd::release()
{
    return std::exchange(fd_, -1);
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, std::string()))
{
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        remove();
        fd_ = std::move(other.fd_);
        path_ = std::exchange(other.path_, std::string());
    }
    return *this;
}

TempFile::~TempFile()
{
    remove();
}

FileResult TempFile::create(const std::string& pattern, int suffix_length)
{
    remove();
    std::string path = pattern;
    const int fd = mkstemps(path.data(), suffix_length);
    if (fd < 0) return errno_failure();  // its code says why (a full disk, a folder it may not write)
    fd_ = UniqueFd(fd);
    path_ = path;
    return {};
}

void TempFile::keep()
{
    fd_.close();
    path_.clear();
}

void TempFile::remove()
{
    fd_.close();
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}
