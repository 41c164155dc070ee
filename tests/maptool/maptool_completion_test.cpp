// The map tool's bash completion, sourced into a real bash with Debian's
// bash-completion: the commands and each command's options as the command
// table has them, an option's value where it takes one, and files of the
// kind each argument takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "maptool.h"
#include "maptool_fixture.h"

namespace {

namespace fs = std::filesystem;

// A folder with one file of every kind the commands take, one of none, and a subfolder.
class CompletionFolder {
public:
    // The files are made with no content, so what is offered for them can only follow from their
    // names.
    CompletionFolder()
    {
        for (const char* name : {"a.dat", "b.png", "c.bmp", "d.tga", "e.tmx", "f.tmj", "g.json", "h.csv", "i.html",
                                 "j.txt"})
            write_file(folder / name, {});
        // The expected lists name this folder beside the files of each kind, since a path may go
        // on into it, and they have it as plain "sub" without a trailing slash.
        fs::create_directory(folder / "sub");
    }

    // What completing the last of `words` offers, sorted.
    std::vector<std::string> complete(const std::vector<std::string>& words) const
    {
        // Quoting each word keeps an empty one as '' in the bash array. Unquoted, the empty last
        // word of {PROGRAM, "render", ""} would vanish, leaving two elements while COMP_CWORD is
        // 2.
        std::string array;
        for (const std::string& word : words) array += " " + shell_quoted(word);
        // The steps are joined with && so that one that fails ends the script with a nonzero code.
        // The cd makes bare file names resolve in the fixture folder. COMP_CWORD is the index of
        // the last word, so `words` must not be empty, or the unsigned subtraction would wrap
        // round. COMP_POINT is the length of COMP_LINE, which puts the cursor at the end of the
        // last word.
        const std::string script =
            "source /usr/share/bash-completion/bash_completion && source " + shell_quoted(MOSAICFORGE_COMPLETION) +
            " && cd " + shell_quoted(folder.path()) + " && COMP_WORDS=(" + array + ") && COMP_CWORD=" +
            std::to_string(words.size() - 1) +
            " && COMP_LINE=\"${COMP_WORDS[*]}\" && COMP_POINT=${#COMP_LINE} && _mosaicforge_map"
            " && printf '%s\\n' \"${COMPREPLY[@]}\"";
        // The script is quoted a second time as a whole, because the shell that starts bash takes
        // off one level of quotes. The captured output goes to `scratch`, so that run.out and
        // run.err never turn up among the files offered from `folder`.
        ToolRun run = run_command("bash -c " + shell_quoted(script), scratch);
        EXPECT_EQ(run.code, 0) << run.error;
        // A complaint from bash on stderr fails the test even where the exit code is 0.
        EXPECT_EQ(run.error, "");
        std::vector<std::string> offered;
        std::istringstream lines(run.output);
        // With an empty COMPREPLY, printf still prints one blank line; skipping it makes "nothing
        // offered" an empty list.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) offered.push_back(line);
        // The order is by bytes, so "250=" comes before "25=", as '0' is less than '='.
        std::sort(offered.begin(), offered.end());
        return offered;
    }

