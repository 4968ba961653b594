/*
 * Writes a drawing as AC1009 DXF text by walking through it twice. The first walk collects header,
 * tables and names, writes the HEADER and TABLES sections as soon as the first entity or block
 * arrives, and then writes the block definitions; the second writes the entities that stand
 * outside blocks. What an entity type writes is laid down in constexpr field lists, which Groups
 * runs through, taking values from the EntityRecord by offset and names from the DxfNames that the
 * first walk filled. All text passes through DxfText, which gathers it and keeps the first write
 * error until finish is called.
 */
#include "revshift/dxf/dxf_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "revshift/core/drawing_reader.h"

namespace revshift {

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// What a DXF field takes from its record, and how it is written.
enum class Kind : uint8_t {
    real,           // a double
    angle,          // a double in radians, written in degrees
    zOf,            // the z value of point `index` (0..3): z[index] where the record holds it, else the elevation
    elevation,      // the entity's elevation
    word,           // int16_t
    uword,          // uint16_t
    byte,           // uint8_t
    text,           // a zero-terminated string
    styleName,      // uint8_t index into the text style table
    blockName,      // int16_t index into the block table
    number,         // uint8_t written as a name (SHAPE: its number stands for the name)
    dimensionText,  // DIMENSION's text: a lone space, as the drawing keeps the measured text, is ""

    nought,  // 0.0 (POLYLINE's dummy point)
};

// When a field is written.
enum class When : uint8_t {
    always,
    changed,    // when it differs from `fallback`
    flag,       // when the bool at `flagOffset` is set
    justified,  // TEXT, ATTDEF, ATTRIB: when a justification is set (the alignment point)
};

// One group of an entity. The order of fields in a list is the order of groups in the DXF.
struct Field {
    int code;
    Kind kind;
    // A byte offset into EntityRecord. The kind must match the type of the member found there,
    // because its bytes are copied as that type; zOf, elevation and nought don't use it and pass
    // 0.
    std::size_t offset;
    When when = When::always;
    // Compared with the value as stored, before an angle is turned into degrees. It is the value a
    // DXF reader assumes when the group is missing: 1 for scales and for INSERT's row and column
    // counts, otherwise 0.
    double fallback = 0;
    std::size_t flagOffset = 0;
    int index = 0;  // zOf: the point
};

#define AT(member) offsetof(EntityRecord, member)

constexpr Field f(int code, Kind kind, std::size_t offset, When when = When::always, double fallback = 0) {
    return Field{code, kind, offset, when, fallback, 0, 0};
}
// The offset stays 0 because the value comes from e.z[index] or the elevation, as holdsZ decides.
constexpr Field z(int code, int index) { return Field{code, Kind::zOf, 0, When::always, 0, 0, index}; }
// For members where the value alone can't tell "absent" from "zero"; flag is the offset of a bool
// in the same record.
constexpr Field ifSet(int code, Kind kind, std::size_t offset, std::size_t flag) {
    return Field{code, kind, offset, When::flag, 0, flag, 0};
}

// Serves both LINE types of kKinds. Whether groups 30 and 31 hold the two z values or the common
// elevation is decided per record.
constexpr Field kLine[] = {f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])), z(30, 0),
                           f(11, Kind::real, AT(x[1])), f(21, Kind::real, AT(y[1])), z(31, 1)};
constexpr Field kPoint[] = {f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])), z(30, 0),
                            f(50, Kind::angle, AT(pointAngle), When::changed)};
constexpr Field kCircle[] = {f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])),
                             f(30, Kind::elevation, 0), f(40, Kind::real, AT(radius))};
constexpr Field kArc[] = {f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])),
                          f(30, Kind::elevation, 0), f(40, Kind::real, AT(radius)),
                          f(50, Kind::angle, AT(startAngle)), f(51, Kind::angle, AT(endAngle))};
// These figures are flat, so the four corners repeat the one elevation as their z.
constexpr Field kCorners[] = {  // TRACE, SOLID
    f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])), f(30, Kind::elevation, 0),
    f(11, Kind::real, AT(x[1])), f(21, Kind::real, AT(y[1])), f(31, Kind::elevation, 0),
    f(12, Kind::real, AT(x[2])), f(22, Kind::real, AT(y[2])), f(32, Kind::elevation, 0),
    f(13, Kind::real, AT(x[3])), f(23, Kind::real, AT(y[3])), f(33, Kind::elevation, 0)};
// Unlike SOLID, each corner can have a z of its own, taken through holdsZ.
constexpr Field kFace[] = {
    f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])), z(30, 0),
    f(11, Kind::real, AT(x[1])), f(21, Kind::real, AT(y[1])), z(31, 1),
    f(12, Kind::real, AT(x[2])), f(22, Kind::real, AT(y[2])), z(32, 2),
    f(13, Kind::real, AT(x[3])), f(23, Kind::real, AT(y[3])), z(33, 3),
    f(70, Kind::word, AT(invisibleEdges), When::changed)};
constexpr Field kShape[] = {f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])),
                            f(30, Kind::elevation, 0), f(40, Kind::real, AT(size)),
                            f(2, Kind::number, AT(shapeNumber)),
                            f(50, Kind::angle, AT(rotation), When::changed),
                            f(41, Kind::real, AT(widthFactor), When::changed, 1)};
// The fields TEXT, ATTDEF and ATTRIB share after their own strings and flags.
#define TEXT_LOOK                                                                                          \
    f(50, Kind::angle, AT(rotation), When::changed), f(41, Kind::real, AT(widthFactor), When::changed, 1), \
        f(51, Kind::angle, AT(oblique), When::changed), f(7, Kind::styleName, AT(style), When::changed),   \
        f(71, Kind::byte, AT(generation), When::changed),                                                  \
        f(72, Kind::byte, AT(horizontalJustification), When::changed),                                     \
        f(11, Kind::real, AT(alignX), When::justified), f(21, Kind::real, AT(alignY), When::justified),    \
        f(31, Kind::elevation, 0, When::justified)
