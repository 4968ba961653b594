/*
 * Converts the records of the copied tables from several input versions to AC1006, driven by
 * constexpr field lists and not by a routine per table. A caller positions the input with
 * seekTable, then readTableRecord fills the table's current-record struct in DrawingState, and
 * writeTableRecord builds the output record from that same struct after beginTable has noted where
 * the table starts. Block records keep a read position of their own, because their definitions are
 * read in between, and get their definition address patched in later. The remaining functions
 * check the input directory against buffer and file length and mark where sections begin.
 */
#include "revshift/drawing/tables.h"

#include <cstddef>
#include <cstring>

#include "revshift/drawing/drawing_state.h"

namespace revshift {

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
constexpr uint16_t kRecordHeadSize = 33;

// One field of a record: its AC1006 offset (AC1009 adds 2 from kRecordHeadSize on), the first
// input version that holds it and where it lives in the current-record fields.
struct RecordField {
    uint16_t offset;
    Kind kind;
    // For the text kinds this is the size in the file; the struct member must be one byte longer,
    // since reading always leaves a terminator (64 in the file, char[65] in the struct).
    uint8_t count;
    uint16_t member;
    // 0 means the field is read for every input version; for a version below this one the member
    // keeps the zero that readTableRecord put there.
    int8_t fromVersion;
};

#define R(type, off, kind, n, member) \
    RecordField { off, Kind::kind, n, offsetof(type, member), 0 }
#define R10(type, off, kind, n, member) \
    RecordField { off, Kind::kind, n, offsetof(type, member), versionAC1006 }
#define HEAD(type) R(type, 0, byte, 1, flags), R(type, 1, name, 32, name)

constexpr RecordField kBlockFields[] = {HEAD(BlockRecord), R(BlockRecord, 33, blockAddress, 1, address)};
constexpr RecordField kLayerFields[] = {HEAD(LayerRecord), R(LayerRecord, 33, word, 1, color),
                                        R(LayerRecord, 35, word, 1, linetype)};
constexpr RecordField kStyleFields[] = {
    HEAD(StyleRecord),
    R(StyleRecord, 33, real, 1, height),
    R(StyleRecord, 41, real, 1, widthFactor),
    R(StyleRecord, 49, real, 1, oblique),
    R(StyleRecord, 57, byte, 1, generation),
    R(StyleRecord, 58, real, 1, lastHeight),
    R(StyleRecord, 66, text, 64, font),
    R(StyleRecord, 130, bigFont, 64, bigFont),
};
// dashCount must stand before dashes: takeField reads the dashes with the count that the earlier
// entry has just stored.
constexpr RecordField kLinetypeFields[] = {
    HEAD(LinetypeRecord),
    R(LinetypeRecord, 33, text, 48, description),
    R(LinetypeRecord, 81, byte, 1, alignment),
    R(LinetypeRecord, 82, dashCount, 1, dashCount),
    R(LinetypeRecord, 83, real, 1, patternLength),
    R(LinetypeRecord, 91, dashes, 12, dashes),
};
// For input older than AC1006 the four R10 fields stay zero. f89 takes one byte from the input but
// two in the output, so the input byte at 90 is never read.
constexpr RecordField kViewFields[] = {
    HEAD(ViewRecord),
    R(ViewRecord, 33, real, 7, f33),
    R10(ViewRecord, 89, byteAsWord, 1, f89),
    R10(ViewRecord, 91, real, 3, f91),
    R10(ViewRecord, 115, real, 4, f115),
    R10(ViewRecord, 147, word, 1, f147),
};
constexpr RecordField kUcsFields[] = {
    HEAD(UcsRecord),
    R(UcsRecord, 33, real, 3, origin),
    R(UcsRecord, 57, real, 3, xDirection),
    R(UcsRecord, 81, real, 3, yDirection),
};
// The offsets follow from the counts: 33 + 18 doubles is 177, + 8 words is 193, + 7 doubles is
// 249, the record size given in kLayouts.
constexpr RecordField kVportFields[] = {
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
    // Kinds not listed take one byte per count. Dashes count as the 12 of the output, 96 bytes,
    // and not as the 15 the struct can hold.
    switch (field.kind) {
        case Kind::word:
        case Kind::byteAsWord: return 2u * field.count;
        case Kind::real:
        case Kind::dashes: return 8u * field.count;
        case Kind::blockAddress: return 4;
        default: return field.count;
    }
}

// A table's fields, the size of its current-record fields and its AC1006 record size.
struct TableLayout {
    const RecordField* fields;
    std::size_t fieldCount;
    std::size_t recordSize;
    uint16_t outputSize;
};

// Field count and struct size are taken from the types and can't drift from them; outputSize is
// given by hand, which is why layoutsFill checks it.
template <typename Record, std::size_t N>
constexpr TableLayout layout(const RecordField (&fields)[N], uint16_t outputSize) {
    return TableLayout{fields, N, sizeof(Record), outputSize};
}

// Indexed by TableId, so the entries must stand in the order of its values. layoutsFill checks the
// sizes but can't notice two tables that changed places.
constexpr TableLayout kLayouts[kCopiedTableCount] = {
    layout<BlockRecord>(kBlockFields, 37),
    layout<LayerRecord>(kLayerFields, 37),
    layout<StyleRecord>(kStyleFields, 194),
    layout<LinetypeRecord>(kLinetypeFields, 187),
    layout<ViewRecord>(kViewFields, 149),
    layout<UcsRecord>(kUcsFields, 105),
    layout<VportRecord>(kVportFields, 249),
};

// The current-record fields of a table.
uint8_t* recordOf(DrawingState& d, TableId table) {
    // Leaves as raw bytes, because the field lists reach members by adding their offsetof values
    // to this address.
    void* record = nullptr;
    switch (table) {
        case blockTable: record = &d.currentBlock; break;
        case layerTable: record = &d.currentLayer; break;
        case styleTable: record = &d.currentStyle; break;
        case linetypeTable: record = &d.currentLinetype; break;
        case viewTable: record = &d.currentView; break;
        case ucsTable: record = &d.currentUcs; break;
        default: record = &d.currentVport; break;
    }
    return static_cast<uint8_t*>(record);
}

// Every record's fields follow each other without gaps from 0, flags and name fill the head,
// and the fields end at the record's AC1006 size.
constexpr bool layoutsFill() {
    for (const TableLayout& table : kLayouts) {
        std::size_t end = 0;
        for (std::size_t i = 0; i < table.fieldCount; ++i) {
            if (table.fields[i].offset != end)
                return false;
            end += outputWidth(table.fields[i]);
        }
        // Relies on HEAD opening each list, so that entry 1 is the name: 1 + 32 is 33. The AC1009
        // shift in readTableRecord starts at the same boundary.
        if (table.fields[1].offset + outputWidth(table.fields[1]) != kRecordHeadSize ||
            end != table.outputSize)
            return false;
    }
    return true;
}
static_assert(layoutsFill(), "record fields must fill the AC1006 record sizes");

// The offset of the block record's definition address.
constexpr uint16_t blockAddressOffset() {
    // Found in the field list, so that patchBlockEntityAddress follows the layout if the address
    // ever moves.
    for (const RecordField& field : kBlockFields)
        if (field.kind == Kind::blockAddress)
            return field.offset;
    return 0;
}

// A zero-terminated text of a field of size bytes, cut at its terminator.
void takeText(DrawingState& d, char* destination, std::size_t size) {
    takeBytes(d, destination, size);
    std::size_t length = strnlen(destination, size);
    // destination needs size + 1 bytes: a field without a zero gives length == size, and just the
    // terminator is written. For "txt" in a field of 64 it clears 62 bytes, which drops whatever
    // followed the terminator in the file.
    std::memset(destination + length, 0, size + 1 - length);
}

// Reads one field from d.readCursor, which the caller must have set for it. flags is the record's
// own flags byte and matters to bigFont alone.
void takeField(DrawingState& d, const RecordField& field, uint8_t* record, uint8_t flags) {
    uint8_t* member = record + field.member;
    switch (field.kind) {
        case Kind::byte:
        case Kind::dashCount:
        case Kind::word:
        case Kind::real:
            takeBytes(d, member, outputWidth(field));  // members hold the file's bytes
            break;
        case Kind::name:
            takeBytes(d, member, 32);
            member[32] = 0;
            break;
        case Kind::text: takeText(d, reinterpret_cast<char*>(member), field.count); break;
        case Kind::bigFont:
            std::memset(member, 0, field.count + 1u);
            if ((flags & 1) == 0)
                takeText(d, reinterpret_cast<char*>(member), field.count);
            break;
        case Kind::byteAsWord: {
            // The step through int8_t keeps the sign: a stored 0xFF becomes -1 and not 255.
            auto value = static_cast<int16_t>(static_cast<int8_t>(takeByte(d)));
            std::memcpy(member, &value, 2);
            break;
        }
        case Kind::blockAddress: {
            uint32_t value = takeLong(d) & kAddressBits;
            std::memcpy(member, &value, 4);
            break;
        }
        case Kind::dashes: {
            // The count is still the raw signed byte here. A negative one makes no pass, and one
            // above 15 stops at the 15 doubles that the struct holds.
            int count = d.currentLinetype.dashCount;
            for (int i = 0; i < count && i < 15; ++i) {
                double value = takeDouble(d);
                std::memcpy(member + 8 * i, &value, 8);
            }
            break;
        }
    }
}

void appendField(DrawingState& d, const RecordField& field, const uint8_t* record) {
    const uint8_t* member = record + field.member;
    // Each field goes to its own offset, so a short text leaves the cleared bytes behind it alone:
    // the font "txt" fills 66 to 68 and the next field still starts at 130.
    d.recordPos = field.offset;
    switch (field.kind) {
        case Kind::byte:
        case Kind::dashCount:
        case Kind::word:
        case Kind::real:
        case Kind::name:
        case Kind::byteAsWord:
            appendBytes(d, member, outputWidth(field));
            break;
        case Kind::text:
        case Kind::bigFont:
            appendBytes(d, member, strnlen(reinterpret_cast<const char*>(member), field.count));
            break;
        // The definition's place in the output isn't known yet; patchBlockEntityAddress fills it
        // in later.
        case Kind::blockAddress: appendLong(d, 0); break;
        case Kind::dashes: {
            // Twelve dashes end at 91 + 96 = 187, exactly the record size; fifteen would run 24
            // bytes past it.
            int count = d.currentLinetype.dashCount < field.count ? d.currentLinetype.dashCount : field.count;
            appendBytes(d, member, 8u * static_cast<unsigned>(count));
            break;
        }
    }
}

}  // namespace

