// The one writer: every file either program writes (the map file, an export,
// a picture, a journal, a kept copy) is written by write_files, as one
// transaction. Every output is made ready first (its temporary file written
// and read back, or the file it is written into opened and its old content
// read), then all are put in place in order; when one fails, those put in
// place before it are taken back, and nothing made on the way is left behind.
// How an output the user named is written is the output rule of file_ops.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "file_ops.h"
#include "file_result.h"

const char* const STANDARD_OUTPUT_NAME = "-";  // an output of this name goes to standard output

// What an output's name is.
enum class Target {
    Output,   // a file the user named, written by the output rule (links followed, owner, group, mode and
              // attributes kept, a device or FIFO written directly, in place where it cannot be replaced)
    Private,  // a file of the program's own at this very name (a journal): a new private (0600) file
              // renamed over it, links not followed, the folder flushed; never written in place
    NewName,  // a new private file named by the name with its last "XXXXXX" replaced by letters no file
              // has (a kept copy); it never replaces a file, and its folder is not flushed
};

// What becomes of an output's recovery copy when the transaction fails.
enum class KeepCopy {
    Always,       // kept, and made then if there was none: the content lives nowhere else (the editor's map)
    WhenTouched,  // kept only when the file could not be put back as it was
    Never,        // removed: the content can be made again (the map tool's inputs are still there)
};

// Writes `data` to a new recovery copy; its path comes back in `path`.
using CopyWriter = std::function<FileResult(const Bytes& data, std::string& path)>;

// One file to write, and afterwards what became of it.
struct Output {
    std::string name;                  // STANDARD_OUTPUT_NAME: standard output
    Bytes data;
    Target target = Target::Output;
    bool streams = true;               // an existing character device or FIFO is written directly; false:
                                       // refused with not_regular_reason (a map file is a regular file)
    std::string work_tree;             // set: a name the program chose inside this work tree, which may be a
                                       // link the repository made: its links must stay inside (find_output)
    bool needed = true;                // false: a failure of it is told in `result` alone, takes nothing
                                       // back and fails nothing (a picture that only helps)
    CopyWriter recovery_copy;          // set: written in place only after a recovery copy of `data` is
                                       // made, and the copy removed once the file reads back right
    KeepCopy keep_copy = KeepCopy::Never;
    bool same_kept = false;            // an existing regular file already holding `data` is left as it is

    // Filled by write_files.
    std::string path;                  // the file written (links followed; NewName: the name made)
    bool existed = false;              // there was a file to replace
    bool untouched = true;             // the file reads as before (after a failure)
    std::string copy_path;             // the recovery copy kept, "" if none
    FileResult result;                 // this output's own outcome
};

// Writes every output as one transaction (see the top of the file). Two
// outputs the user named that are one file once links are followed are
// refused, the later one, before it is made ready. On
// failure `failed` is the name of the needed output that failed, and the
// reason ends with ", and 2 outputs written before it could not be put back"
// when earlier ones could not be taken back (standard output and devices
// never can): the reason names no file.
FileResult write_files(std::vector<Output>& outputs, std::string& failed);

// write_files for one output.
FileResult write_output(Output& output);

// Writes one file the user named (STANDARD_OUTPUT_NAME: standard output)
// whose content `make` makes piece by piece, so that it is never held whole
// (the review page of a large range): standard output, a device or a FIFO
// written directly as it comes (what came stays there after a failure);
// anything else by the output rule into a temporary file beside it, each
// piece read back, then renamed over it, nothing left after a failure. An
// output the rule would write in place (a file with other links, a folder
// that takes no new file) is refused: its old content could not be put back.
// `work_tree` as an Output's.
FileResult write_made_output(const std::string& name, const ContentMaker& make, const std::string& work_tree = "");