// TEXT puts its vertical justification in group 73. ATTDEF and ATTRIB use 73 for the field length
// and move the justification to 74, which is why this field is outside TEXT_LOOK.
constexpr Field kText[] = {f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])),
                           f(30, Kind::elevation, 0), f(40, Kind::real, AT(height)),
                           f(1, Kind::text, AT(value)), TEXT_LOOK,
                           f(73, Kind::byte, AT(verticalJustification), When::changed)};
constexpr Field kAttdef[] = {f(10, Kind::real, AT(x[0])),
                             f(20, Kind::real, AT(y[0])),
                             f(30, Kind::elevation, 0),
                             f(40, Kind::real, AT(height)),
                             f(1, Kind::text, AT(defaultValue)),
                             f(3, Kind::text, AT(prompt)),
                             f(2, Kind::text, AT(tag)),
                             f(70, Kind::byte, AT(attributeFlags)),
                             f(73, Kind::byte, AT(fieldLength), When::changed),
                             TEXT_LOOK,
                             f(74, Kind::byte, AT(verticalJustification), When::changed)};
constexpr Field kAttrib[] = {f(10, Kind::real, AT(x[0])),
                             f(20, Kind::real, AT(y[0])),
                             f(30, Kind::elevation, 0),
                             f(40, Kind::real, AT(height)),
                             f(1, Kind::text, AT(value)),
                             f(2, Kind::text, AT(tag)),
                             f(70, Kind::byte, AT(attributeFlags)),
                             f(73, Kind::byte, AT(fieldLength), When::changed),
                             TEXT_LOOK,
                             f(74, Kind::byte, AT(verticalJustification), When::changed)};
#undef TEXT_LOOK
// Group 66, which announces the attributes, isn't listed here; Groups::entity writes it ahead of
// these fields.
constexpr Field kInsert[] = {
    f(2, Kind::blockName, AT(blockIndex)),
    f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])), f(30, Kind::elevation, 0),
    f(41, Kind::real, AT(xScale), When::changed, 1), f(42, Kind::real, AT(yScale), When::changed, 1),
    f(43, Kind::real, AT(zScale), When::changed, 1), f(50, Kind::angle, AT(rotation), When::changed),
    f(70, Kind::word, AT(columns), When::changed, 1), f(71, Kind::word, AT(rows), When::changed, 1),
    f(44, Kind::real, AT(columnSpacing), When::changed), f(45, Kind::real, AT(rowSpacing), When::changed)};
// Of the dummy point only the z has a meaning: it carries the elevation of the polyline.
constexpr Field kPolyline[] = {
    f(10, Kind::nought, 0), f(20, Kind::nought, 0), f(30, Kind::elevation, 0),
    f(70, Kind::uword, AT(polylineFlags), When::changed),
    f(40, Kind::real, AT(startWidth), When::changed), f(41, Kind::real, AT(endWidth), When::changed),
    f(71, Kind::word, AT(meshM), When::changed), f(72, Kind::word, AT(meshN), When::changed),
    f(73, Kind::word, AT(densityM), When::changed), f(74, Kind::word, AT(densityN), When::changed),
    f(75, Kind::word, AT(surfaceType), When::changed)};
// The widths hang on their flags and not on their values, so a stored width of 0 is still written.
constexpr Field kVertex[] = {
    f(10, Kind::real, AT(x[0])), f(20, Kind::real, AT(y[0])), z(30, 0),
    ifSet(40, Kind::real, AT(startWidth), AT(hasStartWidth)),
    ifSet(41, Kind::real, AT(endWidth), AT(hasEndWidth)),
    f(42, Kind::real, AT(bulge), When::changed), f(70, Kind::uword, AT(vertexFlags), When::changed),
    f(50, Kind::angle, AT(tangent), When::changed)};
// The coordinates of points 13 to 16 are judged one by one: (5, 0, 0) in point13 writes group 13
// and leaves out 23 and 33.
constexpr Field kDimension[] = {
    f(2, Kind::blockName, AT(blockIndex)),
    f(10, Kind::real, AT(defPoint[0])), f(20, Kind::real, AT(defPoint[1])), f(30, Kind::real, AT(defPoint[2])),
    f(11, Kind::real, AT(textPoint[0])), f(21, Kind::real, AT(textPoint[1])), f(31, Kind::elevation, 0),
    ifSet(12, Kind::real, AT(clonePoint[0]), AT(hasClonePoint)),
    ifSet(22, Kind::real, AT(clonePoint[1]), AT(hasClonePoint)),
    ifSet(32, Kind::elevation, 0, AT(hasClonePoint)),
    f(70, Kind::byte, AT(dimensionType)), f(1, Kind::dimensionText, AT(dimensionText)),
    f(13, Kind::real, AT(point13[0]), When::changed), f(23, Kind::real, AT(point13[1]), When::changed),
    f(33, Kind::real, AT(point13[2]), When::changed),
    f(14, Kind::real, AT(point14[0]), When::changed), f(24, Kind::real, AT(point14[1]), When::changed),
    f(34, Kind::real, AT(point14[2]), When::changed),
    f(15, Kind::real, AT(point15[0]), When::changed), f(25, Kind::real, AT(point15[1]), When::changed),
    f(35, Kind::real, AT(point15[2]), When::changed),
    f(16, Kind::real, AT(point16[0]), When::changed), f(26, Kind::real, AT(point16[1]), When::changed),
    f(36, Kind::real, AT(point16[2]), When::changed),
    f(40, Kind::real, AT(leaderLength), When::changed), f(50, Kind::angle, AT(dimensionAngle), When::changed),
    f(51, Kind::angle, AT(directionAngle), When::changed), f(52, Kind::angle, AT(r11Angle1), When::changed),
    f(53, Kind::angle, AT(r11Angle2), When::changed)};

