// mosaicforge-map diff and merge as programs: map files read as the editor
// reads them, refusals (exit 2, OURS as it was), the merge written over OURS,
// and the pictures checked pixel by pixel against render's picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <filesystem>
#include <map>

#include "map_compare.h"
#include "picture_draw.h"
#include "map_file.h"
#include "maptool_fixture.h"

namespace {

namespace fs = std::filesystem;


// The map of a test: tile 7 in cell 0, nothing else.
TileMap new_map()
{
    TileMap map;
    map.tiles[0] = 7;
    return map;
}

// A folder for one test with the shipped tileset as tiles.bmp, and a scratch
// folder whose "tmp" is the tool's TMPDIR and whose "state" its
// XDG_STATE_HOME (the state folder made in it); all reachable by nobody.
struct CompareFolder {
    CompareFolder()
    {
        fs::copy_file(MOSAICFORGE_SHIPPED_TILESET, folder / "tiles.bmp");
        fs::create_directories(scratch / "tmp");
        chmod(folder.path().c_str(), 0755);
        chmod(scratch.path().c_str(), 0777);
        chmod((scratch / "tmp").c_str(), 0777);
        fs::create_directories(scratch / "state/mosaicforge");
        chmod((scratch / "state").c_str(), 0777);
        chmod((scratch / "state/mosaicforge").c_str(), 0777);
    }
    void write_map(const std::string& name, const TileMap& map) const { write_file(folder / name, map_file_bytes(map)); }
    ToolRun run(std::vector<std::string> arguments, const std::string& prefix = "") const
    {
        std::string command = prefix + " env TMPDIR=" + shell_quoted(scratch / "tmp") + " XDG_STATE_HOME=" +
                              shell_quoted(scratch / "state") + " " + shell_quoted(MAPTOOL_PROGRAM);
        for (const std::string& argument : arguments)
            command += " " + shell_quoted(argument.rfind("@", 0) == 0 ? folder / argument.substr(1) : argument);
        return run_command(command, scratch);
    }
    // Every name in the folder, the tool's TMPDIR and its state folder.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const std::string& root : {folder.path(), scratch / "tmp", scratch / "state/mosaicforge"})
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                // The user's own folder in the temporary folder stays once made; what is in it counts.
                if (entry.is_directory() && entry.path().parent_path() == scratch / "tmp") continue;
                found.push_back(entry.path().string());
            }
        std::sort(found.begin(), found.end());
        return found;
    }
    TempFolder folder;
    TempFolder scratch;
};

// ---- Inputs read as the editor reads a map ------------------------------------------------
enum class Input { Empty, Short, Long, HugeSparse, DevNull, Folder, Fifo, Device, Missing };

struct InputCase {
    const char* name;
    Input input;
    int diff_code;         // diff @old @new
    const char* output;    // diff's stdout, or the part of the sentence on stderr
    const char* merge_refusal = "";  // the size merge names when it refuses a file diff reads, or ""
    const char* said = "";           // what diff says of a file it read, after its name, or ""
};

// diff reads a file as the editor does; merge, which writes a map from maps,
// refuses one that is neither empty nor a whole map.
const InputCase INPUT_CASES[] = {
    {.name = "EmptyIsTheEmptyMap", .input = Input::Empty, .diff_code = 1,
     .output = "row 0, column 0, tile: 0 -> 7\n1 cell changed (1 layer cell: 1 tile, 0 light)\n"},
    {.name = "ShortFillsTheRestWith0", .input = Input::Short, .diff_code = 1,
     .output = "row 0, column 1, tile: 9 -> 0\nrow 0, column 1, light: 3 -> 0\n"
               "1 cell changed (2 layer cells: 1 tile, 1 light)\n",
     .merge_refusal = "it is 4 bytes, and a map file is 1584 bytes or empty",
     .said = "is 4 bytes, not 1584: its missing cells are read as 0"},
    {.name = "LongReadsTheFirst1584Bytes", .input = Input::Long, .diff_code = 0, .output = "no cells changed\n",
     .merge_refusal = "it is 1684 bytes, and a map file is 1584 bytes or empty",
     .said = "is 1684 bytes, not 1584: only its first 1584 bytes are read"},
    {.name = "HugeSparseIsNotReadWhole", .input = Input::HugeSparse, .diff_code = 0, .output = "no cells changed\n",
     .merge_refusal = "it is 68719476736 bytes, and a map file is 1584 bytes or empty",
     .said = "is 68719476736 bytes, not 1584: only its first 1584 bytes are read"},
    {.name = "DevNullIsTheEmptyMapForDiff", .input = Input::DevNull, .diff_code = 1,
     .output = "row 0, column 0, tile: 0 -> 7\n1 cell changed (1 layer cell: 1 tile, 0 light)\n"},
    {.name = "Folder", .input = Input::Folder, .diff_code = 2, .output = "(it is a folder)"},
    {.name = "FifoIsReadAsAStream", .input = Input::Fifo, .diff_code = 0, .output = "no cells changed\n"},
    {.name = "Device", .input = Input::Device, .diff_code = 2, .output = "(it is a device, not a regular file)"},
    {.name = "Missing", .input = Input::Missing, .diff_code = 2, .output = "(no such file or directory)"},
};

