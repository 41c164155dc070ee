// Reading a git repository for `review`, through the git program: each git
// command runs once for the whole range (never one process per file), its
// standard input taken from a temporary file and its standard error kept in
// another, so no pipe can fill while another waits.
//
//   running git, its answers read     git_reader.cpp
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "file_result.h"

const std::size_t MAX_GIT_OUTPUT_BYTES = 512 * 1024 * 1024;  // a larger answer from git is refused
const char* const GIT_NOT_RUN = "git could not be run";  // how run_git's reason begins when git is missing
const char* const MAP_DRIVER = "mosaicforge";  // the maps' diff and merge drivers, in attributes and config
const char* const MAP_ATTRIBUTE = "merge";     // the attribute whose value MAP_DRIVER makes a file a map

// One run of git in the current folder: `arguments` after "git", `input` on
// its standard input, its standard output into `output`, and `environment`
// ("NAME=value") in place of the same names in this program's. Fails with
// git's own first line of complaint (or how it ended) when it exits other than 0.
FileResult run_git(const std::vector<std::string>& arguments, const std::string& input, std::string& output,
                   const std::vector<std::string>& environment = {});

// The first line of git's answer.
std::string line_of(const std::string& text);

// The fields of `text` separated by NUL bytes (the output of git's -z), the
// last one kept even without a NUL after it unless it is empty.
std::vector<std::string> nul_fields(const std::string& text);

const char* const GITLINK_MODE = "160000";  // a submodule's entry: a commit of another repository

// One file git's raw diff names: its status letter, both modes and object ids
// (all zeros for the work tree or a side without the file) and both paths
// (the same unless renamed).
struct ChangedFile {
    char status = 'M';  // A added, D deleted, M modified, R renamed, T type changed, U unmerged
    std::string old_mode;
    std::string new_mode;
    std::string old_id;
    std::string new_id;
    std::string old_path;
    std::string new_path;
};

// The path a changed file goes by: its new one, or the old one of a file deleted.
inline const std::string& current_path(const ChangedFile& file)
{
    return file.status == 'D' ? file.old_path : file.new_path;
}

// Reads the output of `git diff-tree` or `git diff-index` with `--raw -z --no-abbrev`.
FileResult parse_raw_diff(const std::string& text, std::vector<ChangedFile>& files);

// Whether an object id is git's "no object" (all zeros).
bool is_null_id(const std::string& id);

// One object as `git cat-file --batch` gives it; `missing` when git has no
// such object.
struct Blob {
    std::string id;
    std::string data;
    bool missing = false;
};

// Reads `git cat-file --batch` output for `count` requests, in their order.
FileResult parse_batch(const std::string& text, std::size_t count, std::vector<Blob>& blobs);

// What `git cat-file --batch-check --follow-symlinks` found at one REV:PATH
// request: the object's id and type, or `id` "" when the path leads to
// nothing (missing, a link out of the tree, to nothing or in a loop).
struct ObjectAt {
    std::string id;
    std::string type;  // "blob", "tree", ...
};

// Reads that output for `requests`, in their order.
FileResult parse_batch_check(const std::string& text, const std::vector<std::string>& requests,
                             std::vector<ObjectAt>& objects);

// Which of `paths` the attributes at `rev` call maps ("" for the work
// tree's): a commit's own .gitattributes files are read through an index
// of that commit alone, made in a temporary file. `up` leads from the
// current folder to the top, where `paths` start; the maps keep their names.
FileResult map_paths(const std::string& rev, const std::string& up, const std::vector<std::string>& paths,
                     std::set<std::string>& maps);

// The files git tracks under the current folder whose attributes there call
// them maps, named from the current folder, in order.
FileResult tracked_maps(std::vector<std::string>& paths);
