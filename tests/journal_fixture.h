// What the journal tests share (journal_test.cpp, the map layer's; journal_writer_test.cpp, the
// editor's writer): small helpers and a map folder and state folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "journal.h"
#include "kept_files.h"
#include "kept_mark.h"
#include "process_identity.h"
#include "test_files.h"

namespace fs = std::filesystem;

// Every file name in `folder`, sorted ("" entries never), but the secret kept files are marked with.
inline std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename() != KEPT_SECRET_FILE) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The journals among them (a running editor's lock file is not one).
inline std::vector<std::string> journals_in(const std::string& folder)
{
    std::vector<std::string> journals;
    for (const std::string& name : names_in(folder))
        if (name.ends_with(JOURNAL_EXTENSION)) journals.push_back(name);
    return journals;
}

// What a journal records of the map file `path` at start-up, as the editor
// records it.
inline void record_map_file_of(JournalRecord& record, const std::string& path)
{
    TileMap map;
    MapFileStamp stamp;
    ASSERT_TRUE(load_map(map, path, stamp).ok);
    record_map_file(record, path, stamp);
    ASSERT_NE(record.file, FolderId{});
}

// A record of a map whose cell i holds tile i mod 256, written by `pid` on `host`.
inline JournalRecord sample_record(long pid = 4242, const std::string& host = this_host())
{
    JournalRecord record;
    record.map_path = "/home/someone/maps/mosaic.dat";
    record.pid = pid;
    record.host = host;
    record.written = 1700000000;
    record.loaded = "1584 0123456789abcdef";
    record.map = patterned_map_bytes();
    return record;
}

inline TileMap patterned_map()
{
    TileMap map;
    decode_map(map, patterned_map_bytes());
    return map;
}

// A process id that runs no process: a child that has ended and been reaped.
inline long ended_pid()
{
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Runs `work` in a child dropped to the user nobody; false if the child
// could not drop or `work` failed.
inline bool as_nobody(const std::function<bool()>& work)
{
    const passwd* entry = getpwnam("nobody");
    const uid_t uid = entry ? entry->pw_uid : 65534;
    const gid_t gid = entry ? entry->pw_gid : 65534;
    const pid_t child = fork();
    if (child == 0) {
        const bool dropped = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
        _exit(dropped && work() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline const char* const NEEDS_ROOT = "needs root (to act as the user nobody); run the suite as root";

// The sentences joined, one a line.
inline std::string joined(const std::vector<std::string>& sentences)
{
    std::string all;
    for (const std::string& sentence : sentences) all += sentence + "\n";
    return all;
}


// A map folder and a state folder of the test's own.
class JournalFolders : public ::testing::Test {
protected:
    TempFolder root;
    std::string maps = root / "maps";
    std::string map_file = maps + "/mosaic.dat";
    std::string state = root / "state/mosaicforge";
    std::string key;
    std::unique_ptr<ScopedEnv> state_home, tmpdir;

    void SetUp() override
    {
        fs::create_directories(maps);
        fs::create_directories(root / "tmp");
        state_home = std::make_unique<ScopedEnv>("XDG_STATE_HOME", root / "state");
        tmpdir = std::make_unique<ScopedEnv>("TMPDIR", root / "tmp");
        key = map_key(absolute_map_path(map_file));
    }

    // Writes a journal for the map into the state folder under the live name.
    std::string put_live_journal(const JournalRecord& record)
    {
        fs::create_directories(state);
        const std::string path = state + "/" + key + LIVE_PREFIX + std::to_string(record.pid) + "-h" + JOURNAL_EXTENSION;
        EXPECT_TRUE(write_journal(path, record).ok);
        return path;
    }

    // The journal's path once one shows in `folder` (the state folder); "" after a generous wait.
    std::string wait_for_journal_in(const std::string& folder)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (journals_in(folder).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<std::string> names = journals_in(folder);
        return names.size() == 1 ? folder + "/" + names[0] : "";
    }
    std::string wait_for_journal() { return wait_for_journal_in(state); }

    JournalRecord record_for_map(long pid, const std::string& host = this_host())
    {
        JournalRecord record = sample_record(pid, host);
        record.map_path = absolute_map_path(map_file);
        return record;
    }
};