// Ties a record type to its DXF name and field list. Several types may share a name or a list, as
// TRACE and SOLID do.
struct EntityKind {
    uint8_t type;
    const char* name;
    const Field* fields;
    std::size_t count;
};

#define KIND(type, name, fields) \
    EntityKind { type, name, fields, std::size(fields) }
// Block and endblk records have no entry, so Writer passes over them; TablesAndBlocks writes those
// itself. SEQEND has a name but no fields beyond the common groups.
constexpr EntityKind kKinds[] = {
    KIND(entityLine, "LINE", kLine),
    KIND(entityPoint, "POINT", kPoint),
    KIND(entityCircle, "CIRCLE", kCircle),
    KIND(entityShape, "SHAPE", kShape),
    KIND(entityText, "TEXT", kText),
    KIND(entityArc, "ARC", kArc),
    KIND(entityTrace, "TRACE", kCorners),
    KIND(entitySolid, "SOLID", kCorners),
    KIND(entityInsert, "INSERT", kInsert),
    KIND(entityAttdef, "ATTDEF", kAttdef),
    KIND(entityAttrib, "ATTRIB", kAttrib),
    EntityKind{entitySeqend, "SEQEND", nullptr, 0},
    KIND(entityPolyline, "POLYLINE", kPolyline),
    KIND(entityVertex, "VERTEX", kVertex),
    KIND(entity3dLine, "LINE", kLine),
    KIND(entity3dFace, "3DFACE", kFace),
    KIND(entityDimension, "DIMENSION", kDimension),
};
#undef KIND
#undef AT

// Null for a type without an entry, which callers take as "write nothing".
const EntityKind* kindOf(uint8_t type) {
    for (const EntityKind& k : kKinds)
        if (k.type == type) return &k;
    return nullptr;
}

// Copies the bytes instead of casting the address, so T must be exactly the member's type: a wrong
// one would read too many or too few bytes without any error.
template <typename T> T member(const EntityRecord& e, std::size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(&e) + offset, sizeof value);
    return value;
}

// The text of a DXF file, gathered and handed to the sink in large pieces.
class DxfText final : public DxfGroups {
public:
    // The room beyond kChunk takes the piece that crosses the limit, so that the buffer seldom has
    // to grow before it is flushed.
    explicit DxfText(OutputSink& sink) : sink_(sink) { buffer_.reserve(kChunk + 4096); }

    void code(int group) { append(padded(group, 3)); }
    void text(int group, std::string_view value) override {
        code(group);
        // A control character in a value is written as AutoCAD writes it, ^ and a letter;
        // ^ itself as "^ ".
        for (char ch : value) {
            // Without the cast a byte of 128 or more would be negative where char is signed, and
            // would be taken for a control character.
            const auto u = static_cast<unsigned char>(ch);
            if (u < 32) {
                buffer_ += '^';
                // A tab, 9, becomes ^I, since 9 + 64 is the code of I; a line feed, 10, becomes
                // ^J. Left as it is, a line feed would end the value early and put every later
                // group out of step.
                buffer_ += static_cast<char>(u + 64);
            } else if (ch == '^') {
                buffer_ += "^ ";
            } else {
                buffer_ += ch;
            }
        }
        // The characters went straight into the buffer; this append also makes the size check for
        // the whole line.
        append("\r\n");
    }
    void integer(int group, long value) override {
        code(group);
        append(padded(value, 6));
    }
    void real(int group, double value) override {
        code(group);
        // DXF has no form for infinity or NaN, so both are written as 0.
        if (!std::isfinite(value)) value = 0;
        // 15 significant digits: the value to within its last bits, without the noise of a
        // conversion to degrees (29.999999999999996 is 30.0).
        char line[40];
        // Comparing with 0 also catches -0.0, which would come out as "-0". Two characters of the
        // array are kept back for the ".0" that may be added below.
        const auto made = std::to_chars(line, line + sizeof line - 2, value == 0 ? 0.0 : value,
                                        std::chars_format::general, 15);
        int n = static_cast<int>(made.ptr - line);
        // A real must not look like an integer: 5 becomes 5.0, while 0.25 and 1e+20 already show
        // what they are and stay.
        if (std::string_view(line, std::size_t(n)).find_first_of(".en") == std::string_view::npos) {
            line[n++] = '.';
            line[n++] = '0';
        }
        char* end = line + n;
        append(std::string_view(line, std::size_t(end - line)));
        append("\r\n");
    }
    // DXF numbers the coordinates of a point 10 apart: group 11 takes x, 21 takes y and 31 takes
    // z.
    void point(int group, double x, double y, double z) {
        real(group, x);
        real(group + 10, y);
        real(group + 20, z);
    }
    // For points that DXF keeps in two dimensions; no z group follows, where the other overload
    // would write one even for 0.
    void point(int group, double x, double y) {
        real(group, x);
        real(group + 10, y);
    }
    void zero(const char* name) { text(0, name); }

