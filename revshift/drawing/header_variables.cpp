/*
 * Describes every header field as one row of a constexpr table and uses that table both to read
 * the header of a drawing and to write the converted one. Reading walks the rows in file order,
 * skips those the input's version and header level do not have, and puts values into the header
 * variable set or into the conversion context. Writing walks the rows below 0x51E without asking
 * what the input held, so a field the input lacked goes out with the value the set was given at
 * reset. On the output side, space for the header is reserved first, the rest of the drawing
 * follows, and the header is filled in at the end, when the section sizes are known.
 */
#include "revshift/drawing/header_variables.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "revshift/drawing/drawing_state.h"

namespace revshift {

namespace {

// The index of a string is its version code, used in both directions: classifyVersion returns it
// and writeCopied looks up the output's string with it. The presence rules compare these codes by
// size, so the order must stay ascending.
constexpr const char* kVersionStrings[] = {"AC1002", "AC1003", "AC1004", "AC1006", "AC1009"};

enum class Kind : uint8_t {
    byte,
    word,
    longWord,
    real,         // a value of the header variable set
    version,      // the version string: classified on reading, the output's written
    ignored,      // bytes not kept
    level,        // headerLevel
    section,      // a section address (SectionAddresses member)
    sectionSize,  // a section size: flag bits 30 and 31 cleared on reading, `flags` set on writing
    entry,        // the table directory entry of `table`
};

// Bytes taken by one element of a kind in the file. The version and ignored kinds are 1 wide, so
// the count of such a row is its length in bytes, as in the 6 characters of the version string.
constexpr std::size_t kindWidth(Kind kind) {
    switch (kind) {
        case Kind::byte:
        case Kind::version:
        case Kind::ignored: return 1;
        case Kind::word:
        case Kind::level: return 2;
        case Kind::longWord:
        case Kind::section:
        case Kind::sectionSize: return 4;
        case Kind::real: return 8;
        // Three words and a long: 2 + 2 + 2 + 4.
        case Kind::entry: return 10;
    }
    // A kind without a case gets width 0, which makes its row collide with the next one in
    // fieldsContiguous and stops the build.
    return 0;
}

// Which inputs hold a field.
enum class Presence : uint8_t {
    always,
    userVariables,  // versionCode >= 1, or headerLevel > 104
    from1003,       // versionCode >= 1
    from1004,       // versionCode >= 2
    switch3ED,      // versionCode >= 2 and headerLevel > 80
    from1006,       // versionCode >= 3
    level160,       // versionCode >= 3 and headerLevel >= 160
    release11,      // versionCode 4
    level204,       // versionCode 4 and headerLevel > 204
};

// What the AC1006 output holds for a field: the value of the set or of the output, zeros,
// constant bytes, or nothing (the Release 11 part).
enum class Output : uint8_t {
    copied,
    zero,
    constant,
    notWritten
};

constexpr int kNoTable = -1;

// One row of the header. The row alone decides when the field is read, where its value is kept and
// what is written in its place.
struct Field {
    uint16_t offset;  // file offset (Release 11 part: for headerLevel >= 160)
    Kind kind;
    // Elements, not bytes: INSBASE has count 3 of kind real, so its width is 24.
    uint8_t count;
    Presence presence;
    Output output;
    // Which of the two structs this refers to depends on kind. HEAD and ENTRY rows carry 0 here,
    // which is not a real reference to a member.
    uint16_t member;          // byte offset in HeaderVariables or in SectionAddresses
    // Must point to at least width() bytes. Nothing checks this at compile time, so a changed
    // count needs a changed array.
    const uint8_t* constant;  // bytes written for Output::constant
    int8_t table;             // the table of an entry
    uint32_t flags;           // bits a section size is written with
    constexpr std::size_t width() const { return kindWidth(kind) * count; }
};

constexpr uint8_t kConstant006[11] = {0, 0, 0, 0, 0, 0, 0x01, 0x03, 0x00, 0x05, 0x00};
// The header level as a little-endian word, 160. With it the output meets the level160 condition,
// in keeping with the rows at 0x512 and 0x51C that are written.
constexpr uint8_t kConstant011[2] = {160, 0};
constexpr uint8_t kConstant14C[24] = {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0x0D, 0xCB, 0x26, 0x32, 0x69, 0x96, 0xF6, 0x3F};
constexpr uint8_t kConstant315[4] = {0x00, 0x00, 0x64, 0x00};
constexpr uint8_t kConstant3ED[2] = {0x01, 0x00};

using HV = HeaderVariables;
using SA = SectionAddresses;
#define F(off, kind, n, presence, output, member) \
    Field { off, Kind::kind, n, Presence::presence, Output::output, offsetof(HV, member), nullptr, kNoTable, 0 }
// A constant row is still read into its member, so the set shows the input's value, but the writer
// takes the bytes of the array instead.
#define CONSTANT(off, kind, n, presence, member, bytes) \
    Field { off, Kind::kind, n, Presence::presence, Output::constant, offsetof(HV, member), bytes, kNoTable, 0 }
// These rows have no member, so their output must not be copied unless writeCopied has a case for
// the kind, as it has for version. Its default case would write the first bytes of the header
// variable set.
#define HEAD(off, kind, n, output, bytes) \
    Field { off, Kind::kind, n, Presence::always, Output::output, 0, bytes, kNoTable, 0 }
#define SECTION(off, member) \
    Field { off, Kind::section, 1, Presence::always, Output::copied, offsetof(SA, member), nullptr, kNoTable, 0 }
#define SIZE(off, member, flags) \
    Field { off, Kind::sectionSize, 1, Presence::always, Output::copied, offsetof(SA, member), nullptr, kNoTable, flags }
#define ENTRY(off, presence, output, table) \
    Field { off, Kind::entry, 1, Presence::presence, Output::output, 0, nullptr, table, 0 }

// The file header and the header variable area, in file order. The reader reads every field
// its input holds, the writer writes every field up to 0x51D.
constexpr Field kFields[] = {
    HEAD(0x000, version, 6, copied, nullptr),
    HEAD(0x006, ignored, 11, constant, kConstant006),
    HEAD(0x011, level, 1, constant, kConstant011),
    HEAD(0x013, ignored, 1, zero, nullptr),
    SECTION(0x014, entitiesStart),
    SECTION(0x018, entitiesEnd),
    SECTION(0x01C, blocksStart),
    SIZE(0x020, blocksSize, 0x40000000),
    SECTION(0x024, extrasStart),
    SIZE(0x028, extrasSize, 0x80000000),
    ENTRY(0x02C, always, copied, blockTable),
    ENTRY(0x036, always, copied, layerTable),
    ENTRY(0x040, always, copied, styleTable),
    ENTRY(0x04A, always, copied, linetypeTable),
    ENTRY(0x054, always, copied, viewTable),
    F(0x05E, real, 3, always, copied, INSBASE),
    F(0x076, word, 1, always, zero, f076),
    F(0x078, real, 3, always, copied, EXTMIN),
    F(0x090, real, 3, always, copied, EXTMAX),
    F(0x0A8, real, 2, always, copied, LIMMIN),
    F(0x0B8, real, 2, always, copied, LIMMAX),
    F(0x0C8, real, 4, always, copied, f0C8),
    F(0x0E8, word, 1, always, copied, SNAPMODE),
    F(0x0EA, real, 2, always, copied, SNAPUNIT),
    F(0x0FA, real, 2, always, copied, SNAPBASE),
    F(0x10A, real, 1, always, copied, SNAPANG),
    F(0x112, word, 1, always, copied, SNAPSTYLE),
    F(0x114, word, 1, always, copied, SNAPISOPAIR),
    F(0x116, word, 1, always, copied, GRIDMODE),
    F(0x118, real, 2, always, copied, GRIDUNIT),
    F(0x128, word, 1, always, copied, ORTHOMODE),
    F(0x12A, word, 1, always, copied, REGENMODE),
    F(0x12C, word, 1, always, copied, FILLMODE),
    F(0x12E, word, 1, always, copied, QTEXTMODE),
    F(0x130, word, 1, always, copied, DRAGMODE),
    F(0x132, real, 1, always, copied, LTSCALE),
    F(0x13A, real, 1, always, copied, TEXTSIZE),
    F(0x142, real, 1, always, copied, TRACEWID),
    F(0x14A, word, 1, always, copied, CLAYER),
    CONSTANT(0x14C, byte, 24, always, f14C, kConstant14C),
    F(0x164, word, 2, always, copied, f164),
    F(0x168, word, 1, always, copied, f168),
    F(0x16A, real, 4, always, copied, f16A),
    F(0x18A, word, 2, always, copied, f18A),
    F(0x18E, word, 1, always, copied, f18E),
    F(0x190, word, 2, always, copied, f190),
    F(0x194, byte, 14, always, copied, f194),
    F(0x1A2, byte, 1, always, zero, f194[14]),
    F(0x1A3, real, 1, always, copied, DIMSCALE),
    F(0x1AB, real, 1, always, copied, DIMASZ),
    F(0x1B3, real, 1, always, copied, DIMEXO),
    F(0x1BB, real, 1, always, copied, DIMDLI),
    F(0x1C3, real, 1, always, copied, DIMEXE),
    F(0x1CB, real, 1, always, copied, DIMTP),
    F(0x1D3, real, 1, always, copied, DIMTM),
    F(0x1DB, real, 1, always, copied, DIMTXT),
    F(0x1E3, real, 1, always, copied, DIMCEN),
    F(0x1EB, real, 1, always, copied, DIMTSZ),
    F(0x1F3, byte, 1, always, copied, DIMTOL),
    F(0x1F4, byte, 1, always, copied, DIMLIM),
    F(0x1F5, byte, 1, always, copied, DIMTIH),
    F(0x1F6, byte, 1, always, copied, DIMTOH),
    F(0x1F7, byte, 1, always, copied, DIMSE1),
    F(0x1F8, byte, 1, always, copied, DIMSE2),
    F(0x1F9, byte, 1, always, copied, DIMTAD),
    F(0x1FA, word, 1, always, copied, DIMZIN),
    F(0x1FC, byte, 45, always, copied, f1FC),
    F(0x229, real, 5, always, copied, f229),
    F(0x251, byte, 146, always, zero, f251),
    F(0x2E3, word, 1, always, copied, f2E3),
    F(0x2E5, byte, 1, always, copied, f2E5),
    F(0x2E6, real, 2, always, copied, f2E6),
    F(0x2F6, byte, 31, always, copied, f2F6),
    CONSTANT(0x315, byte, 4, always, f315, kConstant315),
    F(0x319, word, 2, always, copied, f319),
    F(0x31D, word, 1, always, copied, f31D),
    F(0x31F, longWord, 8, always, copied, f31F),
    F(0x33F, word, 3, always, copied, f33F),
    F(0x345, byte, 14, always, zero, f345),
    F(0x353, real, 1, always, copied, f353),
    F(0x35B, word, 2, always, copied, f35B),
    F(0x35F, real, 2, always, copied, f35F),
    F(0x36F, word, 1, userVariables, copied, USERI1),
    F(0x371, word, 1, userVariables, copied, USERI2),
    F(0x373, word, 1, userVariables, copied, USERI3),
    F(0x375, word, 1, userVariables, copied, USERI4),
    F(0x377, word, 1, userVariables, copied, USERI5),
    F(0x379, real, 1, userVariables, copied, USERR1),
    F(0x381, real, 1, userVariables, copied, USERR2),
    F(0x389, real, 1, userVariables, copied, USERR3),
    F(0x391, real, 1, userVariables, copied, USERR4),
    F(0x399, real, 1, userVariables, copied, USERR5),
    F(0x3A1, byte, 4, from1003, copied, f3A1),
    F(0x3A5, byte, 16, from1003, copied, f3A5),
    F(0x3B5, byte, 16, from1003, copied, f3B5),
    F(0x3C5, real, 2, from1003, copied, f3C5),
    F(0x3D5, word, 4, from1004, copied, f3D5),
    F(0x3DD, real, 2, from1004, copied, f3DD),
    CONSTANT(0x3ED, word, 1, switch3ED, f3ED, kConstant3ED),
    ENTRY(0x3EF, from1006, copied, ucsTable),
    F(0x3F9, word, 1, from1006, zero, f3F9),
    F(0x3FB, real, 3, from1006, copied, UCSORG),
    F(0x413, real, 3, from1006, copied, UCSXDIR),
    F(0x42B, real, 3, from1006, copied, UCSYDIR),
    F(0x443, real, 7, from1006, copied, f443),
    F(0x47B, word, 1, from1006, copied, f47B),
    F(0x47D, byte, 1, from1006, copied, f47D),
    F(0x47E, byte, 32, from1006, copied, f47E),
    F(0x49E, byte, 1, from1006, zero, f49E),
    F(0x49F, byte, 32, from1006, copied, f49F),
    F(0x4BF, byte, 1, from1006, zero, f4BF),
    F(0x4C0, byte, 3, from1006, copied, f4C0),
    F(0x4C3, real, 1, from1006, copied, f4C3),
    F(0x4CB, byte, 32, from1006, copied, f4CB),
    F(0x4EB, byte, 1, from1006, zero, f4EB),
    F(0x4EC, word, 1, from1006, copied, HANDLING),
    F(0x4EE, byte, 8, from1006, copied, HANDSEED),
    F(0x4F6, word, 5, from1006, copied, f4F6),
    ENTRY(0x500, from1006, copied, vportTable),
    F(0x50A, word, 3, from1006, copied, f50A),
    F(0x510, word, 1, from1006, copied, f510),
    ENTRY(0x512, level160, copied, appidTable),
    F(0x51C, word, 1, level160, copied, f51C),
    // Release 11 part.
    F(0x51E, word, 2, release11, notWritten, f51E),
    ENTRY(0x522, release11, notWritten, dimstyleTable),
    F(0x52C, word, 1, release11, notWritten, f52C),
    F(0x52E, byte, 3, release11, notWritten, f52E),
    F(0x531, word, 7, release11, notWritten, f531),
    F(0x53F, byte, 160, release11, notWritten, f53F),
    F(0x5DF, real, 10, release11, notWritten, f5DF),
    F(0x62F, word, 4, release11, notWritten, f62F),
    F(0x637, real, 13, release11, notWritten, f637),
    ENTRY(0x69F, release11, notWritten, vpentTable),
    F(0x6A9, word, 1, release11, notWritten, f6A9),
    F(0x6AB, real, 2, release11, notWritten, f6AB),
    F(0x6BB, word, 1, level204, notWritten, f6BB),
    F(0x6BD, word, 1, release11, notWritten, f6BD),
};
#undef F
#undef CONSTANT
#undef HEAD
#undef SECTION
#undef SIZE
#undef ENTRY

// Offset just past the last row that is written: 0x51C plus one word. It is both the size reserved
// and the limit of the writing loop, so the two must stay equal.
constexpr uint16_t kReleaseTenEnd = 0x51E;

// The kinds whose bytes go straight between the file and the header variable set, with no
// conversion.
constexpr bool isVariable(Kind kind) {
    return kind == Kind::byte || kind == Kind::word || kind == Kind::longWord || kind == Kind::real;
}

// The size of the record a row's member lies in.
constexpr std::size_t memberRecordSize(Kind kind) {
    switch (kind) {
        case Kind::byte:
        case Kind::word:
        case Kind::longWord:
        case Kind::real:
            return sizeof(HeaderVariables);
        case Kind::section:
        case Kind::sectionSize: return sizeof(SectionAddresses);
        default: return 0;
    }
}

// The rows follow each other without gaps from offset 0 and stay inside their members.
constexpr bool fieldsContiguous() {
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        const Field& field = kFields[i];
        std::size_t inside = memberRecordSize(field.kind);
        // The limit is the end of the whole struct, not of the single member, so a row's count has
        // to be matched to its array by hand.
        if (inside != 0 && field.member + field.width() > inside)
            return false;
        // For example, INSBASE at 0x05E is 24 bytes wide, so the next row has to start at 0x076.
        // Both directions depend on this, because they run through the rows without seeking
        // between them.
        if (i + 1 < std::size(kFields) && field.offset + field.width() != kFields[i + 1].offset)
            return false;
    }
    return kFields[0].offset == 0;
}
static_assert(fieldsContiguous(), "header rows must be contiguous");

// The widest row whose bytes are not a member of the set: readField reads them into a buffer.
constexpr std::size_t widestOtherRow() {
    std::size_t widest = 0;
    for (const Field& field : kFields)
        if (!isVariable(field.kind) && field.width() > widest)
            widest = field.width();
    // With the present rows this is 11, from the ignored bytes at 0x006, one more than a directory
    // entry needs.
    return widest;
}

// A table directory entry in the file: record size, record count, a word ignored on reading
// and written as 0, the address of the first record.
constexpr std::size_t kEntryWidth = kindWidth(Kind::entry);

// The address lies at byte 6, right after the three words, so the entry is decoded field by field
// and does not depend on how the struct is laid out in memory.
TableDirectoryEntry decodeEntry(const uint8_t* bytes) {
    return TableDirectoryEntry{wordAt(bytes), wordAt(bytes + 2), wordAt(bytes + 4), longAt(bytes + 6)};
}

void encodeEntry(const TableDirectoryEntry& entry, uint8_t* bytes) {
    const uint16_t ignored = 0;
    std::memcpy(bytes, &entry.recordSize, 2);
    std::memcpy(bytes + 2, &entry.recordCount, 2);
    std::memcpy(bytes + 4, &ignored, 2);
    std::memcpy(bytes + 6, &entry.address, 4);
}

// Relies on the version code and header level already stored by readField, so the rows at 0x000
// and 0x011 must have presence always and come before every row with a condition.
bool present(const DrawingState& d, Presence presence) {
    const int versionCode = d.conversion.versionCode;
    const uint16_t headerLevel = d.conversion.headerLevel;
    switch (presence) {
        case Presence::always: return true;
        case Presence::userVariables: return versionCode >= 1 || headerLevel > 104;
        case Presence::from1003: return versionCode >= 1;
        case Presence::from1004: return versionCode >= 2;
        case Presence::switch3ED: return versionCode >= 2 && headerLevel > 80;
        case Presence::from1006: return versionCode >= 3;
        case Presence::level160: return versionCode >= 3 && headerLevel >= 160;
        case Presence::release11: return versionCode == 4;
        case Presence::level204: return versionCode == 4 && headerLevel > 204;
    }
    return false;
}

// Valid only for kinds accepted by isVariable; for a section row the member offset counts from a
// different struct.
uint8_t* memberBytes(DrawingState& d, const Field& field) {
    return reinterpret_cast<uint8_t*>(&d.headerVariables) + field.member;
}

uint32_t& sectionMember(SectionAddresses& sections, const Field& field) {
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&sections) + field.member);
}

