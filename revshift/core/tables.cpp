/*
 * Moves named-table records from the input layouts to the AC1006 layout, driven by one field list
 * per table. readTableRecord spreads a record over the table's current-record struct, and
 * writeTableRecord lays that same struct out again, so the caller can change fields in between.
 * Each read overwrites the previous record. A table needs seekTable before its first read and
 * beginTable before its first write. The functions at the end mark the output sections and switch
 * the block modes.
 */
#include "revshift/core/tables.h"

#include <cstddef>
#include <cstring>

namespace revshift {

BlockRecord currentBlock;
LayerRecord currentLayer;
StyleRecord currentStyle;
LinetypeRecord currentLinetype;
ViewRecord currentView;
UcsRecord currentUcs;
VportRecord currentVport;
// Each size is the end of the table's last field: linetype 91 + 12 dashes of 8 bytes = 187, view
// 147 + 2 = 149.
uint16_t outputRecordSize[copiedTableCount] = {37, 37, 194, 187, 149, 105, 249};

namespace {

enum class Kind : uint8_t {
    byte,
    word,
    real,
    name,          // the 32 bytes as read
    text,          // zero-terminated in a field of count bytes; written up to the terminator
    bigFont,       // text, read only when flags bit 0 is clear
    byteAsWord,    // a signed byte read, written as a 16-bit word
    blockAddress,  // 32 bits, bits 0..25 kept; written as 0
    dashCount,     // signed byte, limited to 0..15 once the dashes are read
    dashes,        // the first dashCount doubles of 12 (15 read)
};

// One field of a record: its AC1006 offset (AC1009 adds 2 from offset 33 on), the first input
// version that holds it and where it lives in the current-record fields.
struct RecordField {
    uint16_t offset;
    Kind kind;
    uint8_t count;
    uint16_t member;
    int8_t fromVersion;
};

#define R(type, off, kind, n, member) RecordField{off, Kind::kind, n, offsetof(type, member), 0}
// For inputs older than AC1006 these fields are not read; they stay zero and are written as zeros.
#define R10(type, off, kind, n, member) \
    RecordField{off, Kind::kind, n, offsetof(type, member), versionAC1006}
#define HEAD(type) R(type, 0, byte, 1, flags), R(type, 1, name, 32, name)

constexpr RecordField blockFields[] = {HEAD(BlockRecord), R(BlockRecord, 33, blockAddress, 1, address)};
constexpr RecordField layerFields[] = {HEAD(LayerRecord), R(LayerRecord, 33, word, 1, color),
                                       R(LayerRecord, 35, word, 1, linetype)};
constexpr RecordField styleFields[] = {
    HEAD(StyleRecord),
    R(StyleRecord, 33, real, 1, height),
    R(StyleRecord, 41, real, 1, widthFactor),
    R(StyleRecord, 49, real, 1, oblique),
    R(StyleRecord, 57, byte, 1, generation),
    R(StyleRecord, 58, real, 1, lastHeight),
    R(StyleRecord, 66, text, 64, font),
    R(StyleRecord, 130, bigFont, 64, bigFont),
};
// dashCount must stand before dashes, since reading the dashes uses the count just taken.
constexpr RecordField linetypeFields[] = {
    HEAD(LinetypeRecord),
    R(LinetypeRecord, 33, text, 48, description),
    R(LinetypeRecord, 81, byte, 1, alignment),
    R(LinetypeRecord, 82, dashCount, 1, dashCount),
    R(LinetypeRecord, 83, real, 1, patternLength),
    R(LinetypeRecord, 91, dashes, 12, dashes),
};
constexpr RecordField viewFields[] = {
    HEAD(ViewRecord),
    R(ViewRecord, 33, real, 7, f33),
    R10(ViewRecord, 89, byteAsWord, 1, f89),
    R10(ViewRecord, 91, real, 3, f91),
    R10(ViewRecord, 115, real, 4, f115),
    R10(ViewRecord, 147, word, 1, f147),
};
constexpr RecordField ucsFields[] = {
    HEAD(UcsRecord),
    R(UcsRecord, 33, real, 3, origin),
    R(UcsRecord, 57, real, 3, xDirection),
    R(UcsRecord, 81, real, 3, yDirection),
};
constexpr RecordField vportFields[] = {
    HEAD(VportRecord),
    R(VportRecord, 33, real, 18, f33),
    R(VportRecord, 177, word, 8, f177),
    R(VportRecord, 193, real, 7, f193),
};
#undef R
#undef R10
#undef HEAD

struct TableLayout {
    const RecordField* fields;
    std::size_t fieldCount;
    void* record;
    std::size_t recordSize;
};

template <std::size_t N, typename Record>
constexpr TableLayout layout(const RecordField (&fields)[N], Record& record) {
    return TableLayout{fields, N, &record, sizeof(Record)};
}

// Indexed by TableId, so the order must follow that enum from blockTable to vportTable.
const TableLayout layouts[copiedTableCount] = {
    layout(blockFields, currentBlock),       layout(layerFields, currentLayer),
    layout(styleFields, currentStyle),       layout(linetypeFields, currentLinetype),
    layout(viewFields, currentView),         layout(ucsFields, currentUcs),
    layout(vportFields, currentVport),
};

// Bytes of a field whose members hold the file's bytes (numbers are little-endian on both).
std::size_t numberWidth(const RecordField& field) {
    switch (field.kind) {
        case Kind::word: case Kind::byteAsWord: return 2u * field.count;
        case Kind::real: return 8u * field.count;
        default: return field.count;
    }
}

// A zero-terminated text of a field of size bytes, cut at its terminator.
void takeText(char* destination, std::size_t size) {
    takeBytes(destination, size);
    std::size_t length = strnlen(destination, size);
    // The member is one byte longer than the field, so a text filling all size bytes still ends in
    // a zero; leftovers after an earlier terminator are cleared too.
    std::memset(destination + length, 0, size + 1 - length);
}

void takeField(const RecordField& field, uint8_t* record, uint8_t flags) {
    uint8_t* member = record + field.member;
    switch (field.kind) {
        case Kind::byte: case Kind::dashCount: case Kind::word: case Kind::real:
            takeBytes(member, numberWidth(field));
            break;
        case Kind::name: takeBytes(member, 32); member[32] = 0; break;
        case Kind::text: takeText(reinterpret_cast<char*>(member), field.count); break;
        case Kind::bigFont:
            std::memset(member, 0, field.count + 1u);
            if ((flags & 1) == 0)
                takeText(reinterpret_cast<char*>(member), field.count);
            break;
        case Kind::byteAsWord: {
            // The cast through int8_t extends the sign: byte FFh becomes -1 and is written as
            // FFFFh, not 00FFh.
            auto value = static_cast<int16_t>(static_cast<int8_t>(takeByte()));
            std::memcpy(member, &value, 2);
            break;
        }
        case Kind::blockAddress: {
            uint32_t value = takeLong() & 0x03FFFFFF;
            std::memcpy(member, &value, 4);
            break;
        }
        case Kind::dashes: {
            int count = currentLinetype.dashCount;
            // The count is still as stored here: a negative one reads nothing, and one above 15
            // stops at the end of the member array. readTableRecord limits the count itself
            // afterwards.
            for (int i = 0; i < count && i < 15; ++i) {
                double value = takeDouble();
                std::memcpy(member + 8 * i, &value, 8);
            }
            break;
        }
    }
}

void appendField(const RecordField& field, const uint8_t* record) {
    const uint8_t* member = record + field.member;
    recordPos = field.offset;
    switch (field.kind) {
        case Kind::byte: case Kind::dashCount: case Kind::word: case Kind::real:
        case Kind::name: case Kind::byteAsWord:
            appendBytes(member, numberWidth(field));
            break;
        case Kind::text: case Kind::bigFont:
            appendBytes(member, strnlen(reinterpret_cast<const char*>(member), field.count));
            break;
        // The output address is not known yet: the driver writes this table before the block
        // section begins and calls patchBlockEntityAddress for each block later.
        case Kind::blockAddress: appendLong(0); break;
        case Kind::dashes: {
            // A thirteenth dash would run past the 187-byte record, as 91 + 13 * 8 = 195.
            int count = currentLinetype.dashCount < field.count ? currentLinetype.dashCount : field.count;
            appendBytes(member, 8u * static_cast<unsigned>(count));
            break;
        }
    }
}

// Where the next block record starts in the input; seekTable sets it and readBlockRecord moves it
// on.
long blockRecordPosition = 0;

}  // namespace

void seekTable(TableId table) {
    selectReadStream(mainStream);
    seekRead(static_cast<long>(inputTables[table].address));
    if (table == blockTable)
        blockRecordPosition = readPosition();
}

void readTableRecord(TableId table) {
    const TableLayout& layout = layouts[table];
    auto* record = static_cast<uint8_t*>(layout.record);
    // Fields that the input version lacks must be zero, not left over from the previous record.
    std::memset(record, 0, layout.recordSize);
    readIntoBuffer(inputTables[table].recordSize);
    uint8_t flags = readBuffer[0];
    for (std::size_t i = 0; i < layout.fieldCount; ++i) {
        const RecordField& field = layout.fields[i];
        if (versionCode < field.fromVersion)
            continue;
        // The layer color, listed at 33, is read at 35 in an AC1009 file, while flags and name
        // stay at 0 and 1.
        readCursor = field.offset + (versionCode == versionAC1009 && field.offset >= 33 ? 2u : 0u);
        takeField(field, record, flags);
    }
    if (table == linetypeTable) {
        int8_t& count = currentLinetype.dashCount;
        count = count < 0 ? 0 : (count > 15 ? 15 : count);
    }
    if (table == blockTable) {
        currentBlock.bit7 = (currentBlock.flags >> 7) & 1;
        currentBlock.bit0 = currentBlock.flags & 1;
    }
}

void readBlockRecord() {
    // Reading a block definition leaves the stream elsewhere; without going back, the next read
    // would take entity bytes for a block record. seekBlockTable must have run first.
    if (readPosition() != blockRecordPosition)
        seekRead(blockRecordPosition);
    readTableRecord(blockTable);
    blockRecordPosition = readPosition();
}

void beginTable(TableId table) {
    outputTables[table].address = static_cast<uint32_t>(outputPosition());
    // Counts up as records are written, so layers the driver drops are not included.
    outputTables[table].recordCount = 0;
}

void writeTableRecord(TableId table) {
    const TableLayout& layout = layouts[table];
    // Texts and dashes can stop short of their field's end, so bytes of the previous record must
    // not remain there.
    clearRecordBuffer();
    for (std::size_t i = 0; i < layout.fieldCount; ++i)
        appendField(layout.fields[i], static_cast<const uint8_t*>(layout.record));
    // The record ends at its full size wherever the last append stopped: a linetype with 2 dashes
    // stops at 91 + 16 = 107 but still takes 187.
    recordPos = outputRecordSize[table];
    writeRecord();
    ++outputTables[table].recordCount;
}

void beginEntitySection() {
    auto here = static_cast<uint32_t>(outputPosition());
    outputSections.entitiesStart = here;
    outputSections.entitiesEnd = here;
    blockSectionMode = false;
}

void beginBlockSection() {
    outputSections.blocksStart = static_cast<uint32_t>(outputPosition());
    blockSectionMode = true;
}

void seekBlockDefinition() {
    blockMode = true;
    // The block address counts from the section start: blocksStart 5000 and address 120 lead to
    // 5120. It comes from currentBlock, so readBlockRecord must come first.
    seekRead(static_cast<long>(inputSections.blocksStart) + static_cast<long>(currentBlock.address));
}

void leaveBlockMode() { blockMode = false; }

}  // namespace revshift