    // 0 or the sink's cause of the first failed write.
    int finish() {
        // Has to be the last call. Text short of a full chunk is still in the buffer until then,
        // and write errors show up nowhere else.
        flush();
        return cause_;
    }

private:
    static constexpr std::size_t kChunk = 1 << 16;
    // The number right-aligned in `width` columns, then CR LF, as AutoCAD writes group codes
    // and integers.
    std::string_view padded(long value, int width) {
        char digits[24];
        const auto made = std::to_chars(digits, digits + sizeof digits, value);
        const int n = static_cast<int>(made.ptr - digits);
        int at = 0;
        // Pads but never cuts: 5 in width 3 gets two blanks before it, and a number wider than the
        // width is written whole.
        for (; at < width - n; ++at) pad_[at] = ' ';
        std::memcpy(pad_ + at, digits, std::size_t(n));
        at += n;
        pad_[at++] = '\r';
        pad_[at++] = '\n';
        // The view points into pad_ and holds only until the next call; append copies it at once.
        return std::string_view(pad_, std::size_t(at));
    }
    char pad_[40];
    void append(std::string_view s) {
        buffer_ += s;
        if (buffer_.size() >= kChunk) flush();
    }
    void flush() {
        // After a failed write nothing more goes to the sink. The buffer is still emptied, so the
        // walk can run on without gathering the rest in memory, and the first cause is kept.
        if (cause_ == 0 && !buffer_.empty()) cause_ = sink_.write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    OutputSink& sink_;
    std::string buffer_;
    int cause_ = 0;
};

// Takes the bytes highest first and drops leading zeros: 00 1A 2F gives "1A2F". All zeros, or no
// bytes, give "0", since a handle group can't be empty.
std::string hexHandle(const uint8_t* bytes, std::size_t count) {
    std::string s;
    char hex[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        s += hex;
    }
    const auto first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

// The names of the table records, by index, that entities refer to.
const std::string& nameAt(const std::vector<std::string>& v, long i, const std::string& none) {
    // Testing for a negative index first matters, because the cast would turn it into a huge one.
    // The result is a reference, so none must outlive its use; callers pass statics or members and
    // no temporaries.
    return i >= 0 && std::size_t(i) < v.size() ? v[std::size_t(i)] : none;
}

// An entity's linetype: BYLAYER, BYBLOCK or a linetype's name ("" for BYLAYER, which is
// written as no group 6).
std::string linetypeName(const DxfNames& names, int16_t linetype) {
    static const std::string none;
    const bool r11 = names.version == versionAC1009;
    // The special values differ by version. In AC1009 input 255 is an ordinary table index, while
    // in older input it means BYBLOCK.
    const int byLayer = r11 ? 32767 : 256, byBlock = r11 ? 32766 : 255;
    // 256 and 32767 are taken as BYLAYER whatever the version.
    if (linetype == byLayer || linetype == 256 || linetype == 32767) return none;
    if (linetype == byBlock) return "BYBLOCK";
    // An index outside the table also gives the empty name, so such an entity is written without
    // group 6, as if BYLAYER.
    return nameAt(names.linetypes, linetype, none);
}

// The groups of one entity record.
class Groups {
public:
    Groups(DxfGroups& out, const DxfNames& names) : out_(out), names_(names) {}

    // Writes everything after group 0: the groups common to all entities, then 66, then the type's
    // own list. The caller has already written the entity's name.
    void entity(const EntityRecord& e) {
        const EntityKind* kind = kindOf(e.type);
        if (!kind) return;
        common(e);
        // Group 66 tells the reader that further records belong to this one, up to a SEQEND.
        // INSERT has it just when attributes follow, POLYLINE always, because its vertices do.
        if (e.type == entityInsert && e.attributesFollow) out_.integer(66, 1);
        if (e.type == entityPolyline) out_.integer(66, 1);
        for (std::size_t i = 0; i < kind->count; ++i) field(e, kind->fields[i]);
        // The corners of a mesh face, in groups 71 to 74. They stay out of kVertex because their
        // number varies from record to record.
        if (e.type == entityVertex)
            for (int i = 0; i < e.faceIndexCount && i < 4; ++i) out_.integer(71 + i, e.faceIndex[i]);
    }

private:
    void common(const EntityRecord& e) {
        static const std::string zeroLayer = "0";
        // The handle stands at the end of its array, so its last handleLength bytes are the ones
        // that count.
        if (e.handleLength > 0)
            out_.text(5, hexHandle(e.handle + sizeof e.handle - e.handleLength, e.handleLength));
        // A layer index outside the table falls back to layer 0, the one that every drawing has.
        out_.text(8, nameAt(names_.layers, e.layer, zeroLayer));
        if (const std::string lt = linetypeName(names_, e.linetype); !lt.empty()) out_.text(6, lt);
        // A stored -1 is BYBLOCK, which DXF writes as 0. A stored 0 or 256 writes nothing, and a
        // reader takes the missing group as BYLAYER.
        if (e.color == -1) out_.integer(62, 0);
        else if (e.color > 0 && e.color != 256) out_.integer(62, e.color);
        if (e.thickness != 0) out_.real(39, e.thickness);
        if (e.paperSpace) out_.integer(67, 1);
        // Without these groups a reader assumes the direction 0, 0, 1.
        if (e.hasExtrusion) {
            out_.real(210, e.extrusion[0]);
            out_.real(220, e.extrusion[1]);
            out_.real(230, e.extrusion[2]);
        }
    }

    // True when the record holds z values of its own (a 3D line or face, a Release 11 LINE or
    // POINT written with z, a 3D polyline or mesh vertex).
    static bool holdsZ(const EntityRecord& e, int version) {
        switch (e.type) {
            case entityLine:
            case entityPoint:
                // Before AC1009 a plain LINE or POINT is flat and takes the elevation; in AC1009
                // the flag marks those stored without z.
                return version == versionAC1009 && (e.flags & entityNoZ) == 0;
            case entity3dLine:
            case entity3dFace:
                // The opposite default: the 3D types of older versions have z values whatever
                // their flags say.
                return version != versionAC1009 || (e.flags & entityNoZ) == 0;
            case entityVertex: return (e.vertexFlags & (0x20 | 0x40)) != 0;
            default: return false;
        }
    }

    // Works in three steps: fetch the value, decide whether the group is written at all, then
    // write it in the form the kind asks for. A new Kind needs a case in both switches on f.kind.
    void field(const EntityRecord& e, const Field& f) {
        // One double serves all number kinds. 8- and 16-bit integers fit in it exactly, so the
        // comparison with fallback and the cast back to long lose nothing.
        double value = 0;
        switch (f.kind) {
            case Kind::real:
            case Kind::angle: value = member<double>(e, f.offset); break;
            case Kind::nought: break;
            case Kind::zOf: value = holdsZ(e, names_.version) ? e.z[f.index] : e.elevation; break;
            case Kind::elevation: value = e.elevation; break;
            case Kind::word:
            case Kind::blockName: value = member<int16_t>(e, f.offset); break;
            case Kind::uword: value = member<uint16_t>(e, f.offset); break;
            case Kind::byte:
            case Kind::styleName:
            case Kind::number: value = member<uint8_t>(e, f.offset); break;
            case Kind::text:
            case Kind::dimensionText: break;
        }
        switch (f.when) {
            case When::always: break;
            case When::changed:
                if (f.kind == Kind::text) {
                    if (member<char>(e, f.offset) == 0) return;
                } else if (value == f.fallback) {
                    return;
                }
                break;
            case When::flag:
                if (!member<bool>(e, f.flagOffset)) return;
                break;
            case When::justified:
                // With both justifications 0 the text hangs on its first point alone, and the
                // alignment point would say nothing.
                if (e.horizontalJustification == 0 && e.verticalJustification == 0) return;
                break;
        }
        static const std::string standard = "STANDARD", none;
        switch (f.kind) {
            case Kind::real:
            case Kind::zOf:
            case Kind::elevation:
            case Kind::nought: out_.real(f.code, value); break;
            case Kind::number: out_.text(f.code, std::to_string(long(value))); break;
            case Kind::angle: out_.real(f.code, value * kDegrees); break;
            case Kind::word:
            case Kind::uword:
            case Kind::byte: out_.integer(f.code, long(value)); break;
            case Kind::text: out_.text(f.code, reinterpret_cast<const char*>(&e) + f.offset); break;
            case Kind::dimensionText:
                out_.text(f.code, std::strcmp(e.dimensionText, " ") == 0 ? "" : e.dimensionText);
                break;
            // An index outside the style table gives STANDARD; for a block there is no such
            // stand-by, and the name is written empty.
            case Kind::styleName: out_.text(f.code, nameAt(names_.styles, long(value), standard)); break;
            case Kind::blockName: out_.text(f.code, nameAt(names_.blocks, long(value), none)); break;
        }
    }

    DxfGroups& out_;
    const DxfNames& names_;
};

// Writes each entity record as a DXF entity.
class Writer {
public:
    Writer(DxfText& out, DxfNames& names) : out_(out), names_(names) {}
    void entity(const EntityRecord& e) {
        const char* name = dxfEntityName(e);
        // Erased records and types without an entry end here, before group 0, so that no empty
        // entity appears in the text.
        if (!name) return;
        // Group 0 starts a new entity for the reader and must come before its other groups.
        out_.zero(name);
        dxfEntityGroups(e, names_, out_);
    }

private:
    DxfText& out_;
    // A reference and not a copy: the first walk builds its Writer before a single name has been
    // read.
    DxfNames& names_;
};

// The header variables with a published name, in AutoCAD's order.
void writeHeader(DxfText& out, const ConversionContext& context, const HeaderVariables& h, const DxfNames& names) {
    const auto var = [&](const char* name) { out.text(9, name); };
    // The array references fix the dimension: a two-dimensional variable passed here doesn't
    // compile, where a pointer would read past its end.
    const auto p3 = [&](const char* name, const double(&v)[3]) { var(name); out.point(10, v[0], v[1], v[2]); };
    const auto p2 = [&](const char* name, const double(&v)[2]) { var(name); out.point(10, v[0], v[1]); };
    const auto i70 = [&](const char* name, long v) { var(name); out.integer(70, v); };
    const auto r40 = [&](const char* name, double v) { var(name); out.real(40, v); };
    out.zero("SECTION");
    out.text(2, "HEADER");
    var("$ACADVER");
    // The version of the DXF being written, whichever version was read.
    out.text(1, "AC1009");
    p3("$INSBASE", h.INSBASE);
    p3("$EXTMIN", h.EXTMIN);
    p3("$EXTMAX", h.EXTMAX);
    p2("$LIMMIN", h.LIMMIN);
    p2("$LIMMAX", h.LIMMAX);
    i70("$ORTHOMODE", h.ORTHOMODE);
    i70("$REGENMODE", h.REGENMODE);
    i70("$FILLMODE", h.FILLMODE);
    i70("$QTEXTMODE", h.QTEXTMODE);
    i70("$DRAGMODE", h.DRAGMODE);
    r40("$LTSCALE", h.LTSCALE);
    r40("$TEXTSIZE", h.TEXTSIZE);
    r40("$TRACEWID", h.TRACEWID);
    var("$CLAYER");
    static const std::string zeroLayer = "0";
    // The record holds the current layer as an index and DXF wants its name, so the layer table
    // must be complete before the header is written.
    out.text(8, nameAt(names.layers, h.CLAYER, zeroLayer));
    const struct {
        const char* name;
        double value;
    } dimReals[] = {
        {"$DIMSCALE", h.DIMSCALE}, {"$DIMASZ", h.DIMASZ}, {"$DIMEXO", h.DIMEXO}, {"$DIMDLI", h.DIMDLI}, {"$DIMEXE", h.DIMEXE}, {"$DIMTP", h.DIMTP}, {"$DIMTM", h.DIMTM}, {"$DIMTXT", h.DIMTXT}, {"$DIMCEN", h.DIMCEN}, {"$DIMTSZ", h.DIMTSZ}};
    for (const auto& d : dimReals) r40(d.name, d.value);
    const struct {
        const char* name;
        int value;
    } dimSwitches[] = {
        {"$DIMTOL", h.DIMTOL}, {"$DIMLIM", h.DIMLIM}, {"$DIMTIH", h.DIMTIH}, {"$DIMTOH", h.DIMTOH}, {"$DIMSE1", h.DIMSE1}, {"$DIMSE2", h.DIMSE2}, {"$DIMTAD", h.DIMTAD}, {"$DIMZIN", h.DIMZIN}};
    for (const auto& d : dimSwitches) i70(d.name, d.value);
    i70("$SNAPMODE", h.SNAPMODE);
    p2("$SNAPUNIT", h.SNAPUNIT);
    p2("$SNAPBASE", h.SNAPBASE);
    var("$SNAPANG");
    out.real(50, h.SNAPANG * kDegrees);
    i70("$SNAPSTYLE", h.SNAPSTYLE);
    i70("$SNAPISOPAIR", h.SNAPISOPAIR);
    i70("$GRIDMODE", h.GRIDMODE);
    p2("$GRIDUNIT", h.GRIDUNIT);
    // Relies on version codes that rise with the version. Variables an older drawing doesn't have
    // are left out instead of being written as zeros.
    if (context.versionCode >= versionAC1003) {
        const uint16_t ints[] = {h.USERI1, h.USERI2, h.USERI3, h.USERI4, h.USERI5};
        const double reals[] = {h.USERR1, h.USERR2, h.USERR3, h.USERR4, h.USERR5};
        char name[16];
        for (int i = 0; i < 5; ++i) {
            std::snprintf(name, sizeof name, "$USERI%d", i + 1);
            // The value is held unsigned, but group 70 is a signed 16-bit number: 65535 is written
            // as -1.
            i70(name, static_cast<int16_t>(ints[i]));
        }
        for (int i = 0; i < 5; ++i) {
            std::snprintf(name, sizeof name, "$USERR%d", i + 1);
            r40(name, reals[i]);
        }
    }
    if (context.versionCode >= versionAC1006) {
        p3("$UCSORG", h.UCSORG);
        p3("$UCSXDIR", h.UCSXDIR);
        p3("$UCSYDIR", h.UCSYDIR);
        i70("$HANDLING", h.HANDLING ? 1 : 0);
        var("$HANDSEED");
        // Written like the handle of an entity, as hex digits without leading zeros.
        out.text(5, hexHandle(h.HANDSEED, sizeof h.HANDSEED));
    }
    out.zero("ENDSEC");
}

// The records of the tables, kept from the first walk and written once it has ended (the
// entities of the second walk refer to their names).
struct Tables {
    // Erased records are kept too. Entities refer to records by position, so leaving one out here
    // would move every later index; they are dropped only when the tables are written.
    std::vector<BlockRecord> blocks;
    std::vector<LayerRecord> layers;
    std::vector<StyleRecord> styles;
    std::vector<LinetypeRecord> linetypes;
    std::vector<ViewRecord> views;
    std::vector<UcsRecord> ucs;
    std::vector<VportRecord> vports;
};

// A table record whose flags have bit 7 is an erased entry: AutoCAD's DXF leaves it out.
constexpr uint8_t kErasedRecord = 0x80;

// The pointers lead into the given vector and hold as long as it isn't changed. Both the count of
// a table and its loop come from here, so they can't disagree.
template <typename Record> std::vector<const Record*> kept(const std::vector<Record>& records) {
    std::vector<const Record*> live;
    for (const Record& r : records)
        if ((r.flags & kErasedRecord) == 0) live.push_back(&r);
    return live;
}

void beginTable(DxfText& out, const char* name, std::size_t count) {
    out.zero("TABLE");
    out.text(2, name);
    // The number of records that follow, erased ones already taken off.
    out.integer(70, long(count));
}

void writeTables(DxfText& out, const Tables& t, const DxfNames& names) {
    out.zero("SECTION");
    out.text(2, "TABLES");
    beginTable(out, "VPORT", kept(t.vports).size());
    for (const VportRecord* each : kept(t.vports)) {
        const VportRecord& v = *each;
        out.zero("VPORT");
        out.text(2, v.name);
        out.integer(70, v.flags);
        // The record: lower left, upper right, view target, view direction, twist, height,
        // centre, aspect, lens, front and back clipping; the mode words; snap rotation, snap
        // base, snap and grid spacing (as AutoCAD's DXF of the same drawing shows them).
        const double* r = v.f33;
        // The indexes follow the record and not the group codes: the centre is at 12 and 13, the
        // target at 4 to 6 and the direction at 7 to 9, so group 16 takes later members than group
        // 17.
        out.point(10, r[0], r[1]);
        out.point(11, r[2], r[3]);
        out.point(12, r[12], r[13]);
        out.point(13, v.f193[1], v.f193[2]);
        out.point(14, v.f193[3], v.f193[4]);
        out.point(15, v.f193[5], v.f193[6]);
        out.point(16, r[7], r[8], r[9]);
        out.point(17, r[4], r[5], r[6]);
        out.real(40, r[11]);
        out.real(41, r[14]);
        out.real(42, r[15]);
        out.real(43, r[16]);
        out.real(44, r[17]);
        out.real(50, v.f193[0] * kDegrees);
        out.real(51, r[10] * kDegrees);
        // Groups 71 to 78, one per mode word. The words are held unsigned and DXF reads them as
        // signed 16-bit numbers.
        for (int i = 0; i < 8; ++i) out.integer(71 + i, static_cast<int16_t>(v.f177[i]));
    }
    out.zero("ENDTAB");
    beginTable(out, "LTYPE", kept(t.linetypes).size());
    for (const LinetypeRecord* each : kept(t.linetypes)) {
        const LinetypeRecord& l = *each;
        out.zero("LTYPE");
        out.text(2, l.name);
        out.integer(70, l.flags);
        out.text(3, l.description);
        // 65 is the code of the letter A, the one alignment DXF knows; it stands in when the
        // record holds 0.
        out.integer(72, l.alignment ? l.alignment : 65);
        // Group 73 must equal the number of 49 groups that follow, so both use this one limited
        // count: 15 dashes are written as 12, and 73 says 12.
        const int dashes = l.dashCount < 0 ? 0 : std::min<int>(l.dashCount, 12);
        out.integer(73, dashes);
        out.real(40, l.patternLength);
        for (int i = 0; i < dashes; ++i) out.real(49, l.dashes[i]);
    }
    out.zero("ENDTAB");
    beginTable(out, "LAYER", kept(t.layers).size());
    static const std::string continuous = "CONTINUOUS";
    for (const LayerRecord* each : kept(t.layers)) {
        const LayerRecord& l = *each;
        out.zero("LAYER");
        out.text(2, l.name);
        out.integer(70, l.flags);
        // Passed on with its sign, since DXF shows a layer that is off by a negative color.
        out.integer(62, l.color);
        // A linetype index outside the table gives CONTINUOUS, because a layer must name a
        // linetype.
        out.text(6, nameAt(names.linetypes, l.linetype, continuous));
    }
    out.zero("ENDTAB");
    beginTable(out, "STYLE", kept(t.styles).size());
    for (const StyleRecord* each : kept(t.styles)) {
        const StyleRecord& s = *each;
        out.zero("STYLE");
        out.text(2, s.name);
        out.integer(70, s.flags);
        out.real(40, s.height);
        out.real(41, s.widthFactor);
        out.real(50, s.oblique * kDegrees);
        out.integer(71, s.generation);
        out.real(42, s.lastHeight);
        out.text(3, s.font);
        out.text(4, s.bigFont);
    }
    out.zero("ENDTAB");
    beginTable(out, "VIEW", kept(t.views).size());
    for (const ViewRecord* each : kept(t.views)) {
        const ViewRecord& v = *each;
        out.zero("VIEW");
        out.text(2, v.name);
        out.integer(70, v.flags);
        // In DXF terms f33 holds height, centre, width and view direction, in this order.
        out.real(40, v.f33[0]);
        out.point(10, v.f33[1], v.f33[2]);
        out.real(41, v.f33[3]);
        out.point(11, v.f33[4], v.f33[5], v.f33[6]);
        // Older records end before these members, which then hold just the zeros of the reader;
        // the groups for target, lens, clipping, twist and mode are left out.
        if (names.version >= versionAC1006) {
            out.point(12, v.f91[0], v.f91[1], v.f91[2]);
            out.real(42, v.f115[0]);
            out.real(43, v.f115[1]);
            out.real(44, v.f115[2]);
            out.real(50, v.f115[3] * kDegrees);
            out.integer(71, v.f147);
        }
    }
    out.zero("ENDTAB");
    beginTable(out, "UCS", kept(t.ucs).size());
    for (const UcsRecord* each : kept(t.ucs)) {
        const UcsRecord& u = *each;
        out.zero("UCS");
        out.text(2, u.name);
        out.integer(70, u.flags);
        out.point(10, u.origin[0], u.origin[1], u.origin[2]);
        out.point(11, u.xDirection[0], u.xDirection[1], u.xDirection[2]);
        out.point(12, u.yDirection[0], u.yDirection[1], u.yDirection[2]);
    }
    out.zero("ENDTAB");
    // Holds one fixed entry, whatever the drawing had; the count of 1 has to match the single
    // record below.
    beginTable(out, "APPID", 1);
    out.zero("APPID");
    out.text(2, "ACAD");
    out.integer(70, 0);
    out.zero("ENDTAB");
    out.zero("ENDSEC");
}

// First walk: the header, the tables and the block definitions (written at once, since DXF
// puts the blocks before the entities); the entity section is passed over.
class TablesAndBlocks final : public DrawingVisitor {
public:
    TablesAndBlocks(DxfText& out, DxfNames& names) : out_(out), names_(names), writer_(out, names) {}

    // Only stores the header: $CLAYER needs the layer names, which aren't there yet. The version
    // goes into names_ now because linetypeName and holdsZ decide by it.
    void header(const ConversionContext& context, const HeaderVariables& variables) override {
        context_ = context;
        variables_ = variables;
        names_.version = context.versionCode;
    }
    void block(int index, const BlockRecord& r) override {
        // Records and names grow together, and so does the index the walk hands out; entity uses
        // that index for both vectors.
        tables_.blocks.push_back(r);
        // An anonymous block (*D of a dimension, *X of a hatch) takes its index, as AutoCAD
        // names them in DXF, so that every block has a name of its own.
        names_.blocks.push_back(dxfBlockName(index, r));
    }
    void layer(int, const LayerRecord& r) override {
        tables_.layers.push_back(r);
        names_.layers.emplace_back(r.name);
    }
    void textStyle(int, const StyleRecord& r) override {
        tables_.styles.push_back(r);
        names_.styles.emplace_back(r.name);
    }
    void linetype(int, const LinetypeRecord& r) override {
        tables_.linetypes.push_back(r);
        names_.linetypes.emplace_back(r.name);
    }
    void view(int, const ViewRecord& r) override { tables_.views.push_back(r); }
    void ucs(int, const UcsRecord& r) override { tables_.ucs.push_back(r); }
    void viewport(int, const VportRecord& r) override { tables_.vports.push_back(r); }

    void entity(const EntityRecord& e) override {
        // Depends on the walk delivering header and tables before any entity or block. Whatever
        // comes first opens the sections, since by then the names are complete.
        if (!started_) {
            started_ = true;
            writeHeader(out_, context_, variables_, names_);
            writeTables(out_, tables_, names_);
            out_.zero("SECTION");
            out_.text(2, "BLOCKS");
        }
        // An entity outside a block belongs to the ENTITIES section and is left to the second
        // walk.
        if (open_ < 0) return;
        if (e.type == entityBlock) {
            out_.zero("BLOCK");
            // Kept beyond this record, because ENDBLK names the layer of its BLOCK again.
            blockLayer_ = nameAt(names_.layers, e.layer, zero_);
            out_.text(8, blockLayer_);
            out_.text(2, names_.blocks[std::size_t(open_)]);
            out_.integer(70, tables_.blocks[std::size_t(open_)].flags);
            out_.point(10, e.baseX, e.baseY, e.baseZ);
            // DXF gives the block name a second time, in group 3.
            out_.text(3, names_.blocks[std::size_t(open_)]);
        } else if (e.type == entityEndblk) {
            out_.zero("ENDBLK");
            out_.text(8, blockLayer_);
            ended_ = true;
        } else {
            // Between BLOCK and ENDBLK entities are written just as they are in the ENTITIES
            // section.
            writer_.entity(e);
        }
    }
    void beginBlock(int index, const BlockRecord&) override {
        // open_ is still -1 here, so the blank record only writes the sections and goes no
        // further. Setting open_ before this call would let the blank record through as a part of
        // the block.
        if (!started_) entity(EntityRecord{});  // no entity came: the sections begin here
        open_ = index;
        ended_ = false;
    }
    void endBlock(int) override {
        if (!ended_) {  // a definition without its ENDBLK
            out_.zero("ENDBLK");
            out_.text(8, blockLayer_);
        }
        // Closes the block, so that entities after it are passed over again.
        open_ = -1;
    }

    // Ends the blocks section; writes the sections before it first when the walk gave no
    // entity and no block.
    void finish() {
        if (!started_) {
            open_ = -1;
            // Even a drawing without entities and blocks gets its HEADER, TABLES and an empty
            // BLOCKS section this way.
            entity(EntityRecord{});
        }
        // Ends BLOCKS, which the first call of entity opened. writeDxf opens ENTITIES right after
        // this.
        out_.zero("ENDSEC");
    }

private:
    DxfText& out_;
    DxfNames& names_;
    Writer writer_;
    ConversionContext context_{};
    HeaderVariables variables_{};
    Tables tables_;
    bool started_ = false, ended_ = false;
    // Index of the block whose definition is being walked, -1 outside of one.
    int open_ = -1;
    std::string blockLayer_ = "0";
    const std::string zero_ = "0";
};

// Second walk: the entity section.
class EntitySection final : public DrawingVisitor {
public:
    // names must come filled from the first walk. This visitor takes no table records, so the
    // names aren't added a second time and the indexes stay right.
    EntitySection(DxfText& out, DxfNames& names) : writer_(out, names) {}
    void entity(const EntityRecord& e) override {
        // Entities inside definitions are already in the BLOCKS section; writing them here would
        // draw them a second time, at their block coordinates.
        if (!inBlock_) writer_.entity(e);
    }
    void beginBlock(int, const BlockRecord&) override { inBlock_ = true; }
    void endBlock(int) override { inBlock_ = false; }

private:
    Writer writer_;
    bool inBlock_ = false;
};

}  // namespace

// Null means that the entity is left out, either because it is erased or because its type has no
// DXF form here.
const char* dxfEntityName(const EntityRecord& e) {
    if (e.erased) return nullptr;
    const EntityKind* kind = kindOf(e.type);
    return kind ? kind->name : nullptr;
}

// Doesn't look at e.erased and writes no group 0, so call dxfEntityName first and go on only when
// it gives a name.
void dxfEntityGroups(const EntityRecord& e, const DxfNames& names, DxfGroups& out) {
    Groups(out, names).entity(e);
}

std::string dxfBlockName(int index, const BlockRecord& record) {
    // "*D" at index 7 becomes "*D7", while an ordinary name stays as it is. INSERT and DIMENSION
    // get their block names from the same list, so definition and reference agree.
    return record.name[0] == '*' ? std::string(record.name) + std::to_string(index) : std::string(record.name);
}

ConversionResult writeDxf(Conversion& c, int inputFd, OutputSink& sink) {
    DxfText out(sink);
    DxfNames names;
    // Group 999 is a comment in DXF, which readers skip; it may stand before the first section.
    out.text(999, kDxfSignature);
    TablesAndBlocks first(out, names);
    ConversionResult result = readDrawing(c, inputFd, first);
    // Returns without out.finish, so text still in the buffer isn't written. Chunks already handed
    // to the sink stay there, and the caller must treat the output as incomplete.
    if (result.status != ConversionStatus::read) return result;
    first.finish();
    out.zero("SECTION");
    out.text(2, "ENTITIES");
    EntitySection second(out, names);
    // By now the names are complete, so an entity can refer to any table record or block, wherever
    // it stood in the drawing.
    result = readDrawing(c, inputFd, second);
    if (result.status != ConversionStatus::read) return result;
    out.zero("ENDSEC");
    out.zero("EOF");
    // A failed write doesn't stop either walk; it comes to light here, and replaces the good
    // status of the second reading with outputFailed and the sink's cause.
    if (const int cause = out.finish()) {
        result.status = ConversionStatus::outputFailed;
        result.cause = cause;
        return result;
    }
    result.status = ConversionStatus::converted;
    return result;
}

}  // namespace revshift
