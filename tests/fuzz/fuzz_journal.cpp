// Fuzzes the reading of a session journal: its text header of each version,
// then the map's bytes.
#include <cstddef>
#include <cstdint>

#include "journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    JournalRecord record;
    decode_journal(Bytes(data, data + size), record);
    return 0;
}
