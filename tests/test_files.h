// Small file helpers shared by the tests: a temporary folder that removes
// itself, and whole-file reads and writes.
#pragma once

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
