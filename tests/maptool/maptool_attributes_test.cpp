// What the user set on a map file beyond its mode (a POSIX ACL entry and a
// user. attribute) survives every save that replaces the file: the editor's
// save, `import` and `merge` over an existing map.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <functional>
#include <string>

#include "map_file.h"
#include "maptool_fixture.h"

namespace {

const char* const NOTE_NAME = "user.mosaicforge-test";
const std::string NOTE_VALUE = "shared with the team";

// The ACL of `path` as getfacl prints it without its header.
std::string acl_of(const std::string& path, const TempFolder& scratch)
{
    return run_command("getfacl -c " + shell_quoted(path), scratch).output;
}

// The value of the attribute NOTE_NAME on `path`, "" when it has none.
std::string note_of(const std::string& path)
{
    std::string value(256, '\0');
    const ssize_t size = getxattr(path.c_str(), NOTE_NAME, value.data(), value.size());
    return size < 0 ? "" : value.substr(0, static_cast<size_t>(size));
}

struct AttributeCase {
    const char* name;
    // Writes over the map file `target` in `folder`; returns the exit code (0 when it worked).
    std::function<int(const TempFolder& folder, const std::string& target, const TempFolder& scratch)> write;
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class AttributesKept : public ::testing::TestWithParam<AttributeCase> {};

// The map file holds an empty map with an ACL entry for nobody and a user.
// attribute; each row writes the every-index map over it.
TEST_P(AttributesKept, AclEntryAndUserAttributeStay)
{
    TempFolder folder, scratch;
    const std::string target = folder / "mosaic.dat";
    ASSERT_TRUE(save_map(TileMap{}, target).ok);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(run_command("setfacl -m u:nobody:rw " + shell_quoted(target), scratch).code, 0)
        << "setfacl (package acl) is needed";
    ASSERT_EQ(setxattr(target.c_str(), NOTE_NAME, NOTE_VALUE.data(), NOTE_VALUE.size(), 0), 0)
        << "the file system takes no user. attributes";
    const std::string acl = acl_of(target, scratch);
    ASSERT_NE(acl.find("user:nobody:rw-"), std::string::npos) << acl;
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);

    EXPECT_EQ(GetParam().write(folder, target, scratch), 0);
    TileMap saved;
    ASSERT_TRUE(load_map(saved, target).ok);
    EXPECT_TRUE(same_map(saved, every_index_map())) << "the map was not written";
    EXPECT_EQ(acl_of(target, scratch), acl);
    EXPECT_EQ(note_of(target), NOTE_VALUE);
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "the group's bits are the ACL's mask";
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place: the attributes could have been copied";
}

// In a folder whose default ACL a new file inherits, a map file without an
// ACL is still replaced by one without: the temporary file loses what it inherited.
TEST(AttributesKept, FolderDefaultAclIsNotTakenOn)
{
    TempFolder folder, scratch;
    const std::string target = folder / "mosaic.dat";
    ASSERT_TRUE(save_map(TileMap{}, target).ok);
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    const std::string acl = acl_of(target, scratch);
    ASSERT_EQ(run_command("setfacl -d -m u:nobody:rw " + shell_quoted(folder / ""), scratch).code, 0)
        << "setfacl (package acl) is needed";
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    ASSERT_TRUE(save_map(every_index_map(), target).ok);
    EXPECT_EQ(acl_of(target, scratch), acl);
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_NE(after.st_ino, before.st_ino);
}

// A map BASE and THEIRS share, THEIRS being the every-index map, and OURS
// the file under test: the merge is THEIRS.
int merge_over(const TempFolder& folder, const std::string& target, const TempFolder& scratch)
{
    EXPECT_TRUE(save_map(TileMap{}, folder / "base.dat").ok);
    EXPECT_TRUE(save_map(every_index_map(), folder / "theirs.dat").ok);
    const ToolRun run = run_tool({"merge", folder / "base.dat", target, folder / "theirs.dat"}, scratch);
    EXPECT_EQ(run.error, "");
    return run.code;
}

int import_over(const TempFolder& folder, const std::string& target, const TempFolder& scratch)
{
    write_fixture_tileset(folder / "tiles.bmp");
    const TilesetImage image{.source = "tiles.bmp", .width = 504, .height = 312};
    const std::string tmx = tmx_text(every_index_map(), image);
    write_file(folder / "level.tmx", Bytes(tmx.begin(), tmx.end()));
    const ToolRun run = run_tool({"import", folder / "level.tmx", target}, scratch);
    EXPECT_EQ(run.error, "");
    return run.code;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, AttributesKept,
    ::testing::Values(AttributeCase{"EditorSave",
                                    [](const TempFolder&, const std::string& target, const TempFolder&) {
                                        return save_map(every_index_map(), target).ok ? 0 : 2;
                                    }},
                      AttributeCase{"Import", import_over}, AttributeCase{"Merge", merge_over}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
