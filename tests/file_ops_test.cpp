// The base's file owners and its one way of reading a regular file: a
// temporary file goes with its owner on every way out unless kept, a
// descriptor is closed with its owner, and each kind of file that is not
// read is refused in its one sentence, without waiting on a FIFO; and the
// one writer's content made piece by piece.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <future>
#include <stdexcept>

#include "file_ops.h"
#include "file_writer.h"
#include "voice.h"
#include "test_files.h"

namespace {

// ---- TempFile: removed on every way out unless kept ---------------------------------

struct TempCase {
    const char* name;
    // Makes a temporary file from `pattern` and leaves it in some way; returns its path.
    std::function<std::string(const std::string& pattern)> use;
    bool stays;  // whether the file is there after `use`
};

// Makes a file and writes a few bytes into it, as a save does.
std::string make_written(TempFile& temp, const std::string& pattern)
{
    EXPECT_TRUE(temp.create(pattern).ok);
    EXPECT_TRUE(write_fully(temp.fd(), Bytes{1, 2, 3}).ok);
    return temp.path();
}

const TempCase TEMP_CASES[] = {
    {.name = "OwnerGoesAfterWrite",
     .use = [](const std::string& pattern) {
         TempFile temp;
         return make_written(temp, pattern);  // an early return: nothing was kept
     },
     .stays = false},
    {.name = "ExceptionThrown",
     .use = [](const std::string& pattern) {
         std::string path;
         try {
             TempFile temp;
             path = make_written(temp, pattern);
             throw std::runtime_error("cut short");
         } catch (const std::runtime_error&) {
         }
         return path;
     },
     .stays = false},
    {.name = "Kept",
     .use = [](const std::string& pattern) {
         TempFile temp;
         const std::string path = make_written(temp, pattern);
         EXPECT_TRUE(temp.close().ok);
         temp.keep();
         return path;
     },
     .stays = true},
    {.name = "MovedToAnOwnerThatGoes",
     .use = [](const std::string& pattern) {
         TempFile first;
         const std::string path = make_written(first, pattern);
         { TempFile second = std::move(first); }
         EXPECT_EQ(first.path(), "");
         return path;
     },
     .stays = false},
    {.name = "ReplacedByAnotherFile",
     .use = [](const std::string& pattern) {
         TempFile temp;
         const std::string path = make_written(temp, pattern);
         EXPECT_TRUE(temp.create(pattern).ok);
         EXPECT_FALSE(std::filesystem::exists(path)) << "the first file stays while its owner holds another";
         return path;
     },
     .stays = false},
};

void PrintTo(const TempCase& c, std::ostream* out)
{
    *out << c.name;
}

class TempFileTest : public ::testing::TestWithParam<TempCase> {};

TEST_P(TempFileTest, RemovedUnlessKept)
{
    const TempCase& c = GetParam();
    TempFolder folder;
    const std::string path = c.use(folder / ".mosaic.dat.XXXXXX");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::exists(path), c.stays) << path;
    if (c.stays) {
        EXPECT_EQ(read_file(path), (Bytes{1, 2, 3}));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), c.stays ? 1 : 0)
        << "a file was left behind or lost";
}

