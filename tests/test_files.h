// Small file helpers shared by the tests: a temporary folder that removes
// itself, and whole-file reads and writes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under /tmp, removed with everything in it at scope end.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/mosaicforge-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The full path of `name` inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The whole content of a file (empty if it cannot be read).
inline Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file's content with `bytes`.
inline void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A map file of `size` bytes in which cell i holds tile i mod 256 and light
// 255 - (i mod 256), so every byte value appears in both layers.
inline Bytes patterned_map_bytes(std::size_t size = 1584)
{
    Bytes bytes(size);
    for (std::size_t offset = 0; offset < size; ++offset) {
        std::size_t cell = offset / 2;
        std::uint8_t value = static_cast<std::uint8_t>(cell % 256);
        bytes[offset] = (offset % 2 == 0) ? value : static_cast<std::uint8_t>(255 - value);
    }
    return bytes;
}

// Sets an environment variable for a scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        const char* old = std::getenv(name);
        if (old) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// `folder` as the working folder for as long as it lives; then the old
// working folder is entered again.
class WorkingFolderIn {
public:
    explicit WorkingFolderIn(const std::string& folder) : back_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        entered_ = back_ >= 0 && chdir(folder.c_str()) == 0;
    }
    ~WorkingFolderIn()
    {
        if (back_ >= 0 && fchdir(back_) == 0) close(back_);
    }
    WorkingFolderIn(const WorkingFolderIn&) = delete;
    WorkingFolderIn& operator=(const WorkingFolderIn&) = delete;

    // Whether the folder was entered.
    bool entered() const { return entered_; }

private:
    int back_;
    bool entered_ = false;
};

// The working folder moved into a chain of folders below `base` whose path is
// longer than PATH_MAX (each made and entered by a relative name), for as
// long as it lives; then the chain is removed from inside (its paths are too
// long for a removal by path) and the old working folder is entered again.
class DeepWorkingFolder {
public:
    explicit DeepWorkingFolder(const std::string& base) : back_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        made_ = back_ >= 0 && chdir(base.c_str()) == 0;
        for (std::size_t length = base.size(); made_ && length <= PATH_MAX; length += STEP.size() + 1) {
            made_ = mkdir(STEP.c_str(), 0700) == 0 && chdir(STEP.c_str()) == 0;
            if (made_) ++levels_;
        }
    }
    ~DeepWorkingFolder()
    {
        for (const auto& entry : std::filesystem::directory_iterator(".")) unlink(entry.path().c_str());
        for (int level = 0; level < levels_; ++level)
            if (chdir("..") != 0 || rmdir(STEP.c_str()) != 0) break;
        if (back_ >= 0 && fchdir(back_) == 0) close(back_);
    }
    DeepWorkingFolder(const DeepWorkingFolder&) = delete;
    DeepWorkingFolder& operator=(const DeepWorkingFolder&) = delete;

    // Whether the whole chain was made and entered.
    bool made() const { return made_; }

private:
    inline static const std::string STEP = std::string(200, 'd');
    int back_;
    int levels_ = 0;
    bool made_ = false;
};