// Members hold their values as the file does (little-endian), so a field is read as its
// bytes; what lies past the end of the file reads as 0xFF bytes. False when the version
// string is none of the five.
bool readField(DrawingState& d, const Field& field) {
    uint8_t bytes[widestOtherRow()];
    uint8_t* into = isVariable(field.kind) ? memberBytes(d, field) : bytes;
    // readBytes leaves the destination alone past the end of the file, so this fill is what gives
    // missing bytes their value of 0xFF. Without it a truncated header would leave indeterminate
    // bytes in the local buffer.
    std::memset(into, 0xFF, field.width());
    readBytes(d, into, field.width());
    switch (field.kind) {
        // The first row of the table. A failure here ends the read before any other field is
        // touched.
        case Kind::version: {
            char text[6];
            std::memcpy(text, bytes, sizeof text);
            d.conversion.versionCode = classifyVersion(text);
            return d.conversion.versionCode != versionUnknown;
        }
        case Kind::level: d.conversion.headerLevel = wordAt(bytes); break;
        case Kind::section: sectionMember(d.conversion.inputSections, field) = longAt(bytes); break;
        case Kind::sectionSize:
            // The flag bits are dropped so that sizes can be used in sums: 0x40000800 is kept as
            // 0x800. A size missing from a truncated file becomes 0x3FFFFFFF.
            sectionMember(d.conversion.inputSections, field) = longAt(bytes) & 0x3FFFFFFF;
            break;
        case Kind::entry: d.conversion.inputTables[field.table] = decodeEntry(bytes); break;
        // Variables already lie in their member, and ignored bytes are dropped with the buffer.
        default: break;
    }
    return true;
}