INSTANTIATE_TEST_SUITE_P(Ways, TempFileTest, ::testing::ValuesIn(TEMP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TempFileTest, SuffixAfterTheRandomPart)
{
    TempFolder folder;
    TempFile temp;
    ASSERT_TRUE(temp.create(folder / "copy-XXXXXX.dat", 4).ok);
    EXPECT_TRUE(temp.path().ends_with(".dat")) << temp.path();
    EXPECT_TRUE(std::filesystem::exists(temp.path()));
}

TEST(TempFileTest, FolderThatDoesNotExistSaysWhy)
{
    TempFolder folder;
    TempFile temp;
    const FileResult made = temp.create(folder / "missing/.x.XXXXXX");
    EXPECT_EQ(made.code, ENOENT);
    EXPECT_FALSE(made.ok);
    EXPECT_EQ(made.error, "no such file or directory");
    EXPECT_EQ(temp.path(), "");
}

// ---- UniqueFd ----------------------------------------------------------------------

bool descriptor_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFdTest, ClosedWithItsOwnerAndHandedOverByMove)
{
    int fd = -1;
    {
        UniqueFd first(open("/dev/null", O_RDONLY | O_CLOEXEC));
        fd = first.get();
        ASSERT_TRUE(first.is_open());
        UniqueFd second = std::move(first);
        EXPECT_FALSE(first.is_open());
        EXPECT_EQ(second.get(), fd);
        EXPECT_TRUE(descriptor_open(fd));
    }
    EXPECT_FALSE(descriptor_open(fd)) << "the owner went and the descriptor stayed open";

    UniqueFd owner(open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(owner.close().ok);
    EXPECT_FALSE(owner.is_open());
    EXPECT_TRUE(owner.close().ok) << "closing twice is a no-op";

    UniqueFd released(open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = released.release();
    { UniqueFd gone = std::move(released); }
    EXPECT_TRUE(descriptor_open(fd)) << "a released descriptor is the caller's";
    close(fd);
}

// ---- read_regular_file: one sentence for each kind not read -----------------------------

struct ReadCase {
    const char* name;
    std::function<std::string(const TempFolder& folder)> make;  // the path to read
    const char* reason;   // "" when the file is read
    bool missing;         // the result's code says ENOENT after the failure
    AtLink at_link = AtLink::Follow;
};

std::string make_socket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);  // the socket file stays
    return path;
}

const ReadCase READ_CASES[] = {
    {.name = "RegularFile",
     .make = [](const TempFolder& f) { write_file(f / "a", Bytes(3000, 7)); return f / "a"; },
     .reason = "", .missing = false},
    {.name = "Folder", .make = [](const TempFolder& f) { return f.path(); },
     .reason = "it is a folder", .missing = false},
    {.name = "Fifo",
     .make = [](const TempFolder& f) { EXPECT_EQ(mkfifo((f / "fifo").c_str(), 0644), 0); return f / "fifo"; },
     .reason = "it is a FIFO, not a regular file", .missing = false},
    {.name = "Device", .make = [](const TempFolder&) { return std::string("/dev/null"); },
     .reason = "it is a device, not a regular file", .missing = false},
    {.name = "Socket", .make = [](const TempFolder& f) { return make_socket(f / "socket"); },
     .reason = "it is not a regular file", .missing = false},
    {.name = "Missing", .make = [](const TempFolder& f) { return f / "none"; },
     .reason = "no such file or directory", .missing = true},
    {.name = "DanglingLink",
     .make = [](const TempFolder& f) { EXPECT_EQ(symlink("none", (f / "link").c_str()), 0); return f / "link"; },
     .reason = "no such file or directory", .missing = true},
    {.name = "LinkFollowed",
     .make = [](const TempFolder& f) {
         write_file(f / "a", Bytes(3000, 7));
         EXPECT_EQ(symlink("a", (f / "link").c_str()), 0);
         return f / "link";
     },
     .reason = "", .missing = false},
    {.name = "LinkRefused",
     .make = [](const TempFolder& f) {
         write_file(f / "a", Bytes(3000, 7));
         EXPECT_EQ(symlink("a", (f / "link").c_str()), 0);
         return f / "link";
     },
     .reason = "too many levels of symbolic links", .missing = false, .at_link = AtLink::Refuse},
};

