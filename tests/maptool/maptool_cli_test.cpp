// The program mosaicforge-map as users script it: each command's success,
// each failure's exit code and its one sentence on stderr naming the file,
// and outputs that are never left half-written or changed by a failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "maptool_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string OLD_CONTENT = "the previous output";

// A folder holding what the commands work on: mosaic.dat (every index),
// tiles.bmp (the fixture tileset), narrow.bmp (20 tiles a row), level.tmx
// (our export), bad.tmx (a 32-column map), old.png and old.tmx (earlier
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
    {.name = "NoCommand", .arguments = {}, .code = 1, .message = "a command is missing", .names = "",
     .untouched = ""},
    {.name = "UnknownCommand", .arguments = {"draw", "@mosaic.dat"}, .code = 1, .message = "unknown command draw",
     .names = "", .untouched = ""},
    {.name = "UnknownOption", .arguments = {"render", "--scale", "2", "@mosaic.dat", "@old.png"}, .code = 1,
     .message = "unknown option --scale for render", .names = "", .untouched = "old.png"},
    {.name = "TransparentOnlyForRender", .arguments = {"export", "--transparent", "@mosaic.dat", "@old.tmx"},
     .code = 1, .message = "unknown option --transparent for export", .names = "", .untouched = "old.tmx"},
    {.name = "RenderOneFile", .arguments = {"render", "@mosaic.dat"}, .code = 1,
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
    {.name = "ExportUnknownExtension", .arguments = {"export", "@mosaic.dat", "@map.xml"}, .code = 1,
     .message = "its name does not end in .tmx, .tmj, .json or .csv", .names = "map.xml", .untouched = ""},
    {.name = "ExportNarrowTileset", .arguments = {"export", "--tileset", "@narrow.bmp", "@mosaic.dat", "@old.tmx"},
     .code = 1, .message = "its rows are not 21 tiles", .names = "narrow.bmp", .untouched = "old.tmx"},
    {.name = "ExportOutputFolderMissing", .arguments = {"export", "@mosaic.dat", "@nowhere/map.csv"}, .code = 2,
     .message = "cannot write", .names = "nowhere/map.csv", .untouched = ""},
    {.name = "ImportMissingFile", .arguments = {"import", "@absent.tmx", "@mosaic.dat"}, .code = 1,
     .message = "no such file or directory", .names = "absent.tmx", .untouched = "mosaic.dat"},
    {.name = "ImportRefusedMap", .arguments = {"import", "@bad.tmx", "@mosaic.dat"}, .code = 1,
     .message = "the map is 32 x 24 cells, not 33 x 24", .names = "bad.tmx", .untouched = "mosaic.dat"},
    {.name = "ImportIntoFolder", .arguments = {"import", "@level.tmx", "@sub"}, .code = 2,
     .message = "cannot write the map file", .names = "sub", .untouched = ""},
    {.name = "TextMissingMap", .arguments = {"text", "@absent.dat"}, .code = 1, .message = "cannot read the map file",
     .names = "absent.dat", .untouched = ""},
    {.name = "TextTwoMaps", .arguments = {"text", "@mosaic.dat", "@mosaic.dat"}, .code = 1,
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

TEST(ToolHelp, HelpAndVersionGoToStdout)
{
    TempFolder scratch;
    ToolRun help = run_tool({"--help"}, scratch);
    EXPECT_EQ(help.code, 0);
    for (const char* command : {"render [--tileset FILE] [--transparent] MAP OUT.png", "export", "import", "text MAP"})
        EXPECT_NE(help.output.find(command), std::string::npos) << command;
    ToolRun version = run_tool({"--version"}, scratch);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.output.rfind("mosaicforge-map ", 0), 0u);
    EXPECT_TRUE(help.error.empty() && version.error.empty());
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

TEST(ToolText, PrintsBothLayers)
{
    ToolFolder tool;
    ToolRun run = run_tool(tool.expand({"text", "@mosaic.dat"}), tool.scratch);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, map_text(every_index_map()));
}

}  // namespace