// The bytes of a copied field: the value of the set, or of the output.
void writeCopied(DrawingState& d, const Field& field) {
    uint8_t bytes[kEntryWidth];
    switch (field.kind) {
        case Kind::version: writeBytes(d, kVersionStrings[d.conversion.outputVersion], 6); return;
        case Kind::section: writeLong(d, sectionMember(d.conversion.outputSections, field)); return;
        case Kind::sectionSize:
            // The flags are added only to the value written, so the size in outputSections stays a
            // plain byte count.
            writeLong(d, sectionMember(d.conversion.outputSections, field) | field.flags);
            return;
        case Kind::entry:
            encodeEntry(d.conversion.outputTables[field.table], bytes);
            writeBytes(d, bytes, kEntryWidth);
            return;
        default: writeBytes(d, memberBytes(d, field), field.width()); return;
    }
}

// Every output except notWritten emits exactly width() bytes, which keeps each later row at its
// own offset after the single seek in writeDrawingHeader. The notWritten rows all lie at 0x51E or
// beyond.
void writeField(DrawingState& d, const Field& field) {
    switch (field.output) {
        case Output::copied: writeCopied(d, field); break;
        case Output::zero: writeZeros(d, field.width()); break;
        case Output::constant: writeBytes(d, field.constant, field.width()); break;
        case Output::notWritten: break;
    }
}

}  // namespace