const std::size_t READ_LIMIT = 1584;  // as the map file reader asks

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReadRegularFileTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRegularFileTest, RefusedInItsOneSentence)
{
    const ReadCase& c = GetParam();
    TempFolder folder;
    const std::string path = c.make(folder);
    // A FIFO with no writer blocks a plain open; if the read is still waiting after
    // a generous minute, a writer is opened to let it go and the row fails.
    auto reading = std::async(std::launch::async, [&] {
        Bytes data;
        struct stat info;
        errno = ENOENT;  // left over from before (in this thread): must not read as a missing file
        FileResult result = read_regular_file(path, READ_LIMIT, data, info, c.at_link);
        const bool missing = !result.ok && result.code == ENOENT;
        return std::tuple{result, data, missing};
    });
    if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        reading.wait();
        if (writer >= 0) close(writer);
        FAIL() << "reading " << path << " waited for a writer";
    }
    const auto [result, data, missing] = reading.get();
    EXPECT_EQ(result.ok, std::string(c.reason).empty());
    EXPECT_EQ(result.error, c.reason);
    EXPECT_EQ(missing, c.missing);
    if (result.ok) {
        EXPECT_EQ(data, Bytes(READ_LIMIT, 7)) << "not read up to the limit";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadRegularFileTest, ::testing::ValuesIn(READ_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// With no descriptor free, what is at the path still says why: a map file that
// is missing must read as missing (a fresh map), not as a failure to open.
TEST(ReadRegularFileTest, NoDescriptorFreeStillTellsWhatIsThere)
{
    TempFolder folder;
    write_file(folder / "a", Bytes(10, 7));
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    struct {
        std::string path;
        const char* reason;
        bool missing;
    } const rows[] = {
        {folder / "none", "no such file or directory", true},
        {folder / "fifo", "it is a FIFO, not a regular file", false},
        {folder / "a", "too many open files", false},
    };
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    rlimit none = old_limit;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    for (const auto& row : rows) {
        Bytes data;
        struct stat info;
        errno = ENOENT;  // left over from before: must not read as a missing file
        const FileResult result = read_regular_file(row.path, READ_LIMIT, data, info);
        const bool missing = result.code == ENOENT;
        EXPECT_FALSE(result.ok) << row.path;
        EXPECT_EQ(result.error, row.reason) << row.path;
        EXPECT_EQ(missing, row.missing) << row.path;
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
}

// Standard descriptors closed at start are opened on /dev/null, each under
// its own number, and an open one is left as it is. Each row runs in a child,
// whose exit code carries what it saw: bit k set when descriptor k is not
// /dev/null afterwards, bit 3 when the open one was touched.
struct ClosedStandardCase {
    const char* name;
    std::vector<int> closed;
};

void PrintTo(const ClosedStandardCase& c, std::ostream* os) { *os << c.name; }

class ClosedStandardTest : public ::testing::TestWithParam<ClosedStandardCase> {};

TEST_P(ClosedStandardTest, OpenedOnDevNull)
{
    struct stat null_info;
    ASSERT_EQ(stat("/dev/null", &null_info), 0);
    TempFolder folder;
    write_file(folder / "open", Bytes(3, 1));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Every descriptor not closed by the row is the file "open".
        const int file = open((folder / "open").c_str(), O_RDONLY);
        for (int fd = 0; fd <= 2; ++fd) dup2(file, fd);
        close(file);
        for (int fd : GetParam().closed) close(fd);
        int free_before = 3;  // the lowest free descriptor above the standard ones, before and after
        while (fcntl(free_before, F_GETFD) != -1) ++free_before;
        open_closed_standard_descriptors();
        int seen = 0;
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat info;
            const bool closed = std::find(GetParam().closed.begin(), GetParam().closed.end(), fd) !=
                                GetParam().closed.end();
            const bool is_null = fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == null_info.st_rdev;
            if (closed && !is_null) seen |= 1 << fd;
            if (!closed && (is_null || fstat(fd, &info) != 0 || info.st_size != 3)) seen |= 1 << 3;
        }
        if (fcntl(free_before, F_GETFD) != -1) seen |= 1 << 4;  // a descriptor left open besides
        _exit(seen);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 0-2 a closed descriptor not on /dev/null, 3 an open one "
                                         "touched, 4 a descriptor left open besides";
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStandardTest,
                         ::testing::Values(ClosedStandardCase{"stderr", {2}}, ClosedStandardCase{"stdout", {1}},
                                           ClosedStandardCase{"stdin_and_stderr", {0, 2}},
                                           ClosedStandardCase{"all_three", {0, 1, 2}},
                                           ClosedStandardCase{"none", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Content made piece by piece: never held whole, never half written --------------

struct MadeCase {
    const char* name;
    const char* old;                  // the output's content before, or null for no file
    bool second_link;                 // the old file has another name too
    std::vector<std::string> pieces;  // what the maker hands over, in order
    bool maker_fails;                 // after its pieces, the maker fails
    const char* after;                // the output's content afterwards
    const char* error;                // how the reason starts, "" when it works
};

const MadeCase MADE_CASES[] = {
    {.name = "NewFile", .old = nullptr, .second_link = false, .pieces = {"ab", "", "cd"}, .maker_fails = false,
     .after = "abcd", .error = ""},
    {.name = "ReplacesTheOldFileKeepingItsMode", .old = "the old content", .second_link = false,
     .pieces = {"new"}, .maker_fails = false, .after = "new", .error = ""},
    {.name = "MakerFailsOldFileKept", .old = "the old content", .second_link = false, .pieces = {"half"},
     .maker_fails = true, .after = "the old content", .error = "the maker's reason"},
    {.name = "MakerFailsNoNewFile", .old = nullptr, .second_link = false, .pieces = {"half"}, .maker_fails = true,
     .after = nullptr, .error = "the maker's reason"},
    {.name = "FileWithAnotherNameRefused", .old = "the old content", .second_link = true, .pieces = {"new"},
     .maker_fails = false, .after = "the old content", .error = "it would have to be written in place"},
};

class MadeOutputTest : public ::testing::TestWithParam<MadeCase> {};

TEST_P(MadeOutputTest, WrittenWholeOrNotAtAll)
{
    const MadeCase& c = GetParam();
    TempFolder folder;
    const std::string output = folder / "page.html";
    if (c.old) {
        write_file(output, Bytes(c.old, c.old + std::strlen(c.old)));
        ASSERT_EQ(chmod(output.c_str(), 0640), 0);
        if (c.second_link) {
            ASSERT_EQ(link(output.c_str(), (folder / "other name").c_str()), 0);
        }
    }
    std::vector<std::string> handed;
    const FileResult result = write_made_output(output, [&](const PieceWriter& put) {
        for (const std::string& piece : c.pieces) {
            FileResult put_piece = put(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
            if (!put_piece.ok) return put_piece;
            handed.push_back(piece);
        }
        return c.maker_fails ? failure("the maker's reason") : FileResult{};
    });
    EXPECT_EQ(result.ok, c.error[0] == '\0') << result.error;
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
    if (c.after) {
        EXPECT_EQ(read_file(output), Bytes(c.after, c.after + std::strlen(c.after)));
        struct stat info;
        ASSERT_EQ(stat(output.c_str(), &info), 0);
        if (c.old) {
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
    } else {
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
    EXPECT_EQ(files, (c.old || c.after ? 1u : 0u) + (c.second_link ? 1u : 0u)) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Cases, MadeOutputTest, ::testing::ValuesIn(MADE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The one voice on stderr: what reaches it, in one write ------------------------

struct SayCase {
    const char* name;
    std::function<void()> say_it;
    const char* said;  // stderr afterwards, whole
};

const SayCase SAY_CASES[] = {
    {"ASentenceInAVoice", [] { say(Voice{"tool: ", ".\n"}, cannot("write a.png", "it is read-only")); },
     "tool: cannot write a.png (it is read-only).\n"},
    {"PiecesPastTheMostAreLeftOut",
     [] { say_pieces({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"}); }, "abcdefghijkl"},
};

class SayTest : public ::testing::TestWithParam<SayCase> {};

TEST_P(SayTest, WritesWhatItIsGiven)
{
    TempFolder folder;
    const std::string caught = folder / "stderr";
    const int file = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    const int kept = dup(STDERR_FILENO);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(dup2(file, STDERR_FILENO), STDERR_FILENO);
    GetParam().say_it();
    dup2(kept, STDERR_FILENO);
    close(kept);
    close(file);
    const Bytes said = read_file(caught);
    EXPECT_EQ(std::string(said.begin(), said.end()), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(Cases, SayTest, ::testing::ValuesIn(SAY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
