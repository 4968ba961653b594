// The drawings the drawing targets pass over: those whose tables announce more records than a
// run can afford. Every record read clears the 16 KiB record buffer, and every block record
// copies (or reads) its block definition, so a damaged count (up to 32767 a table) makes one
// input take seconds and the campaign crawl. Small counts at any address still run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzkit {

constexpr long drawingRecordBudget = 1024;
constexpr long drawingBlockBudget = 128;

// The record count of the table directory entry at `entry` (0 where the file ends before it).
inline long tableRecordCount(const unsigned char* data, std::size_t size, std::size_t entry) {
    if (entry + 4 > size) return 0;
    const auto n = static_cast<std::int16_t>(data[entry + 2] | data[entry + 3] << 8);
    return n > 0 ? n : 0;
}

inline bool drawingTooCostly(const unsigned char* data, std::size_t size) {
    long total = 0;
    for (std::size_t table = 0; table < 5; ++table) total += tableRecordCount(data, size, 0x2C + 10 * table);
    if (size >= 6 && std::memcmp(data, "AC1009", 6) == 0)
        total += tableRecordCount(data, size, 0x3EF) + tableRecordCount(data, size, 0x500);
    return total > drawingRecordBudget || tableRecordCount(data, size, 0x2C) > drawingBlockBudget;
}

}  // namespace fuzzkit
