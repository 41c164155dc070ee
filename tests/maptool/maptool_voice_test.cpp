// The map tool's one voice on its failure paths: one line on stderr, the
// tool's prefix, "cannot WHAT FILE (REASON).", the file named once and the
// reason naming none, and the exit code docs/maptool.md gives the command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maptool.h"
#include "maptool_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the map tool as a program once for each row of a table of refused commands, and picks apart
// what it says on stderr. Each test gets a folder of its own holding the same small set of maps
// and tilesets, to which a row may add more through a shell command. The "@" names of the row are
// then turned into paths in that folder and the tool is run from inside it. The checks go through
// the sentence from left to right: the file's position is found first, then the opening of the
// reason after it, and the later checks cut the text at those positions.
struct VoiceCase {
    const char* name;
    // Every row sets this, if only to "": left out it would be a null pointer, and the test reads
    // its first character.
    const char* prepare;              // a shell command run in the folder first ("" for none)
    std::vector<std::string> arguments;  // "@" at the start stands for the folder's path
    const char* file;                 // what the sentence names, "@" as in the arguments
    // Compared exactly: the diff, merge and review rows expect EXIT_TROUBLE, the others
    // EXIT_REFUSED.
    int code;
    bool on_path = false;             // the tool's folder first on PATH (git-setup wants the tool there)
    const char* other = "";           // another file the sentence names before the reason, "@" as above
};

const VoiceCase VOICE_CASES[] = {
    {.name = "DiffPictureOverAMap", .prepare = "",
     .arguments = {"diff", "--picture", "@old.dat", "@old.dat", "@new.dat"}, .file = "@old.dat", .code = EXIT_TROUBLE},
    {.name = "MergeOfAFileThatIsNoMap", .prepare = "",
     .arguments = {"merge", "@short.dat", "@old.dat", "@new.dat"}, .file = "@short.dat", .code = EXIT_TROUBLE},
    {.name = "ExportOverItsTileset", .prepare = "",
     .arguments = {"export", "--tileset", "@new_tileset.png", "@old.dat", "@new.tmx"}, .file = "@new_tileset.png",
     .code = EXIT_REFUSED},
    {.name = "ExportToNoFormat", .prepare = "", .arguments = {"export", "@old.dat", "@out.txt"}, .file = "@out.txt",
     .code = EXIT_REFUSED},
    {.name = "RenderToNoPng", .prepare = "", .arguments = {"render", "@old.dat", "@out.jpg"}, .file = "@out.jpg",
     .code = EXIT_REFUSED},
    {.name = "RetileOfAStream", .prepare = "",
     .arguments = {"retile", "@tiles.bmp", "@new_tileset.png", "-"}, .file = "standard input", .code = EXIT_REFUSED},
    {.name = "ReviewOfNoCommit",
     .prepare = "git init -q && git -c user.name=t -c user.email=t@t commit -q --allow-empty -m start",
     .arguments = {"review", "nosuch"}, .file = "nosuch", .code = EXIT_TROUBLE},
    {.name = "RecoverOfAMapThatIsAFolder", .prepare = "mkdir m.dat", .arguments = {"recover", "@m.dat"},
     .file = "@m.dat", .code = EXIT_REFUSED},
    {.name = "ImportOfAMapWhoseTilesetFileIsGone",
     .prepare = "printf '<map orientation=\"orthogonal\" width=\"33\" height=\"24\" tilewidth=\"24\" "
                "tileheight=\"24\"><tileset firstgid=\"1\" source=\"gone.tsx\"/></map>' > m.tmx",
     .arguments = {"import", "@m.tmx", "@m.dat"}, .file = "@m.tmx", .code = EXIT_REFUSED, .other = "@gone.tsx"},
    {.name = "GitSetupOverAnotherHook",
     .prepare = "git init -q && printf '#!/bin/sh\\nexit 0\\n' > .git/hooks/pre-commit",
     .arguments = {"git-setup", "--pictures"}, .file = "@.git/hooks/pre-commit", .code = EXIT_REFUSED,
     .on_path = true},
};