// Compares exactly 6 bytes, so the text needs no terminating zero. "AC1004" gives 2. The loop
// bound has to follow the length of kVersionStrings.
int classifyVersion(const char (&text)[6]) {
    for (int code = 0; code < 5; ++code)
        if (std::memcmp(text, kVersionStrings[code], 6) == 0)
            return code;
    return versionUnknown;
}

int readDrawingHeader(DrawingState& d) {
    // The stream is chosen before the seek, because seekRead moves whichever stream is current.
    selectReadStream(d, mainStream);
    seekRead(d, 0);
    // Everything is reset because rows absent from the input are never stored; values of a drawing
    // read earlier would otherwise survive and be written out.
    d.conversion.versionCode = versionUnknown;
    d.conversion.headerLevel = 0;
    d.conversion.inputSections = SectionAddresses{};
    std::memset(d.conversion.inputTables, 0, sizeof d.conversion.inputTables);
    d.headerVariables = HeaderVariables{};
    // An absent row takes no bytes from the stream, so later rows are read from where the last
    // present one ended. In an AC1009 drawing of level 150, the 12 bytes of the two level160 rows
    // are missing and f51E is read from 0x512 instead of 0x51E.
    for (const Field& field : kFields)
        if (present(d, field.presence) && !readField(d, field))
            return 0;
    SectionAddresses& in = d.conversion.inputSections;
    // An input with no extras address gets the end of its blocks section: blocksStart 0x2000 and
    // blocksSize 0x300 give 0x2300. This needs the size without its flag bits, as readField stores
    // it.
    if (in.extrasStart == 0)
        in.extrasStart = in.blocksStart + in.blocksSize;
    // Such an input has no row at 0x51C, so the set still holds the 0 of the reset; the writer
    // emits that row regardless and would otherwise write 0. Inputs older than AC1006 keep the 0.
    if (d.conversion.versionCode >= versionAC1006 && d.conversion.headerLevel < 160)
        d.headerVariables.f51C = 1;
    return 1;
}