void seekTable(DrawingState& d, TableId table) {
    selectReadStream(d, mainStream);
    seekRead(d, static_cast<long>(d.conversion.inputTables[table].address));
    // readBlockRecord starts from this position, so the block table must be sought before its
    // first record is read.
    if (table == blockTable)
        d.blockRecordPosition = readPosition(d);
}

void readTableRecord(DrawingState& d, TableId table) {
    const TableLayout& layout = kLayouts[table];
    uint8_t* record = recordOf(d, table);
    // Removes what the previous record left, so that fields an old version lacks and dashes beyond
    // the count are zero.
    std::memset(record, 0, layout.recordSize);
    // The size comes from the input's own table directory, and tableRecordsFit is the test that it
    // doesn't exceed the buffer.
    readIntoBuffer(d, d.conversion.inputTables[table].recordSize);
    uint8_t flags = d.readBuffer[0];
    for (std::size_t i = 0; i < layout.fieldCount; ++i) {
        const RecordField& field = layout.fields[i];
        if (d.conversion.versionCode < field.fromVersion)
            continue;
        // A layer's color, at 33 in AC1006, is taken from 35 in AC1009, while flags and name stay
        // at 0 and 1.
        d.readCursor = field.offset +
                       (d.conversion.versionCode == versionAC1009 && field.offset >= kRecordHeadSize ? 2u : 0u);
        takeField(d, field, record, flags);
    }
    if (table == linetypeTable) {
        // Done after the loop because takeField needs the raw count. From here on -5 has become 0
        // and 20 has become 15.
        int8_t& count = d.currentLinetype.dashCount;
        count = count < 0 ? 0 : (count > 15 ? 15 : count);
    }
    if (table == blockTable) {
        d.currentBlock.bit7 = (d.currentBlock.flags >> 7) & 1;
        d.currentBlock.bit0 = d.currentBlock.flags & 1;
    }
}

