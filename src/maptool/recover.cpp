// mosaicforge-map recover [MAP] [--restore [N] | --picture OUT.png [N] | --discard [N|all]]:
// the versions of a map kept for the user (journals of sessions that ended
// without saving, maps of failed saves, versions a later save replaced),
// listed newest first, put back, drawn or thrown away.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "journal.h"
#include "map_compare.h"
#include "maptool.h"
#include "picture_module.h"

namespace {

const char* const PROGRAM = "mosaicforge-map";
const char* const LIST_TIME_FORMAT = "%Y-%m-%d %H:%M:%S";

// The parsed command line of recover.
struct RecoverOptions {
    std::string map = MAP_FILE;
    std::string action;   // "", "--restore", "--picture" or "--discard"
    std::string picture;  // --picture's output
    int number = 1;       // N, counted from 1 = the newest
    bool all = false;     // --discard all
};

int report(int code, const std::string& sentence)
{
    std::fprintf(stderr, "%s: %s.\n", PROGRAM, sentence.c_str());
    return code;
}

bool is_number(const std::string& text)
{
    return !text.empty() && text.size() < 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Reads recover's arguments; on bad usage the reason says what is wrong.
FileResult parse_recover(const std::vector<std::string>& arguments, RecoverOptions& options)
{
    bool have_map = false;
    bool options_ended = false;  // after "--" every argument is a map file
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--" && !options_ended) {
            options_ended = true;
        } else if (options_ended && have_map) {
            return failure("recover takes one map file");
        } else if (options_ended) {
            options.map = argument;
            have_map = true;
        } else if (argument == "--restore" || argument == "--picture" || argument == "--discard") {
            if (!options.action.empty()) return failure("recover takes one of --restore, --picture and --discard");
            options.action = argument;
            if (argument == "--picture") {
                if (i + 1 >= arguments.size()) return failure("--picture needs an output file");
                options.picture = arguments[++i];
            }
            if (i + 1 < arguments.size() && is_number(arguments[i + 1])) {
                options.number = std::atoi(arguments[++i].c_str());
            } else if (argument == "--discard" && i + 1 < arguments.size() && arguments[i + 1] == "all") {
                options.all = true;
                ++i;
            }
        } else if (argument.size() > 1 && argument[0] == '-') {
            return failure("unknown option " + argument + " for recover");
        } else if (!have_map) {
            options.map = argument;
            have_map = true;
        } else {
            return failure("recover takes one map file");
        }
    }
    return {};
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
int list_versions(const RecoverOptions& options, const std::vector<KeptVersion>& versions, const Bytes& now)
{
    if (versions.empty()) {
        std::printf("nothing kept for %s\n", options.map.c_str());
        return EXIT_DONE;
    }
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const KeptVersion& version = versions[i];
        std::printf("%zu  %s  %s  %s from %s  %s\n", i + 1, local_time(version.ended, LIST_TIME_FORMAT).c_str(),
                    kept_kind_words(version.kind), cells_differ_words(cells_differ(version.map, now)).c_str(),
                    options.map.c_str(), version.path.c_str());
    }
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_NOT_WRITTEN;
}