// Makes the old map file of `input` in the folder; returns its argument.
std::string make_input(const CompareFolder& f, Input input)
{
    const std::string path = f.folder / "old.dat";
    Bytes same = map_file_bytes(new_map());
    switch (input) {
    case Input::Empty: write_file(path, {}); break;
    case Input::Short: write_file(path, {7, 0, 9, 3}); break;
    case Input::Long: same.resize(MAP_FILE_SIZE + 100, 0xAB); write_file(path, same); break;
    case Input::HugeSparse:
        write_file(path, same);
        fs::resize_file(path, std::uintmax_t(64) << 30);  // 64 GiB, all holes past the map
        break;
    case Input::Folder: fs::create_directory(path); break;
    case Input::Fifo: mkfifo(path.c_str(), 0644); break;  // its writer: FifoWriter
    case Input::DevNull: return "/dev/null";
    case Input::Device: return "/dev/zero";
    case Input::Missing: break;
    }
    return path;
}

class CompareInput : public testing::TestWithParam<InputCase> {};

// Writes a map into a FIFO once, for the first reader that opens it, as a
// shell's process substitution does; at its end it opens the FIFO itself, so
// that a writer still waiting for a reader is let go.
struct FifoWriter {
    FifoWriter(const std::string& fifo, const Bytes& map) : path(fifo)
    {
        thread = std::thread([this, map] {
            UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
            if (fd.get() >= 0) write_fully(fd.get(), map);
        });
    }
    ~FifoWriter()
    {
        UniqueFd reader(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        thread.join();
    }
    std::string path;
    std::thread thread;
};

TEST_P(CompareInput, DiffAndMergeReadItAsTheEditorDoes)
{
    const InputCase& c = GetParam();
    CompareFolder f;
    const std::string old_file = make_input(f, c.input);
    f.write_map("new.dat", new_map());
    std::unique_ptr<FifoWriter> writer;
    if (c.input == Input::Fifo) writer = std::make_unique<FifoWriter>(old_file, map_file_bytes(new_map()));
    ToolRun diff = f.run({"diff", old_file, "@new.dat"});
    EXPECT_EQ(diff.code, c.diff_code) << diff.error;
    if (c.diff_code == 2) {
        EXPECT_EQ(diff.output, "");
        EXPECT_NE(diff.error.find("cannot read the map file " + old_file + " " + c.output), std::string::npos)
            << diff.error;
    } else {
        EXPECT_EQ(diff.output, c.output);
        EXPECT_EQ(diff.error, c.said[0] ? "mosaicforge-map: the map file " + old_file + " " + c.said + ".\n" : "");
    }

    // The same file as BASE of a merge in which both sides made the new map.
    TileMap ours = new_map();
    ours.light[5] = 1;  // so that a merge that writes changes nothing but a refusal keeps it
    f.write_map("ours.dat", ours);
    f.write_map("theirs.dat", ours);
    if (writer) {
        writer.reset();
        writer = std::make_unique<FifoWriter>(old_file, map_file_bytes(new_map()));
    }
    ToolRun merge = f.run({"merge", old_file, "@ours.dat", "@theirs.dat"});
    const bool merged = c.diff_code != 2 && c.input != Input::DevNull && std::string(c.merge_refusal).empty();
    EXPECT_EQ(merge.code, merged ? 0 : 2) << merge.error;
    EXPECT_EQ(read_file(f.folder / "ours.dat"), map_file_bytes(ours));
    if (merged)
        EXPECT_EQ(merge.output, "no conflicts\n");
    else if (!std::string(c.merge_refusal).empty())
        EXPECT_EQ(merge.error, "mosaicforge-map: cannot merge " + old_file + " (" + c.merge_refusal + ").\n");
    else
        EXPECT_NE(merge.error.find("cannot read the map file " + old_file), std::string::npos) << merge.error;
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompareInput, testing::ValuesIn(INPUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Merges written over OURS ---------------------------------------------------------------
TEST(MergeCommand, WritesTheMergeOverOursAndListsConflicts)
{
    CompareFolder f;
    TileMap base, ours, theirs;
    ours.tiles[5 * MAP_COLUMNS + 2] = 40;     // both: a conflict
    theirs.tiles[5 * MAP_COLUMNS + 2] = 77;
    ours.light[10] = 255;                      // ours only
    theirs.tiles[10] = 3;                      // theirs only, tile of the same cell
    f.write_map("base.dat", base);
    f.write_map("ours.dat", ours);
    f.write_map("theirs.dat", theirs);

    ToolRun merged = f.run({"merge", "@base.dat", "@ours.dat", "@theirs.dat"});
    EXPECT_EQ(merged.code, 1) << merged.error;
    EXPECT_EQ(merged.output, "row 5, column 2, tile: base 0, ours 40, theirs 77\n1 conflict (1 tile, 0 light)\n");
    TileMap expected = ours;
    expected.tiles[10] = 3;
    EXPECT_EQ(read_file(f.folder / "ours.dat"), map_file_bytes(expected));

    // Again from the same inputs, every conflict resolved to their side.
    f.write_map("ours.dat", ours);
    ToolRun taken = f.run({"merge", "--take", "theirs", "@base.dat", "@ours.dat", "@theirs.dat"});
    EXPECT_EQ(taken.code, 0) << taken.error;
    EXPECT_EQ(taken.output,
              "row 5, column 2, tile: base 0, ours 40, theirs 77, took theirs\n"
              "1 conflict resolved to theirs (1 tile, 0 light)\n");
    expected.tiles[5 * MAP_COLUMNS + 2] = 77;
    EXPECT_EQ(read_file(f.folder / "ours.dat"), map_file_bytes(expected));
    EXPECT_EQ(f.run({"merge", "--take", "both", "@base.dat", "@ours.dat", "@theirs.dat"}).code, EXIT_USAGE);
}

// OURS that cannot be written: exit 2, every file as it was, nothing left
// behind. Trouble with the picture or the list never stops a merge: OURS
// holds the merge, and the exit code is never 2.
enum class Trouble {
    ReadOnlyOurs,
    ReadOnlyOursInLockedFolder,
    PictureNotWritable,
    NoTileset,
    ListNotWritable,
    CleanWithMissingPictureOnReadOnlyMount,
    CleanWithStalePictureOnReadOnlyMount,
    WritableOursInLockedFolder,
};

struct TroubleCase {
    const char* name;
    Trouble trouble;
    int code;
    const char* message;  // part of stderr ("" for none)
    bool picture = false;  // a picture is written
};

const TroubleCase TROUBLE_CASES[] = {
    {.name = "ReadOnlyOurs", .trouble = Trouble::ReadOnlyOurs, .code = 2,
     .message = "cannot write the merge into "},
    {.name = "ReadOnlyOursInLockedFolder", .trouble = Trouble::ReadOnlyOursInLockedFolder, .code = 2,
     .message = "cannot write the merge into "},
    {.name = "PictureNotWritable", .trouble = Trouble::PictureNotWritable, .code = 1,
     .message = "mosaicforge-map: no picture of the conflicts: cannot write the picture "},
    {.name = "NoTileset", .trouble = Trouble::NoTileset, .code = 1,
     .message = "mosaicforge-map: no picture of the conflicts: cannot load the tileset "},
    {.name = "ListNotWritable", .trouble = Trouble::ListNotWritable, .code = 1,
     .message = "but its conflicts could not be listed on standard output", .picture = true},
    // A picture that is not there needs no removing, even where nothing can be removed.
    {.name = "CleanWithMissingPictureOnReadOnlyMount", .trouble = Trouble::CleanWithMissingPictureOnReadOnlyMount,
     .code = 0, .message = ""},
    {.name = "CleanWithStalePictureOnReadOnlyMount", .trouble = Trouble::CleanWithStalePictureOnReadOnlyMount,
     .code = 0, .message = "could not be removed (read-only file system) and shows conflicts that are gone"},
    // The editor's save writes a file in place when its folder refuses a new one.
    {.name = "WritableOursInLockedFolderIsWrittenInPlace", .trouble = Trouble::WritableOursInLockedFolder,
     .code = 1, .message = "", .picture = true},
};

class MergeTrouble : public testing::TestWithParam<TroubleCase> {};

TEST_P(MergeTrouble, ExitsTwoOnlyWithOursAsItWas)
{
    const TroubleCase& c = GetParam();
    CompareFolder f;
    const bool clean = c.trouble == Trouble::CleanWithMissingPictureOnReadOnlyMount ||
                       c.trouble == Trouble::CleanWithStalePictureOnReadOnlyMount;
    if (clean && (geteuid() != 0 || run_command("unshare -m true", f.scratch).code != 0))
        GTEST_SKIP() << "a read-only mount needs root and a private mount namespace (unshare -m)";
    TileMap base, ours, theirs;
    ours.tiles[1] = 4;
    theirs.tiles[1] = clean ? 4 : 5;
    theirs.light[2] = 6;
    fs::create_directory(f.folder / "locked");
    chmod((f.folder / "locked").c_str(), 0755);
    f.write_map("base.dat", base);
    f.write_map("theirs.dat", theirs);
    const bool locked = c.trouble == Trouble::ReadOnlyOursInLockedFolder || c.trouble == Trouble::WritableOursInLockedFolder;
    const std::string ours_file = f.folder / (locked ? "locked/ours.dat" : "ours.dat");
    write_file(ours_file, map_file_bytes(ours));
    // As root the tool runs as nobody, for whom modes are enforced.
    const bool root = geteuid() == 0;
    std::string prefix = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups --" : "";
    if (c.trouble == Trouble::ListNotWritable) prefix = "sh -c 'exec \"$@\" >/dev/full' sh " + prefix;
    if (clean) {
        const std::string locked = shell_quoted(f.folder / "locked");
        prefix = "unshare -m sh -c " +
                 shell_quoted("mount --bind " + locked + " " + locked + " && mount -o remount,bind,ro " + locked + " " +
                              locked + " && exec \"$@\"") +
                 " sh";
    }
    const bool read_only = c.trouble == Trouble::ReadOnlyOurs || c.trouble == Trouble::ReadOnlyOursInLockedFolder;
    if (root && !read_only && chown(ours_file.c_str(), 65534, 65534) != 0) FAIL() << "cannot give OURS to nobody";
    chmod(ours_file.c_str(), read_only ? 0444 : 0644);
    std::string picture = "@conflicts.png";
    if (c.trouble == Trouble::PictureNotWritable) picture = "@missing/conflicts.png";
    if (clean) picture = "@locked/conflicts.png";
    const std::string tileset = c.trouble == Trouble::NoTileset ? "@missing.bmp" : "@tiles.bmp";
    if (locked) chmod((f.folder / "locked").c_str(), 0555);
    if (c.trouble == Trouble::CleanWithStalePictureOnReadOnlyMount) write_file(f.folder / "locked/conflicts.png", {1});
    if (root) chmod(f.folder.path().c_str(), 0777);  // nobody may write the picture
    const std::vector<std::string> before = f.names();

    ToolRun merged = f.run({"merge", "--tileset", tileset, "--picture", picture, "@base.dat", ours_file, "@theirs.dat"}, prefix);
    chmod((f.folder / "locked").c_str(), 0755);
    EXPECT_EQ(merged.code, c.code) << merged.error;
    TileMap expected = ours;
    expected.light[2] = 6;
    EXPECT_NE(merged.error.find(c.message), std::string::npos) << merged.error;
    if (c.code == 2) {
        EXPECT_EQ(read_file(ours_file), map_file_bytes(ours));
        EXPECT_EQ(f.names(), before);
        EXPECT_EQ(merged.output, "");
        return;
    }
    EXPECT_EQ(read_file(ours_file), map_file_bytes(expected)) << merged.error;
    EXPECT_EQ(fs::exists(f.folder / "conflicts.png"), c.picture);
    if (c.message[0] == '\0') {
        EXPECT_EQ(merged.error, "");
    }
    if (c.trouble == Trouble::PictureNotWritable) {  // the reason is the picture's own
        EXPECT_EQ(merged.error, std::string(c.message) + (f.folder / "missing/conflicts.png") +
                                    " (no such file or directory).\n");
    }
    if (c.trouble != Trouble::ListNotWritable) {
        EXPECT_EQ(merged.output, clean ? "no conflicts\n" : "row 0, column 1, tile: base 0, ours 4, theirs 5\n"
                                                            "1 conflict (1 tile, 0 light)\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, MergeTrouble, testing::ValuesIn(TROUBLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Every input position of merge refuses a file that is not a map, naming it and its size.
TEST(MergeCommand, RefusesANonMapInputInEveryPlaceLeavingOursAsItWas)
{
    CompareFolder f;
    TileMap ours;
    ours.tiles[3] = 9;
    Bytes items(4000, 'x');
    for (const char* const place : {"base", "ours", "theirs"}) {
        for (const char* name : {"base.dat", "ours.dat", "theirs.dat"}) f.write_map(name, ours);
        write_file(f.folder / (std::string(place) + ".dat"), items);
        ToolRun run = f.run({"merge", "@base.dat", "@ours.dat", "@theirs.dat"});
        EXPECT_EQ(run.code, 2) << place;
        EXPECT_EQ(run.error, "mosaicforge-map: cannot merge " + (f.folder / (std::string(place) + ".dat")) +
                                 " (it is 4000 bytes, and a map file is 1584 bytes or empty).\n");
        EXPECT_EQ(read_file(f.folder / "ours.dat"), std::string(place) == "ours" ? items : map_file_bytes(ours));
    }
}

// A picture is never written over an input: refused before anything is read.
struct PictureOverInputCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* sentence;  // after "mosaicforge-map: cannot write the picture PICTURE"
};

const PictureOverInputCase PICTURE_OVER_INPUT_CASES[] = {
    {"DiffOverNew", {"diff", "--picture", "@new.dat", "@old.dat", "@new.dat"}, " (it is the same file as the map file).\n"},
    {"DiffOverOld", {"diff", "--picture", "@old.dat", "@old.dat", "@new.dat"}, " (it is the same file as the map file).\n"},
    {"DiffOverTheTileset", {"diff", "--picture", "@tiles.bmp", "@old.dat", "@new.dat"},
     " (it is the same file as the tileset).\n"},
    {"DiffOverTheGivenTileset", {"diff", "--tileset", "@t.png", "--picture", "@t.png", "@old.dat", "@new.dat"},
     " (it is the same file as the tileset).\n"},
    {"DiffNotPng", {"diff", "--picture", "@diff.jpg", "@old.dat", "@new.dat"}, " (its name does not end in .png).\n"},
    {"CleanMergeOverTheirs", {"merge", "--picture", "@theirs.dat", "@old.dat", "@old.dat", "@theirs.dat"},
     " (it is the same file as the map file).\n"},
    {"ConflictingMergeOverTheirs", {"merge", "--picture", "@theirs.dat", "@old.dat", "@new.dat", "@theirs.dat"},
     " (it is the same file as the map file).\n"},
    {"MergeOverBase", {"merge", "--picture", "@old.dat", "@old.dat", "@new.dat", "@theirs.dat"},
     " (it is the same file as the map file).\n"},
    {"MergeOverTheTileset", {"merge", "--picture", "@tiles.bmp", "@old.dat", "@new.dat", "@theirs.dat"},
     " (it is the same file as the tileset).\n"},
    {"MergeNotPng", {"merge", "--picture", "@m.dat", "@old.dat", "@new.dat", "@theirs.dat"},
     " (its name does not end in .png).\n"},
};

class PictureOverInput : public testing::TestWithParam<PictureOverInputCase> {};

TEST_P(PictureOverInput, IsRefusedBeforeAnythingIsRead)
{
    const PictureOverInputCase& c = GetParam();
    CompareFolder f;
    TileMap theirs;
    theirs.tiles[0] = 9;
    f.write_map("old.dat", TileMap{});
    f.write_map("new.dat", new_map());
    f.write_map("theirs.dat", theirs);
    fs::copy_file(f.folder / "tiles.bmp", f.folder / "t.png");
    std::map<std::string, Bytes> before;
    for (const auto& entry : fs::directory_iterator(f.folder.path())) before[entry.path()] = read_file(entry.path());
    ToolRun run = f.run(c.arguments);
    EXPECT_EQ(run.code, 2);
    const auto picture = std::find(c.arguments.begin(), c.arguments.end(), "--picture") + 1;
    EXPECT_EQ(run.error, "mosaicforge-map: cannot write the picture " + (f.folder / picture->substr(1)) + c.sentence)
        << run.error;
    EXPECT_EQ(run.output, "");
    std::map<std::string, Bytes> after;
    for (const auto& entry : fs::directory_iterator(f.folder.path())) after[entry.path()] = read_file(entry.path());
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureOverInput, testing::ValuesIn(PICTURE_OVER_INPUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The tileset a picture is drawn with ----------------------------------------------------
// tiles.bmp in the folder of the map drawn: NEW for diff, OURS for merge, MAP
// for render, or
// the place --map-path names (git hands its drivers copies made elsewhere),
// never the picture's folder. Every folder holds a map.dat and a tiles.bmp,
// each of which is no picture but the one in `drawn_with`.
struct TilesetRuleCase {
    const char* name;
    std::vector<std::string> arguments;  // "@" names a file in the test's folder
    const char* drawn_with;              // the folder whose tiles.bmp draws the picture
    int code = 1;                        // the exit code once drawn: diff and merge say "different"
};

const TilesetRuleCase TILESET_RULE_CASES[] = {
    {"DiffDrawsWithNewsFolder", {"diff", "--picture", "@pictures/p.png", "@a/map.dat", "@b/map.dat"}, "b"},
    {"DiffBeforeAfterDrawsWithNewsFolder",
     {"diff", "--before-after", "--picture", "@pictures/p.png", "@a/map.dat", "@b/map.dat"}, "b"},
    {"MergeDrawsWithOursFolder", {"merge", "--picture", "@pictures/p.png", "@a/map.dat", "@b/map.dat", "@c/map.dat"},
     "b"},
    {"DiffMapPathNamesTheFolder",
     {"diff", "--map-path", "@work/mosaic.dat", "--picture", "@pictures/p.png", "@a/map.dat", "@b/map.dat"}, "work"},
    {"MergeMapPathNamesTheFolder",
     {"merge", "--picture", "@pictures/p.png", "--map-path", "@work/mosaic.dat", "--", "@a/map.dat", "@b/map.dat",
      "@c/map.dat"},
     "work"},
    {"RenderDrawsWithMapsFolder", {"render", "@a/map.dat", "@pictures/p.png"}, "a", 0},
    {"RenderMapPathNamesTheFolder", {"render", "--map-path", "@work/mosaic.dat", "@a/map.dat", "@pictures/p.png"},
     "work", 0},
};

class TilesetRule : public testing::TestWithParam<TilesetRuleCase> {};

TEST_P(TilesetRule, DrawsWithTheTilesetOfTheMapDrawn)
{
    const TilesetRuleCase& c = GetParam();
    CompareFolder f;
    const Bytes not_a_picture = {'n', 'o', 't', '\n'};
    std::uint8_t tile = 0;
    for (const char* folder : {"a", "b", "c", "work", "pictures"}) {
        fs::create_directory(f.folder / folder);
        TileMap map;
        map.tiles[0] = tile++;  // a and b differ, b and c conflict
        f.write_map(std::string(folder) + "/map.dat", map);
        if (folder != std::string(c.drawn_with)) write_file(f.folder / (std::string(folder) + "/tiles.bmp"), not_a_picture);
    }
    const std::string tileset = f.folder / (std::string(c.drawn_with) + "/tiles.bmp");
    fs::copy_file(f.folder / "tiles.bmp", tileset);
    fs::remove(f.folder / "tiles.bmp");
    ToolRun run = f.run(c.arguments);
    EXPECT_EQ(run.code, c.code) << run.error;
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(fs::exists(f.folder / "pictures/p.png"));

    // Once that tileset is no picture either, the sentence names it.
    write_file(tileset, not_a_picture);
    run = f.run(c.arguments);
    EXPECT_NE(run.error.find("cannot load the tileset " + tileset + " (it is not an image"), std::string::npos)
        << run.error;
}

INSTANTIATE_TEST_SUITE_P(Pictures, TilesetRule, testing::ValuesIn(TILESET_RULE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A merge whose conflicts no picture can show (no tileset) removes an old
// picture of its own, never what it did not make: a FIFO, the null device
// (as root) or a user's link at the picture's name stays as it was.
struct KeptPictureCase {
    const char* name;
    const char* picture;  // the picture's name, in the folder
    const char* prepare;  // shell lines run in the folder before the merge
    const char* kept;     // a shell test that holds afterwards
    bool private_dev;     // run in a mount namespace of its own whose /dev is a tmpfs with a null device
};

const KeptPictureCase KEPT_PICTURE_CASES[] = {
    {.name = "Fifo", .picture = "fifo.png", .prepare = "mkfifo fifo.png", .kept = "test -p fifo.png"},
    {.name = "NullDevice", .picture = "/dev/null",
     .prepare = "mount -t tmpfs none /dev && mknod -m 666 /dev/null c 1 3", .kept = "test -c /dev/null",
     .private_dev = true},
    {.name = "UsersLink", .picture = "m.png", .prepare = "echo mine >mine.png && ln -s mine.png m.png",
     .kept = "test -L m.png && test \"$(cat mine.png)\" = mine"},
};

class KeptPicture : public ::testing::TestWithParam<KeptPictureCase> {};

TEST_P(KeptPicture, IsNotRemovedWhenNoPictureCanBeDrawn)
{
    const KeptPictureCase& c = GetParam();
    CompareFolder f;
    if (c.private_dev && (geteuid() != 0 || run_command("unshare -m true", f.scratch).code != 0))
        GTEST_SKIP() << "a null device of its own needs root and a private mount namespace (unshare -m)";
    fs::remove(f.folder / "tiles.bmp");
    TileMap ours = new_map(), theirs = new_map();
    theirs.tiles[0] = 8;
    f.write_map("base.dat", TileMap{});
    f.write_map("ours.dat", ours);
    f.write_map("theirs.dat", theirs);
    const std::string script = std::string("cd ") + shell_quoted(f.folder.path()) + " && " + c.prepare + " && \"$0\" \"$@\"; code=$?; " +
                               c.kept + " || echo 'NOT KEPT' >&2; exit $code";
    const std::string prefix = std::string(c.private_dev ? "unshare -m " : "") + "sh -c " + shell_quoted(script);
    ToolRun run = f.run({"merge", "--picture", c.picture, "base.dat", "ours.dat", "theirs.dat"}, prefix);
    EXPECT_EQ(run.code, 1) << run.error;
    EXPECT_EQ(run.error.find("NOT KEPT"), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("no picture of the conflicts: "), std::string::npos) << run.error;
    EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error;
    EXPECT_EQ(read_file(f.folder / "ours.dat"), map_file_bytes(ours));
}

INSTANTIATE_TEST_SUITE_P(Pictures, KeptPicture, testing::ValuesIn(KEPT_PICTURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// -- ends the options of diff and merge, so a map named like an option is a map;
// a picture on standard output (or a device) takes any name, the lines going to stderr.
TEST(CompareCommand, TakeFilesAfterDashDashAndAPictureOnAStream)
{
    CompareFolder f;
    TileMap theirs;
    theirs.light[1] = 2;
    f.write_map("-base.dat", TileMap{});
    f.write_map("-ours.dat", new_map());
    f.write_map("-theirs.dat", theirs);
    const std::string in_folder = "cd " + shell_quoted(f.folder.path()) + " &&";
    ToolRun diff = f.run({"diff", "--", "-base.dat", "-ours.dat"}, in_folder);
    EXPECT_EQ(diff.code, 1) << diff.error;
    EXPECT_EQ(diff.output, "row 0, column 0, tile: 0 -> 7\n1 cell changed (1 layer cell: 1 tile, 0 light)\n");
    ToolRun merge = f.run({"merge", "--", "-base.dat", "-ours.dat", "-theirs.dat"}, in_folder);
    EXPECT_EQ(merge.code, 0) << merge.error;
    TileMap expected = new_map();
    expected.light[1] = 2;
    EXPECT_EQ(read_file(f.folder / "-ours.dat"), map_file_bytes(expected));

    ToolRun streamed = f.run({"diff", "--picture", "-", "--", "-base.dat", "-theirs.dat"}, in_folder);
    EXPECT_EQ(streamed.code, 1) << streamed.error;
    EXPECT_EQ(streamed.output.rfind("\x89PNG", 0), 0u);
    EXPECT_EQ(streamed.error, "row 0, column 1, light: 0 -> 2\n1 cell changed (1 layer cell: 0 tile, 1 light)\n");
    EXPECT_EQ(f.run({"diff", "--picture", "/dev/null", "@-base.dat", "@-ours.dat"}).code, 1);
}

// merge --virtual-base writes the merge of two merge bases with the layer
// cells they conflict on marked; the next merge takes those as changed on
// both sides.
TEST(MergeCommand, AVirtualBaseMakesDifferentResolutionsConflict)
{
    CompareFolder f;
    TileMap base, first, second;
    first.tiles[5] = 1, second.tiles[5] = 2;  // the bases conflict
    first.light[6] = 3;                        // one base changed it
    f.write_map("base.dat", base);
    f.write_map("first.dat", first);
    f.write_map("second.dat", second);
    ToolRun inner = f.run({"merge", "--virtual-base", "--", "@base.dat", "@first.dat", "@second.dat"});
    EXPECT_EQ(inner.code, 0) << inner.error;
    EXPECT_EQ(inner.output, "");
    Unresolved unresolved{};
    unresolved[2 * 5] = true;
    EXPECT_EQ(read_file(f.folder / "first.dat"), virtual_base_bytes(first, unresolved));

    // One side went back to the first base's value, the other kept the second's.
    TileMap ours = first, theirs = second;
    theirs.light[6] = 3;
    f.write_map("ours.dat", ours);
    f.write_map("theirs.dat", theirs);
    ToolRun outer = f.run({"merge", "@first.dat", "@ours.dat", "@theirs.dat"});
    EXPECT_EQ(outer.code, 1) << outer.error;
    EXPECT_EQ(outer.output, "row 0, column 5, tile: bases differ, ours 1, theirs 2\n1 conflict (1 tile, 0 light)\n");
    EXPECT_EQ(read_file(f.folder / "ours.dat"), map_file_bytes(ours));
    EXPECT_EQ(f.run({"merge", "--virtual-base", "--take", "ours", "@first.dat", "@ours.dat", "@theirs.dat"}).code, EXIT_USAGE);
}

TEST(CompareUsage, HelpListsBothAndBadUsageExits2WithTheUsageLine)
{
    CompareFolder f;
    ToolRun help = f.run({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* line : {"mosaicforge-map diff [--picture OUT.png [--before-after]] [--tileset FILE] [--map-path PATH] "
                             "OLD NEW\n",
                             "mosaicforge-map merge [--take ours|theirs] [--picture FILE.png] [--tileset FILE] "
                             "[--map-path PATH] BASE OURS THEIRS\n"})
        EXPECT_NE(help.output.find(line), std::string::npos) << line;
    struct Bad {
        std::vector<std::string> arguments;
        const char* sentence;
    };
    const Bad bad[] = {
        {{"diff", "@a.dat"}, "diff needs two map files: OLD NEW"},
        {{"diff", "--before-after", "@a.dat", "@b.dat"}, "--before-after needs --picture"},
        {{"diff", "--take", "ours", "@a.dat", "@b.dat"}, "unknown option --take for diff"},
        {{"merge", "@a.dat", "@b.dat"}, "merge needs three map files: BASE OURS THEIRS"},
        {{"merge", "--take", "mine", "@a", "@b", "@c"}, "--take needs ours or theirs, not mine"},
        {{"merge", "@a", "@b", "@c", "--picture"}, "--picture needs a value"},
    };
    for (const Bad& row : bad) {
        ToolRun run = f.run(row.arguments);
        EXPECT_EQ(run.code, EXIT_USAGE) << row.sentence;
        EXPECT_EQ(run.error, std::string("mosaicforge-map: ") + row.sentence + ".\nTry 'mosaicforge-map " +
                                 row.arguments[0] + " --help'.\n");
    }
}

// ---- Pictures against render's ---------------------------------------------------------------
std::uint32_t rgba_of(const Rgb& color)
{
    return std::uint32_t(color.r) << 24 | std::uint32_t(color.g) << 16 | std::uint32_t(color.b) << 8 | 0xFF;
}

std::uint32_t faded(std::uint32_t rgba)
{
    auto channel = [&](int shift, int grey) {
        return std::uint32_t(faded_channel(static_cast<int>((rgba >> shift) & 0xFF), grey)) << shift;
    };
    return channel(24, FADE_GREY.r) | channel(16, FADE_GREY.g) | channel(8, FADE_GREY.b) | 0xFF;
}

// The first pixel of the panel at `origin_x` of `got` that is not `render`'s
// picture marked by `marks`, as a sentence; "" if every pixel is right.
std::string panel_mismatch(const Picture& got, int origin_x, const Picture& render, const CellMarks& marks)
{
    for (int cell = 0; cell < MAP_CELLS; ++cell) {
        const int left = cell % MAP_COLUMNS * TILE_SIZE, top = cell / MAP_COLUMNS * TILE_SIZE;
        bool any_differs = false;
        for (int y = top; y < top + TILE_SIZE; ++y)
            for (int x = left; x < left + TILE_SIZE; ++x) {
                const int inner = std::min({x - left, y - top, left + TILE_SIZE - 1 - x, top + TILE_SIZE - 1 - y});
                const std::uint32_t rendered = render.at(x, y), pixel = got.at(origin_x + x, y);
                std::uint32_t wanted = rendered;
                if (marks[cell] == CellMark::Faded) wanted = faded(rendered);
                else if (inner < OUTLINE_WIDTH)
                    wanted = rgba_of(marks[cell] == CellMark::Changed ? CHANGED_OUTLINE : FROM_OTHER_OUTLINE);
                any_differs = any_differs || pixel != rendered;
                if (pixel != wanted)
                    return "cell " + std::to_string(cell) + " pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                           ") is " + std::to_string(pixel) + ", not " + std::to_string(wanted);
            }
        if (marks[cell] == CellMark::Faded && !any_differs) return "cell " + std::to_string(cell) + " is not faded";
    }
    return "";
}

// Renders `map_file` as render does and reads the picture back.
Picture rendered(const CompareFolder& f, const std::string& map_file)
{
    ToolRun run = f.run({"render", map_file, "@render.png"});
    EXPECT_EQ(run.code, 0) << run.error;
    Picture picture;
    EXPECT_TRUE(read_png(f.folder / "render.png", picture));
    return picture;
}

// Checks the gap between two panels holds the background colour.
void expect_gap(const Picture& got)
{
    for (int y = 0; y < got.height; ++y)
        for (int x = MAP_COLUMNS * TILE_SIZE; x < MAP_COLUMNS * TILE_SIZE + PANEL_GAP; ++x)
            ASSERT_EQ(got.at(x, y), rgba_of(BACKGROUND_COLOR)) << x << ", " << y;
}

TEST(ComparePicture, DiffMarksChangedCellsOnRendersPicture)
{
    CompareFolder f;
    const TileMap old_map = every_index_map();
    TileMap changed = old_map;
    CellMarks marks;
    marks.fill(CellMark::Faded);
    for (int cell : {0, 40, 41, MAP_COLUMNS * 10 + 5, MAP_CELLS - 1}) marks[cell] = CellMark::Changed;
    changed.tiles[0] = 255;
    changed.light[40] = 0;
    changed.tiles[41] = 3;
    changed.light[41] = 4;
    changed.tiles[MAP_COLUMNS * 10 + 5] = 0;
    changed.light[MAP_CELLS - 1] = 255 - changed.light[MAP_CELLS - 1];
    f.write_map("old.dat", old_map);
    f.write_map("new.dat", changed);
    const Picture old_render = rendered(f, "@old.dat"), new_render = rendered(f, "@new.dat");

    ToolRun diff = f.run({"diff", "--picture", "@diff.png", "@old.dat", "@new.dat"});
    EXPECT_EQ(diff.code, 1) << diff.error;
    Picture got;
    ASSERT_TRUE(read_png(f.folder / "diff.png", got));
    ASSERT_EQ(got.width, MAP_COLUMNS * TILE_SIZE);
    ASSERT_EQ(got.height, MAP_ROWS * TILE_SIZE);
    EXPECT_EQ(panel_mismatch(got, 0, new_render, marks), "");

    ToolRun both = f.run({"diff", "--before-after", "--picture", "@both.png", "@old.dat", "@new.dat"});
    EXPECT_EQ(both.code, 1) << both.error;
    ASSERT_TRUE(read_png(f.folder / "both.png", got));
    ASSERT_EQ(got.width, compare_picture_width(2));
    EXPECT_EQ(panel_mismatch(got, 0, old_render, marks), "");
    EXPECT_EQ(panel_mismatch(got, MAP_COLUMNS * TILE_SIZE + PANEL_GAP, new_render, marks), "");
    expect_gap(got);
}

TEST(ComparePicture, MergeMarksConflictsAndTheirCellsAndAStalePictureGoes)
{
    CompareFolder f;
    const TileMap base = every_index_map();
    TileMap ours = base, theirs = base;
    CellMarks marks;
    marks.fill(CellMark::Faded);
    ours.tiles[100] = 1, theirs.tiles[100] = 2, marks[100] = CellMark::Changed;  // conflict
    ours.light[101] = 1, theirs.light[101] = 2, marks[101] = CellMark::Changed;  // conflict
    theirs.tiles[102] = 9, marks[102] = CellMark::FromOther;                    // merged from their side
    theirs.tiles[103] = 9, ours.tiles[103] = 9;                                  // both alike: faded
    ours.light[104] = 0;                                                         // ours only: faded
    ours.tiles[105] = 5, theirs.light[105] = 6, marks[105] = CellMark::FromOther;  // tile ours, light theirs
    f.write_map("base.dat", base);
    f.write_map("ours.dat", ours);
    f.write_map("theirs.dat", theirs);
    const Picture ours_render = rendered(f, "@ours.dat"), theirs_render = rendered(f, "@theirs.dat");

    ToolRun merged = f.run({"merge", "--picture", "@m.png", "@base.dat", "@ours.dat", "@theirs.dat"});
    EXPECT_EQ(merged.code, 1) << merged.error;
    Picture got;
    ASSERT_TRUE(read_png(f.folder / "m.png", got));
    ASSERT_EQ(got.width, compare_picture_width(2));
    EXPECT_EQ(panel_mismatch(got, 0, ours_render, marks), "");
    EXPECT_EQ(panel_mismatch(got, MAP_COLUMNS * TILE_SIZE + PANEL_GAP, theirs_render, marks), "");
    expect_gap(got);

    // Resolved, the same merge leaves no picture to lie about conflicts.
    f.write_map("ours.dat", ours);
    EXPECT_EQ(f.run({"merge", "--take", "ours", "--picture", "@m.png", "@base.dat", "@ours.dat", "@theirs.dat"}).code, 0);
    EXPECT_FALSE(fs::exists(f.folder / "m.png"));
    write_file(f.folder / "m.png", {1, 2, 3});
    EXPECT_EQ(f.run({"merge", "--picture", "@m.png", "@base.dat", "@theirs.dat", "@theirs.dat"}).code, 0);
    EXPECT_FALSE(fs::exists(f.folder / "m.png"));
}

}  // namespace
