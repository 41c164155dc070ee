// mosaicforge-map recover [MAP] [--restore [N] | --picture OUT.png [N] | --discard [N|all]]:
// the versions of a map kept for the user (journals of sessions that ended
// without saving, maps of failed saves, versions a later save replaced),
// listed newest first, put back, drawn or thrown away.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <ctime>

#include "kept_files.h"
#include "kept_versions.h"
#include "map_compare.h"
#include "maptool.h"
#include "picture_module.h"
#include "process_identity.h"

namespace {

const char* const LIST_TIME_FORMAT = "%Y-%m-%d %H:%M:%S";

// The parsed command line of recover.
struct RecoverOptions {
    std::string map = DEFAULT_MAP_FILE;
    std::string action;   // "", "--restore", "--picture" or "--discard"
    std::string picture;  // --picture's output
    long long number = 1;  // N, counted from 1 = the newest (LLONG_MAX for any larger number)
    bool all = false;      // --discard all
};

// Whether `text` is meant as a version number: it begins with a digit or a
// sign, or is "all" written in other letters. Such text is read as a number
// or refused as one, never taken as a map file's name.
bool looks_like_number(const std::string& text)
{
    if (text.empty()) return false;
    if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '+') return true;
    if (text[0] == '-' && text.size() > 1 && std::isdigit(static_cast<unsigned char>(text[1]))) return true;
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "all";
}

// Reads a version number: decimal digits only; one too large for a long
// long is LLONG_MAX (no such version).
FileResult parse_version_number(const std::string& text, long long& number)
{
    if (text.find_first_not_of("0123456789") != std::string::npos)
        return failure(quoted_text(text) + " is not a version number (versions are counted 1, 2, 3 from the newest)");
    number = 0;
    for (char digit : text) {
        if (number > (LLONG_MAX - 9) / 10) {
            number = LLONG_MAX;
            return {};
        }
        number = number * 10 + (digit - '0');
    }
    return {};
}

// A version number as the command line gave it ("more than ..." past a long long).
std::string number_words(long long number)
{
    return number == LLONG_MAX ? "past " + std::to_string(LLONG_MAX - 1) : std::to_string(number);
}

// Reads recover's command line: an action's version number is the operand
// right after it (before "--"); on bad usage the reason says what is wrong.
FileResult parse_recover(const CommandLine& line, RecoverOptions& options)
{
    bool have_map = false;
    const std::vector<Argument>& arguments = line.arguments;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const Argument& argument = arguments[i];
        if (argument.option == nullptr) {
            if (have_map) return failure("recover takes one map file");
            options.map = argument.value;
            have_map = true;
            continue;
        }
        if (!options.action.empty()) return failure("recover takes one of --restore, --picture and --discard");
        options.action = argument.option->name;
        options.picture = argument.value;
        const bool number_next = i + 1 < arguments.size() && arguments[i + 1].option == nullptr &&
                                 !arguments[i + 1].after_dashes;
        if (!number_next) continue;
        const std::string& next = arguments[i + 1].value;
        if (options.action == "--discard" && next == "all") {
            options.all = true;
            ++i;
        } else if (looks_like_number(next)) {
            FileResult number = parse_version_number(next, options.number);
            if (!number.ok) return number;
            ++i;
        }
    }
    return {};
}

// Whether `folder` is there (as anything: a file in its place is not a moved folder).
bool folder_exists(const std::string& folder)
{
    struct stat info;
    return lstat(folder.c_str(), &info) == 0 || errno != ENOENT;
}

// Where the map at `absolute` is now when its folder no longer exists: found
// by the device and inode a kept journal recorded, the newest first; "" when
// the folder is there or the map is not found.
std::string moved_map(const std::string& absolute, const std::vector<KeptVersion>& versions)
{
    if (folder_exists(folder_of(absolute))) return "";
    for (const KeptVersion& version : versions) {
        JournalRecord record;
        if (version.kind != KeptKind::Session || !read_journal(version.path, record).ok) continue;
        const std::string found = find_moved_map(absolute, record);
        if (!found.empty()) return found;
    }
    return "";
}

// The map file's bytes as they are now (all zero when it does not exist).
FileResult current_map_bytes(const std::string& map_file, Bytes& bytes)
{
    TileMap map;
    FileResult loaded = load_map(map, map_file);
    bytes = map_file_bytes(map);
    return loaded;
}

