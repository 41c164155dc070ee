// Map files as the map tool's commands read them. "-" is standard input and
// a FIFO (a pipe, a shell's process substitution <(...)) is read as a stream,
// both bounded: never more than the bytes asked for and one more, which
// tells a longer stream. Any other file must be a regular file. A file that
// is not 1584 bytes and whose first bytes say it is plainly something else
// (a picture, XML, JSON, an archive) is refused naming what it is; a file of
// another size is still read as the editor reads it, and said so.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "file_ops.h"
#include "image_header.h"
#include "maptool.h"
#include "words.h"

namespace {

// Kinds told by a signature at the very start, besides the pictures of image_header.h.
struct Signature {
    const char* bytes;
    std::size_t size;
    const char* kind;
};

const Signature SIGNATURES[] = {
    {"<?xml", 5, "an XML file"},
    {"<map", 4, "an XML file"},
    {"\x1F\x8B", 2, "a gzip file"},
    {"PK\x03\x04", 4, "a zip file"},
    {"%PDF", 4, "a PDF document"},
    {"\x7F" "ELF", 4, "a program"},
    {"\x28\xB5\x2F\xFD", 4, "a zstd file"},
};

const char* const JSON_SPACE = " \t\r\n";

// Whether `head` opens a JSON object: "{" then, after white space, a key's quote or "}".
bool opens_json(const Bytes& head)
{
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    const std::size_t brace = text.find_first_not_of(JSON_SPACE);
    if (brace == text.npos || text[brace] != '{') return false;
    const std::size_t next = text.find_first_not_of(JSON_SPACE, brace + 1);
    return next != text.npos && (text[next] == '"' || text[next] == '}');
}

// Opens a FIFO as a reader does, waiting for its writer (as cat does), and
// checks that what was opened is still a FIFO.
FileResult open_fifo(const std::string& name, UniqueFd& fd)
{
    fd = UniqueFd(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return errno_failure();
    struct stat info;
    if (fstat(fd.get(), &info) != 0) return errno_failure();
    if (!S_ISFIFO(info.st_mode)) return failure(not_regular_reason(info.st_mode));
    return {};
}

// Reads a stream's first `limit` bytes and one more.
FileResult read_stream(int fd, std::size_t limit, MapInput& input)
{
    FileResult read = read_fully(fd, limit + 1, input.head);
    if (!read.ok) return read;
    input.size = input.head.size();
    input.head.resize(std::min(input.head.size(), limit));
    input.stream = true;
    return {};
}

}  // namespace

bool is_stream_input(const std::string& name)
{
    struct stat info;
    return name == STANDARD_STREAM || (stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

MapPlace input_map_place(const std::string& map_file, const std::string& tileset)
{
    return map_place(map_file, is_stream_input(map_file), tileset);
}

FileResult read_map_input(const std::string& name, std::size_t limit, MapInput& input)
{
    input = MapInput{};
    if (name == STANDARD_STREAM) return read_stream(STDIN_FILENO, limit, input);
    // A FIFO is never opened to look at it: a reader that comes and goes would end its writer by SIGPIPE.
    struct stat info;
    if (stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        UniqueFd fd;
        FileResult opened = open_fifo(name, fd);
        if (!opened.ok) return opened;
        return read_stream(fd.get(), limit, input);
    }
    FileResult read = read_regular_file(name, limit, input.head, info);
    if (read.ok) input.size = static_cast<std::uint64_t>(info.st_size);
    return read;
}

std::string not_a_map_kind(const Bytes& head, std::uint64_t size)
{
    if (size == static_cast<std::uint64_t>(MAP_FILE_SIZE) || head.empty()) return "";
    const std::uint8_t* bytes = head.data();
    std::int64_t width = 0, height = 0;
    if (bytes[0] == 'B' && head.size() > 1 && bytes[1] == 'M' && image_size_from_header(bytes, head.size(), width, height).ok)
        return "a BMP picture";  // "BM" and a BMP header whose sizes hold
    // TGA and PCX are told by header values a map's first cells can hold too: never guessed here.
    const std::string picture = non_bmp_kind(bytes, head.size());
    if (picture != "not an image" && picture != "a TGA picture" && picture != "a PCX picture") return picture;
    for (const Signature& signature : SIGNATURES)
        if (head.size() >= signature.size && std::memcmp(bytes, signature.bytes, signature.size) == 0)
            return signature.kind;
    if (opens_json(head)) return "a JSON file";
    return "";
}

FileResult read_map_file(const std::string& name, TileMap& map, std::string& note)
{
    MapInput input;
    FileResult read = read_map_input(name, MAP_FILE_SIZE, input);
    if (!read.ok) return read;
    const std::string kind = not_a_map_kind(input.head, input.size);
    if (!kind.empty()) return failure("it is " + kind + ", not a map");
    decode_map(map, input.head);
    const std::uint64_t map_size = MAP_FILE_SIZE;
    const std::string whole = std::to_string(MAP_FILE_SIZE);
    note.clear();
    if (input.size > 0 && input.size < map_size)
        note = "is " + plural(input.size, "byte", "bytes") + ", not " + whole + ": its missing cells are read as 0";
    if (input.size > map_size)
        note = (input.stream ? "is longer than " + whole + " bytes" : "is " + plural(input.size, "byte", "bytes") + ", not " + whole) +
               ": only its first " + whole + " bytes are read";
    return {};
}
