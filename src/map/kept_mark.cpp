// The mark on every kept file (see kept_mark.h).
#include "kept_mark.h"

#include "file_writer.h"
#include "kept_files.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Reads the secret at `path`: this user's regular file, readable by no other, of KEPT_SECRET_SIZE bytes.
FileResult read_secret(const std::string& path, Bytes& secret)
{
    struct stat info;
    FileResult read = read_regular_file(path, KEPT_SECRET_SIZE + 1, secret, info, AtLink::Refuse);
    if (read.ok && info.st_uid != geteuid()) read = failure("it belongs to another user");
    if (read.ok && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) read = failure("other users can read it");
    if (read.ok && secret.size() != KEPT_SECRET_SIZE) read = failure("it is not a secret of this program");
    if (!read.ok) secret.clear();
    return read;
}

// Makes the secret at `path`: random bytes in a new private file, then given
// the name only while no file has it, so that two programs making it at once
// end with one secret.
FileResult make_secret(const std::string& path)
{
    Bytes random(KEPT_SECRET_SIZE);
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) return errno_failure();
    Output made{.name = folder_of(path) + "/." + KEPT_SECRET_FILE + "-" + UNIQUE_PART, .data = random,
                .target = Target::NewName};
    FileResult result = write_output(made);
    if (!result.ok) return result;
    bool taken = false;
    result = move_unless_taken(made.path, path, NoReplaceMove::Rename, taken);
    if (!result.ok) unlink(made.path.c_str());  // on purpose: another program's secret came first, or none is kept
    if (taken) return {};
    if (result.ok) sync_folder(folder_of(path));
    return result;
}

}  // namespace

FileResult load_kept_secret(bool make, Bytes& secret)
{
    secret.clear();
    const std::string folder = state_folder();
    FileResult usable = make ? make_state_folder(folder) : check_kept_folder(folder);
    if (!usable.ok) return usable;
    const std::string path = folder + "/" + KEPT_SECRET_FILE;
    FileResult read = read_secret(path, secret);
    if (read.ok || !make || read.code != ENOENT) return read;
    FileResult made = make_secret(path);
    return made.ok ? read_secret(path, secret) : made;
}

std::string kept_mark(const Bytes& secret, const Bytes& content)
{
    if (secret.empty()) return "";
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, secret.size(), secret.data());
    hmac_sha256_update(&context, content.size(), content.data());
    std::uint8_t digest[KEPT_MARK_SIZE];
    hmac_sha256_digest(&context, sizeof digest, digest);
    std::string mark;
    for (std::uint8_t byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        mark += hex;
    }
    return mark;
}

bool mark_needed(const std::string& folder, const MapPlace& place)
{
    // The kept folders list a folder once: the map's folder is their last only when no private folder is it.
    return folder == place.folder && place.kept_folders.back() == folder;
}

FileResult check_kept_mark(const std::string& folder, const MapPlace& place, const Bytes& secret,
                           const Bytes& content, const std::string& mark)
{
    if (!mark_needed(folder, place)) return {};
    const std::string want = kept_mark(secret, content);
    const bool same = !want.empty() && want.size() == mark.size() &&
                      memeql_sec(want.data(), mark.data(), want.size()) != 0;
    return same ? FileResult{} : failure("it does not carry your editor's mark");
}
