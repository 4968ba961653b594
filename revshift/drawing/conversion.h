// What the file header, the tables and the entity steps of one conversion share: versions,
// section addresses and table directories of the input and the output, and the block modes of
// the entity reader and writer (DrawingState::conversion).
#pragma once
#include <cstdint>

namespace revshift {

// Version codes: "AC1002" 0, "AC1003" 1, "AC1004" 2, "AC1006" 3, "AC1009" 4, anything else -1.
enum : int {
    versionAC1002 = 0,
    versionAC1003 = 1,
    versionAC1004 = 2,
    versionAC1006 = 3,
    versionAC1009 = 4,
    versionUnknown = -1
};

// One table directory entry (10 bytes in the file).
struct TableDirectoryEntry {
    uint16_t recordSize;
    uint16_t recordCount;  // used as a signed 16-bit loop bound (recordTotal)
    uint16_t ignored;
    uint32_t address;
};
int recordTotal(const TableDirectoryEntry& entry);  // the count as a signed 16-bit value

// The tables of a drawing; the first seven are read and written, the last three only found in
// AC1009 headers.
enum TableId : int {
    blockTable,
    layerTable,
    styleTable,
    linetypeTable,
    viewTable,
    ucsTable,
    vportTable,
    appidTable,
    dimstyleTable,
    vpentTable
};
constexpr int kCopiedTableCount = 7;
constexpr int kTableCount = 10;

// The bits of a stored section-relative address that count (bits 0 to 25).
constexpr uint32_t kAddressBits = 0x03FFFFFF;

// Section addresses of the file header.
struct SectionAddresses {
    uint32_t entitiesStart;
    uint32_t entitiesEnd;
    uint32_t blocksStart;
    uint32_t blocksSize;
    uint32_t extrasStart;
    uint32_t extrasSize;
};

struct ConversionContext {
    // The input, as its file header says.
    int versionCode = versionUnknown;
    uint16_t headerLevel = 0;  // word at 0x11
    SectionAddresses inputSections{};
    TableDirectoryEntry inputTables[kTableCount]{};
    // The output, as it is written.
    int outputVersion = versionAC1006;
    SectionAddresses outputSections{};
    TableDirectoryEntry outputTables[kTableCount]{};
    // Reading side: the entity reader reads a block definition (seekBlockDefinition on,
    // leaveBlockMode and seekEntitySection off).
    bool readingBlockDefinition = false;
    // Writing side: the entity writer writes into the block section (beginBlockSection on,
    // beginEntitySection off).
    bool writingBlockSection = false;
};
}  // namespace revshift
