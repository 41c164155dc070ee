// The save at exit and every sentence about it. A save at exit first keeps
// the version of the map file another program wrote since start-up (if any),
// then saves the map over the file; on failure the map goes to a recovery
// copy, and one sentence says what became of the file and of the map.
#include "exit_save.h"

#include <cstdio>

namespace {

// Prints one sentence on stderr.
void report(const std::string& sentence)
{
    std::fprintf(stderr, "%s\n", sentence.c_str());
}

// "Mosaicforge lost its display (...)", naming how.
std::string lost_display_subject(const LostDisplay& lost)
{
    const std::string what = lost.how == DisplayLoss::ConnectionBroke
                                 ? "the connection to " + lost.display + " broke"
                                 : "its window on " + lost.display + " was destroyed";
    return "Mosaicforge lost its display (" + what + ")";
}

// Keeps a copy of a map file someone else changed, saves, and says what
// happened; a failed save's sentence is opened by `failure_subject`.
int save_and_report(const TileMap& map, const MapFileStamp& loaded, const std::string& failure_subject)
{
    const std::string file = MAP_FILE;
    std::string kept;
    FileResult keeping = keep_changed_map_file(file, loaded, kept);
    SaveReport saved;
    FileResult saving = save_map(map, file, saved);

    if (!kept.empty()) {
        report("Mosaicforge found that " + file + " had changed since it was read at start-up, so it kept "
               "that version as " + kept + (saving.ok ? " before saving over it." : "."));
    } else if (!keeping.ok) {
        report("Mosaicforge could not keep a copy of the version of " + file + " that another program may "
               "have written since start-up (" + keeping.error + ")" + (saving.ok ? ", and saved over it." : "."));
    }
    if (saving.ok) return EXIT_OK;

    std::string old_file = !saved.file_existed    ? "no " + file + " was created"
                           : saved.file_untouched ? "the old file was left as it was"
                                                  : "the old file could not be put back as it was";
    std::string where = saved.recovery_path.empty() ? "a recovery copy could not be written either"
                                                    : "the map was written to " + saved.recovery_path + " instead";
    report(failure_subject + " could not save the map file " + file + " (" + saving.error + "), so " + old_file +
           "; " + where + ".");
    return EXIT_SAVE_FAILED;
}

}  // namespace

int save_at_exit(const TileMap& map, const MapFileStamp& loaded)
{
    return save_and_report(map, loaded, "Mosaicforge");
}

int save_at_lost_display(const TileMap& map, const MapFileStamp& loaded, const LostDisplay& lost)
{
    const std::string subject = lost_display_subject(lost);
    const int code = save_and_report(map, loaded, subject + " and");
    if (code == EXIT_OK) report(subject + ", so it saved the map to " + MAP_FILE + " and closed.");
    return code;
}

int report_lost_display_while_starting(const LostDisplay& lost)
{
    report(lost_display_subject(lost) + " while starting, so it left the map file " + MAP_FILE + " as it was.");
    return EXIT_START_FAILED;
}