void readBlockRecord(DrawingState& d) {
    // Reading a block definition moves the stream away from the table; the seek brings it back to
    // the next record.
    if (readPosition(d) != d.blockRecordPosition)
        seekRead(d, d.blockRecordPosition);
    readTableRecord(d, blockTable);
    d.blockRecordPosition = readPosition(d);
}

void beginTable(DrawingState& d, TableId table) {
    // Must run when the output stands where record 0 will go, since patchBlockEntityAddress counts
    // from this address.
    d.conversion.outputTables[table].address = static_cast<uint32_t>(outputPosition(d));
    d.conversion.outputTables[table].recordCount = 0;
}

void writeTableRecord(DrawingState& d, TableId table) {
    const TableLayout& layout = kLayouts[table];
    clearRecordBuffer(d);
    for (std::size_t i = 0; i < layout.fieldCount; ++i)
        appendField(d, layout.fields[i], recordOf(d, table));
    // A short text or dash list leaves the position before the record's end. Setting it to the
    // full size keeps records equally long, which finding record i by multiplication depends on.
    d.recordPos = layout.outputSize;
    writeRecord(d);
    ++d.conversion.outputTables[table].recordCount;
}

void setOutputVersion(DrawingState& d, int code) {
    d.conversion.outputVersion = code;
    for (int table = 0; table < kCopiedTableCount; ++table)
        d.conversion.outputTables[table].recordSize = kLayouts[table].outputSize;
    d.conversion.outputTables[appidTable] = TableDirectoryEntry{kRecordHeadSize, 0, 0, 0};
}

