// Composes drawings of the versions AC1002, AC1003, AC1004, AC1006 and AC1009 (test inputs, the
// example drawings): file header, header variable area, table records in each version's layout,
// Release 11 sentinels and check values, and entity, block and extras sections given as raw bytes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dwgtest {

using Bytes = std::vector<uint8_t>;

enum Table {
    block,
    layer,
    style,
    linetype,
    view,
    ucs,
    vport,
    tableCount
};

// Little-endian stores into a byte image.
void put16(Bytes& bytes, std::size_t offset, uint16_t value);
void put32(Bytes& bytes, std::size_t offset, uint32_t value);
void putDouble(Bytes& bytes, std::size_t offset, double value);
void putText(Bytes& bytes, std::size_t offset, const std::string& text);
uint16_t get16(const Bytes& bytes, std::size_t offset);
uint32_t get32(const Bytes& bytes, std::size_t offset);
double getDouble(const Bytes& bytes, std::size_t offset);

// AC1006 record sizes: block 37, layer 37, style 194, linetype 187, view 149, ucs 105, vport 249.
std::size_t release10RecordSize(Table table);

// Records are given in the AC1006 layout; the writer turns them into the input's layout.
Bytes blankRecord(Table table, uint8_t flags, const std::string& name);
Bytes blockRecord(uint8_t flags, const std::string& name, uint32_t address);
Bytes layerRecord(uint8_t flags, const std::string& name, int16_t color, int16_t linetype);
Bytes styleRecord(uint8_t flags, const std::string& name, const std::string& font,
                  const std::string& bigFont);
Bytes linetypeRecord(const std::string& name, const std::string& description, uint8_t dashCount,
                     const std::vector<double>& dashes);
// A record of the given table whose bytes after the name follow a pattern seeded by seed.
Bytes patternRecord(Table table, const std::string& name, uint8_t seed);

struct DrawingSpec {
    std::string version = "AC1009";  // the six bytes written at 0
    uint16_t headerLevel = 205;
    // The header variable area from 0x5E as this version and level hold it; shorter areas are
    // padded with a pattern, longer ones cut. The writer stores the directory entries into it.
    Bytes headerArea;
    uint8_t patternSeed = 1;
    std::array<std::vector<Bytes>, tableCount> tables;
    // Record sizes written to the directory; 0 takes the version's size. A record is padded
    // or cut to this size (AC1009 check value included).
    std::array<uint16_t, tableCount> recordSizes{};
    Bytes entities;                // the entity section
    Bytes blockSection;            // block definitions; block addresses count from its start
    Bytes extras;                  // the extras section
    bool extrasStartZero = false;  // store extrasStart as 0
    uint32_t blocksSizeFlags = 0x40000000;
    uint16_t countHighWord = 0;  // the word after every directory count
};

// Size of the header variable area (from 0x5E) of a version and header level.
std::size_t headerAreaSize(const std::string& version, uint16_t headerLevel);
// A header area filled with a pattern (no byte 0xFF, varied).
Bytes patternHeaderArea(const std::string& version, uint16_t headerLevel, uint8_t seed);
// The size a record of a table has in a version.
std::size_t inputRecordSize(const std::string& version, Table table);
// The record in the layout of a version (AC1009: word after the name, check value at the end;
// block: the 32-bit field after the address; before AC1006: view ends after offset 88).
Bytes inputRecord(const std::string& version, Table table, const Bytes& release10Record);

Bytes composeDrawing(const DrawingSpec& recipe);

// Where composeDrawing put things, for tests that look at the input.
struct ComposedLayout {
    uint32_t entitiesStart, entitiesEnd, blocksStart, extrasStart;
    std::array<uint32_t, tableCount> tableAddress;
};
ComposedLayout composedLayout(const DrawingSpec& recipe);

bool writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

}  // namespace dwgtest
