// A process's identity (process_identity.cpp): its id, when it started and on
// which boot, from /proc, so that a journal's writer is told apart from
// another process given the same id later; and this machine's name.
#pragma once

#include <cstddef>
#include <string>

const std::size_t BOOT_ID_LIMIT = 64;  // longest boot id read or accepted

// When a process started, so that another process given the same id later
// is told apart: its start in clock ticks after boot (/proc/PID/stat) and the
// boot (/proc/sys/kernel/random/boot_id). Empty boot: not known.
struct ProcessStart {
    long long ticks = 0;
    std::string boot;
    bool operator==(const ProcessStart&) const = default;
};

// Reads a decimal number that is the whole of `text` (at most 19 characters,
// a '-' first allowed): the numbers of /proc and of a journal's header.
bool parse_number(const std::string& text, long long& value);

// This machine's boot id, "" if it cannot be read.
std::string this_boot();

// This machine's id (/etc/machine-id, else /var/lib/dbus/machine-id), kept
// across renames and reboots; "" if neither can be read.
std::string this_machine_id();

// 16 hex digits from the kernel's random source, different for every
// editor: a process id names a process only in its own PID namespace, where
// two sandboxed editors may both be process 1.
std::string editor_instance();

// This machine's name.
std::string this_host();

// True if a process with this id runs on this machine.
bool process_alive(long pid);

// When the process `pid` of this machine started; false if it does not run
// or /proc cannot tell.
bool process_start(long pid, ProcessStart& start);
