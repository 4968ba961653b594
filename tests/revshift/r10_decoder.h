// Reads an AC1006 (Release 10) drawing as the file format lays it out: file header, table
// directory (0x2C, 0x3EF, 0x500, 0x512), header variable area and the seven tables.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dwgtest {

struct R10Directory {
    uint16_t recordSize = 0;
    uint32_t count = 0;  // the 32-bit count the writer stores
    uint32_t address = 0;
};

struct R10Layer {
    uint8_t flags;
    std::string name;
    int16_t color, linetype;
};
struct R10Block {
    uint8_t flags;
    std::string name;
    uint32_t address;
};

struct R10Drawing {
    std::vector<uint8_t> bytes;
    std::string version;
    uint32_t entitiesStart = 0, entitiesEnd = 0, blocksStart = 0, blocksSizeField = 0;
    uint32_t extrasStart = 0, extrasSizeField = 0;
    // block, layer, style, linetype, view, ucs, vport
    std::array<R10Directory, 7> tables{};
    R10Directory emptyEntry;  // at 0x512
    // Raw records of each table, cut from the file by the directory.
    std::array<std::vector<std::vector<uint8_t>>, 7> records{};
    std::vector<R10Layer> layers;
    std::vector<R10Block> blocks;
    std::vector<std::string> problems;  // layout faults found while decoding
};

// Decodes the file; every deviation from the AC1006 layout goes into problems.
R10Drawing decodeR10(const std::vector<uint8_t>& bytes);

}  // namespace dwgtest
