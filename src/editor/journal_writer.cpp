// The session journal beside the main loop (see journal_writer.h).
//
// The loop compares the map with the one it last handed over after every
// pass; when a cell changed it copies the map for the writer thread, if the
// writer is not holding the hand-over at that moment. The writer writes it
// into the first folder of the kept-file chain that takes it (kept_files.h), as
// the map file is saved, then rests a second. A journal that cannot be
// written anywhere is said once, by the writer, and the editor goes on.
#include "journal_writer.h"

#include "kept_files.h"
#include "kept_mark.h"
#include "process_identity.h"
#include "report.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <system_error>

namespace {

bool same_map(const TileMap& a, const TileMap& b)
{
    return std::memcmp(a.tiles, b.tiles, sizeof a.tiles) == 0 && std::memcmp(a.light, b.light, sizeof a.light) == 0;
}

}  // namespace

SessionJournal::SessionJournal(const MapPlace& place, const TileMap& loaded, const MapFileStamp& stamp)
    : place_(place), offered_(loaded), written_(loaded)
{
    record_.map_path = place.absolute;
    record_.pid = static_cast<long>(getpid());
    process_start(record_.pid, record_.started);  // left empty ("unknown") when /proc cannot tell
    record_.host = this_host();
    record_.machine = this_machine_id();
    record_map_file(record_, place.path, stamp);
    name_ = live_journal_name(place.key, record_.pid, editor_instance(), record_.host);
    try {
        writer_ = std::thread([this] { run_writer(); });
    } catch (const std::system_error& error) {
        stopping_ = true;  // offer() hands nothing over
        started_ = failure(errno_reason(error.code().value()));
    }
}

SessionJournal::~SessionJournal()
{
    {
        std::lock_guard<std::mutex> lock(hand_over_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void SessionJournal::offer(const TileMap& map)
{
    if (same_map(map, offered_)) return;
    std::unique_lock<std::mutex> lock(hand_over_, std::try_to_lock);
    if (!lock.owns_lock() || stopping_) return;
    pending_ = map;
    has_pending_ = true;
    offered_ = map;
    const bool wake = writer_idle_;  // resting after a write, the writer takes the map when the second is over
    lock.unlock();
    if (wake) wake_.notify_one();
}

void SessionJournal::run_writer()
{
    std::unique_lock<std::mutex> lock(hand_over_);
    for (;;) {
        writer_idle_ = true;
        wake_.wait(lock, [this] { return stopping_ || has_pending_; });
        writer_idle_ = false;
        if (stopping_) return;
        const TileMap map = pending_;
        has_pending_ = false;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        write_now(map);
        lock.lock();
        wake_.wait_until(lock, started + JOURNAL_INTERVAL, [this] { return stopping_; });
    }
}

void SessionJournal::write_now(const TileMap& map)
{
    if (!has_absolute_path(record_.map_path)) return;  // no key to keep it under: said at start-up
    record_.written = static_cast<long long>(std::time(nullptr));
    record_.map = map_file_bytes(map);
    if (secret_.empty()) load_kept_secret(true, secret_);  // without one, a journal in the map's folder is not trusted later
    const std::vector<std::string>& folders = place_.kept_folders;
    std::string first_folder, first_reason;
    if (state_folder().empty()) first_folder = "the state folder", first_reason = make_state_folder("").error;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        FileResult result = make_kept_folder(folders[i], place_);
        const std::string path = folders[i] + "/" + name_;
        // In a new place the lock is taken before the journal is there, so a journal is never seen unlocked while
        // its editor runs; without it (a file system without locks) the journal says so.
        UniqueFd new_lock;
        if (result.ok && path != path_) record_.locked = hold_file_lock(journal_lock_path(path), new_lock).ok;
        if (result.ok) result = write_journal(path, record_, secret_);
        if (!result.ok) {
            if (new_lock.is_open()) unlink(journal_lock_path(path).c_str());
            if (first_folder.empty()) first_folder = folders[i], first_reason = result.error;
            continue;
        }
        if (!path_.empty() && path_ != path) {
            unlink(path_.c_str());
            release_lock(path_);
        }
        if (path != path_) lock_ = std::move(new_lock);
        if (!reported_ && !first_folder.empty()) {
            report("Mosaicforge cannot keep its journal of " + place_.path + " in " + first_folder + " (" + first_reason +
                   "), so it keeps it in " + folders[i] + " instead.");
            reported_ = true;
        }
        path_ = path;
        written_ = map;
        return;
    }
    if (!reported_)
        report("Mosaicforge cannot write its journal of " + place_.path + " (" + first_folder + ": " + first_reason +
               "); it goes on, and closing the window still saves the map.");
    reported_ = true;
}

std::string SessionJournal::finish(const TileMap& map, bool saved)
{
    {
        std::lock_guard<std::mutex> lock(hand_over_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (saved) {
        if (!path_.empty() && unlink(path_.c_str()) == 0) sync_folder(folder_of(path_));
        release_lock(path_);
        path_.clear();
        return "";
    }
    if (path_.empty() && same_map(map, written_)) return "";  // no cell ever changed
    if (path_.empty() || !same_map(map, written_)) write_now(map);
    release_lock(path_);  // the journal stays: a session that ended, for every machine
    return same_map(map, written_) ? path_ : "";
}

void SessionJournal::release_lock(const std::string& journal)
{
    if (!lock_.is_open()) return;
    unlink(journal_lock_path(journal).c_str());
    lock_ = UniqueFd{};
}