bool tableRecordsFit(const DrawingState& d) {
    for (int table = 0; table < kCopiedTableCount; ++table)
        if (d.conversion.inputTables[table].recordSize > kReadBufferSize)
            return false;
    return true;
}

bool sectionsWithinFile(const DrawingState& d) {
    uint64_t length = 0;
    if (!inputFileLength(d, length))
        return false;
    const SectionAddresses& s = d.conversion.inputSections;
    // The sums are made in 64 bits; in 32 bits a large start plus a large size could wrap round to
    // a small number and pass.
    if (uint64_t{s.entitiesStart} > length || uint64_t{s.entitiesEnd} > length ||
        uint64_t{s.blocksStart} + s.blocksSize > length ||
        uint64_t{s.extrasStart} + s.extrasSize > length)
        return false;
    for (int table = 0; table < kCopiedTableCount; ++table) {
        const TableDirectoryEntry& entry = d.conversion.inputTables[table];
        int count = recordTotal(entry);
        // A table without records passes whatever its address is.
        if (count > 0 && uint64_t{entry.address} + uint64_t{entry.recordSize} * count > length)
            return false;
    }
    return true;
}

void patchBlockEntityAddress(DrawingState& d, uint16_t i) {
    // Needs beginTable for the blocks and beginBlockSection to have run. Record i's address field
    // lies at 37 * i + 33 from the table's start, so 107 for block 2; afterwards the output
    // returns to where it was.
    long here = outputPosition(d);
    seekOutput(d, static_cast<long>(d.conversion.outputTables[blockTable].address) +
                      static_cast<long>(i) * kLayouts[blockTable].outputSize + blockAddressOffset());
    writeLong(d, static_cast<uint32_t>(here - static_cast<long>(d.conversion.outputSections.blocksStart)) &
                     kAddressBits);
    seekOutput(d, here);
}

void beginEntitySection(DrawingState& d) {
    auto here = static_cast<uint32_t>(outputPosition(d));
    d.conversion.outputSections.entitiesStart = here;
    d.conversion.outputSections.entitiesEnd = here;
    d.conversion.writingBlockSection = false;
}

void beginBlockSection(DrawingState& d) {
    d.conversion.outputSections.blocksStart = static_cast<uint32_t>(outputPosition(d));
    d.conversion.writingBlockSection = true;
}

void seekBlockDefinition(DrawingState& d) {
    d.conversion.readingBlockDefinition = true;
    // currentBlock must hold the record of the wanted block. The stream leaves the block table
    // here, and readBlockRecord finds its way back by itself.
    seekRead(d, static_cast<long>(d.conversion.inputSections.blocksStart) +
                    static_cast<long>(d.currentBlock.address));
}

void leaveBlockMode(DrawingState& d) { d.conversion.readingBlockDefinition = false; }

}  // namespace revshift
