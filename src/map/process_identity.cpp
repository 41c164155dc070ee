// A process's identity from /proc (see process_identity.h).
#include "process_identity.h"

#include "file_ops.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

namespace {

const char* const BOOT_ID_FILE = "/proc/sys/kernel/random/boot_id";
const char* const MACHINE_ID_FILES[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
const int STAT_START_FIELD = 22;  // starttime in /proc/PID/stat, counted from 1
const std::size_t PROCESS_STAT_LIMIT = 4096;  // longest /proc/PID/stat read

}  // namespace

bool parse_number(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 19) return false;
    std::size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

namespace {

// The id a file of the system holds (a boot's, a machine's), without its
// newline; "" when it cannot be read.
std::string read_id_file(const char* path)
{
    Bytes bytes;
    struct stat info;
    if (!read_regular_file(path, BOOT_ID_LIMIT, bytes, info).ok) return "";
    std::string id(bytes.begin(), bytes.end());
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

}  // namespace

std::string this_boot()
{
    return read_id_file(BOOT_ID_FILE);
}

std::string this_machine_id()
{
    for (const char* file : MACHINE_ID_FILES) {
        std::string id = read_id_file(file);
        if (!id.empty()) return id;
    }
    return "";
}

std::string editor_instance()
{
    std::random_device random;  // the kernel's random source (getrandom)
    std::string text;
    char digits[9];
    for (int part = 0; part < 2; ++part) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
        text += digits;
    }
    return text;
}

std::string this_host()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}

bool process_alive(long pid)
{
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool process_start(long pid, ProcessStart& start)
{
    const std::string boot = this_boot();
    if (pid <= 0 || boot.empty()) return false;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    Bytes bytes;
    struct stat info;
    if (!read_regular_file(path, PROCESS_STAT_LIMIT, bytes, info).ok) return false;
    // The name (field 2) is in parentheses and may hold spaces and ')': the fields after the last ')' follow.
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return false;
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    for (int number = 3; number <= STAT_START_FIELD; ++number)
        if (!(fields >> field)) return false;
    long long ticks = 0;
    if (!parse_number(field, ticks)) return false;
    start = {ticks, boot};
    return true;
}