    TempFolder folder, scratch;
};

// Works on a copy, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> words)
{
    std::sort(words.begin(), words.end());
    return words;
}

// The commands, and each command's options with --help, are the table's.
TEST(ToolCompletion, OffersTheCommandsAndOptionsOfTheTable)
{
    CompletionFolder completion;
    std::vector<std::string> names;
    for (const Command& command : maptool_commands()) {
        names.push_back(command.name);
        // --help is added by hand because the expected list takes only the other options from the
        // table. Whole lists are compared, so an option offered twice or one too many fails as
        // well.
        std::vector<std::string> options = {"--help"};
        for (const CommandOption& option : command.options) options.push_back(option.name);
        EXPECT_EQ(completion.complete({PROGRAM, command.name, "--"}), sorted(options)) << command.name;
    }
    // This check comes before "help" joins the names: help completes to the table's commands but
    // not to itself.
    EXPECT_EQ(completion.complete({PROGRAM, "help", ""}), sorted(names));
    names.push_back("help");
    EXPECT_EQ(completion.complete({PROGRAM, ""}), sorted(names));
    EXPECT_EQ(completion.complete({PROGRAM, "--"}), sorted({"--help", "--version"}));
}

// After an option that takes a value, the value is completed, never another
// option; after the value, the next word is completed as with no option.
TEST(ToolCompletion, CompletesTheValueOfEveryOptionThatTakesOne)
{
    CompletionFolder completion;
    for (const Command& command : maptool_commands())
        for (const CommandOption& option : command.options) {
            if (!option.takes_value) continue;
            const std::string label = std::string(command.name) + " " + option.name;
            const std::vector<std::string> offered = completion.complete({PROGRAM, command.name, option.name, ""});
            // An option whose value has nothing to offer in the fixture folder fails here, so a
            // new kind of value may need a new file there.
            EXPECT_FALSE(offered.empty()) << label;
            // rfind with position 0 looks only at the start of the word: it gives 0 for
            // "--tileset" and npos for "a-b".
            for (const std::string& word : offered) EXPECT_NE(word.rfind("-", 0), 0u) << label << " offers " << word;
            EXPECT_EQ(completion.complete({PROGRAM, command.name, option.name, "value", ""}),
                      completion.complete({PROGRAM, command.name, ""}))
                << label;
        }
}

// Export's output and import's input are completed as files of the format
// table's extensions, every one and no other.
TEST(ToolCompletion, OffersTheFormatsOfTheTable)
{
    CompletionFolder completion;
    // An extension close to .tmx that must not be offered in either direction.
    write_file(completion.folder / "other.tsx", {});
    // Files made in the export pass stay for the import pass, so a format that is written but not
    // read, as csv is in the cases below, has to be left out there.
    for (const bool readable : {false, true}) {
        std::vector<std::string> files = {"sub"};
        for (const std::string& extension : format_extension_list(readable)) {
            write_file(completion.folder / ("format" + extension), {});
            files.push_back("format" + extension);
        }
        // The fixture's own files are expected only if the table has a format for them in this
        // direction.
        for (const char* old : {"e.tmx", "f.tmj", "g.json", "h.csv"})
            if (format_of(old, readable) != nullptr) files.push_back(old);
        // Export takes its map first, so its output is the second argument, while import's input
        // is the first.
        const std::vector<std::string> words =
            readable ? std::vector<std::string>{PROGRAM, "import", ""} : std::vector<std::string>{PROGRAM, "export", "a.dat", ""};
        EXPECT_EQ(completion.complete(words), sorted(files)) << (readable ? "import" : "export");
    }
}

struct KindCase {
    const char* name;
    std::vector<std::string> words;  // after the program's name; the last is completed
    // Compared as it stands with the sorted result, so it must be written in byte order.
    std::vector<std::string> offered;
};

// These lists must stay above KIND_CASES, which copies them: objects in one file are initialised
// in the order of their definitions.
const std::vector<std::string> MAPS = {"a.dat", "sub"};
const std::vector<std::string> PNGS = {"b.png", "sub"};
const std::vector<std::string> PICTURES = {"b.png", "c.bmp", "d.tga", "sub"};

// Several cases turn on position. In "render --tileset c.bmp" the picture is the option's value,
// so the next word is still the map, whereas a flag such as --transparent uses up no word. After a
// lone "--", a second "--" is the start of a file name, and as no file begins so, nothing is
// offered. For --tile, "25" matches itself and 250 to 255, each offered with "=" after it.
const KindCase KIND_CASES[] = {
    {"RenderMap", {"render", ""}, MAPS},
    {"RenderPicture", {"render", "a.dat", ""}, PNGS},
    {"RenderTileset", {"render", "--tileset", ""}, PICTURES},
    {"RenderMapAfterTileset", {"render", "--tileset", "c.bmp", ""}, MAPS},
    {"RenderShortTileset", {"render", "-t", ""}, PICTURES},
    {"RenderMapAfterShortTileset", {"render", "-t", "c.bmp", ""}, MAPS},
    {"RenderPictureAfterFlag", {"render", "--transparent", "a.dat", ""}, PNGS},
    {"ExportOutput", {"export", "a.dat", ""}, {"e.tmx", "f.tmj", "g.json", "h.csv", "sub"}},
    {"ImportInput", {"import", ""}, {"e.tmx", "f.tmj", "g.json", "sub"}},
    {"ImportMap", {"import", "e.tmx", ""}, MAPS},
    {"TextMap", {"text", ""}, MAPS},
    {"DiffPicture", {"diff", "--picture", ""}, PNGS},
    {"DiffMapPath", {"diff", "--map-path", ""}, MAPS},
    {"DiffNewAfterOld", {"diff", "--before-after", "a.dat", ""}, MAPS},
    {"DiffFileAfterEndOfOptions", {"diff", "--", "--"}, {}},
    {"MergeTake", {"merge", "--take", ""}, {"ours", "theirs"}},
    {"MergeTileset", {"merge", "--tileset", ""}, PICTURES},
    {"MergeMaps", {"merge", "--take", "ours", "a.dat", ""}, MAPS},
    {"RecoverMap", {"recover", ""}, MAPS},
    {"RecoverDiscard", {"recover", "--discard", ""}, {"all"}},
    {"RecoverPicture", {"recover", "--picture", ""}, PNGS},
    {"ReviewOutput", {"review", "--output", ""}, {"i.html", "sub"}},
    {"RetileTilesets", {"retile", "--dry-run", "c.bmp", ""}, PICTURES},
    {"RetileMaps", {"retile", "c.bmp", "d.tga", "a.dat", ""}, MAPS},
    {"RetileTileChoice", {"retile", "--tile", "25"}, {"250=", "251=", "252=", "253=", "254=", "255=", "25="}},
    {"ReviewFormat", {"review", "--format", ""}, {"html", "markdown"}},
    {"ReviewShortOutput", {"review", "-o", ""}, {"i.html", "sub"}},
    {"HelpCommand", {"help", "re"}, {"recover", "render", "retile", "review"}},
    {"ReviewPathAfterEndOfOptions", {"review", "--", ""}, {"a.dat", "b.png", "c.bmp", "d.tga", "e.tmx", "f.tmj",
                                                              "g.json", "h.csv", "i.html", "j.txt", "sub"}},
};

class ToolCompletionKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ToolCompletionKind, OffersFilesOfTheKindTheArgumentTakes)
{
    CompletionFolder completion;
    std::vector<std::string> words = {PROGRAM};
    words.insert(words.end(), GetParam().words.begin(), GetParam().words.end());
    EXPECT_EQ(completion.complete(words), GetParam().offered);
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ToolCompletionKind, ::testing::ValuesIn(KIND_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
