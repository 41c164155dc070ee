// The editor's session journal (journal_writer.cpp): a thread beside the main
// loop writes the map into its journal at most once a second while cells
// change, so that a killed editor loses no edit older than about a second.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "journal.h"
#include "map_file.h"
#include "tile_map.h"

// How often at most the journal is rewritten.
const std::chrono::milliseconds JOURNAL_INTERVAL{1000};

class SessionJournal {
public:
    // For the map file at `place`, read at start-up as `loaded` with `stamp`.
    // Starts the writer thread (see started()); writes nothing until a cell changes.
    SessionJournal(const MapPlace& place, const TileMap& loaded, const MapFileStamp& stamp);
    ~SessionJournal();
    SessionJournal(const SessionJournal&) = delete;
    SessionJournal& operator=(const SessionJournal&) = delete;

    // Whether the writer thread started. When no thread could be had, the
    // session goes on without a journal: offer() hands nothing over (finish()
    // after a failed save still writes one, on its caller's thread).
    const FileResult& started() const { return started_; }

    // Called by the loop after each pass: hands a changed map to the writer.
    // Never waits: when the writer holds the hand-over, the next pass offers again.
    void offer(const TileMap& map);

    // At close: stops the writer. After a save that worked (`saved`) removes
    // the journal and returns ""; otherwise brings the journal up to `map` and
    // returns its path ("" when no cell ever changed or it cannot be written).
    std::string finish(const TileMap& map, bool saved);

private:
    void run_writer();
    void write_now(const TileMap& map);
    // Removes the lock file beside `journal` and lets go of the lock, when it is held.
    void release_lock(const std::string& journal);

    const MapPlace place_;        // where the map and its journals are
    JournalRecord record_;        // whose journal it is; map and time filled per write
    std::string name_;            // the journal's file name in any folder
    TileMap offered_;             // the loop's: the map last handed over
    TileMap written_;             // the writer's: the map last written
    std::string path_;            // the writer's: the journal written last, "" before the first
    UniqueFd lock_;               // the writer's: holds the lock file beside path_ while the editor runs
    bool reported_ = false;       // the writer's: a fault was already said
    Bytes secret_;                // the writer's: the secret its journals are marked with (kept_mark.h), once made
    std::mutex hand_over_;        // guards the fields below
    std::condition_variable wake_;
    TileMap pending_;
    bool has_pending_ = false;
    bool writer_idle_ = false;    // the writer waits for a map, not resting after a write
    bool stopping_ = false;
    FileResult started_;          // the writer thread's start
    std::thread writer_;
};