// Writes version `version` into the map file, keeping what the file held first.
int restore_version(const RecoverOptions& options, const KeptVersion& version, const std::string& absolute)
{
    TileMap restored;
    decode_map(restored, version.map);
    MapFileStamp stamp;
    TileMap current;
    FileResult loaded = load_map(current, options.map, stamp);
    if (!loaded.ok) return report(EXIT_REFUSED, "cannot read the map file " + options.map + " (" + loaded.error + ")");
    std::string kept;
    if (stamp.existed) {
        FileResult copied = keep_map_copy(map_file_bytes(current), absolute, options.map, REPLACED_PREFIX, kept);
        if (!copied.ok)
            return report(EXIT_NOT_WRITTEN, "cannot keep a copy of " + options.map + " before restoring (" +
                                                copied.error + "), so it left the file as it was");
    }
    SaveReport save_report;
    FileResult saved = save_map(restored, options.map, save_report);
    if (!save_report.recovery_path.empty()) unlink(save_report.recovery_path.c_str());  // the version is still kept
    if (!saved.ok)
        return report(EXIT_NOT_WRITTEN, "cannot write the map file " + options.map + " (" + saved.error + ")");
    unlink(version.path.c_str());
    if (kept.empty())
        std::printf("restored %s from the %s of %s\n", options.map.c_str(), kept_kind_words(version.kind),
                    local_time(version.ended, LIST_TIME_FORMAT).c_str());
    else
        std::printf("restored %s from the %s of %s; what it held before is kept as %s\n", options.map.c_str(),
                    kept_kind_words(version.kind), local_time(version.ended, LIST_TIME_FORMAT).c_str(), kept.c_str());
    return EXIT_DONE;
}

// Draws the picture `diff --picture OUT --before-after MAP VERSION` draws: the
// map file as it is now, then the kept version, the cells that differ
// outlined in both and the rest faded.
int picture_version(const RecoverOptions& options, const KeptVersion& version, const Bytes& now)
{
    TileMap current, kept;
    decode_map(current, now);
    decode_map(kept, version.map);
    const std::string tileset_name = path_beside(options.map, TILESET_FILE);
    Pictures pictures;
    FileResult opened = open_pictures(tileset_name, pictures);
    if (!opened.ok) return report(EXIT_REFUSED, opened.error);
    std::string png;
    FileResult drawn = compare_picture(pictures, {&current, &kept}, diff_marks(diff_maps(current, kept)), png);
    std::string failed;
    if (drawn.ok) drawn = write_outputs({{options.picture, png}}, failed);
    if (!drawn.ok)
        return report(EXIT_NOT_WRITTEN, "cannot write the picture " + options.picture + " (" + drawn.error + ")");
    return EXIT_DONE;
}

// Removes one kept version, or all of them.
int discard_versions(const RecoverOptions& options, const std::vector<KeptVersion>& versions)
{
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (!options.all && static_cast<int>(i) + 1 != options.number) continue;
        if (unlink(versions[i].path.c_str()) != 0)
            return report(EXIT_NOT_WRITTEN, "cannot remove " + versions[i].path + " (" + errno_failure().error + ")");
        std::printf("discarded %s\n", versions[i].path.c_str());
    }
    return EXIT_DONE;
}

}  // namespace

int run_recover(const std::vector<std::string>& arguments)
{
    RecoverOptions options;
    const FileResult parsed = parse_recover(arguments, options);
    if (!parsed.ok) {
        std::fprintf(stderr, "%s: %s.\n", PROGRAM, parsed.error.c_str());
        return EXIT_REFUSED;
    }
    Bytes now;
    FileResult read = current_map_bytes(options.map, now);
    if (!read.ok) return report(EXIT_REFUSED, "cannot read the map file " + options.map + " (" + read.error + ")");
    const std::string absolute = absolute_map_path(options.map);
    std::vector<std::string> problems;
    const std::vector<KeptVersion> versions = find_kept_versions(absolute, options.map, problems);
    for (const std::string& sentence : problems) std::fprintf(stderr, "%s: %s.\n", PROGRAM, sentence.c_str());

    if (options.action.empty()) return list_versions(options, versions, now);
    if (options.all) return discard_versions(options, versions);
    if (versions.empty()) return report(EXIT_REFUSED, "nothing is kept for " + options.map);
    if (options.number < 1 || options.number > static_cast<int>(versions.size()))
        return report(EXIT_REFUSED, "there is no kept version " + std::to_string(options.number) + " of " +
                                        options.map + " (there are " + std::to_string(versions.size()) + ")");
    const KeptVersion& version = versions[static_cast<std::size_t>(options.number) - 1];
    if (options.action == "--restore") return restore_version(options, version, absolute);
    if (options.action == "--picture") return picture_version(options, version, now);
    return discard_versions(options, versions);
}