// Prints the list of kept versions.
int list_versions(const MapPlace& place, const std::vector<KeptVersion>& versions, const Bytes& now)
{
    if (versions.empty()) {
        std::printf("nothing kept for %s\n", place.path.c_str());
        return EXIT_DONE;
    }
    const std::string host = this_host();
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const KeptVersion& version = versions[i];
        const std::string kind = kept_kind_words(version.kind) +
                                 (version.host.empty() || version.host == host ? "" : " on " + quoted_text(version.host));
        std::printf("%zu  %s  %s  %s from %s  %s\n", i + 1, local_time(version.ended, LIST_TIME_FORMAT).c_str(),
                    kind.c_str(), cells_differ_words(cells_differ(version.map, now)).c_str(),
                    place.path.c_str(), quoted_text(version.path, QUOTE_WHOLE).c_str());
    }
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_NOT_WRITTEN;
}

// Writes version `version` into the map file, keeping what the file held first.
int restore_version(const MapPlace& place, const KeptVersion& version)
{
    const std::string& map_file = place.path;
    TileMap restored;
    decode_map(restored, version.map);
    // No save of a map in its folder comes between reading what the map file holds and the restore.
    UniqueFd lock;
    if (const FileResult locked = lock_map_folder(map_file, lock); !locked.ok)
        return report(EXIT_NOT_WRITTEN, cannot("write the map file " + map_file, locked.error));
    MapFileStamp stamp;
    TileMap current;
    FileResult loaded = load_map(current, map_file, stamp);
    if (!loaded.ok) return report(EXIT_REFUSED, cannot("read the map file " + map_file, loaded.error));
    // The copy of what the map file holds and the restored map are one transaction: when the map file cannot
    // be written, it still holds what the copy holds, and keeping the copy would list a version nobody made.
    // The version is still kept, so the recovery copy of a file written in place is not kept after a failure.
    std::string kept;
    FileResult saved;
    if (stamp.existed) {
        bool copy_failed = false;
        saved = write_map_keeping_copy(restored, map_file_bytes(current), place, REPLACED_PREFIX, kept, copy_failed);
        if (copy_failed)
            return report(EXIT_NOT_WRITTEN, "cannot keep a copy of " + map_file + " before restoring (" +
                                                saved.error + "), so it left the file as it was");
    } else {
        std::vector<Output> restore = {map_file_output(restored, place, KeepCopy::Never)};
        std::string failed;
        saved = write_files(restore, failed);
    }
    if (!saved.ok)
        return report(EXIT_NOT_WRITTEN, cannot("write the map file " + map_file, saved.error));
    discard_kept_version(version.path);  // restored: the map file holds it now
    if (kept.empty())
        std::printf("restored %s from the %s of %s\n", map_file.c_str(), kept_kind_words(version.kind),
                    local_time(version.ended, LIST_TIME_FORMAT).c_str());
    else
        std::printf("restored %s from the %s of %s; what it held before is kept as %s\n", map_file.c_str(),
                    kept_kind_words(version.kind), local_time(version.ended, LIST_TIME_FORMAT).c_str(),
                    quoted_text(kept, QUOTE_WHOLE).c_str());
    return EXIT_DONE;
}

// Draws the picture `diff --picture OUT --before-after MAP VERSION` draws: the
// map file as it is now, then the kept version, the cells that differ
// outlined in both and the rest faded.
int picture_version(const RecoverOptions& options, const MapPlace& place, const KeptVersion& version,
                    const Bytes& now)
{
    const std::string& tileset_file = place.tileset;
    TileMap current, kept;
    decode_map(current, now);
    decode_map(kept, version.map);
    Pictures pictures;
    std::string failed;
    FileResult opened = open_pictures(tileset_file, pictures, failed);
    if (!opened.ok) return report(EXIT_REFUSED, cannot(failed, opened.error));
    std::string png;
    FileResult drawn = compare_picture(pictures, {&current, &kept}, diff_marks(diff_maps(current, kept)), png);
    if (drawn.ok) drawn = write_outputs({{options.picture, png}}, failed);
    if (!drawn.ok)
        return report(EXIT_NOT_WRITTEN, cannot("write the picture " + options.picture, drawn.error));
    return EXIT_DONE;
}

// Refuses a picture that would be written over the map, a kept version or
// the tileset, or whose name does not end in .png (a device or FIFO that
// exists is written as it is); EXIT_DONE when the name can take the picture.
int check_picture_name(const RecoverOptions& options, const MapPlace& place, const std::vector<KeptVersion>& versions)
{
    NamedFiles inputs = {{"map file", place.path}, {"tileset", place.tileset}};
    for (std::size_t i = 0; i < versions.size(); ++i)
        inputs.push_back({"kept version " + std::to_string(i + 1), versions[i].path});
    const std::string over_input = same_file_as_input(options.picture, inputs);
    if (!over_input.empty()) return report(EXIT_REFUSED, cannot("write the picture " + options.picture, over_input));
    struct stat info;
    const bool stream = stat(options.picture.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
    if (!stream && (!has_extension(options.picture, ".png") || name_of(options.picture) == ".png"))
        return report(EXIT_REFUSED, cannot("write the picture " + options.picture, "its name does not end in .png"));
    return EXIT_DONE;
}

// Removes one kept version, or all of them.
int discard_versions(const RecoverOptions& options, const std::vector<KeptVersion>& versions)
{
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (!options.all && static_cast<long long>(i) + 1 != options.number) continue;
        if (const FileResult removed = discard_kept_version(versions[i].path); !removed.ok)
            return report(EXIT_NOT_WRITTEN, cannot("remove " + quoted_text(versions[i].path, QUOTE_WHOLE), removed.error));
        std::printf("discarded %s\n", quoted_text(versions[i].path, QUOTE_WHOLE).c_str());
    }
    return EXIT_DONE;
}

}  // namespace

