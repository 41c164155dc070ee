// The save at exit and every sentence about it. A save at exit first keeps
// the version of the map file another program wrote since start-up (if any),
// then saves the map over the file; on failure the map goes to a recovery
// copy, and one sentence says what became of the file and of the map.
#include "exit_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "journal_writer.h"
#include "report.h"

namespace {

// "Mosaicforge lost its display (...)", naming how.
std::string lost_display_subject(const LostDisplay& lost)
{
    const std::string what = lost.how == DisplayLoss::ConnectionBroke
                                 ? "the connection to " + lost.display + " broke"
                                 : "its window on " + lost.display + " was destroyed";
    return "Mosaicforge lost its display (" + what + ")";
}

// What became of the folder the editor started in, at save time.
enum class FolderFate { Same, Moved, Replaced, Removed };

FolderFate folder_fate(const WorkingFolder& folder)
{
    if (folder.path.empty()) return FolderFate::Same;
    FolderId at_path;
    const bool path_ok = folder_id(folder.path, at_path).ok;
    if (path_ok && at_path == folder.id) return FolderFate::Same;
    struct stat here;
    if (stat(".", &here) != 0 || here.st_nlink == 0) return FolderFate::Removed;
    return path_ok ? FolderFate::Replaced : FolderFate::Moved;
}

// The path of the working folder now, "" if it has none.
std::string current_folder()
{
    std::string path(4096, '\0');
    if (getcwd(&path[0], path.size()) == nullptr) return "";
    path.resize(std::strlen(path.c_str()));
    return path;
}

// Keeps a copy of a map file someone else changed, saves, and says what
// happened; a failed save's sentence is opened by `failure_subject`, and so
// is the one about a moved, replaced or removed folder.
int save_and_report(const TileMap& map, const MapPlace& started_place, const MapFileStamp& loaded,
                    const WorkingFolder& folder, const std::string& failure_subject, SessionJournal* journal)
{
    const FolderFate fate = folder_fate(folder);
    // A folder moved, replaced or removed since start-up: the map's place is where that folder is now.
    const MapPlace place =
        fate == FolderFate::Same ? started_place : map_place(started_place.path, started_place.stream, started_place.tileset);
    const std::string& file = place.path;
    if (fate == FolderFate::Removed) {
        std::string recovery;
        FileResult copied = save_recovery_copy(map, place, recovery);
        FolderId at_path;
        const std::string what = failure_subject + " found its folder " + folder.path + " removed" +
                                 (folder_id(folder.path, at_path).ok ? " and a new folder made in its place" : "") +
                                 ", so it did not save the map file " + file;
        const std::string journal_kept = journal ? journal->finish(map, false) : "";
        const std::string journal_note =
            journal_kept.empty() ? "" : ", and the session's journal " + journal_kept + " keeps it too";
        report(copied.ok ? what + "; the map was written to " + recovery + " instead" + journal_note + "."
                         : what + ", and a recovery copy could not be written either (" + copied.error + ")" +
                               journal_note + ".");
        return EXIT_SAVE_FAILED;
    }

    // No other save of a map in the folder comes between the look at the file and the save.
    UniqueFd lock;
    std::string kept;
    FileResult keeping;
    SaveReport saved;
    FileResult saving = lock_map_folder(file, lock);
    if (saving.ok) {
        keeping = keep_changed_map_file(place, loaded, kept);
        saving = save_map(map, place, saved);
    } else {
        saved.file_existed = loaded.existed;
        if (!save_recovery_copy(map, place, saved.recovery_path).ok) saved.recovery_path.clear();
    }
    lock = UniqueFd();
    const std::string journal_kept = journal ? journal->finish(map, saving.ok) : "";

    if (!kept.empty()) {
        report("Mosaicforge found that " + file + " had changed since it was read at start-up, so it kept "
               "that version as " + kept + (saving.ok ? " before saving over it." : "."));
    } else if (!keeping.ok) {
        report("Mosaicforge could not keep a copy of the version of " + file + " that another program may "
               "have written since start-up (" + keeping.error + ")" + (saving.ok ? ", and saved over it." : "."));
    }
    if (saving.ok && fate != FolderFate::Same) {
        report(failure_subject + " found its folder " + folder.path +
               (fate == FolderFate::Moved ? " moved" : " replaced by another folder") +
               ", so it saved the map to " + file + " in the folder it was started in, now " + current_folder() +
               ".");
    }
    if (saving.ok) return EXIT_OK;

    std::string old_file = !saved.file_existed    ? "no " + file + " was created"
                           : saved.file_untouched ? "the old file was left as it was"
                                                  : "the old file could not be put back as it was";
    std::string where = saved.recovery_path.empty() ? "a recovery copy could not be written either"
                                                    : "the map was written to " + saved.recovery_path + " instead";
    std::string journal_note = journal_kept.empty() ? "" : ", and the session's journal " + journal_kept + " keeps it too";
    report(failure_subject + " could not save the map file " + file + " (" + saving.error + "), so " + old_file +
           "; " + where + journal_note + ".");
    return EXIT_SAVE_FAILED;
}

}  // namespace

FileResult remember_working_folder(WorkingFolder& folder)
{
    folder = WorkingFolder{};
    const std::string path = current_folder();
    if (path.empty()) return errno_failure();
    FileResult result = folder_id(".", folder.id);
    if (result.ok) folder.path = path;
    return result;
}

int save_at_exit(const TileMap& map, const MapPlace& place, const MapFileStamp& loaded, const WorkingFolder& folder,
                 SessionJournal* journal)
{
    return save_and_report(map, place, loaded, folder, "Mosaicforge", journal);
}

int save_at_lost_display(const TileMap& map, const MapPlace& place, const MapFileStamp& loaded,
                         const WorkingFolder& folder, const LostDisplay& lost, SessionJournal* journal)
{
    const std::string subject = lost_display_subject(lost);
    const int code = save_and_report(map, place, loaded, folder, subject + " and", journal);
    if (code == EXIT_OK) report(subject + ", so it saved the map to " + place.path + " and closed.");
    return code;
}

int report_lost_display_while_starting(const MapPlace& place, const LostDisplay& lost)
{
    report(lost_display_subject(lost) + " while starting, so it left the map file " + place.path + " as it was.");
    return EXIT_START_FAILED;
}
