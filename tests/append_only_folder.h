// A folder made append-only (chattr +a: files may be made in it, none renamed
// over or removed) for the length of a test, for the tool and fault suites.
#pragma once

#include <cstdlib>
#include <string>

class AppendOnlyFolder {
public:
    // `folder` is a path without a single quote (a test's own folder).
    explicit AppendOnlyFolder(const std::string& folder)
        : folder_(folder), set_(std::system(("chattr +a '" + folder + "' 2>/dev/null").c_str()) == 0)
    {
    }
    ~AppendOnlyFolder()
    {
        if (set_) std::system(("chattr -a '" + folder_ + "'").c_str());
    }
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;

    // False where the file system or the user cannot make it so.
    bool set() const { return set_; }

private:
    std::string folder_;
    bool set_;
};
