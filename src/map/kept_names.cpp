// The names of everything kept for a map, made and read (see kept_names.h).
#include "kept_names.h"

#include "kept_files.h"
#include "process_identity.h"

#include <cstring>

namespace {

// The kinds a name after its key is told by: its prefix and its end.
struct NameForm {
    KeptNameKind kind;
    const char* prefix;
    const char* end;
};

const std::string LOCK_END = std::string(JOURNAL_EXTENSION) + JOURNAL_LOCK_EXTENSION;

const NameForm NAME_FORMS[] = {
    {KeptNameKind::Live, LIVE_PREFIX, JOURNAL_EXTENSION},
    {KeptNameKind::LiveLock, LIVE_PREFIX, LOCK_END.c_str()},
    {KeptNameKind::Session, SESSION_PREFIX, JOURNAL_EXTENSION},
    {KeptNameKind::Unreadable, UNREADABLE_PREFIX, JOURNAL_EXTENSION},
    {KeptNameKind::FailedSave, FAILED_SAVE_PREFIX, KEPT_COPY_EXTENSION},
    {KeptNameKind::Replaced, REPLACED_PREFIX, KEPT_COPY_EXTENSION},
};

// A name's time part.
std::string name_time(long long when)
{
    return local_time(when, JOURNAL_TIME_FORMAT);
}

}  // namespace

KeptName read_kept_name(const std::string& name)
{
    // A temporary file: a dot, the journal's name, a dot and the writer's letters.
    const std::size_t temporary_tail = 1 + TEMP_NAME_RANDOM;
    if (name.starts_with('.')) {
        if (name.size() < 1 + temporary_tail || name[name.size() - temporary_tail] != '.') return {};
        KeptName journal = read_kept_name(journal_of_temporary(name));
        if (journal.kind != KeptNameKind::Live) return {};
        journal.kind = KeptNameKind::LiveTemporary;
        return journal;
    }
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return {};  // a name beginning with a dot is a temporary file's
    for (const NameForm& form : NAME_FORMS) {
        const std::size_t prefix = std::strlen(form.prefix), end = std::strlen(form.end);
        // No prefix ends as an end begins: the two never overlap.
        if (name.compare(dot, prefix, form.prefix) != 0 || !name.ends_with(form.end)) continue;
        return {form.kind, name.substr(0, dot), name.substr(dot + prefix, name.size() - dot - prefix - end)};
    }
    return {};
}

std::string live_journal_name(const std::string& key, long pid, const std::string& instance, const std::string& host)
{
    return key + LIVE_PREFIX + std::to_string(pid) + "-" + instance + "-" + map_key(host) + JOURNAL_EXTENSION;
}

std::string session_journal_pattern(const std::string& key, long long written, long pid)
{
    return key + SESSION_PREFIX + name_time(written) + "-" + std::to_string(pid) + "-" + UNIQUE_PART + JOURNAL_EXTENSION;
}

std::string unreadable_journal_pattern(const std::string& key, long long now)
{
    return key + UNREADABLE_PREFIX + name_time(now) + "-" + UNIQUE_PART + JOURNAL_EXTENSION;
}

std::string kept_copy_pattern(const std::string& key, const char* prefix, long long now, const std::string& mark)
{
    return key + prefix + name_time(now) + "-" + UNIQUE_PART + (mark.empty() ? "" : "." + mark) + KEPT_COPY_EXTENSION;
}

std::string journal_of_temporary(const std::string& name)
{
    const std::size_t tail = 2 + TEMP_NAME_RANDOM;  // its own dot, and the dot and letters after the journal's name
    return name.size() < tail ? "" : name.substr(1, name.size() - tail);
}

long live_editor_of(const KeptName& name, const std::string& host)
{
    const bool live = name.kind == KeptNameKind::Live || name.kind == KeptNameKind::LiveLock ||
                      name.kind == KeptNameKind::LiveTemporary;
    // PID, '-', the editor's instance and '-' (an older editor's name has none), then the host's key.
    const std::string end = "-" + map_key(host);
    if (!live || !name.body.ends_with(end)) return 0;
    const std::size_t digits_end = name.body.find_first_not_of("0123456789");
    long long pid = 0;
    // The body ends with '-' and the host: the digits end at it at the latest.
    if (name.body[digits_end] != '-' || !parse_number(name.body.substr(0, digits_end), pid)) return 0;
    return static_cast<long>(pid);
}

std::string copy_mark(const KeptName& name)
{
    const std::size_t dot = name.body.rfind('.');
    return dot == std::string::npos ? "" : name.body.substr(dot + 1);
}