class ToolVoice : public testing::TestWithParam<VoiceCase> {};

// How often `part` is in `text`.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Each search resumes past the whole match, so matches never overlap: "aa" is in "aaa" once.
    // An empty part would match at the same spot forever, so callers must pass some text.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_P(ToolVoice, SaysOneSentenceNamingTheFileOnce)
{
    const VoiceCase& c = GetParam();
    TempFolder scratch, folder;
    const std::string root = folder.path();
    // "@old.dat" becomes the folder's path, a slash and "old.dat"; text without the "@", such as
    // "nosuch" or "standard input", comes back as it is.
    const auto expand = [&](const std::string& text) { return text.starts_with('@') ? root + "/" + text.substr(1) : text; };
    ASSERT_TRUE(save_map(TileMap{}, folder / "old.dat").ok);
    ASSERT_TRUE(save_map(every_index_map(), folder / "new.dat").ok);
    // Four bytes, where a map file has 1584.
    write_file(folder / "short.dat", Bytes{1, 2, 3, 4});
    write_fixture_tileset(folder / "tiles.bmp");
    write_fixture_tileset(folder / "new_tileset.png");  // a BMP under a PNG's name: read by content
    if (*c.prepare != '\0') {
        // The parentheses make the preparation one unit behind the cd, so none of it runs in
        // another folder if the cd fails.
        ASSERT_EQ(run_command("cd " + shell_quoted(root) + " && (" + c.prepare + ")", scratch).code, 0);
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(expand(argument));

    const std::string path =
        c.on_path ? "PATH=" + shell_quoted(fs::path(MAPTOOL_PROGRAM).parent_path().string()) + ":\"$PATH\"" : "";
    // Run from inside the folder so that the git rows act on the repository made there. With stdin
    // at /dev/null, a read of standard input ends at once instead of waiting.
    const ToolRun run = run_command("cd " + shell_quoted(root) + " && " + tool_command(arguments, scratch, path) +
                                        " </dev/null",
                                    scratch);
    const std::string& said = run.error;
    const std::string file = expand(c.file);
    EXPECT_EQ(run.code, c.code) << said << run.output;
    EXPECT_EQ(count_of(said, "\n"), 1u) << said;
    EXPECT_TRUE(said.starts_with(std::string(MAPTOOL_PREFIX) + "cannot ")) << said;
    EXPECT_EQ(count_of(said, file), 1u) << said;
    const std::size_t named = said.find(file);
    ASSERT_NE(named, std::string::npos) << said;
    // Searched from the end of the file's name, so a " (" within the path is not taken for the
    // start of the reason.
    const std::size_t opened = said.find(" (", named + file.size());
    ASSERT_NE(opened, std::string::npos) << "no reason in parentheses after the file: " << said;
    EXPECT_TRUE(said.ends_with(").\n")) << said;
    // Skips the 2 characters of " (" and drops the 3 of ")." and the newline. In "cannot read
    // m.dat (gone)." the reason opens at 17 of 26 characters, which leaves 4 from 19: "gone".
    const std::string reason = said.substr(opened + 2, said.size() - opened - 2 - 3);
    EXPECT_EQ(reason.find(root), std::string::npos) << "the reason names a file: " << reason;
    // The bare name is looked for too, as a reason could name the file without its folder.
    EXPECT_EQ(reason.find(fs::path(file).filename().string()), std::string::npos) << "the reason names a file: " << reason;
    if (*c.other != '\0') {
        const std::string other = expand(c.other);
        EXPECT_EQ(count_of(said.substr(0, opened), other), 1u) << said;
        EXPECT_EQ(reason.find(fs::path(other).filename().string()), std::string::npos)
            << "the reason names a file: " << reason;
    }
}

// The row names become part of the test names, so each must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Refusals, ToolVoice, testing::ValuesIn(VOICE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
