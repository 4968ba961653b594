/*
 * Moves the seven named tables from the input drawing to the AC1006 output, driven by constexpr
 * field tables instead of code for each table. A read fills a buffer with one record, picks out
 * the fields and leaves them in that table's current record; a write lays the same current record
 * out at its AC1006 offsets. Each table needs its seek before its first read and its begin before
 * its first write. Block records go out with address 0 and are patched once the position of their
 * entities is known, so the block section must have begun by then. Section addresses, table
 * directories and the reader and writer modes are shared through the conversion context.
 */
#include "revshift/drawing/tables.h"

#include <cstddef>
#include <cstring>

#include "revshift/drawing/dwg_file.h"

namespace revshift {

// One record per table, shared by reader and writer. Each read overwrites it, so a record must be
// written, or its values copied, before the next one of the same table is read.
BlockRecord currentBlock;
LayerRecord currentLayer;
StyleRecord currentStyle;
LinetypeRecord currentLinetype;
ViewRecord currentView;
UcsRecord currentUcs;
VportRecord currentVport;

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

// Every record begins with its flags byte and 32-byte name; an AC1009 record holds a word after
// them that moves every later field 2 bytes on.
constexpr uint16_t recordHeadSize = 33;

// One field of a record: its AC1006 offset (AC1009 adds 2 from recordHeadSize on), the first
// input version that holds it and where it lives in the current-record fields.
struct RecordField {
    // For input and output alike the offset is that of the AC1006 layout; the AC1009 shift is
    // added at read time.
    uint16_t offset;
    Kind kind;
    // Counts elements for words and reals but bytes for names and texts, so 3 reals take 24 bytes
    // and a text of 64 takes 64.
    uint8_t count;
    // Byte offset inside the current-record struct, which lets one routine serve every struct
    // through a byte pointer.
    uint16_t member;
    int8_t fromVersion;
};

// A fromVersion of 0 makes the field present in every input version.
#define R(type, off, kind, n, member) RecordField{off, Kind::kind, n, offsetof(type, member), 0}
// For fields that inputs before AC1006 lack: the read skips them and they keep the zero set at its
// start.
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
// dashCount must stay ahead of dashes, because reading the dashes uses the count just stored.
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

// Bytes of a field in the AC1006 record.
constexpr std::size_t outputWidth(const RecordField& field) {
    switch (field.kind) {
        case Kind::word: case Kind::byteAsWord: return 2u * field.count;
        case Kind::real: case Kind::dashes: return 8u * field.count;
        case Kind::blockAddress: return 4;
        default: return field.count;
    }
}

// A table's fields, its current-record fields and its AC1006 record size.
struct TableLayout {
    const RecordField* fields;
    std::size_t fieldCount;
    void* record;
    std::size_t recordSize;
    uint16_t outputSize;
};

// Takes the field count and struct size from the argument types, so neither can drift from the
// arrays and structs.
template <std::size_t N, typename Record>
constexpr TableLayout layout(const RecordField (&fields)[N], Record& record, uint16_t outputSize) {
    return TableLayout{fields, N, &record, sizeof(Record), outputSize};
}

// Indexed by TableId, so the rows must stand in the order of that enumeration. The static_assert
// below checks sizes and gaps, not this order.
constexpr TableLayout layouts[copiedTableCount] = {
    layout(blockFields, currentBlock, 37),       layout(layerFields, currentLayer, 37),
    layout(styleFields, currentStyle, 194),      layout(linetypeFields, currentLinetype, 187),
    layout(viewFields, currentView, 149),        layout(ucsFields, currentUcs, 105),
    layout(vportFields, currentVport, 249),
};

// Every record's fields follow each other without gaps from 0, flags and name fill the head,
// and the fields end at the record's AC1006 size.
constexpr bool layoutsFill() {
    for (const TableLayout& table : layouts) {
        std::size_t end = 0;
        for (std::size_t i = 0; i < table.fieldCount; ++i) {
            if (table.fields[i].offset != end)
                return false;
            end += outputWidth(table.fields[i]);
        }
        if (table.fields[1].offset + outputWidth(table.fields[1]) != recordHeadSize ||
            end != table.outputSize)
            return false;
    }
    return true;
}
static_assert(layoutsFill(), "record fields must fill the AC1006 record sizes");

// The offset of the block record's definition address.
constexpr uint16_t blockAddressOffset() {
    for (const RecordField& field : blockFields)
        if (field.kind == Kind::blockAddress)
            return field.offset;
    return 0;
}

// A zero-terminated text of a field of size bytes, cut at its terminator.
void takeText(char* destination, std::size_t size) {
    takeBytes(destination, size);
    std::size_t length = strnlen(destination, size);
    std::memset(destination + length, 0, size + 1 - length);
}

// Expects readCursor to be at the field already. The flags come as a parameter because the style's
// last field depends on the record's first byte.
void takeField(const RecordField& field, uint8_t* record, uint8_t flags) {
    uint8_t* member = record + field.member;
    switch (field.kind) {
        case Kind::byte: case Kind::dashCount: case Kind::word: case Kind::real:
            takeBytes(member, outputWidth(field));   // members hold the file's bytes
            break;
        case Kind::name: takeBytes(member, 32); member[32] = 0; break;
        case Kind::text: takeText(reinterpret_cast<char*>(member), field.count); break;
        case Kind::bigFont:
            // Cleared first, so a style with bit 0 set has an empty string here and the writer
            // adds no bytes for it.
            std::memset(member, 0, field.count + 1u);
            if ((flags & 1) == 0)
                takeText(reinterpret_cast<char*>(member), field.count);
            break;
        case Kind::byteAsWord: {
            // The cast through int8_t keeps the sign: byte 0xFF becomes -1 and is written as
            // 0xFFFF, not 0x00FF.
            auto value = static_cast<int16_t>(static_cast<int8_t>(takeByte()));
            std::memcpy(member, &value, 2);
            break;
        }
        case Kind::blockAddress: {
            uint32_t value = takeLong() & addressBits;
            std::memcpy(member, &value, 4);
            break;
        }
        case Kind::dashes: {
            int count = currentLinetype.dashCount;
            // The count is still the raw byte here, so the loop has its own bound: a negative
            // count reads nothing and 20 reads 15, the capacity of the array.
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
    // Fields are placed by offset, not by where the last one ended, since texts and dashes may
    // append fewer bytes than their width. A 2-character description at 33 ends at 35, yet
    // alignment still goes to 81.
    recordPos = field.offset;
    switch (field.kind) {
        case Kind::byte: case Kind::dashCount: case Kind::word: case Kind::real:
        case Kind::name: case Kind::byteAsWord:
            appendBytes(member, outputWidth(field));
            break;
        case Kind::text: case Kind::bigFont:
            appendBytes(member, strnlen(reinterpret_cast<const char*>(member), field.count));
            break;
        // Holds the place until patchBlockEntityAddress stores the output address; the input's
        // address would mean nothing in the new file.
        case Kind::blockAddress: appendLong(0); break;
        case Kind::dashes: {
            // Up to 15 dashes may have been read, but the record ends after 12, so the rest are
            // dropped.
            int count = currentLinetype.dashCount < field.count ? currentLinetype.dashCount : field.count;
            appendBytes(member, 8u * static_cast<unsigned>(count));
            break;
        }
    }
}

// Where the next block record starts in the input. It is kept apart from the stream position
// because block definitions are read between two block records.
long blockRecordPosition = 0;

}  // namespace

void seekTable(TableId table) {
    selectReadStream(mainStream);
    seekRead(static_cast<long>(conversion.inputTables[table].address));
    if (table == blockTable)
        blockRecordPosition = readPosition();
}

// Loads the whole input record at its own directory size, which may differ from the AC1006 size,
// then takes the known fields by offset. The stream so advances by full records, and bytes that no
// field claims are ignored.
void readTableRecord(TableId table) {
    const TableLayout& layout = layouts[table];
    auto* record = static_cast<uint8_t*>(layout.record);
    // Fields absent from this input version stay 0 and are written as 0.
    std::memset(record, 0, layout.recordSize);
    readIntoBuffer(conversion.inputTables[table].recordSize);
    uint8_t flags = readBuffer[0];
    for (std::size_t i = 0; i < layout.fieldCount; ++i) {
        const RecordField& field = layout.fields[i];
        if (conversion.versionCode < field.fromVersion)
            continue;
        // Adds the AC1009 shift behind the head: a layer's color is at 33 in an AC1006 record and
        // at 35 in an AC1009 one, while flags and name stay at 0 and 1.
        readCursor = field.offset +
                     (conversion.versionCode == versionAC1009 && field.offset >= recordHeadSize ? 2u : 0u);
        takeField(field, record, flags);
    }
    if (table == linetypeTable) {
        int8_t& count = currentLinetype.dashCount;
        // Done after the field loop so that the stored count matches the dashes held: -1 becomes 0
        // and 20 becomes 15.
        count = count < 0 ? 0 : (count > 15 ? 15 : count);
    }
    if (table == blockTable) {
        currentBlock.bit7 = (currentBlock.flags >> 7) & 1;
        currentBlock.bit0 = currentBlock.flags & 1;
    }
}

// Needs seekTable(blockTable) beforehand, which sets the first position. It seeks back when
// reading a definition has moved the stream, then remembers the end of this record for the next
// call.
void readBlockRecord() {
    if (readPosition() != blockRecordPosition)
        seekRead(blockRecordPosition);
    readTableRecord(blockTable);
    blockRecordPosition = readPosition();
}

void beginTable(TableId table) {
    conversion.outputTables[table].address = static_cast<uint32_t>(outputPosition());
    conversion.outputTables[table].recordCount = 0;
}

void writeTableRecord(TableId table) {
    const TableLayout& layout = layouts[table];
    // The buffer starts cleared so that the gaps behind short texts and unused dashes hold no
    // bytes of the previous record.
    clearRecordBuffer();
    for (std::size_t i = 0; i < layout.fieldCount; ++i)
        appendField(layout.fields[i], static_cast<const uint8_t*>(layout.record));
    // Moves the end to the full record size, since the last field may have appended less: a
    // linetype without dashes stops at 91 but its record takes 187 bytes.
    recordPos = layout.outputSize;
    writeRecord();
    ++conversion.outputTables[table].recordCount;
}

// The record sizes are those of the AC1006 layouts whatever code is passed. Addresses and counts
// of the seven copied tables are left to beginTable and writeTableRecord.
void setOutputVersion(int code) {
    conversion.outputVersion = code;
    for (int table = 0; table < copiedTableCount; ++table)
        conversion.outputTables[table].recordSize = layouts[table].outputSize;
    conversion.outputTables[appidTable] = TableDirectoryEntry{recordHeadSize, 0, 0, 0};
}

bool tableRecordsFit() {
    for (int table = 0; table < copiedTableCount; ++table)
        if (conversion.inputTables[table].recordSize > readBufferSize)
            return false;
    return true;
}

// Sums are made in 64 bits, because two 32-bit values from the file header could wrap and appear
// to fit. A section ending exactly at the file length passes, and an input whose length can't be
// obtained counts as not fitting.
bool sectionsWithinFile() {
    uint64_t length = 0;
    if (!inputFileLength(length))
        return false;
    const SectionAddresses& s = conversion.inputSections;
    if (uint64_t{s.entitiesStart} > length || uint64_t{s.entitiesEnd} > length ||
        uint64_t{s.blocksStart} + s.blocksSize > length ||
        uint64_t{s.extrasStart} + s.extrasSize > length)
        return false;
    for (int table = 0; table < copiedTableCount; ++table) {
        const TableDirectoryEntry& entry = conversion.inputTables[table];
        int count = recordTotal(entry);
        // Tables without records are skipped, so the address of an empty table doesn't matter. The
        // test for a positive count also comes before its conversion to unsigned.
        if (count > 0 && uint64_t{entry.address} + uint64_t{entry.recordSize} * count > length)
            return false;
    }
    return true;
}

// With the table at 1000 and i = 2, the address goes to 1000 + 2 * 37 + 33 = 1107. The record must
// have been written already and blocksStart set; the output position is restored, so writing goes
// on where it was.
void patchBlockEntityAddress(uint16_t i) {
    long here = outputPosition();
    seekOutput(static_cast<long>(conversion.outputTables[blockTable].address) +
               static_cast<long>(i) * layouts[blockTable].outputSize + blockAddressOffset());
    writeLong(static_cast<uint32_t>(here - static_cast<long>(conversion.outputSections.blocksStart)) &
              addressBits);
    seekOutput(here);
}

void beginEntitySection() {
    auto here = static_cast<uint32_t>(outputPosition());
    conversion.outputSections.entitiesStart = here;
    // The section starts out empty, with its end equal to its start.
    conversion.outputSections.entitiesEnd = here;
    conversion.writingBlockSection = false;
}

void beginBlockSection() {
    conversion.outputSections.blocksStart = static_cast<uint32_t>(outputPosition());
    conversion.writingBlockSection = true;
}

// Uses the address of the block record read last, so it must come before the next readBlockRecord.
// It moves the currently selected stream without selecting one.
void seekBlockDefinition() {
    conversion.readingBlockDefinition = true;
    seekRead(static_cast<long>(conversion.inputSections.blocksStart) +
             static_cast<long>(currentBlock.address));
}

void leaveBlockMode() { conversion.readingBlockDefinition = false; }

}  // namespace revshift
