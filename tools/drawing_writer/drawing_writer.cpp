/*
 * Builds byte images of drawings for five versions from a DrawingSpec, plus the table records that
 * go into them. The record builders work in the AC1006 layout, and inputRecord converts them to
 * the layout of the chosen version. composeDrawing first asks composedLayout for the section
 * addresses, since the header holding them is written before the sections exist. Both functions
 * walk the sections in the same order with the same sizes and sentinels, so a change to one must
 * be mirrored in the other or the stored addresses point to the wrong bytes.
 */
#include "tools/drawing_writer/drawing_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace dwgtest {

// Overwrites bytes that already exist: the buffer must reach offset + 2, because at() throws
// std::out_of_range instead of growing it. The other put functions behave the same way.
void put16(Bytes& bytes, std::size_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void put32(Bytes& bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void putDouble(Bytes& bytes, std::size_t offset, double value) {
    uint8_t raw[8];
    // Copies the host's own representation, so the result is little-endian only on a little-endian
    // host, whereas put32 shifts and does not depend on the host.
    std::memcpy(raw, &value, 8);
    for (int i = 0; i < 8; ++i)
        bytes.at(offset + i) = raw[i];
}

void putText(Bytes& bytes, std::size_t offset, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(text[i]);
}

uint16_t get16(const Bytes& bytes, std::size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

uint32_t get32(const Bytes& bytes, std::size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | bytes.at(offset + i);
    return value;
}

double getDouble(const Bytes& bytes, std::size_t offset) {
    uint8_t raw[8];
    for (int i = 0; i < 8; ++i)
        raw[i] = bytes.at(offset + i);
    double value;
    std::memcpy(&value, raw, 8);
    return value;
}

std::size_t release10RecordSize(Table table) {
    // Indexed by the Table enum, so the order here must follow the enum; tableCount itself is not
    // a valid argument.
    static constexpr std::size_t sizes[tableCount] = {37, 37, 194, 187, 149, 105, 249};
    return sizes[table];
}

Bytes blankRecord(Table table, uint8_t flags, const std::string& name) {
    Bytes record(release10RecordSize(table), 0);
    record[0] = flags;
    // The name field is bytes 1 to 32 and the table's own fields start at 33. Shorter names are
    // zero-filled, while a name of 32 characters fills the field and leaves no terminating zero.
    putText(record, 1, name.substr(0, 32));
    return record;
}

Bytes blockRecord(uint8_t flags, const std::string& name, uint32_t address) {
    Bytes record = blankRecord(block, flags, name);
    put32(record, 33, address);
    return record;
}

Bytes layerRecord(uint8_t flags, const std::string& name, int16_t color, int16_t linetype) {
    Bytes record = blankRecord(layer, flags, name);
    put16(record, 33, static_cast<uint16_t>(color));
    put16(record, 35, static_cast<uint16_t>(linetype));
    return record;
}

Bytes styleRecord(uint8_t flags, const std::string& name, const std::string& font,
                  const std::string& bigFont) {
    Bytes record = blankRecord(style, flags, name);
    putDouble(record, 33, 2.5);
    putDouble(record, 41, 0.75);
    putDouble(record, 49, 0.25);
    record[57] = 4;
    putDouble(record, 58, 3.5);
    // Each text field is 64 bytes, at 66 to 129 and 130 to 193, which ends exactly at the record
    // size of 194; the cuts keep the first out of the second and the second inside the record.
    putText(record, 66, font.substr(0, 64));
    putText(record, 130, bigFont.substr(0, 64));
    return record;
}

Bytes linetypeRecord(const std::string& name, const std::string& description, uint8_t dashCount,
                     const std::vector<double>& dashes) {
    Bytes record = blankRecord(linetype, 0, name);
    putText(record, 33, description.substr(0, 48));
    record[81] = 'A';
    // Stored as given and not checked against dashes.size(), so a record can declare a count that
    // differs from the dashes it holds.
    record[82] = dashCount;
    putDouble(record, 83, 1.25);
    // Twelve dashes are the most that fit: 91 + 8 * 12 = 187, the size of the record.
    for (std::size_t i = 0; i < dashes.size() && i < 12; ++i)
        putDouble(record, 91 + 8 * i, dashes[i]);
    return record;
}

Bytes patternRecord(Table table, const std::string& name, uint8_t seed) {
    Bytes record = blankRecord(table, 0, name);
    // Starts at 33 to leave flags and name intact. Values stay in 0 to 250: with seed 1, byte 33
    // is 231 + 13 = 244 and byte 34 is 251 % 251 = 0.
    for (std::size_t i = 33; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>((i * 7 + seed * 13) % 251);
    return record;
}

namespace {

// Maps a version to its position in ascending order, so callers can test ranges: code >= 3 means
// AC1006 or AC1009. Unknown text gives -1.
int versionOf(const std::string& version) {
    static const char* const known[] = {"AC1002", "AC1003", "AC1004", "AC1006", "AC1009"};
    for (int code = 0; code < 5; ++code)
        if (version == known[code])
            return code;
    return -1;
}

// Start of the Release 11 part of an AC1009 header area.
std::size_t release11Start(uint16_t level) { return level >= 160 ? 0x51E : 0x512; }

const Bytes kSentinel = {0x1F, 0x2E, 0x3D, 0x4C, 0x5B, 0x6A, 0x79, 0x88,
                         0x97, 0xA6, 0xB5, 0xC4, 0xD3, 0xE2, 0xF1, 0x0F};

void append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// An entry takes 10 bytes: three 16-bit words, then the 32-bit address.
void putEntry(Bytes& file, std::size_t offset, uint16_t size, uint16_t count, uint16_t high,
              uint32_t address) {
    put16(file, offset, size);
    put16(file, offset + 2, count);
    put16(file, offset + 4, high);
    put32(file, offset + 6, address);
}

uint16_t recordSizeOf(const DrawingSpec& recipe, int table) {
    uint16_t size = recipe.recordSizes[table];
    return size ? size : static_cast<uint16_t>(inputRecordSize(recipe.version, Table(table)));
}

}  // namespace

// The cases hold the absolute end offset of the area, and the return value subtracts its start,
// 0x5E. AC1009 at level 205 ends at 0x51E + 0x19D + 2 + 2 = 0x6BF, giving 1633 bytes. An unknown
// version gives 0.
std::size_t headerAreaSize(const std::string& version, uint16_t level) {
    std::size_t end = 0x5E;
    switch (versionOf(version)) {
        case 0: end = level > 104 ? 0x3A1 : 0x36F; break;
        case 1: end = 0x3D5; break;
        case 2: end = level > 80 ? 0x3EF : 0x3ED; break;
        case 3: end = level >= 160 ? 0x51E : 0x512; break;
        case 4: end = release11Start(level) + 0x19D + (level > 204 ? 2 : 0) + 2; break;
        default: break;
    }
    return end - 0x5E;
}

Bytes patternHeaderArea(const std::string& version, uint16_t level, uint8_t seed) {
    Bytes area(headerAreaSize(version, level));
    for (std::size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<uint8_t>(1 + (i * 31 + i / 7 + seed * 17u) % 250);
    return area;
}

std::size_t inputRecordSize(const std::string& version, Table table) {
    int code = versionOf(version);
    // The 4 extra bytes are the word after the name and the check value; a block has 4 more for
    // its additional field. A layer becomes 41 bytes and a block 45.
    if (code == 4)
        return release10RecordSize(table) + (table == block ? 8 : 4);
    if (code >= 0 && code < 3 && table == view)
        return 89;
    return release10RecordSize(table);
}

Bytes inputRecord(const std::string& version, Table table, const Bytes& r10) {
    int code = versionOf(version);
    if (code != 4) {
        // r10 must hold at least the version's size, as the iterator range is not checked; the
        // AC1009 path below likewise needs at least 33 bytes.
        Bytes record(r10.begin(), r10.begin() + static_cast<long>(inputRecordSize(version, table)));
        return record;
    }
    Bytes record(r10.begin(), r10.begin() + 33);
    record.push_back(0x5A);  // the word after the name
    record.push_back(0xA5);
    record.insert(record.end(), r10.begin() + 33, r10.end());
    if (table == block)
        append(record, {0x11, 0x22, 0x33, 0x44});
    // The check value is a running 16-bit hash over everything before it, so it has to be computed
    // after the last field is added.
    uint16_t check = 0;
    for (uint8_t byte : record)
        check = static_cast<uint16_t>(check * 31 + byte);
    record.push_back(static_cast<uint8_t>(check));
    record.push_back(static_cast<uint8_t>(check >> 8));
    return record;
}

// Computes addresses without building any bytes. With sentinels, an address is that of the first
// byte after the opening sentinel. For an empty AC1009 drawing at level 205, the area ends at
// 1727, entities start at 1743, the block table at 1775 and the layer table at 1807, since
// neighbouring tables have a closing and an opening sentinel between them.
ComposedLayout composedLayout(const DrawingSpec& recipe) {
    bool r11 = versionOf(recipe.version) == 4;
    std::size_t mark = r11 ? kSentinel.size() : 0;
    ComposedLayout at{};
    std::size_t pos = 0x5E + headerAreaSize(recipe.version, recipe.headerLevel);
    pos += mark;
    at.entitiesStart = static_cast<uint32_t>(pos);
    pos += recipe.entities.size();
    at.entitiesEnd = static_cast<uint32_t>(pos);
    pos += mark;
    for (int table = 0; table < tableCount; ++table) {
        pos += mark;
        at.tableAddress[table] = static_cast<uint32_t>(pos);
        pos += recipe.tables[table].size() * recordSizeOf(recipe, table);
        pos += mark;
    }
    pos += mark;
    at.blocksStart = static_cast<uint32_t>(pos);
    pos += recipe.blockSection.size();
    pos += mark;
    at.extrasStart = static_cast<uint32_t>(pos);
    return at;
}

Bytes composeDrawing(const DrawingSpec& recipe) {
    int code = versionOf(recipe.version);
    bool r11 = code == 4;
    ComposedLayout at = composedLayout(recipe);
    Bytes file(0x5E, 0);
    putText(file, 0, recipe.version.substr(0, 6));
    file[0x0C] = 1;
    file[0x0D] = 3;
    file[0x0F] = 5;
    put16(file, 0x11, recipe.headerLevel);
    put32(file, 0x14, at.entitiesStart);
    put32(file, 0x18, at.entitiesEnd);
    put32(file, 0x1C, at.blocksStart);
    // Size and flags share one field, so the size can be read back only while it stays clear of
    // the flag bits. Ten bytes with the default flags are stored as 0x4000000A.
    put32(file, 0x20, static_cast<uint32_t>(recipe.blockSection.size()) | recipe.blocksSizeFlags);
    put32(file, 0x24, recipe.extrasStartZero ? 0 : at.extrasStart);
    put32(file, 0x28, static_cast<uint32_t>(recipe.extras.size()) | 0x80000000u);
    auto count = [&](int table) { return static_cast<uint16_t>(recipe.tables[table].size()); };
    // The five entries from block to view fill 0x2C up to 0x5E exactly; ucs and vport have theirs
    // inside the header variable area.
    for (int table = block; table <= view; ++table)
        putEntry(file, 0x2C + 10 * table, recordSizeOf(recipe, table), count(table),
                 recipe.countHighWord, at.tableAddress[table]);

    Bytes area = recipe.headerArea.empty()
                     ? patternHeaderArea(recipe.version, recipe.headerLevel, recipe.patternSeed)
                     : recipe.headerArea;
    // Forces the exact length that composedLayout assumes, whatever the caller supplied.
    area.resize(headerAreaSize(recipe.version, recipe.headerLevel), 0xA7);
    append(file, area);
    // These entries use absolute file offsets and overwrite area bytes, so they must come after
    // the area is appended.
    if (code >= 3) {
        putEntry(file, 0x3EF, recordSizeOf(recipe, ucs), count(ucs), recipe.countHighWord,
                 at.tableAddress[ucs]);
        putEntry(file, 0x500, recordSizeOf(recipe, vport), count(vport), recipe.countHighWord,
                 at.tableAddress[vport]);
        // Below level 160 the AC1006 area ends at 0x512, leaving no room for this entry.
        if (recipe.headerLevel >= 160)
            putEntry(file, 0x512, r11 ? 26 : 33, 0, 0, 0);
    }
    if (r11) {
        std::size_t start = release11Start(recipe.headerLevel);
        putEntry(file, start + 4, 0xFF, 0, 0, 0);                // dimension styles: none
        putEntry(file, start + (0x69F - 0x51E), 0x20, 0, 0, 0);  // viewport entity headers
        // Opens the entity section; it is the first mark that composedLayout adds after the header
        // area.
        append(file, kSentinel);
    }

    auto section = [&](const Bytes& bytes) {
        if (r11) append(file, kSentinel);
        append(file, bytes);
        if (r11) append(file, kSentinel);
    };
    if (r11) {  // the entity section has its sentinel before it and after it
        append(file, recipe.entities);
        append(file, kSentinel);
    } else {
        append(file, recipe.entities);
    }
    for (int table = 0; table < tableCount; ++table) {
        Bytes records;
        for (const Bytes& r10 : recipe.tables[table]) {
            Bytes record = inputRecord(recipe.version, Table(table), r10);
            // Gives every record the size written in the directory, which composedLayout
            // multiplies by the count. A larger size adds zeros after the AC1009 check value; a
            // smaller one cuts the record from its end.
            record.resize(recordSizeOf(recipe, table), 0);
            append(records, record);
        }
        section(records);
    }
    section(recipe.blockSection);
    append(file, recipe.extras);
    return file;
}

// Replaces an existing file. If the file cannot be opened, the write does nothing and the result
// is false.
bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

Bytes readFile(const std::string& path) {
    // Opening at the end lets tellg give the file size, hence the seek back before reading. A file
    // that cannot be opened yields an empty result, the same as an empty file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace dwgtest
