/*
 * Turns the bytes of an AC1006 file into an R10Drawing and notes layout deviations as text in
 * problems instead of stopping at them; only a file shorter than the header ends the work early.
 * The section fields and directory entries are read first, then the tables are walked in index
 * order with a running address that each must start at. Layers and blocks are built last, from the
 * raw records cut on that walk.
 */
#include "tests/revshift/r10_decoder.h"

#include <cstring>

namespace dwgtest {

namespace {

// Low byte first. Past the end the result is 0, which a caller cannot tell from a stored 0.
uint16_t u16(const std::vector<uint8_t>& b, std::size_t at) {
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

// The check covers all four bytes, so a value cut off by the end gives 0 and not its lower half.
uint32_t u32(const std::vector<uint8_t>& b, std::size_t at) {
    return at + 4 <= b.size() ? static_cast<uint32_t>(u16(b, at) | u16(b, at + 2) << 16) : 0;
}

// A name that fills its whole field needs no terminating zero.
std::string fixedText(const std::vector<uint8_t>& record, std::size_t at, std::size_t size) {
    std::string text;
    for (std::size_t i = at; i < at + size && i < record.size() && record[i] != 0; ++i)
        text.push_back(static_cast<char>(record[i]));
    return text;
}

R10Directory entry(const std::vector<uint8_t>& b, std::size_t at) {
    return R10Directory{u16(b, at), u32(b, at + 2), u32(b, at + 6)};
}

}  // namespace

R10Drawing decodeR10(const std::vector<uint8_t>& b) {
    R10Drawing d;
    d.bytes = b;
    // The fixed offsets read below all lie under 0x51E; the last entry ends at 0x51C.
    if (b.size() < 0x51E) {
        d.problems.push_back("file shorter than the AC1006 header");
        return d;
    }
    d.version.assign(b.begin(), b.begin() + 6);
    d.entitiesStart = u32(b, 0x14);
    d.entitiesEnd = u32(b, 0x18);
    d.blocksStart = u32(b, 0x1C);
    d.blocksSizeField = u32(b, 0x20);
    d.extrasStart = u32(b, 0x24);
    d.extrasSizeField = u32(b, 0x28);
    for (int t = 0; t < 5; ++t)
        d.tables[t] = entry(b, 0x2C + 10 * t);
    d.tables[5] = entry(b, 0x3EF);
    d.tables[6] = entry(b, 0x500);
    d.emptyEntry = entry(b, 0x512);

    static constexpr uint16_t sizes[7] = {37, 37, 194, 187, 149, 105, 249};
    uint32_t expected = d.entitiesEnd;  // tables follow the entities without gaps
    for (int t = 0; t < 7; ++t) {
        const R10Directory& dir = d.tables[t];
        if (dir.recordSize != sizes[t])
            d.problems.push_back("table " + std::to_string(t) + " record size " +
                                 std::to_string(dir.recordSize));
        if (dir.address != expected)
            d.problems.push_back("table " + std::to_string(t) + " not contiguous");
        // For example, 3 layers at 0x1000 end at 0x1000 + 3 * 37 = 0x106F, where the next table
        // must start.
        std::size_t end = static_cast<std::size_t>(dir.address) + std::size_t{dir.count} * sizes[t];
        if (end > b.size()) {
            d.problems.push_back("table " + std::to_string(t) + " beyond the file");
            // Leaves expected as it was, so the following table may be reported as not contiguous
            // too.
            continue;
        }
        for (uint32_t i = 0; i < dir.count; ++i) {
            auto from = b.begin() + static_cast<long>(dir.address + i * sizes[t]);
            d.records[t].emplace_back(from, from + sizes[t]);
        }
        expected = static_cast<uint32_t>(end);
    }
    if (d.blocksStart != expected)
        d.problems.push_back("block section does not follow the tables");
    if (d.entitiesStart != 0x51E)
        d.problems.push_back("entities do not start at 0x51E");
    if (d.extrasStart != b.size())
        d.problems.push_back("extras start is not the file length");
    // The low 30 bits hold the size and the top two must be 01: 0x200 bytes of blocks give
    // 0x40000200.
    if ((d.blocksSizeField & 0x3FFFFFFF) != b.size() - d.blocksStart ||
        (d.blocksSizeField & 0xC0000000) != 0x40000000)
        d.problems.push_back("blocks size field");
    if (d.extrasSizeField != 0x80000000)
        d.problems.push_back("extras size field");

    // The casts make the words signed, so 0xFFFF becomes -1.
    for (const auto& r : d.records[1])
        d.layers.push_back({r[0], fixedText(r, 1, 32), static_cast<int16_t>(u16(r, 33)),
                            static_cast<int16_t>(u16(r, 35))});
    for (const auto& r : d.records[0])
        d.blocks.push_back({r[0], fixedText(r, 1, 32), u32(r, 33)});
    return d;
}

}  // namespace dwgtest