static int run_recover(const CommandLine& line)
{
    RecoverOptions options;
    const FileResult parsed = parse_recover(line, options);
    if (!parsed.ok) return usage_error("recover", parsed.error);
    MapPlace place = map_place(options.map);
    Bytes now;
    FileResult read = current_map_bytes(place.path, now);
    if (!read.ok) return report(EXIT_REFUSED, cannot("read the map file " + place.path, read.error));
    if (!has_absolute_path(place.absolute))  // no key names its kept files
        return report(EXIT_REFUSED, "cannot look for what is kept for " + place.path +
                                        " (the path of its folder is longer than the system can name)");
    std::vector<std::string> problems;
    std::vector<KeptVersion> versions = find_kept_versions(place, problems);
    const std::string moved = moved_map(place.absolute, versions);
    if (!moved.empty()) {
        // Its folder was renamed or moved: recover works on the map where it is now, with the versions of both.
        report(EXIT_DONE, "the map file " + place.path + " is now " + quoted_text(moved, QUOTE_WHOLE) +
                              " (its folder was moved; found by the device and inode its journal records), so "
                              "recover uses that");
        place = map_place(moved);
        read = current_map_bytes(place.path, now);
        if (!read.ok) return report(EXIT_REFUSED, cannot("read the map file " + place.path, read.error));
        for (KeptVersion& version : find_kept_versions(place, problems))
            if (std::none_of(versions.begin(), versions.end(), [&](const KeptVersion& v) { return v.path == version.path; }))
                versions.push_back(std::move(version));
        sort_newest_first(versions);
    }
    for (const std::string& sentence : problems) report(EXIT_DONE, sentence);

    if (options.action.empty()) return list_versions(place, versions, now);
    if (options.all) return discard_versions(options, versions);
    if (versions.empty()) return report(EXIT_REFUSED, "nothing is kept for " + place.path);
    if (options.number < 1 || options.number > static_cast<long long>(versions.size()))
        return report(EXIT_REFUSED, "there is no kept version " + number_words(options.number) + " of " +
                                        place.path + " (there are " + std::to_string(versions.size()) + ")");
    const KeptVersion& version = versions[static_cast<std::size_t>(options.number) - 1];
    if (options.action == "--restore" && moved.empty() && !folder_exists(folder_of(place.absolute)))
        return report(EXIT_REFUSED, cannot("restore " + place.path,
                                           "its folder no longer exists, and the map file its kept versions record "
                                           "was not found by its device and inode near it; make the folder again to "
                                           "restore into it"));
    if (options.action == "--restore") return restore_version(place, version);
    if (options.action == "--picture") {
        const int refused = check_picture_name(options, place, versions);
        return refused != EXIT_DONE ? refused : picture_version(options, place, version, now);
    }
    return discard_versions(options, versions);
}

// recover's row of the command table: its usage, options and help, beside its run function.
Command recover_command()
{
    return {
        .name = "recover",
        .usage = {"recover [MAP] [--restore [N] | --picture OUT.png [N] | --discard [N|all]]"},
        .options = {{"--restore", 0, false}, {"--picture", 0, true}, {"--discard", 0, false}},
        .summary = "lists the versions of MAP (default mosaic.dat) kept for you, newest\n"
            "first: sessions that ended without saving, failed saves, versions\n"
            "a later save replaced; --restore writes version N (default 1) into\n"
            "MAP, keeping MAP's old content as a copy; --picture draws it;\n"
            "--discard removes it, or all of them\n",
        .help = "Lists the versions of MAP (default mosaic.dat) kept for you, newest first:\n"
            "sessions that ended without saving, failed saves, versions a later save\n"
            "replaced. --restore writes version N (default 1) into MAP, keeping MAP's\n"
            "old content as a copy; --picture draws it beside MAP as diff --before-after\n"
            "does; --discard removes it, or all of them.\n",
        .run = run_recover,
    };
}