// Writes at the current output position, so it has to be the first thing written for the header to
// start at offset 0.
void reserveDrawingHeader(DrawingState& d) { writeZeros(d, kReleaseTenEnd); }

// Call it once all sections are written and the output stands at its end, with blocksStart, the
// entity addresses and the table directory already set. It leaves the output position at 0x51E, so
// a later write without a seek would overwrite what follows the header.
void writeDrawingHeader(DrawingState& d) {
    SectionAddresses& out = d.conversion.outputSections;
    // Taken before the seek to 0, since this position is the end of the blocks section. With
    // blocksStart 0x1000 and an end of 0x1800, blocksSize is 0x800 and extrasStart is 0x1800.
    auto end = static_cast<uint32_t>(outputPosition(d));
    out.blocksSize = end - out.blocksStart;
    out.extrasStart = end;
    out.extrasSize = 0;
    seekOutput(d, 0);
    for (const Field& field : kFields)
        if (field.offset < kReleaseTenEnd)
            writeField(d, field);
}

// All four rows are copied on writing, so the input's values would go out unchanged without this.
// It has to run after readDrawingHeader, which refills the set, and before writeDrawingHeader.
void clearTableIndexWords(DrawingState& d) {
    d.headerVariables.CLAYER = 0;
    d.headerVariables.f18E = 0;
    d.headerVariables.f31D = 0;
    d.headerVariables.f510 = 0;
}

}  // namespace revshift
