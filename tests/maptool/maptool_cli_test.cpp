// The program mosaicforge-map as users script it: each command's success,
// each failure's exit code and its one sentence on stderr naming the file,
// and outputs that are never left half-written or changed by a failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <optional>

#include "../append_only_folder.h"
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "file_ops.h"
#include "map_compare.h"
#include "maptool.h"
#include "maptool_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string OLD_CONTENT = "the previous output";

// A folder holding what the commands work on: mosaic.dat (every index),
// tiles.bmp (the fixture tileset), narrow.bmp (20 tiles a row), level.tmx
// (our export), level_tsx.tmx (the same with its tileset in tiles.tsx), bad.tmx (a 32-column map), old.png and old.tmx (earlier
// outputs) and an empty folder sub/.
class ToolFolder {
public:
    ToolFolder()
    {
        EXPECT_TRUE(save_map(every_index_map(), folder / "mosaic.dat").ok);
        write_fixture_tileset(folder / "tiles.bmp");
        write_fixture_tileset(folder / "narrow.bmp", 20 * TILE_SIZE);
        const TilesetImage image{.source = "tiles.bmp", .width = 504, .height = 312};
        std::string tmx = tmx_text(every_index_map(), image);
        write_text("level.tmx", tmx);
        write_text("bad.tmx", tmx.substr(0, tmx.find("width=\"33\"")) + "width=\"32\"" +
                                  tmx.substr(tmx.find("width=\"33\"") + 10));
        // level_tsx.tmx keeps its tileset in tiles.tsx.
        const std::size_t tileset_start = tmx.find("<tileset");
        const std::size_t tileset_end = tmx.find("</tileset>") + std::strlen("</tileset>");
        write_text("level_tsx.tmx", tmx.substr(0, tileset_start) + "<tileset firstgid=\"1\" source=\"tiles.tsx\"/>" +
                                        tmx.substr(tileset_end));
        write_text("tiles.tsx", "<tileset name=\"tiles\" tilewidth=\"24\" tileheight=\"24\" columns=\"21\">"
                                "<image source=\"tiles.bmp\" trans=\"ff00ff\" width=\"504\" height=\"312\"/></tileset>");
        write_text("old.png", OLD_CONTENT);
        write_text("old.tmx", OLD_CONTENT);
        fs::create_directory(folder / "sub");
    }

    // Writes `text` as file `name` in the folder.
    void write_text(const std::string& name, const std::string& text)
    {
        write_file(folder / name, Bytes(text.begin(), text.end()));
    }

    // The names in the folder that start with a dot: temporary files left behind.
    std::vector<std::string> hidden_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().string());
        return names;
    }

    // `arguments` with each leading "@" replaced by the folder's path.
    std::vector<std::string> expand(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> expanded;
        for (const std::string& argument : arguments)
            expanded.push_back(argument.rfind("@", 0) == 0 ? folder / argument.substr(1) : argument);
        return expanded;
    }

    TempFolder folder;
    TempFolder scratch;  // captured output, kept out of the folder under test
};

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;  // "@name" is a file in the ToolFolder
    int code;
    const char* message;   // part of the sentence on stderr
    const char* names;     // the file the sentence names ("" for usage errors)
    const char* untouched; // a file whose content must not change ("" for none)
};

const FailureCase FAILURE_CASES[] = {
    {.name = "NoCommand", .arguments = {}, .code = EXIT_USAGE, .message = "a command is missing", .names = "",
     .untouched = ""},
    {.name = "UnknownCommand", .arguments = {"draw", "@mosaic.dat"}, .code = EXIT_USAGE, .message = "unknown command draw",
     .names = "", .untouched = ""},
    {.name = "UnknownOption", .arguments = {"render", "--scale", "2", "@mosaic.dat", "@old.png"}, .code = EXIT_USAGE,
     .message = "unknown option --scale for render", .names = "", .untouched = "old.png"},
    {.name = "TransparentOnlyForRender", .arguments = {"export", "--transparent", "@mosaic.dat", "@old.tmx"},
     .code = EXIT_USAGE, .message = "unknown option --transparent for export", .names = "", .untouched = "old.tmx"},
    {.name = "RenderOneFile", .arguments = {"render", "@mosaic.dat"}, .code = EXIT_USAGE,
     .message = "render needs a map file and an output file", .names = "", .untouched = ""},
    {.name = "RenderMissingMap", .arguments = {"render", "@absent.dat", "@old.png"}, .code = 1,
     .message = "cannot read the map file", .names = "absent.dat", .untouched = "old.png"},
    {.name = "RenderMapIsFolder", .arguments = {"render", "@sub", "@old.png"}, .code = 1,
     .message = "(it is a folder)", .names = "sub", .untouched = "old.png"},
    {.name = "RenderMissingTileset", .arguments = {"render", "--tileset", "@none.bmp", "@mosaic.dat", "@old.png"},
     .code = 1, .message = "cannot load the tileset", .names = "none.bmp", .untouched = "old.png"},
    {.name = "RenderTilesetNotAnImage",
     .arguments = {"render", "--tileset", "@level.tmx", "@mosaic.dat", "@old.png"}, .code = 1,
     .message = "it is not an image; use a PNG, TGA or uncompressed BMP picture", .names = "level.tmx", .untouched = "old.png"},
    {.name = "RenderOutputFolderMissing", .arguments = {"render", "@mosaic.dat", "@nowhere/map.png"}, .code = 2,
     .message = "cannot write the picture", .names = "nowhere/map.png", .untouched = ""},
    {.name = "RenderOutputIsFolder", .arguments = {"render", "@mosaic.dat", "@sub"}, .code = 2,
     .message = "(it is a folder)", .names = "sub", .untouched = ""},
    {.name = "RenderArgumentsSwapped", .arguments = {"render", "@old.png", "@mosaic.dat"}, .code = 1,
     .message = "its name does not end in .png", .names = "mosaic.dat", .untouched = "mosaic.dat"},
    {.name = "RenderToATmxName", .arguments = {"render", "@mosaic.dat", "@old.tmx"}, .code = 1,
     .message = "its name does not end in .png", .names = "old.tmx", .untouched = "old.tmx"},
    {.name = "RenderOverItsMap", .arguments = {"render", "@mosaic.dat", "@mosaic.dat"}, .code = 1,
     .message = "it is the same file as the map file", .names = "mosaic.dat", .untouched = "mosaic.dat"},
    {.name = "RenderOverItsTileset", .arguments = {"render", "--tileset", "@old.png", "@mosaic.dat", "@old.png"},
     .code = 1, .message = "it is the same file as the tileset", .names = "old.png", .untouched = "old.png"},
    {.name = "ExportOnlyAnExtension", .arguments = {"export", "@mosaic.dat", "@.tmx"}, .code = 1,
     .message = "its name is only the extension .tmx", .names = ".tmx", .untouched = ""},
    {.name = "ImportOverItsInput", .arguments = {"import", "@level.tmx", "@level.tmx"}, .code = 1,
     .message = "it is the same file as the Tiled map", .names = "level.tmx", .untouched = "level.tmx"},
    {.name = "ImportOverItsTilesetFile", .arguments = {"import", "@level_tsx.tmx", "@tiles.tsx"}, .code = 1,
     .message = "it is the same file as the tileset file", .names = "tiles.tsx", .untouched = "tiles.tsx"},
    {.name = "ExportUnknownExtension", .arguments = {"export", "@mosaic.dat", "@map.xml"}, .code = 1,
     .message = "its name does not end in .tmx, .tmj, .json or .csv", .names = "map.xml", .untouched = ""},
    {.name = "ExportNarrowTileset", .arguments = {"export", "--tileset", "@narrow.bmp", "@mosaic.dat", "@old.tmx"},
     .code = 1, .message = "its rows are not 21 tiles", .names = "narrow.bmp", .untouched = "old.tmx"},
    {.name = "ExportOutputFolderMissing", .arguments = {"export", "@mosaic.dat", "@nowhere/map.csv"}, .code = 2,
     .message = "cannot write", .names = "nowhere/map_tiles.csv", .untouched = ""},
    {.name = "ImportMissingFile", .arguments = {"import", "@absent.tmx", "@mosaic.dat"}, .code = 1,
     .message = "no such file or directory", .names = "absent.tmx", .untouched = "mosaic.dat"},
    {.name = "ImportRefusedMap", .arguments = {"import", "@bad.tmx", "@mosaic.dat"}, .code = 1,
     .message = "the map is 32 x 24 cells, not 33 x 24", .names = "bad.tmx", .untouched = "mosaic.dat"},
    {.name = "ImportIntoFolder", .arguments = {"import", "@level.tmx", "@sub"}, .code = 2,
     .message = "cannot write the map file", .names = "sub", .untouched = ""},
    {.name = "ImportOfAFormatOnlyWritten", .arguments = {"import", "@level.csv", "@mosaic.dat"}, .code = 1,
     .message = "its name does not end in .tmx, .tmj or .json", .names = "level.csv", .untouched = "mosaic.dat"},
    {.name = "TextMissingMap", .arguments = {"text", "@absent.dat"}, .code = 1, .message = "cannot read the map file",
     .names = "absent.dat", .untouched = ""},
    {.name = "TextTwoMaps", .arguments = {"text", "@mosaic.dat", "@mosaic.dat"}, .code = EXIT_USAGE,
     .message = "text needs one map file", .names = "", .untouched = ""},
};

class ToolFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ToolFailure, ExitsWithOneSentenceAndWritesNothing)
{
    const FailureCase& c = GetParam();
    ToolFolder tool;
    Bytes before = c.untouched[0] ? read_file(tool.folder / c.untouched) : Bytes{};
    ToolRun run = run_tool(tool.expand(c.arguments), tool.scratch);
    EXPECT_EQ(run.code, c.code) << run.error;
    EXPECT_NE(run.error.find(c.message), std::string::npos) << run.error;
    if (c.names[0]) {
        EXPECT_NE(run.error.find(tool.folder / c.names), std::string::npos) << run.error;
        EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error;
    }
    EXPECT_EQ(run.error.rfind("mosaicforge-map: ", 0), 0u) << run.error;
    if (c.untouched[0]) {
        EXPECT_EQ(read_file(tool.folder / c.untouched), before);
    }
    EXPECT_TRUE(tool.hidden_files().empty());
    EXPECT_TRUE(fs::is_empty(tool.scratch / "tmp")) << "the tool left a file in its temporary folder";
    EXPECT_EQ(kept_files(tool.scratch), std::vector<std::string>{}) << "the tool left a file in its state folder";
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolFailure, ::testing::ValuesIn(FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<const char*> outputs;  // files that must keep their old content
};

const LimitCase LIMIT_CASES[] = {
    {.name = "Render", .arguments = {"render", "@mosaic.dat", "@old.png"}, .outputs = {"old.png"}},
    {.name = "ExportTmx", .arguments = {"export", "@mosaic.dat", "@old.tmx"}, .outputs = {"old.tmx"}},
    {.name = "ExportCsv", .arguments = {"export", "@mosaic.dat", "@old.csv"},
     .outputs = {"old_tiles.csv", "old_light.csv"}},
    {.name = "Import", .arguments = {"import", "@level.tmx", "@mosaic.dat"}, .outputs = {"mosaic.dat"}},
};

class ToolUnderSizeLimit : public ::testing::TestWithParam<LimitCase> {};

// A file-size limit below every output (SIGXFSZ ignored, so writes fail with
// EFBIG): exit 2, and the old outputs are whole and unchanged.
TEST_P(ToolUnderSizeLimit, LeavesOldOutputsWhole)
{
    ToolFolder tool;
    tool.write_text("old_tiles.csv", OLD_CONTENT);
    tool.write_text("old_light.csv", OLD_CONTENT);
    std::vector<Bytes> before;
    for (const char* output : GetParam().outputs) before.push_back(read_file(tool.folder / output));
    std::string command = "trap '' XFSZ; ulimit -f 1; " + shell_quoted(MAPTOOL_PROGRAM);
    for (const std::string& argument : tool.expand(GetParam().arguments)) command += " " + shell_quoted(argument);
    ToolRun run = run_command(command, tool.scratch);
    EXPECT_EQ(run.code, 2) << run.error;
    EXPECT_NE(run.error.find("file too large"), std::string::npos) << run.error;
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(read_file(tool.folder / GetParam().outputs[i]), before[i]) << GetParam().outputs[i];
    EXPECT_TRUE(tool.hidden_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolUnderSizeLimit, ::testing::ValuesIn(LIMIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every kind of output, for every command that writes one -------------------------------
// What a command is given and what it writes.
struct OutputCommand {
    const char* name;
    std::vector<std::string> arguments;  // "@name" is a file in the ToolFolder; OUT the output
    const char* out;                     // the output's name
    std::vector<const char*> files;      // the files written for it
    const char* input;                   // the input an output must never be
    bool takes_stdout;                   // whether "-" is taken as the output
};

const OutputCommand OUTPUT_COMMANDS[] = {
    {.name = "Render", .arguments = {"render", "@mosaic.dat", "OUT"}, .out = "out.png", .files = {"out.png"},
     .input = "mosaic.dat", .takes_stdout = true},
    {.name = "ExportTmx", .arguments = {"export", "@mosaic.dat", "OUT"}, .out = "out.tmx",
     .files = {"out.tmx", "out_tileset.png"},
     .input = "mosaic.dat", .takes_stdout = false},
    {.name = "ExportTmj", .arguments = {"export", "@mosaic.dat", "OUT"}, .out = "out.tmj",
     .files = {"out.tmj", "out_tileset.png"},
     .input = "mosaic.dat", .takes_stdout = false},
    {.name = "ExportJson", .arguments = {"export", "@mosaic.dat", "OUT"}, .out = "out.json",
     .files = {"out.json", "out_tileset.png"},
     .input = "mosaic.dat", .takes_stdout = false},
    {.name = "ExportCsv", .arguments = {"export", "@mosaic.dat", "OUT"}, .out = "out.csv",
     .files = {"out_tiles.csv", "out_light.csv"}, .input = "mosaic.dat", .takes_stdout = false},
    {.name = "Import", .arguments = {"import", "@level.tmx", "OUT"}, .out = "out.dat", .files = {"out.dat"},
     .input = "level.tmx", .takes_stdout = true},
};

enum class Runner { Plain, AsNobody, WithReaders, DevNullBound, FileBound };  // how the tool is run
enum class Content { New, Old, FromReaders, OnStdout, InBoundFile };        // what the output holds afterwards
const char* const BOUND_SUFFIX = ".bound";  // FileBound: the file bound over an output, beside it
enum class Inode { Same, Changed };

// What lies at an output's name before the run; each row's `prepare` makes it.
struct OutputKindCase {
    const char* name;
    void (*prepare)(const std::string& path, const std::string& input);
    bool out_is_input = false;  // the output named by the input's own path
    bool out_is_stdout = false; // the output is "-"
    Runner runner = Runner::Plain;
    bool needs_root = false;    // `prepare` makes a device node
    int code = 0;
    const char* said = "";      // part of the sentence on stderr
    Content content = Content::New;
    mode_t mode = 0;            // permission bits afterwards (0: a new file's)
    Inode inode = Inode::Same;
    nlink_t links = 1;          // of the regular file finally written
    const char* link_to = "";   // the output stays a symbolic link to this
    bool append_only = false;   // the folder takes new files, but none is renamed over or removed (chattr +a)
};

const std::string OLD_OUTPUT = "an output from before";
const unsigned UNUSED_DEVICE_MAJOR = 240;  // reserved for local use: no driver answers it

// An old regular output with `mode`.
void put_old(const std::string& path, mode_t mode)
{
    write_file(path, Bytes(OLD_OUTPUT.begin(), OLD_OUTPUT.end()));
    chmod(path.c_str(), mode);
}

const OutputKindCase OUTPUT_KINDS[] = {
    {.name = "New", .prepare = [](const std::string&, const std::string&) {}, .inode = Inode::Changed},
    {.name = "Regular", .prepare = [](const std::string& path, const std::string&) { put_old(path, 0644); },
     .mode = 0644, .inode = Inode::Changed},
    {.name = "Private0600", .prepare = [](const std::string& path, const std::string&) { put_old(path, 0600); },
     .mode = 0600, .inode = Inode::Changed},
    {.name = "ReadOnly", .prepare = [](const std::string& path, const std::string&) { put_old(path, 0444); },
     .runner = Runner::AsNobody, .code = 2, .said = "(it is read-only)", .content = Content::Old, .mode = 0444},
    {.name = "SymbolicLink",
     .prepare = [](const std::string& path, const std::string&) {
         put_old(path + ".target", 0640);
         fs::create_symlink(fs::path(path + ".target").filename(), path);
     },
     .mode = 0640, .inode = Inode::Changed, .link_to = ".target"},
    {.name = "HardLink",
     .prepare = [](const std::string& path, const std::string&) {
         put_old(path, 0640);
         fs::create_hard_link(path, path + ".other");
     },
     .mode = 0640, .links = 2},
    {.name = "FifoWithReader", .prepare = [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); },
     .runner = Runner::WithReaders, .content = Content::FromReaders, .mode = 0600},
    {.name = "CharacterDevice", .prepare = [](const std::string& path, const std::string&) { put_old(path, 0644); },
     .runner = Runner::DevNullBound, .content = Content::Old, .mode = 0644},
    {.name = "InAppendOnlyFolder", .prepare = [](const std::string& path, const std::string&) { put_old(path, 0644); },
     .mode = 0644, .append_only = true},
    // A single file bound over the output (a container's volume of one file): it cannot be renamed over.
    {.name = "BindMountedFile",
     .prepare = [](const std::string& path, const std::string&) {
         put_old(path, 0644);
         put_old(path + BOUND_SUFFIX, 0644);
     },
     .runner = Runner::FileBound, .content = Content::InBoundFile, .mode = 0644},
    {.name = "SetuidSetgidAndSticky", .prepare = [](const std::string& path, const std::string&) { put_old(path, 07750); },
     .mode = 07750, .inode = Inode::Changed},
    // A block device is never written, not even one that would take it (here one with no driver behind it).
    {.name = "BlockDevice",
     .prepare = [](const std::string& path, const std::string&) {
         mknod(path.c_str(), S_IFBLK | 0600, makedev(UNUSED_DEVICE_MAJOR, 0));
     },
     .needs_root = true, .code = 2, .said = "(it is a block device, which is never written)", .content = Content::Old,
     .mode = 0600},
    {.name = "StandardOutput", .prepare = [](const std::string&, const std::string&) {}, .out_is_stdout = true,
     .content = Content::OnStdout},
    {.name = "SameFileAsInputByPath", .prepare = [](const std::string&, const std::string&) {}, .out_is_input = true,
     .code = 1, .content = Content::Old},
    {.name = "SameFileAsInputByLink",
     .prepare = [](const std::string& path, const std::string& input) { fs::create_symlink(input, path); },
     .code = 1, .said = "it is the same file as the", .content = Content::Old, .link_to = "INPUT"},
};

class ToolOutputKind : public ::testing::TestWithParam<std::tuple<OutputCommand, OutputKindCase>> {};

const uid_t NOBODY = 65534;  // nobody and nogroup on Debian

// Whether this process may make a private mount namespace (as root, with unshare).
bool can_bind_mount()
{
    TempFolder scratch;
    return geteuid() == 0 && run_command("unshare -m true", scratch).code == 0;
}

// The command itself is the output; every row checks the output's bytes,
// mode, inode, links and the exit code, and that no temporary file is left.
TEST_P(ToolOutputKind, IsWrittenByTheOneRule)
{
    const auto& [command, kind] = GetParam();
    if ((kind.runner == Runner::DevNullBound || kind.runner == Runner::FileBound) && !can_bind_mount())
        GTEST_SKIP() << "a file bound over the output needs root and a private mount namespace (unshare -m)";
    if (kind.needs_root && geteuid() != 0) GTEST_SKIP() << "needs root (to make a device node or set special mode bits)";
    ToolFolder tool;

    // What a new output holds: the same command, written to ref.* first.
    const std::string out_extension = fs::path(command.out).extension();
    // The reference is written under the same name in the subfolder: an export names its tileset by its own name.
    std::vector<std::string> reference_arguments;
    for (const std::string& argument : command.arguments)
        reference_arguments.push_back(argument == "OUT" ? "@sub/" + std::string(command.out) : argument);
    ASSERT_EQ(run_tool(tool.expand(reference_arguments), tool.scratch).code, 0);
    std::vector<Bytes> expected;
    for (const char* file : command.files) {
        expected.push_back(read_file(tool.folder / ("sub/" + std::string(file))));
        ASSERT_FALSE(expected.back().empty()) << file;
    }

    const Bytes input_before = read_file(tool.folder / command.input);
    std::vector<std::string> paths;
    for (const char* file : command.files) {
        paths.push_back(tool.folder / file);
        kind.prepare(paths.back(), tool.folder / command.input);
    }
    std::optional<AppendOnlyFolder> append_only;
    if (kind.append_only) {
        append_only.emplace(tool.folder.path());
        if (!append_only->set()) GTEST_SKIP() << "chattr +a fails here (needs root and a file system that has it)";
    }
    std::vector<Bytes> before;
    std::vector<struct stat> old_info(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        stat(paths[i].c_str(), &old_info[i]);
        before.push_back(S_ISFIFO(old_info[i].st_mode) ? Bytes{} : read_file(paths[i]));  // a FIFO would wait
    }

    std::vector<std::string> arguments;
    for (const std::string& argument : command.arguments) {
        if (argument != "OUT") arguments.push_back(argument);
        else if (kind.out_is_stdout) arguments.push_back("-");
        else if (kind.out_is_input) arguments.push_back("@" + std::string(command.input));
        else arguments.push_back("@" + std::string(command.out));
    }
    std::string prefix, readers;
    if (kind.runner == Runner::AsNobody && geteuid() == 0) {
        chmod(tool.folder.path().c_str(), 0777);  // nobody must reach the files
        prefix = "setpriv --reuid=" + std::to_string(NOBODY) + " --regid=" + std::to_string(NOBODY) + " --clear-groups --";
    }
    if (kind.runner == Runner::DevNullBound || kind.runner == Runner::FileBound) {
        std::string mounts;
        for (const std::string& path : paths)
            mounts += "mount --bind " + shell_quoted(kind.runner == Runner::FileBound ? path + BOUND_SUFFIX : "/dev/null") +
                      " " + shell_quoted(path) + " && ";
        prefix = "unshare -m sh -c " + shell_quoted(mounts + "exec \"$@\"") + " sh";
    }
    if (kind.runner == Runner::WithReaders)
        for (const std::string& path : paths)
            readers += "timeout 60 cat " + shell_quoted(path) + " >" + shell_quoted(path + ".read") + " & ";
    const std::string run_line = tool_command(tool.expand(arguments), tool.scratch, prefix);
    ToolRun run = run_command("(" + readers + run_line + "; code=$?; wait; exit $code)", tool.scratch);

    const bool refused_stdout = kind.out_is_stdout && !command.takes_stdout;
    EXPECT_EQ(run.code, refused_stdout ? 1 : kind.code) << run.error;
    EXPECT_NE(run.error.find(refused_stdout ? "cannot export to standard output" : kind.said), std::string::npos)
        << run.error;
    if (run.code != 0) {
        EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error;
    } else {
        EXPECT_TRUE(run.error.empty()) << run.error;
    }
    EXPECT_EQ(read_file(tool.folder / command.input), input_before) << "the input was changed";
    if (kind.content == Content::OnStdout && command.takes_stdout) {
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(run.output, std::string(expected[0].begin(), expected[0].end()));
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(command.files[i]);
        const std::string& path = paths[i];
        struct stat info = {}, link_info = {};
        const bool exists = stat(path.c_str(), &info) == 0;
        lstat(path.c_str(), &link_info);
        switch (kind.content) {
        case Content::New:
            EXPECT_EQ(read_file(path), expected[i]);
            break;
        case Content::Old:
            EXPECT_EQ(read_file(path), before[i]);
            EXPECT_EQ(S_ISLNK(link_info.st_mode), kind.link_to[0] != 0);
            break;
        case Content::FromReaders:
            EXPECT_EQ(read_file(path + ".read"), expected[i]);
            EXPECT_TRUE(S_ISFIFO(link_info.st_mode)) << "the FIFO was replaced";
            break;
        case Content::OnStdout:
            EXPECT_FALSE(exists);
            break;
        case Content::InBoundFile:  // the file under the mount is untouched
            EXPECT_EQ(read_file(path + BOUND_SUFFIX), expected[i]);
            EXPECT_EQ(read_file(path), before[i]);
            break;
        }
        if (exists && kind.content != Content::OnStdout) {
            EXPECT_EQ(info.st_mode & 07777, kind.mode ? kind.mode : new_file_mode());
            if (old_info[i].st_ino != 0) {
                EXPECT_EQ(info.st_ino == old_info[i].st_ino, kind.inode == Inode::Same);
            }
            if (S_ISREG(info.st_mode)) {
                EXPECT_EQ(info.st_nlink, std::string(kind.link_to) == "INPUT" ? 1u : kind.links);
            }
        }
        if (kind.links == 2) {
            EXPECT_EQ(read_file(path + ".other"), read_file(path)) << "the other link shows the same file";
        }
        if (kind.link_to[0]) {
            ASSERT_TRUE(S_ISLNK(link_info.st_mode)) << "the link was replaced";
            const std::string target = std::string(kind.link_to) == "INPUT" ? tool.folder / command.input
                                                                              : fs::path(path + kind.link_to).filename().string();
            EXPECT_EQ(fs::read_symlink(path).string(), target);
        }
    }
    EXPECT_TRUE(tool.hidden_files().empty());
    EXPECT_TRUE(fs::is_empty(tool.scratch / "tmp")) << "the tool left a file in its temporary folder";
    EXPECT_EQ(kept_files(tool.scratch), std::vector<std::string>{}) << "the tool left a file in its state folder";
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolOutputKind,
                         ::testing::Combine(::testing::ValuesIn(OUTPUT_COMMANDS), ::testing::ValuesIn(OUTPUT_KINDS)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A file is the same file as another only on the same file system: an
// output whose inode number equals the input's on another one is written.
// The map and the old picture are the first files of two fresh tmpfs
// mounts, which number their inodes alike.
TEST(ToolOutputOnAnotherFileSystem, WithTheInputsInodeNumberIsWritten)
{
    if (!can_bind_mount()) GTEST_SKIP() << "two tmpfs mounts need root and a private mount namespace (unshare -m)";
    ToolFolder tool;
    ASSERT_EQ(run_tool(tool.expand({"render", "@mosaic.dat", "@ref.png"}), tool.scratch).code, 0);
    fs::create_directory(tool.folder / "maps");
    fs::create_directory(tool.folder / "pictures");
    const std::string maps = shell_quoted(tool.folder / "maps"), pictures = shell_quoted(tool.folder / "pictures");
    const std::string scene = "mount -t tmpfs none " + maps + " && mount -t tmpfs none " + pictures + " && cp " +
                              shell_quoted(tool.folder / "mosaic.dat") + " " + maps + "/mosaic.dat && cp " +
                              shell_quoted(tool.folder / "old.png") + " " + pictures + "/out.png && stat -c %i " +
                              maps + "/mosaic.dat " + pictures + "/out.png >" + shell_quoted(tool.folder / "inodes") +
                              " && { \"$@\"; code=$?; cp " + pictures + "/out.png " +
                              shell_quoted(tool.folder / "got.png") + "; exit $code; }";
    const std::string prefix = "unshare -m sh -c " + shell_quoted(scene) + " sh";
    ToolRun run = run_command(
        tool_command({"render", "--tileset", tool.folder / "tiles.bmp", tool.folder / "maps/mosaic.dat",
                      tool.folder / "pictures/out.png"}, tool.scratch, prefix),
        tool.scratch);
    const Bytes inodes = read_file(tool.folder / "inodes");
    const std::string lines(inodes.begin(), inodes.end());
    const std::size_t newline = lines.find('\n');
    ASSERT_NE(newline, std::string::npos) << "the two mounts were not made: " << run.error;
    ASSERT_EQ(lines.substr(0, newline) + "\n", lines.substr(newline + 1)) << "the two files' inode numbers differ";
    EXPECT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(read_file(tool.folder / "got.png"), read_file(tool.folder / "ref.png"));
}

// ---- The CSV pair fails on its second file ---------------------------------------------------
// Each row runs the export in a private mount namespace where the second
// file (out_light.csv) fails, after the first was made ready or put in
// place: the sentence names the second file, the first is as it was before,
// and no temporary file is left.
struct CsvPairCase {
    const char* name;
    bool old_tiles;  // the first file exists before, with old content
    bool old_light;  // the second likewise
    // Shell commands run in the namespace before the export; PAIR is the folder.
    const char* setup;
    const char* said;
};

// An empty file on a one-page tmpfs that another file fills, bound over out_light.csv.
const char* const FULL_FILE_BOUND_OVER_LIGHT =
    "mkdir -p \"$PAIR/../full\" && mount -t tmpfs -o size=4k none \"$PAIR/../full\" && : >\"$PAIR/../full/bound\" && "
    "{ cat /dev/zero >\"$PAIR/../full/filler\" 2>/dev/null; true; } && "
    "mount --bind \"$PAIR/../full/bound\" \"$PAIR/out_light.csv\"";

const CsvPairCase CSV_PAIR_CASES[] = {
    // A file system with room for one file only: the second temporary file fails.
    {.name = "SecondTemporaryFileFails", .old_tiles = false, .old_light = false,
     .setup = "mount -t tmpfs -o size=4k none \"$PAIR\"", .said = "(no space left on device)"},
    // An empty file on a full file system bound over the second: it cannot be renamed over, and writing it in
    // place finds no room, after the first was renamed.
    {.name = "SecondInPlaceWriteFails", .old_tiles = true, .old_light = true, .setup = FULL_FILE_BOUND_OVER_LIGHT,
     .said = "(no space left on device)"},
    // The same after a first file that is new: it is removed again.
    {.name = "SecondInPlaceWriteFailsAfterANewFirst", .old_tiles = false, .old_light = true,
     .setup = FULL_FILE_BOUND_OVER_LIGHT, .said = "(no space left on device)"},
};

class ToolCsvPair : public ::testing::TestWithParam<CsvPairCase> {};

TEST_P(ToolCsvPair, NamesTheFailingFileAndPutsTheOtherBack)
{
    const CsvPairCase& c = GetParam();
    if (!can_bind_mount()) GTEST_SKIP() << "needs root and a private mount namespace (unshare -m)";
    ToolFolder tool;
    const std::string pair = tool.folder / "pair";
    fs::create_directory(pair);
    if (c.old_tiles) put_old(pair + "/out_tiles.csv", 0640);
    if (c.old_light) put_old(pair + "/out_light.csv", 0640);
    // In the namespace, after the export: what the folder holds, one name a line.
    const std::string script = std::string("PAIR=") + shell_quoted(pair) + "; " + c.setup +
                               " && { \"$@\"; code=$?; ls -A \"$PAIR\"; exit $code; }";
    const std::string prefix = "unshare -m sh -c " + shell_quoted(script) + " sh";
    ToolRun run = run_command(tool_command({"export", tool.folder / "mosaic.dat", pair + "/out.csv"}, tool.scratch, prefix),
                              tool.scratch);
    EXPECT_EQ(run.code, 2) << run.error;
    EXPECT_EQ(run.error, "mosaicforge-map: cannot write " + pair + "/out_light.csv " + c.said + ".\n");
    const Bytes old(OLD_OUTPUT.begin(), OLD_OUTPUT.end());
    const std::string seen = std::string(c.old_light ? "out_light.csv\n" : "") + (c.old_tiles ? "out_tiles.csv\n" : "");
    EXPECT_EQ(run.output, seen) << "as seen in the namespace: a new first file is removed again";
    if (c.old_light) {
        EXPECT_EQ(read_file(pair + "/out_light.csv"), old);
    }
    if (c.old_tiles) {
        EXPECT_EQ(read_file(pair + "/out_tiles.csv"), old) << "the first file was not put back";
        struct stat info;
        ASSERT_EQ(stat((pair + "/out_tiles.csv").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    } else {
        EXPECT_FALSE(fs::exists(pair + "/out_tiles.csv")) << "a new first file was left behind";
    }
    EXPECT_TRUE(tool.hidden_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolCsvPair, ::testing::ValuesIn(CSV_PAIR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The CSV pair as one file ------------------------------------------------------------------------
// out_tiles.csv and out_light.csv made one file by a link: both layers would
// go into it. The export is refused in one sentence naming the second file,
// and nothing is written.
struct CsvOneFileCase {
    const char* name;
    void (*prepare)(const std::string& pair);  // makes the two names in folder `pair` one file
};

const CsvOneFileCase CSV_ONE_FILE_CASES[] = {
    {.name = "TilesLinksToLight", .prepare = [](const std::string& pair) {
         put_old(pair + "/out_light.csv", 0644);
         fs::create_symlink("out_light.csv", pair + "/out_tiles.csv");
     }},
    {.name = "LightLinksToTiles", .prepare = [](const std::string& pair) {
         put_old(pair + "/out_tiles.csv", 0644);
         fs::create_symlink("out_tiles.csv", pair + "/out_light.csv");
     }},
    // Neither file exists yet: the link leads to the other's name.
    {.name = "TilesLinksToAMissingLight", .prepare = [](const std::string& pair) {
         fs::create_symlink("./out_light.csv", pair + "/out_tiles.csv");
     }},
    {.name = "HardLinks", .prepare = [](const std::string& pair) {
         put_old(pair + "/out_tiles.csv", 0644);
         fs::create_hard_link(pair + "/out_tiles.csv", pair + "/out_light.csv");
     }},
};

class ToolCsvOneFile : public ::testing::TestWithParam<CsvOneFileCase> {};

TEST_P(ToolCsvOneFile, IsRefusedAndNothingIsWritten)
{
    ToolFolder tool;
    const std::string pair = tool.folder / "pair";
    fs::create_directory(pair);
    GetParam().prepare(pair);
    const auto listing = [&] {
        std::string names;
        for (const auto& entry : fs::directory_iterator(pair)) {
            const std::string name = entry.path().filename();
            names += name + (fs::is_symlink(entry.symlink_status()) ? " -> " + fs::read_symlink(entry).string() : "") +
                     (fs::exists(entry) ? ": " + std::to_string(read_file(entry.path()).size()) : "") + "\n";
        }
        return names;
    };
    const std::string before = listing();

    ToolRun run = run_tool({"export", tool.folder / "mosaic.dat", pair + "/out.csv"}, tool.scratch);
    EXPECT_EQ(run.code, 2) << run.error;
    EXPECT_EQ(run.error, "mosaicforge-map: cannot write " + pair +
                             "/out_light.csv (it is the same file as another output of the command).\n");
    EXPECT_EQ(listing(), before);
    if (fs::exists(pair + "/out_tiles.csv")) {
        EXPECT_EQ(read_file(pair + "/out_tiles.csv"), Bytes(OLD_OUTPUT.begin(), OLD_OUTPUT.end()));
    }
    EXPECT_TRUE(tool.hidden_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolCsvOneFile, ::testing::ValuesIn(CSV_ONE_FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The command line ---------------------------------------------------------------------------
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;  // run in the ToolFolder
    std::vector<const char*> written;    // files the run makes there
    const char* printed;                 // the start of what it prints on stdout
};

const CommandLineCase COMMAND_LINE_CASES[] = {
    {.name = "DashDashEndsTheOptions", .arguments = {"export", "--", "mosaic.dat", "-level.tmx"},
     .written = {"-level.tmx", "-level_tileset.png"}, .printed = ""},
    {.name = "UpperCaseExtension", .arguments = {"export", "mosaic.dat", "LEVEL.TMX"},
     .written = {"LEVEL.TMX", "LEVEL_tileset.png"}, .printed = ""},
    {.name = "UpperCaseCsvKeepsItsCase", .arguments = {"export", "mosaic.dat", "LEVEL.CSV"},
     .written = {"LEVEL_tiles.CSV", "LEVEL_light.CSV"}, .printed = ""},
    {.name = "UpperCasePng", .arguments = {"render", "mosaic.dat", "MAP.PNG"}, .written = {"MAP.PNG"}, .printed = ""},
    {.name = "UpperCaseImport", .arguments = {"import", "--", "level.tmx", "-back.dat"}, .written = {"-back.dat"},
     .printed = ""},
    {.name = "RenderHelp", .arguments = {"render", "--help"}, .written = {},
     .printed = "Usage: mosaicforge-map render [--tileset FILE] [--map-path PATH] [--transparent] MAP OUT.png|-\n"},
    {.name = "ExportHelp", .arguments = {"export", "--help"}, .written = {},
     .printed = "Usage: mosaicforge-map export [--tileset FILE] [--original-tileset] MAP OUT.tmx"},
    {.name = "ImportHelp", .arguments = {"import", "-h"}, .written = {}, .printed = "Usage: mosaicforge-map import"},
    {.name = "TextHelp", .arguments = {"text", "--help"}, .written = {}, .printed = "Usage: mosaicforge-map text MAP\n"},
    {.name = "HelpCommand", .arguments = {"help", "export"}, .written = {},
     .printed = "Usage: mosaicforge-map export [--tileset FILE] [--original-tileset] MAP OUT.tmx"},
    {.name = "HelpAlone", .arguments = {"help"}, .written = {}, .printed = "Usage:\n  mosaicforge-map render "},
    {.name = "ValueAfterEquals", .arguments = {"render", "--tileset=tiles.bmp", "mosaic.dat", "map.png"},
     .written = {"map.png"}, .printed = ""},
    {.name = "ShortTileset", .arguments = {"export", "-t", "tiles.bmp", "mosaic.dat", "out.tmx"},
     .written = {"out.tmx", "out_tileset.png"}, .printed = ""},
    {.name = "FlagBeforeTheFiles", .arguments = {"merge", "--virtual-base", "mosaic.dat", "mosaic.dat", "mosaic.dat"},
     .written = {}, .printed = ""},
    {.name = "ShortTilesetJoined", .arguments = {"export", "-ttiles.bmp", "mosaic.dat", "out.tmj"},
     .written = {"out.tmj", "out_tileset.png"}, .printed = ""},
};

class ToolCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ToolCommandLine, IsUnderstood)
{
    const CommandLineCase& c = GetParam();
    ToolFolder tool;
    const auto before = std::distance(fs::directory_iterator(tool.folder.path()), fs::directory_iterator());
    ToolRun run = run_command("cd " + shell_quoted(tool.folder.path()) + " && " + tool_command(c.arguments, tool.scratch),
                              tool.scratch);
    EXPECT_EQ(run.code, 0) << run.error;
    EXPECT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(run.output.rfind(c.printed, 0), 0u) << run.output;
    for (const char* file : c.written) EXPECT_TRUE(fs::is_regular_file(tool.folder / file)) << file;
    EXPECT_EQ(std::distance(fs::directory_iterator(tool.folder.path()), fs::directory_iterator()),
              before + static_cast<long>(c.written.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolCommandLine, ::testing::ValuesIn(COMMAND_LINE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Bad usage, as git's commands report it: one line naming the mistake and
// the nearest command or option, the help to try, exit EXIT_USAGE, nothing written.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;  // run in the ToolFolder
    const char* said;                    // all of stderr
};

const UsageCase USAGE_CASES[] = {
    {.name = "CommandMistyped", .arguments = {"rendr", "mosaic.dat", "map.png"},
     .said = "unknown command rendr; did you mean render?\nTry 'mosaicforge-map --help'.\n"},
    {.name = "CommandFarFromAny", .arguments = {"paint", "mosaic.dat"},
     .said = "unknown command paint.\nTry 'mosaicforge-map --help'.\n"},
    {.name = "ToolOptionMistyped", .arguments = {"--verison"},
     .said = "unknown option --verison; did you mean --version?\nTry 'mosaicforge-map --help'.\n"},
    {.name = "OptionMistyped", .arguments = {"render", "--tilset", "tiles.bmp", "mosaic.dat", "map.png"},
     .said = "unknown option --tilset for render; did you mean --tileset?\nTry 'mosaicforge-map render --help'.\n"},
    {.name = "OptionStartOnly", .arguments = {"diff", "--pic", "d.png", "mosaic.dat", "mosaic.dat"},
     .said = "unknown option --pic for diff; did you mean --picture?\nTry 'mosaicforge-map diff --help'.\n"},
    {.name = "ShortOptionUnknown", .arguments = {"render", "-x", "mosaic.dat", "map.png"},
     .said = "unknown option -x for render.\nTry 'mosaicforge-map render --help'.\n"},
    {.name = "FlagGivenAValue", .arguments = {"render", "--transparent=yes", "mosaic.dat", "map.png"},
     .said = "--transparent takes no value, not yes.\nTry 'mosaicforge-map render --help'.\n"},
    {.name = "HelpGivenAValue", .arguments = {"render", "--help=all"},
     .said = "--help takes no value, not all.\nTry 'mosaicforge-map render --help'.\n"},
    {.name = "ValueMissing", .arguments = {"export", "mosaic.dat", "level.tmx", "-t"},
     .said = "--tileset needs a value.\nTry 'mosaicforge-map export --help'.\n"},
    {.name = "HelpOfAMistypedCommand", .arguments = {"help", "exprt"},
     .said = "unknown command exprt; did you mean export?\nTry 'mosaicforge-map --help'.\n"},
    {.name = "DiffOperandsMissing", .arguments = {"diff", "mosaic.dat"},
     .said = "diff needs two map files: OLD NEW.\nTry 'mosaicforge-map diff --help'.\n"},
};

class ToolUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ToolUsage, NamesTheMistakeAndTheHelp)
{
    const UsageCase& c = GetParam();
    ToolFolder tool;
    const auto before = std::distance(fs::directory_iterator(tool.folder.path()), fs::directory_iterator());
    ToolRun run = run_command("cd " + shell_quoted(tool.folder.path()) + " && " + tool_command(c.arguments, tool.scratch),
                              tool.scratch);
    EXPECT_EQ(run.code, EXIT_USAGE);
    EXPECT_EQ(run.error, std::string("mosaicforge-map: ") + c.said);
    EXPECT_TRUE(run.output.empty()) << run.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(tool.folder.path()), fs::directory_iterator()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolUsage, ::testing::ValuesIn(USAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Every command of the table gives bad usage the one exit code, never one
// of its own answers (diff's 1 "different", 2 "trouble").
TEST(ToolUsage, EveryCommandExitsTheSameForBadUsage)
{
    TempFolder scratch;
    for (const Command& command : maptool_commands()) {
        ToolRun run = run_tool({command.name, "--no-such-option"}, scratch);
        EXPECT_EQ(run.code, EXIT_USAGE) << command.name << ": " << run.error;
        EXPECT_EQ(run.error, std::string("mosaicforge-map: unknown option --no-such-option for ") + command.name +
                                 ".\nTry 'mosaicforge-map " + command.name + " --help'.\n");
    }
}

// ---- Maps read from standard input and FIFOs --------------------------------------------------
// "-" and a FIFO are read as the map, as GNU tools read them, by every
// command that reads maps; never more than a map and one byte, so an endless
// stream ends the read.
struct StreamCase {
    const char* name;
    const char* feed;                    // the shell's words before the tool, in the ToolFolder
    std::vector<std::string> arguments;
    const char* printed;                 // all of stdout: "TEXT" for the map's text
    const char* said;                    // all of stderr
    const char* written;                 // a file the run makes, or ""
    int made = 0;                        // files the feed and the run make
};

const StreamCase STREAM_CASES[] = {
    {.name = "TextFromStandardInput", .feed = "cat mosaic.dat |", .arguments = {"text", "-"}, .printed = "TEXT",
     .said = "", .written = ""},
    {.name = "DiffFromStandardInput", .feed = "cat mosaic.dat |", .arguments = {"diff", "-", "mosaic.dat"},
     .printed = "no cells changed\n", .said = "", .written = ""},
    {.name = "RenderFromStandardInput", .feed = "cat mosaic.dat |", .arguments = {"render", "-", "map.png"},
     .printed = "", .said = "", .written = "map.png", .made = 1},
    {.name = "ExportFromStandardInput", .feed = "cat mosaic.dat |", .arguments = {"export", "-", "out.tmx"},
     .printed = "", .said = "", .written = "out.tmx", .made = 2},
    {.name = "TextFromAFifo", .feed = "mkfifo pipe && { cat mosaic.dat > pipe & } &&", .arguments = {"text", "pipe"},
     .printed = "TEXT", .said = "", .written = "pipe", .made = 1},
    {.name = "MergeBaseFromAFifo", .feed = "cp mosaic.dat ours.dat && mkfifo pipe && { cat mosaic.dat > pipe & } &&",
     .arguments = {"merge", "pipe", "ours.dat", "mosaic.dat"}, .printed = "no conflicts\n", .said = "",
     .written = "ours.dat", .made = 2},
    {.name = "LongerStreamReadsOneMap", .feed = "cat mosaic.dat mosaic.dat |", .arguments = {"text", "-"},
     .printed = "TEXT",
     .said = "the map file standard input is longer than 1584 bytes: only its first 1584 bytes are read.\n",
     .written = ""},
    {.name = "EndlessStreamIsNotReadWhole", .feed = "{ cat mosaic.dat; yes; } |", .arguments = {"text", "-"},
     .printed = "TEXT",
     .said = "the map file standard input is longer than 1584 bytes: only its first 1584 bytes are read.\n",
     .written = ""},
};

class ToolStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ToolStream, IsReadAsTheMap)
{
    const StreamCase& c = GetParam();
    ToolFolder tool;
    const auto before = std::distance(fs::directory_iterator(tool.folder.path()), fs::directory_iterator());
    ToolRun run = run_command("cd " + shell_quoted(tool.folder.path()) + " && " + c.feed + " " +
                                  tool_command(c.arguments, tool.scratch),
                              tool.scratch);
    EXPECT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(run.output, std::string(c.printed) == "TEXT" ? map_text(every_index_map()) : c.printed);
    EXPECT_EQ(run.error, c.said[0] ? std::string("mosaicforge-map: ") + c.said : "");
    if (c.written[0]) {
        EXPECT_TRUE(fs::exists(tool.folder / c.written)) << c.written;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(tool.folder.path()), fs::directory_iterator()),
              before + c.made);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolStream, ::testing::ValuesIn(STREAM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Files that are plainly no map ---------------------------------------------------------------
// A file that is not 1584 bytes and whose first bytes say what else it is
// is refused in one sentence naming that; any 1584-byte file is a map.
struct NotAMapCase {
    const char* name;
    const char* file;     // in the ToolFolder, or made from `content`
    std::string content;  // "" for a file the ToolFolder has
    const char* kind;     // what the sentence calls it, or "" for a file read as a map
    const char* note = "";  // for a file read as a map, what is said of its size after its name
};

const NotAMapCase NOT_A_MAP_CASES[] = {
    {.name = "BmpPicture", .file = "tiles.bmp", .content = "", .kind = "a BMP picture"},
    {.name = "PngPicture", .file = "x.png", .content = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'),
     .kind = "a PNG picture"},
    {.name = "TmxMap", .file = "level.tmx", .content = "", .kind = "an XML file"},
    {.name = "JsonMap", .file = "x.tmj", .content = "{ \"height\":24,\n \"width\":33 }\n", .kind = "a JSON file"},
    {.name = "EmptyJsonObject", .file = "x.json", .content = "\n{}", .kind = "a JSON file"},
    {.name = "BraceThenLetterIsAMap", .file = "brace.dat", .content = "{x", .kind = "",
     .note = " is 2 bytes, not 1584: its missing cells are read as 0"},
    {.name = "QuoteAfterALetterIsAMap", .file = "quote.dat", .content = " a\"", .kind = "",
     .note = " is 3 bytes, not 1584: its missing cells are read as 0"},
    {.name = "SpaceAloneIsAMap", .file = "space.dat", .content = " \n", .kind = "",
     .note = " is 2 bytes, not 1584: its missing cells are read as 0"},
    {.name = "Gzip", .file = "x.gz", .content = std::string("\x1f\x8b\x08\0\0\0\0\0", 8), .kind = "a gzip file"},
    {.name = "MapSizedPngIsAMap", .file = "x.dat",
     .content = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(MAP_FILE_SIZE - 8, '\0'), .kind = ""},
    {.name = "ShortMapStartingWithATileIsAMap", .file = "short.dat", .content = std::string("\x0a\x02\x01\x00", 4),
     .kind = "", .note = " is 4 bytes, not 1584: its missing cells are read as 0"},
    {.name = "OneByteMap", .file = "one.dat", .content = std::string("\x05", 1), .kind = "",
     .note = " is 1 byte, not 1584: its missing cells are read as 0"},
};

class ToolNotAMap : public ::testing::TestWithParam<NotAMapCase> {};

TEST_P(ToolNotAMap, IsRefusedByWhatItIs)
{
    const NotAMapCase& c = GetParam();
    ToolFolder tool;
    const std::string file = tool.folder / c.file;
    if (!c.content.empty()) write_file(file, Bytes(c.content.begin(), c.content.end()));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"text", file}, {"diff", file, tool.folder / "mosaic.dat"},
          {"render", file, tool.folder / "map.png"}}) {
        ToolRun run = run_tool(arguments, tool.scratch);
        const std::string command = arguments[0];
        if (c.kind[0]) {
            EXPECT_EQ(run.code, command == "diff" ? EXIT_TROUBLE : EXIT_REFUSED) << command;
            EXPECT_EQ(run.error, "mosaicforge-map: cannot read the map file " + file + " (it is " + c.kind +
                                     ", not a map).\n");
            EXPECT_FALSE(fs::exists(tool.folder / "map.png"));
        } else {
            EXPECT_EQ(run.code, command == "diff" ? EXIT_DIFFERENT : EXIT_DONE) << command << ": " << run.error;
            EXPECT_EQ(run.error, c.note[0] ? "mosaicforge-map: the map file " + file + c.note + ".\n" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolNotAMap, ::testing::ValuesIn(NOT_A_MAP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolHelp, HelpAndVersionGoToStdout)
{
    TempFolder scratch;
    ToolRun help = run_tool({"--help"}, scratch);
    EXPECT_EQ(help.code, 0);
    for (const char* command : {"render [--tileset FILE] [--map-path PATH] [--transparent] MAP OUT.png", "export", "import", "text MAP"})
        EXPECT_NE(help.output.find(command), std::string::npos) << command;
    ToolRun version = run_tool({"--version"}, scratch);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.output.rfind("mosaicforge-map ", 0), 0u);
    EXPECT_TRUE(help.error.empty() && version.error.empty());
}

// Every command in the table answers COMMAND --help with its own usage
// first, on stdout, and nothing on stderr.
TEST(ToolHelp, EveryCommandAnswersItsHelp)
{
    TempFolder scratch;
    for (const Command& command : maptool_commands()) {
        ToolRun run = run_tool({command.name, "--help"}, scratch);
        EXPECT_EQ(run.code, 0) << command.name << ": " << run.error;
        EXPECT_EQ(run.output.rfind(std::string("Usage: mosaicforge-map ") + command.usage[0] + "\n", 0), 0u)
            << run.output;
        EXPECT_NE(run.output.find(command.help), std::string::npos) << run.output;
        EXPECT_TRUE(run.error.empty()) << run.error;
    }
}

// export's and import's help name every format of the table they write or
// read, its extensions and, where a write makes other files, those files;
// import's names no format it cannot read.
TEST(ToolHelp, NamesEveryFormatOfTheTable)
{
    TempFolder scratch;
    for (const bool readable : {false, true}) {
        const std::string command = readable ? "import" : "export";
        ToolRun run = run_tool({command, "--help"}, scratch);
        ASSERT_EQ(run.code, 0) << run.error;
        std::string help = run.output;
        std::replace(help.begin(), help.end(), '\n', ' ');
        const std::string stem = readable ? "IN" : "OUT";
        for (const MapFormat& format : map_formats()) {
            const bool listed = !readable || format.read != nullptr;
            EXPECT_EQ(help.find(std::string(format.name) + (readable ? "" : " (")) != std::string::npos, listed)
                << command << " " << format.name << ": " << run.output;
            if (!listed) continue;
            for (const char* extension : format.extensions)
                EXPECT_NE(help.find(" " + stem + extension + " "), std::string::npos) << command << " " << extension;
            if (readable) continue;
            std::string kind = std::string(format.name) + " (";
            for (const char* extension : format.extensions) kind += (kind.back() == '(' ? "" : ", ") + std::string(extension);
            const std::string first = stem + format.extensions[0];
            const std::vector<std::string> files = format.files(first);
            const bool only_output = files.size() == 1 && files[0] == first;
            EXPECT_NE(help.find(kind + (only_output ? ")" : ": ")), std::string::npos) << kind << ": " << run.output;
            if (only_output) continue;
            for (const std::string& file : files) EXPECT_NE(help.find(file), std::string::npos) << file;
            EXPECT_NE(help.find(format.files_note), std::string::npos) << format.name << ": " << run.output;
        }
    }
}

// The map tool's page lists the tool's usage lines as --help prints them, in order.
TEST(ToolHelp, ToolPageListsTheUsageLines)
{
    std::ifstream page(MOSAICFORGE_MAPTOOL_PAGE);
    ASSERT_TRUE(page) << MOSAICFORGE_MAPTOOL_PAGE;
    std::vector<std::string> listed;
    bool in_section = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("## ", 0) == 0) in_section = line == "## Commands";
        const std::string indent = "    mosaicforge-map ";
        if (in_section && line.rfind(indent, 0) == 0) listed.push_back(line.substr(4));
        else if (in_section && !listed.empty()) break;
    }
    EXPECT_EQ(listed, usage_lines());
    TempFolder scratch;
    ToolRun help = run_tool({"--help"}, scratch);
    std::string usage = "Usage:\n";
    for (const std::string& line : usage_lines()) usage += "  " + line + "\n";
    EXPECT_EQ(help.output.rfind(usage, 0), 0u) << help.output;
}

// Each command's options, as the table lists them.
std::map<std::string, std::set<std::string>> table_options()
{
    std::map<std::string, std::set<std::string>> commands;
    for (const Command& command : maptool_commands()) {
        std::set<std::string>& options = commands[command.name];
        for (const CommandOption& option : command.options) options.insert(option.name);
    }
    return commands;
}

// The commands of the man page's COMMANDS section (".SS NAME") and the
// options under each: the "--" word opening the line after each ".TP".
std::map<std::string, std::set<std::string>> man_page_options(const std::string& file)
{
    std::ifstream page(file);
    EXPECT_TRUE(page) << file;
    std::map<std::string, std::set<std::string>> commands;
    std::string section, command;
    bool item = false;
    for (std::string line; std::getline(page, line);) {
        for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
        std::istringstream words(line);
        std::string macro, first;
        words >> macro >> first;
        if (macro == ".SH") section = first, command.clear();
        if (section != "COMMANDS") continue;
        if (macro == ".SS") commands[command = first];
        else if (item && !command.empty() && first.rfind("--", 0) == 0) commands[command].insert(first);
        item = macro == ".TP";
    }
    return commands;
}

// The map tool's man page documents every command of the table with each of
// its options, and no command or option the table does not have.
TEST(ToolHelp, ManPageDocumentsEveryCommandAndOption)
{
    EXPECT_EQ(man_page_options(MOSAICFORGE_MAN_PAGE), table_options());
}

// render takes tiles.bmp from the map's folder, not the working folder, and
// writes the picture render_png makes, replacing an old output.
TEST(ToolRender, DefaultTilesetIsBesideTheMap)
{
    ToolFolder tool;
    ToolRun run = run_tool(tool.expand({"render", "--transparent", "@mosaic.dat", "@old.png"}), tool.scratch);
    ASSERT_EQ(run.code, 0) << run.error;
    ImageHandle tileset(tool.folder / "tiles.bmp");
    std::string png;
    ASSERT_TRUE(render_png(every_index_map(), tileset, true, png).ok);
    EXPECT_EQ(read_file(tool.folder / "old.png"), Bytes(png.begin(), png.end()));
    EXPECT_FALSE(fs::exists("tiles.bmp")) << "the test must not run where a tileset lies";
}

// render writes the same bytes for the same map and tileset, whatever their
// names, folders and times: a committed picture changes only with them.
TEST(ToolRender, SameMapAndTilesetGiveTheSameBytes)
{
    ToolFolder tool;
    fs::create_directory(tool.folder / "sub/other");
    fs::copy_file(tool.folder / "mosaic.dat", tool.folder / "sub/other/level.dat");
    fs::copy_file(tool.folder / "tiles.bmp", tool.folder / "sub/other/tiles.bmp");
    fs::last_write_time(tool.folder / "sub/other/tiles.bmp", fs::file_time_type::clock::now() - std::chrono::hours(50));
    for (const bool transparent : {false, true}) {
        std::vector<Bytes> pictures;
        for (const char* map : {"@mosaic.dat", "@mosaic.dat", "@sub/other/level.dat"}) {
            std::vector<std::string> arguments = {"render", map, "@sub/picture.png"};
            if (transparent) arguments.insert(arguments.begin() + 1, "--transparent");
            ToolRun run = run_tool(tool.expand(arguments), tool.scratch);
            ASSERT_EQ(run.code, 0) << run.error;
            pictures.push_back(read_file(tool.folder / "sub/picture.png"));
        }
        EXPECT_EQ(pictures[0], pictures[1]) << "transparent " << transparent;
        EXPECT_EQ(pictures[0], pictures[2]) << "transparent " << transparent;
    }
}

struct RenderCheckCase {
    const char* name;
    std::vector<std::string> render;  // a render run first ("@name" a file of the ToolFolder), or none
    std::vector<std::string> check;   // the arguments after render --check
    int code;
    const char* message;  // part of the sentence on stderr; "" for none
};

const RenderCheckCase RENDER_CHECK_CASES[] = {
    {.name = "Fresh", .render = {"@mosaic.dat", "@pic.png"}, .check = {"@mosaic.dat", "@pic.png"}, .code = 0,
     .message = ""},
    {.name = "FreshTransparent", .render = {"--transparent", "@mosaic.dat", "@pic.png"},
     .check = {"--transparent", "@mosaic.dat", "@pic.png"}, .code = 0, .message = ""},
    {.name = "OtherBackground", .render = {"--transparent", "@mosaic.dat", "@pic.png"},
     .check = {"@mosaic.dat", "@pic.png"}, .code = 1, .message = "the picture @pic.png is stale"},
    {.name = "OtherTileset", .render = {"@mosaic.dat", "@pic.png"},
     .check = {"--tileset", "@narrow.bmp", "@mosaic.dat", "@pic.png"}, .code = 1,
     .message = "the picture @pic.png is stale: it is not what render draws of @mosaic.dat now"},
    {.name = "OldContent", .render = {}, .check = {"@mosaic.dat", "@old.png"}, .code = 1,
     .message = "the picture @old.png is stale"},
    {.name = "Missing", .render = {}, .check = {"@mosaic.dat", "@none.png"}, .code = 1,
     .message = "the picture @none.png is missing"},
    {.name = "MapMissing", .render = {}, .check = {"@absent.dat", "@old.png"}, .code = 2,
     .message = "cannot read the map file @absent.dat"},
    {.name = "TilesetNotAPicture", .render = {}, .check = {"--tileset", "@level.tmx", "@mosaic.dat", "@old.png"},
     .code = 2, .message = "cannot load the tileset @level.tmx"},
    {.name = "PictureIsAFolder", .render = {}, .check = {"@mosaic.dat", "@sub"}, .code = 2,
     .message = "cannot read the picture @sub (it is a folder"},
    {.name = "OneFile", .render = {}, .check = {"@mosaic.dat"}, .code = EXIT_USAGE,
     .message = "render --check needs a map file and its picture"},
    {.name = "UnknownOption", .render = {}, .check = {"--scale", "@mosaic.dat", "@old.png"}, .code = EXIT_USAGE,
     .message = "unknown option --scale for render"},
};

class RenderCheck : public ::testing::TestWithParam<RenderCheckCase> {};

// render --check exits as diff does (0 the picture render would write, 1
// stale or missing, 2 trouble), with one sentence, and writes nothing.
TEST_P(RenderCheck, SaysWhetherThePictureIsRendersNow)
{
    const RenderCheckCase& c = GetParam();
    ToolFolder tool;
    if (!c.render.empty()) {
        std::vector<std::string> render = {"render"};
        render.insert(render.end(), c.render.begin(), c.render.end());
        ASSERT_EQ(run_tool(tool.expand(render), tool.scratch).code, 0);
    }
    std::map<std::string, Bytes> before;
    for (const auto& entry : fs::directory_iterator(tool.folder.path()))
        if (entry.is_regular_file()) before[entry.path().filename()] = read_file(entry.path());
    std::vector<std::string> check = {"render", "--check"};
    check.insert(check.end(), c.check.begin(), c.check.end());
    ToolRun run = run_tool(tool.expand(check), tool.scratch);
    EXPECT_EQ(run.code, c.code) << run.error;
    std::string message = c.message;
    for (std::size_t at; (at = message.find('@')) != std::string::npos;)
        message.replace(at, 1, tool.folder.path() + "/");
    if (message.empty()) EXPECT_EQ(run.error, "");
    else EXPECT_EQ(run.error.rfind("mosaicforge-map: ", 0), 0u) << run.error;
    EXPECT_NE(run.error.find(message), std::string::npos) << run.error;
    EXPECT_EQ(run.output, "");
    std::map<std::string, Bytes> after;
    for (const auto& entry : fs::directory_iterator(tool.folder.path()))
        if (entry.is_regular_file()) after[entry.path().filename()] = read_file(entry.path());
    EXPECT_EQ(after, before) << "render --check wrote a file";
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderCheck, ::testing::ValuesIn(RENDER_CHECK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// export then import through the program gives back the same map file.
TEST(ToolRoundTrip, ExportThenImportGivesTheSameMapFile)
{
    ToolFolder tool;
    for (const char* name : {"level.tmx", "level.tmj", "level.json"}) {
        ASSERT_EQ(run_tool(tool.expand({"export", "@mosaic.dat", "@" + std::string(name)}), tool.scratch).code, 0);
        ToolRun run = run_tool(tool.expand({"import", "@" + std::string(name), "@back.dat"}), tool.scratch);
        ASSERT_EQ(run.code, 0) << run.error;
        EXPECT_EQ(read_file(tool.folder / "back.dat"), read_file(tool.folder / "mosaic.dat")) << name;
    }
    ASSERT_EQ(run_tool(tool.expand({"export", "@mosaic.dat", "@level.csv"}), tool.scratch).code, 0);
    EXPECT_TRUE(fs::exists(tool.folder / "level_tiles.csv") && fs::exists(tool.folder / "level_light.csv"));
    EXPECT_FALSE(fs::exists(tool.folder / "level.csv"));
}

// ---- The tileset an export names ------------------------------------------------------------
enum class TileZero { Masked, Drawn };  // tile 0 of the tileset beside the map: all magenta, or with one pixel

struct Pixel {
    int x = 0, y = 0;
};

struct ExportTilesetCase {
    const char* name;
    std::vector<std::string> options;  // export's options before MAP OUT
    const char* out;
    TileZero tile_zero;
    Pixel drawn;           // where tile 0 has its one pixel (TileZero::Drawn)
    int rows;              // rows of tiles in tiles.bmp
    const char* png;       // the PNG written beside OUT, "" for none
    const char* source;    // the image the map names
    bool masked;           // it names magenta as transparent
    bool one_cell_past = false;  // the map: one tile cell just past the tileset's end, else every index
};

// A map of tile 0 but for one tile cell holding the first index past `tile_count` tiles.
TileMap one_cell_past_map(int tile_count)
{
    TileMap map;
    map.tiles[cell_index(5, 7)] = static_cast<std::uint8_t>(tile_count);
    return map;
}

const ExportTilesetCase EXPORT_TILESET_CASES[] = {
    {.name = "TmxWritesAPngWithAlpha", .options = {}, .out = "level.tmx", .tile_zero = TileZero::Masked,
     .rows = 13, .png = "level_tileset.png", .source = "level_tileset.png", .masked = false},
    {.name = "JsonWritesAPngWithAlpha", .options = {}, .out = "level.tmj", .tile_zero = TileZero::Masked,
     .rows = 13, .png = "level_tileset.png", .source = "level_tileset.png", .masked = false},
    {.name = "TileZeroWithPixels", .options = {}, .out = "level.json", .tile_zero = TileZero::Drawn,
     .drawn = {0, 0}, .rows = 13, .png = "level_tileset.png", .source = "level_tileset.png", .masked = false},
    {.name = "ShortTileset", .options = {}, .out = "level.tmx", .tile_zero = TileZero::Masked, .rows = 9,
     .png = "level_tileset.png", .source = "level_tileset.png", .masked = false},
    {.name = "OneCellPastTheEnd", .options = {}, .out = "level.tmj", .tile_zero = TileZero::Masked, .rows = 9,
     .png = "level_tileset.png", .source = "level_tileset.png", .masked = false, .one_cell_past = true},
    {.name = "OriginalTileset", .options = {"--original-tileset"}, .out = "level.tmx",
     .tile_zero = TileZero::Masked, .rows = 13, .png = "", .source = "tiles.bmp", .masked = true},
    {.name = "OriginalTilesetJsonTileZeroWithPixels", .options = {"--original-tileset"}, .out = "level.tmj",
     .tile_zero = TileZero::Drawn, .drawn = {TILE_SIZE - 1, TILE_SIZE - 1}, .rows = 9, .png = "",
     .source = "tiles.bmp", .masked = true},
};

// What an exported map (TMX or JSON) says of its tileset and its tile layer.
struct ExportedMap {
    std::string source;
    bool masked = false;
    std::vector<std::uint32_t> tiles;  // the gids of layer "tiles"
    std::vector<std::uint32_t> light;
};

ExportedMap read_exported(const std::string& path)
{
    const Bytes bytes = read_file(path);
    const std::string text(bytes.begin(), bytes.end());
    ExportedMap exported;
    TiledMap tiled;
    const std::string folder = fs::path(path).parent_path();
    if (has_extension(path, ".tmx")) {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_string(text.c_str()));
        pugi::xml_node image = document.child("map").child("tileset").child("image");
        exported.source = image.attribute("source").value();
        exported.masked = !image.attribute("trans").empty();
        EXPECT_TRUE(read_tmx(text, folder, tiled).ok);
    } else {
        nlohmann::json document = nlohmann::json::parse(text);
        exported.source = document["tilesets"][0]["image"];
        exported.masked = document["tilesets"][0].contains("transparentcolor");
        EXPECT_TRUE(read_tmj(text, folder, tiled).ok);
    }
    if (tiled.layers.size() == 2) {
        exported.tiles = tiled.layers[0].gids;
        exported.light = tiled.layers[1].gids;
    }
    return exported;
}

class ToolExportTileset : public ::testing::TestWithParam<ExportTilesetCase> {};

// The map names the tileset a game engine can draw: a PNG whose pixels are
// the tileset's as drawn, transparent where it is magenta. Tile 0 is an
// empty cell when it draws nothing, a tile past the tileset's end always is
// (one sentence says how many cells), and the rest are index + 1.
TEST_P(ToolExportTileset, NamesAPictureEnginesDrawAndNumbersTilesByIt)
{
    const ExportTilesetCase& c = GetParam();
    ToolFolder tool;
    const std::string tileset = tool.folder / "tiles.bmp";
    write_fixture_tileset(tileset, TILESET_COLUMNS * TILE_SIZE, c.rows * TILE_SIZE);
    if (c.tile_zero == TileZero::Drawn) {
        ImageHandle image(tileset);
        putpixel(image.bitmap, c.drawn.x, c.drawn.y, makecol(10, 20, 30));
        save_bmp(tileset.c_str(), image.bitmap, nullptr);
    }
    const int tile_count = TILESET_COLUMNS * c.rows;
    const TileMap map = c.one_cell_past ? one_cell_past_map(tile_count) : every_index_map();
    ASSERT_TRUE(save_map(map, tool.folder / "mosaic.dat").ok);
    std::vector<std::string> arguments = {"export"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"@mosaic.dat", "@" + std::string(c.out)});
    ToolRun run = run_tool(tool.expand(arguments), tool.scratch);
    ASSERT_EQ(run.code, 0) << run.error;

    int past = 0;
    for (int i = 0; i < MAP_CELLS; ++i) past += (map.tiles[i] >= tile_count) + (map.light[i] >= tile_count);
    if (past == 0) {
        EXPECT_EQ(run.error, "");
    } else if (past == 1) {
        EXPECT_EQ(run.error, "mosaicforge-map: 1 layer cell holds a tile past the last of the " +
                                 std::to_string(tile_count) + " tiles of the tileset " + tileset +
                                 ", exported as an empty cell.\n");
    } else {
        EXPECT_EQ(run.error, "mosaicforge-map: " + std::to_string(past) + " layer cells hold tiles past the last of the " +
                                 std::to_string(tile_count) + " tiles of the tileset " + tileset +
                                 ", exported as empty cells.\n");
    }
    const ExportedMap exported = read_exported(tool.folder / c.out);
    EXPECT_EQ(exported.source, c.source);
    EXPECT_EQ(exported.masked, c.masked);
    ASSERT_EQ(exported.tiles.size(), std::size_t(MAP_CELLS));
    ASSERT_EQ(exported.light.size(), std::size_t(MAP_CELLS));
    auto gid = [&](int tile) -> std::uint32_t {
        if (tile >= tile_count || (tile == 0 && c.tile_zero == TileZero::Masked)) return 0;
        return tile + 1;
    };
    for (int i = 0; i < MAP_CELLS; ++i) {
        ASSERT_EQ(exported.tiles[i], gid(map.tiles[i])) << "tile layer, cell " << i;
        ASSERT_EQ(exported.light[i], gid(map.light[i])) << "light layer, cell " << i;
    }

    if (c.png[0] == '\0') {
        EXPECT_FALSE(fs::exists(tool.folder / "level_tileset.png"));
    } else {
        Picture png;
        bool has_alpha = false;
        ASSERT_TRUE(read_png(tool.folder / c.png, png, &has_alpha));
        EXPECT_TRUE(has_alpha);
        ImageHandle original(tileset);
        ASSERT_EQ(png.width, original.width());
        ASSERT_EQ(png.height, original.height());
        int clear = 0;
        for (int y = 0; y < png.height; ++y) {
            for (int x = 0; x < png.width; ++x) {
                const int color = getpixel(original.bitmap, x, y);
                const std::uint32_t expected = color == mask_color()
                                                   ? 0
                                                   : std::uint32_t(getr(color)) << 24 | std::uint32_t(getg(color)) << 16 |
                                                         std::uint32_t(getb(color)) << 8 | 0xFF;
                clear += expected == 0;
                ASSERT_EQ(png.at(x, y), expected) << "pixel (" << x << ", " << y << ")";
            }
        }
        EXPECT_GT(clear, TILE_SIZE * TILE_SIZE) << "the fixture has masked tiles";
    }
    // Export then import is byte for byte wherever every tile lies in the tileset.
    if (past == 0) {
        ToolRun back = run_tool(tool.expand({"import", "@" + std::string(c.out), "@back.dat"}), tool.scratch);
        ASSERT_EQ(back.code, 0) << back.error;
        EXPECT_EQ(read_file(tool.folder / "back.dat"), read_file(tool.folder / "mosaic.dat"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolExportTileset, ::testing::ValuesIn(EXPORT_TILESET_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The shipped tileset's tile 0 is empty: its cells are exported as gid 0,
// and the map comes back byte for byte.
TEST(ToolExportTileset, ShippedTilesetsTileZeroIsAnEmptyCell)
{
    ToolFolder tool;
    fs::copy_file(MOSAICFORGE_SHIPPED_TILESET, tool.folder / "shipped.bmp");
    TileMap map;  // tile 0 everywhere but one cell of each layer
    map.tiles[5] = 1;
    map.light[7] = 231;
    ASSERT_TRUE(save_map(map, tool.folder / "light.dat").ok);
    for (const char* out : {"level.tmx", "level.json"}) {
        ToolRun run = run_tool(tool.expand({"export", "--tileset", "@shipped.bmp", "@light.dat", "@" + std::string(out)}),
                               tool.scratch);
        ASSERT_EQ(run.code, 0) << run.error;
        const ExportedMap exported = read_exported(tool.folder / out);
        ASSERT_EQ(exported.tiles.size(), std::size_t(MAP_CELLS));
        EXPECT_EQ(std::count(exported.tiles.begin(), exported.tiles.end(), 0u), MAP_CELLS - 1) << out;
        EXPECT_EQ(exported.tiles[5], 2u);
        EXPECT_EQ(std::count(exported.light.begin(), exported.light.end(), 0u), MAP_CELLS - 1) << out;
        EXPECT_EQ(exported.light[7], 232u);
        ASSERT_EQ(run_tool(tool.expand({"import", "@" + std::string(out), "@back.dat"}), tool.scratch).code, 0);
        EXPECT_EQ(read_file(tool.folder / "back.dat"), read_file(tool.folder / "light.dat")) << out;
    }
}

// Exported again, files already holding what would be written are left as
// they are (a game's build sees nothing changed); a changed map rewrites the
// map and leaves the tileset.
TEST(ToolExportTileset, SameFilesAreLeftAsTheyAre)
{
    ToolFolder tool;
    ASSERT_EQ(run_tool(tool.expand({"export", "@mosaic.dat", "@level.tmx"}), tool.scratch).code, 0);
    auto inode = [&](const char* name) {
        struct stat info = {};
        EXPECT_EQ(stat((tool.folder / name).c_str(), &info), 0) << name;
        return info.st_ino;
    };
    const ino_t map_before = inode("level.tmx"), png_before = inode("level_tileset.png");
    ASSERT_EQ(run_tool(tool.expand({"export", "@mosaic.dat", "@level.tmx"}), tool.scratch).code, 0);
    EXPECT_EQ(inode("level.tmx"), map_before);
    EXPECT_EQ(inode("level_tileset.png"), png_before);
    TileMap changed = every_index_map();
    changed.tiles[0] = 9;
    ASSERT_TRUE(save_map(changed, tool.folder / "mosaic.dat").ok);
    ASSERT_EQ(run_tool(tool.expand({"export", "@mosaic.dat", "@level.tmx"}), tool.scratch).code, 0);
    EXPECT_NE(inode("level.tmx"), map_before);
    EXPECT_EQ(inode("level_tileset.png"), png_before);
    EXPECT_TRUE(tool.hidden_files().empty());
}

// The PNG is an output like the map: never written over an input, looked at before anything is read.
TEST(ToolExportTileset, NeverWrittenOverAnInput)
{
    ToolFolder tool;
    write_fixture_tileset(tool.folder / "new_tileset.png");  // a BMP under a PNG's name: read by content
    const Bytes before = read_file(tool.folder / "new_tileset.png");
    ToolRun run = run_tool(tool.expand({"export", "--tileset", "@new_tileset.png", "@mosaic.dat", "@new.tmx"}),
                           tool.scratch);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.error, "mosaicforge-map: cannot write " + (tool.folder / "new_tileset.png") +
                             " (it is the same file as the tileset).\n");
    EXPECT_EQ(read_file(tool.folder / "new_tileset.png"), before);
    EXPECT_FALSE(fs::exists(tool.folder / "new.tmx"));
    ASSERT_EQ(run_tool(tool.expand({"export", "--original-tileset", "--tileset", "@new_tileset.png", "@mosaic.dat",
                                    "@new.tmx"}),
                       tool.scratch)
                  .code,
              0);
}

TEST(ToolText, PrintsBothLayers)
{
    ToolFolder tool;
    ToolRun run = run_tool(tool.expand({"text", "@mosaic.dat"}), tool.scratch);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, map_text(every_index_map()));
}

// The program links no graphics library (that is what makes diff, merge,
// text and export quick); the commands that draw load it through the picture
// module.
// Copied without its module, the program still does everything else, and
// each command that draws says in one sentence that the module is missing.
struct WithoutModuleCase {
    const char* name;
    std::vector<std::string> arguments;
    int code;             // its exit code
    bool needs_module;    // it fails for want of the module
    const char* written = "";  // a file it writes, as the program beside its module writes it
};

const WithoutModuleCase WITHOUT_MODULE_CASES[] = {
    {.name = "Text", .arguments = {"text", "@mosaic.dat"}, .code = 0, .needs_module = false},
    {.name = "Diff", .arguments = {"diff", "@mosaic.dat", "@mosaic.dat"}, .code = 0, .needs_module = false},
    {.name = "Import", .arguments = {"import", "@level.tmx", "@back.dat"}, .code = 0, .needs_module = false},
    {.name = "Render", .arguments = {"render", "@mosaic.dat", "@new.png"}, .code = 1, .needs_module = true},
    // An export needs the tileset's pixels: which tiles draw nothing.
    {.name = "Export", .arguments = {"export", "--original-tileset", "@mosaic.dat", "@new.tmx"}, .code = 1,
     .needs_module = true},
    {.name = "ExportCsv", .arguments = {"export", "@mosaic.dat", "@new.csv"}, .code = 1, .needs_module = true},
    {.name = "DiffPicture",
     .arguments = {"diff", "--picture", "@new.png", "@mosaic.dat", "@back.dat"},
     .code = 2,
     .needs_module = true},
};

class ToolWithoutModule : public ::testing::TestWithParam<WithoutModuleCase> {};

TEST_P(ToolWithoutModule, DrawsNothingElseNeedsIt)
{
    const WithoutModuleCase& c = GetParam();
    ToolFolder tool;
    ASSERT_EQ(run_tool(tool.expand({"import", "@level.tmx", "@back.dat"}), tool.scratch).code, 0);
    fs::create_directory(tool.scratch / "alone");
    const std::string program = tool.scratch / "alone/mosaicforge-map";
    fs::copy_file(MAPTOOL_PROGRAM, program);
    std::string command = "TMPDIR=" + shell_quoted(tool.scratch / "tmp") + " " + shell_quoted(program);
    for (const std::string& argument : tool.expand(c.arguments)) command += " " + shell_quoted(argument);
    ToolRun run = run_command(command, tool.scratch);
    EXPECT_EQ(run.code, c.code) << run.error;
    const std::string sentence = std::string("mosaicforge-map: cannot load the picture module ") +
                                 PICTURE_MODULE_FILE + " (";
    if (c.needs_module) {
        EXPECT_EQ(run.error.rfind(sentence, 0), 0u) << run.error;
        EXPECT_EQ(run.error.find('\n'), run.error.size() - 1) << run.error;
        EXPECT_FALSE(fs::exists(tool.folder / "new.png") || fs::exists(tool.folder / "new.tmx"));
    } else {
        EXPECT_EQ(run.error, "");
    }
    if (c.written[0]) {
        const Bytes written = read_file(tool.folder / c.written);
        ASSERT_EQ(run_tool(tool.expand(c.arguments), tool.scratch).code, 0);
        EXPECT_EQ(written, read_file(tool.folder / c.written));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolWithoutModule, ::testing::ValuesIn(WITHOUT_MODULE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Where /proc cannot tell the program's own file, no module is loaded, not
// even one in the working folder, and the sentence says why.
TEST(ToolProgram, LoadsNoModuleWhenItsOwnFolderCannotBeTold)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime reads /proc itself, and fails at exit without it";
#endif
    if (!can_bind_mount()) GTEST_SKIP() << "hiding /proc needs root and a private mount namespace (unshare -m)";
    ToolFolder tool;
    fs::copy_file(PICTURE_MODULE_PATH, tool.folder / PICTURE_MODULE_FILE);
    const std::string hide_proc = "mount -t tmpfs none /proc && exec \"$@\"";
    ToolRun run = run_command("cd " + shell_quoted(tool.folder.path()) + " && unshare -m sh -c " +
                                  shell_quoted(hide_proc) + " sh " + shell_quoted(MAPTOOL_PROGRAM) +
                                  " render mosaic.dat new.png",
                              tool.scratch);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.error, std::string("mosaicforge-map: cannot load the picture module ") + PICTURE_MODULE_FILE +
                             " (the program's own folder cannot be told: no such file or directory).\n");
    EXPECT_FALSE(fs::exists(tool.folder / "new.png"));
}

// A module of another version is refused before any of its functions is
// called: the program says which version it found and which it needs.
TEST(ToolProgram, RefusesAPictureModuleOfAnotherVersion)
{
    ToolFolder tool;
    fs::create_directory(tool.scratch / "alone");
    const std::string program = tool.scratch / "alone/mosaicforge-map";
    fs::copy_file(MAPTOOL_PROGRAM, program);
    fs::copy_file(OTHER_VERSION_MODULE_PATH, tool.scratch / ("alone/" + std::string(PICTURE_MODULE_FILE)));
    const std::string picture = tool.folder / "new.png";
    ToolRun run = run_command(shell_quoted(program) + " render " + shell_quoted(tool.folder / "mosaic.dat") + " " +
                                  shell_quoted(picture),
                              tool.scratch);
    EXPECT_EQ(run.code, 1);
    const std::string module = tool.scratch / ("alone/" + std::string(PICTURE_MODULE_FILE));
    EXPECT_EQ(run.error, "mosaicforge-map: cannot load the picture module " + module + " (it is version " +
                             std::to_string(PICTURE_MODULE_VERSION + 1) +
                             ", this program needs version " + std::to_string(PICTURE_MODULE_VERSION) + ").\n");
    EXPECT_FALSE(fs::exists(picture));
}

// Everything of the module but its entry stays inside it: the layers linked
// into it are not offered to whatever loads it.
TEST(ToolProgram, PictureModuleExportsItsEntryAlone)
{
    TempFolder scratch;
    ToolRun symbols = run_command("nm -D --defined-only --format=just-symbols " + shell_quoted(PICTURE_MODULE_PATH),
                                  scratch);
    ASSERT_EQ(symbols.code, 0) << symbols.error;
    EXPECT_EQ(symbols.output, std::string(PICTURE_MODULE_ENTRY) + "\n");
}

TEST(ToolProgram, NeedsNoGraphicsLibrary)
{
    TempFolder scratch;
    ToolRun needed = run_command("readelf -d " + shell_quoted(MAPTOOL_PROGRAM), scratch);
    ASSERT_EQ(needed.code, 0) << needed.error;
    ASSERT_NE(needed.output.find("(NEEDED)"), std::string::npos) << needed.output;
    for (const char* library : {"liballeg", "libX11", "libpng", "libasound"})
        EXPECT_EQ(needed.output.find(library), std::string::npos) << library;
}

// What a command prints on standard output is its result: when it is lost
// (a full disk, a closed descriptor) the command fails with exit 2 and says
// so, --help and --version included.
struct LostOutputRow {
    const char* name;
    std::vector<std::string> arguments;  // run in the tool folder
    bool reason_said = true;             // false: the command's own sentence, without the reason
};

void PrintTo(const LostOutputRow& row, std::ostream* os) { *os << row.name; }

class LostOutput : public ::testing::TestWithParam<LostOutputRow> {};

TEST_P(LostOutput, ExitsTwo)
{
    ToolFolder tool;
    ASSERT_TRUE(save_map(TileMap{}, tool.folder / "empty.dat").ok);
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(argument.find(".dat") != std::string::npos ? tool.folder / argument : argument);
    const ToolRun printed = run_tool(arguments, tool.folder);
    ASSERT_NE(printed.output, "") << "the row prints nothing to lose: " << printed.error;
    for (const auto& [redirect, reason] : {std::pair{" >/dev/full", "(no space left on device)"},
                                           std::pair{" >&-", "(bad file descriptor)"}}) {
        const std::string command = tool_command(arguments, tool.folder) + redirect;
        const ToolRun run = run_command("sh -c " + shell_quoted(command + "; echo \"exit $?\" >&2"), tool.folder);
        EXPECT_NE(run.error.find("exit 2\n"), std::string::npos) << redirect << ": " << run.error;
        EXPECT_NE(run.error.find("mosaicforge-map: cannot write"), std::string::npos) << redirect << ": " << run.error;
        if (GetParam().reason_said) {
            EXPECT_NE(run.error.find(std::string(reason) + ".\nexit"), std::string::npos) << redirect << ": " << run.error;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LostOutput, ::testing::Values(
    LostOutputRow{"help", {"--help"}},
    LostOutputRow{"version", {"--version"}},
    LostOutputRow{"command_help", {"render", "--help"}},
    LostOutputRow{"text", {"text", "mosaic.dat"}, false},
    LostOutputRow{"render_to_standard_output", {"render", "mosaic.dat", "-"}},
    LostOutputRow{"diff", {"diff", "mosaic.dat", "empty.dat"}, false},
    LostOutputRow{"recover_list", {"recover", "mosaic.dat"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An output's name of 248 to 255 bytes is a valid name: the temporary file
// beside it gets a shorter one, and nothing but the output is left.
struct LongNameRow {
    const char* name;
    std::size_t length;     // of the output's name, in bytes
    const char* extension;
    std::vector<std::string> arguments;  // "OUT" stands for the output
};

void PrintTo(const LongNameRow& row, std::ostream* os) { *os << row.name; }

class LongOutputName : public ::testing::TestWithParam<LongNameRow> {};

TEST_P(LongOutputName, IsWritten)
{
    const LongNameRow& row = GetParam();
    ToolFolder tool;
    const std::string name = std::string(row.length - std::strlen(row.extension), 'n') + row.extension;
    std::vector<std::string> arguments;
    for (const std::string& argument : row.arguments)
        arguments.push_back(argument == "OUT" ? tool.folder / name : tool.folder / argument);
    arguments[0] = row.arguments[0];
    for (int run = 0; run < 2; ++run) {  // a new output, then one replaced
        const ToolRun written = run_tool(arguments, tool.folder);
        EXPECT_EQ(written.code, 0) << written.error;
        EXPECT_TRUE(fs::is_regular_file(tool.folder / name));
    }
    for (const auto& entry : fs::directory_iterator(tool.folder.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".n", 0), 0u) << "left: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Rows, LongOutputName, ::testing::Values(
    LongNameRow{"render_248", 248, ".png", {"render", "mosaic.dat", "OUT"}},
    LongNameRow{"render_255", 255, ".png", {"render", "mosaic.dat", "OUT"}},
    LongNameRow{"import_255", 255, ".dat", {"import", "level.tmx", "OUT"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
