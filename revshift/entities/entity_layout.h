// The field lists of the entity records, the common fields and those of each type: one
// description walked by the reader (which fields a record of a version holds) and by the writer
// (which of them the AC1006 record carries, and the flags or opts bit each one sets). The lists
// are constants that the walkers receive as template arguments, so every test on a field's
// description is decided when compiling.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include "revshift/entities/entities.h"

namespace revshift {

enum FieldKind : uint8_t {
    fieldDouble,
    fieldWord,          // 16 bits, into an int16_t/uint16_t member
    fieldByte,          // 8 bits unsigned, into a uint8_t member
    fieldByteWord,      // 8 bits unsigned, into a uint16_t member
    fieldString,        // 16-bit length and characters, into a char array
    fieldExtrusion,     // 3 doubles into extrusion, sets hasExtrusion when not 0, 0, 0
    fieldSkipDouble,    // a double that is consumed and not kept
    fieldFaceIndex,     // 16 bits into the next faceIndex place
    fieldColor,         // a color byte; 0 is kept as -1 and written as 0 again
    fieldLinetype,      // 16 bits in AC1009, 8 before; written as its low 8 bits
    fieldElevation,     // a double into elevation, written from z[0] (which holds it)
    fieldHandle,        // a length byte n (at most 8) and n bytes, right-aligned in handle
    fieldSpace,         // the space word, bit 0 into paperSpace
    fieldOwnerAddress,  // 32 bits: the address of the owner of a SEQEND; not kept
    fieldHeaderBit,     // no bytes: the bit itself, in a bool member
};

// The byte whose bits steer a field.
enum FieldBits : uint8_t {
    optsBits,
    flagBits,
    extraFlagBits
};

// When the input record holds the field.
enum FieldPresence : uint8_t {
    inAll,                  // every version, always
    inAllWithBit,           // every version, when its bit is set
    inR11,                  // AC1009, always
    inR11WithBit,           // AC1009, when its bit is set
    inEarlierWithBit,       // before AC1009, when the opts bit is set
    inR11WithZ,             // AC1009 unless the record has no z values
    inPlaneVertex,          // every vertex but an AC1009 face record
    inFaceWithBit,          // AC1009 face record, when the opts bit is set
    inSolidWithBit,         // AC1009 vertex that is no face record, when the opts bit is set
    inAllWithBitUnlessNoZ,  // every version, when the bit is set and is not the no-z flag
    inOwnerPending,         // a POLYLINE or an INSERT with attributes came before (the owner rule)
};

// When the AC1006 record carries the field.
enum FieldOutput : uint8_t {
    outAlways,
    outNever,
    outUnlessNoZ,       // the z values of LINE, POINT, 3DLINE and 3DFACE
    outChanged,         // differs from its default; sets the opts bit
    outPresent,         // its presence flag is set; sets the opts bit
    outNotEmpty,        // a string that is not empty; sets the opts bit
    outWithExtrusion,   // hasExtrusion; sets the opts bit (extrusion and the POINT angle)
    outAlwaysWithBit,   // always, and always sets the opts bit (SHAPE style)
    outDimensionPoint,  // a DIMENSION definition point that the dimension type calls for
    outAlignment,       // the text alignment point, when either coordinate is not 0
    outElevation,       // z[0] of a type without the no-z flag, when it is not 0; sets the bit
    outHandle,          // in the entity section of a drawing with HANDLING; sets the bit
    outOwnerPending,    // the writer's owner address is pending (the owner rule)
    outWhenSet,         // a header bit that is set in the bool member; sets the bit
};

// The default of a field is its value, or the entity's elevation for these.
constexpr double kDefaultElevation = -1.0e300;

struct FieldSpec {
    FieldKind kind;
    FieldPresence presence;
    int8_t bit;      // bit of the input and of the output, -1 for none
    FieldBits bits;  // the byte of that bit
    FieldOutput output;
    uint16_t offset;     // of the member in EntityRecord
    double fallback;     // default; for outChanged also the value that is not written
    int16_t flagOffset;  // presence flag (bool member) for outPresent, else -1
    uint8_t point;       // DIMENSION definition point 13..16 for outDimensionPoint
};

// The field lists, in file order.
namespace entityFields {

#define AT(member) static_cast<uint16_t>(offsetof(EntityRecord, member))
#define FLAG(member) static_cast<int16_t>(offsetof(EntityRecord, member))

constexpr FieldSpec field(FieldKind kind, FieldPresence presence, int bit, FieldOutput output,
                          uint16_t offset, double fallback = 0, int16_t flagOffset = -1,
                          uint8_t point = 0) {
    return {kind, presence, static_cast<int8_t>(bit), optsBits, output, offset, fallback,
            flagOffset, point};
}
// The same field steered by a bit of the flags (or the extra flags) instead of the opts.
constexpr FieldSpec byFlags(FieldSpec field, FieldBits bits = flagBits) {
    field.bits = bits;
    return field;
}
// The number of the single bit of mask.
constexpr int bitOf(unsigned mask) {
    int bit = 0;
    while (mask > 1) {
        mask >>= 1;
        ++bit;
    }
    return bit;
}
// A double every record holds and every output carries.
constexpr FieldSpec required(uint16_t offset) {
    return field(fieldDouble, inAll, -1, outAlways, offset);
}
// An optional double of every version, written when it differs from its default.
constexpr FieldSpec optional(int bit, uint16_t offset, double fallback = 0) {
    return field(fieldDouble, inAllWithBit, bit, outChanged, offset, fallback);
}
// The extrusion of an AC1009 record, under opts bit `bit`.
constexpr FieldSpec extrusion(int bit) {
    return field(fieldExtrusion, inR11WithBit, bit, outWithExtrusion, AT(extrusion));
}
// A z value of LINE, POINT, 3DLINE and 3DFACE: in AC1009 present unless no-z.
constexpr FieldSpec zValue(uint16_t offset) {
    return field(fieldDouble, inR11WithZ, -1, outUnlessNoZ, offset);
}
// A z value of an earlier 3DLINE or 3DFACE, under its opts bit; written through zValue.
constexpr FieldSpec earlierZ(int bit, uint16_t offset) {
    return field(fieldDouble, inEarlierWithBit, bit, outNever, offset);
}
constexpr FieldSpec dimensionPoint(int bit, uint16_t offset, int point, bool r11Only = false) {
    return field(fieldDouble, r11Only ? inR11WithBit : inAllWithBit, bit, outDimensionPoint,
                 offset, 0, -1, static_cast<uint8_t>(point));
}

// The common fields, after the header and the extended data, before those of the type.
inline constexpr std::array kCommonFields{
    byFlags(field(fieldColor, inAllWithBit, bitOf(entityHasColor), outChanged, AT(color))),
    byFlags(field(fieldLinetype, inAllWithBit, bitOf(entityHasLinetype), outChanged, AT(linetype),
                  256)),
    byFlags(field(fieldElevation, inAllWithBitUnlessNoZ, bitOf(entityElevation), outElevation,
                  AT(elevation))),
    byFlags(field(fieldDouble, inAllWithBit, bitOf(entityHasThickness), outChanged, AT(thickness))),
    byFlags(field(fieldHandle, inR11WithBit, bitOf(entityHasHandle), outHandle, AT(handle))),
    byFlags(field(fieldSpace, inR11WithBit, bitOf(entityHasSpace), outNever, AT(paperSpace)),
            extraFlagBits),
};

inline constexpr std::array kLineFields{
    required(AT(x[0])),
    required(AT(y[0])),
    zValue(AT(z[0])),
    required(AT(x[1])),
    required(AT(y[1])),
    zValue(AT(z[1])),
    extrusion(0),
};
inline constexpr std::array kPointFields{
    required(AT(x[0])),
    required(AT(y[0])),
    zValue(AT(z[0])),
    extrusion(0),
    field(fieldDouble, inR11WithBit, 0, outWithExtrusion, AT(pointAngle)),
};
inline constexpr std::array kCircleFields{
    required(AT(x[0])),
    required(AT(y[0])),
    required(AT(radius)),
    extrusion(0),
};
inline constexpr std::array kShapeFields{
    required(AT(x[0])),
    required(AT(y[0])),
    required(AT(size)),
    field(fieldByte, inAll, -1, outAlways, AT(shapeNumber)),
    optional(0, AT(rotation)),
    field(fieldByte, inAll, 1, outAlwaysWithBit, AT(shapeStyle)),
    optional(2, AT(widthFactor), 1),
    field(fieldSkipDouble, inAllWithBit, 3, outNever, 0),
    extrusion(4),
};
inline constexpr std::array kTextFields{
    required(AT(x[0])),
    required(AT(y[0])),
    required(AT(height)),
    field(fieldString, inAll, -1, outAlways, AT(value)),
};
inline constexpr std::array kArcFields{
    required(AT(x[0])),
    required(AT(y[0])),
    required(AT(radius)),
    required(AT(startAngle)),
    required(AT(endAngle)),
    extrusion(0),
};
inline constexpr std::array kCornerFields{
    // TRACE, SOLID
    required(AT(x[0])),
    required(AT(y[0])),
    required(AT(x[1])),
    required(AT(y[1])),
    required(AT(x[2])),
    required(AT(y[2])),
    required(AT(x[3])),
    required(AT(y[3])),
    extrusion(0),
};
inline constexpr std::array kBlockFields{
    required(AT(baseX)),
    required(AT(baseY)),
    field(fieldDouble, inR11WithBit, 0, outChanged, AT(baseZ), kDefaultElevation),
    field(fieldString, inR11WithBit, 1, outNever, AT(blockText1)),
    field(fieldString, inR11WithBit, 2, outNever, AT(blockText2)),
};
inline constexpr std::array kInsertFields{
    byFlags(field(fieldHeaderBit, inAll, bitOf(entityAttributesFollow), outWhenSet,
                  AT(attributesFollow))),
    field(fieldWord, inAll, -1, outAlways, AT(blockIndex)),
    required(AT(x[0])),
    required(AT(y[0])),
    optional(0, AT(xScale), 1),
    optional(1, AT(yScale), 1),
    optional(2, AT(rotation)),
    optional(3, AT(zScale), 1),
    field(fieldWord, inAllWithBit, 4, outChanged, AT(columns), 1),
    field(fieldWord, inAllWithBit, 5, outChanged, AT(rows), 1),
    optional(6, AT(columnSpacing)),
    optional(7, AT(rowSpacing)),
    extrusion(8),
};
inline constexpr std::array kAttdefFields{
    required(AT(x[0])),
    required(AT(y[0])),
    required(AT(height)),
    field(fieldString, inAll, -1, outAlways, AT(defaultValue)),
    field(fieldString, inAll, -1, outAlways, AT(prompt)),
    field(fieldString, inAll, -1, outAlways, AT(tag)),
    field(fieldByte, inAll, -1, outAlways, AT(attributeFlags)),
};
inline constexpr std::array kAttribFields{
    required(AT(x[0])),
    required(AT(y[0])),
    required(AT(height)),
    field(fieldString, inAll, -1, outAlways, AT(value)),
    field(fieldString, inAll, -1, outAlways, AT(tag)),
    field(fieldByte, inAll, -1, outAlways, AT(attributeFlags)),
    field(fieldByte, inAllWithBit, 0, outChanged, AT(fieldLength)),
};
inline constexpr std::array kPolylineFields{
    field(fieldByteWord, inAllWithBit, 0, outChanged, AT(polylineFlags)),
    optional(1, AT(startWidth)),
    optional(2, AT(endWidth)),
    extrusion(3),
    field(fieldWord, inR11WithBit, 4, outChanged, AT(meshM)),
    field(fieldWord, inR11WithBit, 5, outChanged, AT(meshN)),
    field(fieldWord, inR11WithBit, 6, outChanged, AT(densityM)),
    field(fieldWord, inR11WithBit, 7, outChanged, AT(densityN)),
    field(fieldWord, inR11WithBit, 8, outChanged, AT(surfaceType)),
};
inline constexpr std::array kVertexFields{
    field(fieldDouble, inPlaneVertex, -1, outAlways, AT(x[0])),
    field(fieldDouble, inPlaneVertex, -1, outAlways, AT(y[0])),
    field(fieldDouble, inAllWithBit, 0, outPresent, AT(startWidth), 0, FLAG(hasStartWidth)),
    field(fieldDouble, inAllWithBit, 1, outPresent, AT(endWidth), 0, FLAG(hasEndWidth)),
    optional(2, AT(bulge)),
    field(fieldByteWord, inAllWithBit, 3, outChanged, AT(vertexFlags)),
    optional(4, AT(tangent)),
    field(fieldFaceIndex, inFaceWithBit, 5, outNever, 0),
    field(fieldFaceIndex, inFaceWithBit, 6, outNever, 0),
    field(fieldFaceIndex, inFaceWithBit, 7, outNever, 0),
    field(fieldFaceIndex, inFaceWithBit, 8, outNever, 0),
    field(fieldExtrusion, inSolidWithBit, 5, outWithExtrusion, AT(extrusion)),
};
inline constexpr std::array kLine3dFields{
    required(AT(x[0])),
    required(AT(y[0])),
    zValue(AT(z[0])),
    earlierZ(0, AT(z[0])),
    required(AT(x[1])),
    required(AT(y[1])),
    zValue(AT(z[1])),
    earlierZ(1, AT(z[1])),
    extrusion(0),
};
inline constexpr std::array kFace3dFields{
    required(AT(x[0])),
    required(AT(y[0])),
    zValue(AT(z[0])),
    earlierZ(0, AT(z[0])),
    required(AT(x[1])),
    required(AT(y[1])),
    zValue(AT(z[1])),
    earlierZ(1, AT(z[1])),
    required(AT(x[2])),
    required(AT(y[2])),
    zValue(AT(z[2])),
    earlierZ(2, AT(z[2])),
    required(AT(x[3])),
    required(AT(y[3])),
    zValue(AT(z[3])),
    earlierZ(3, AT(z[3])),
    field(fieldWord, inR11WithBit, 0, outChanged, AT(invisibleEdges)),
};
inline constexpr std::array kDimensionFields{
    field(fieldWord, inAll, -1, outAlways, AT(blockIndex)),
    required(AT(defPoint[0])),
    required(AT(defPoint[1])),
    field(fieldDouble, inR11, -1, outAlways, AT(defPoint[2])),
    required(AT(textPoint[0])),
    required(AT(textPoint[1])),
    field(fieldDouble, inAllWithBit, 0, outPresent, AT(clonePoint[0]), 0, FLAG(hasClonePoint)),
    field(fieldDouble, inAllWithBit, 0, outPresent, AT(clonePoint[1]), 0, FLAG(hasClonePoint)),
    field(fieldByte, inAllWithBit, 1, outChanged, AT(dimensionType)),
    field(fieldString, inAllWithBit, 2, outNotEmpty, AT(dimensionText)),
    dimensionPoint(3, AT(point13[0]), 13),
    dimensionPoint(3, AT(point13[1]), 13),
    dimensionPoint(3, AT(point13[2]), 13, true),
    dimensionPoint(4, AT(point14[0]), 14),
    dimensionPoint(4, AT(point14[1]), 14),
    dimensionPoint(4, AT(point14[2]), 14, true),
    dimensionPoint(5, AT(point15[0]), 15),
    dimensionPoint(5, AT(point15[1]), 15),
    dimensionPoint(5, AT(point15[2]), 15, true),
    dimensionPoint(6, AT(point16[0]), 16),
    dimensionPoint(6, AT(point16[1]), 16),
    optional(7, AT(leaderLength)),
    optional(8, AT(dimensionAngle)),
    field(fieldDouble, inR11WithBit, 9, outNever, AT(r11Angle1)),
    field(fieldDouble, inR11WithBit, 10, outNever, AT(r11Angle2)),
    field(fieldDouble, inR11WithBit, 13, outChanged, AT(directionAngle)),
    extrusion(14),
    field(fieldWord, inR11WithBit, 15, outNever, AT(dimensionStyle), -1),
};
inline constexpr std::array kViewportFields{
    field(fieldDouble, inR11, -1, outNever, AT(viewCenter[0])),
    field(fieldDouble, inR11, -1, outNever, AT(viewCenter[1])),
    field(fieldDouble, inR11, -1, outNever, AT(viewCenter[2])),
    field(fieldDouble, inR11, -1, outNever, AT(viewWidth)),
    field(fieldDouble, inR11, -1, outNever, AT(viewHeight)),
    field(fieldWord, inR11, -1, outNever, AT(viewportId)),
};

inline constexpr std::array kSeqendFields{
    field(fieldOwnerAddress, inOwnerPending, -1, outOwnerPending, 0),
};

inline constexpr std::array<FieldSpec, 0> kNoFields{};

// The text options with base bit 0; the walkers add the base.
inline constexpr std::array kTextOptionFields{
    optional(0, AT(rotation)),
    optional(1, AT(widthFactor), 1),
    optional(2, AT(oblique)),
    field(fieldByte, inAllWithBit, 3, outChanged, AT(style)),
    field(fieldByte, inAllWithBit, 4, outChanged, AT(generation)),
    field(fieldByte, inAllWithBit, 5, outChanged, AT(horizontalJustification)),
    field(fieldDouble, inAllWithBit, 6, outAlignment, AT(alignX)),
    field(fieldDouble, inAllWithBit, 6, outAlignment, AT(alignY)),
    extrusion(7),
    field(fieldByte, inR11WithBit, 8, outNever, AT(verticalJustification)),
};

#undef AT
#undef FLAG

}  // namespace entityFields

using entityFields::kCommonFields;
using entityFields::kTextOptionFields;

// True for a type whose points carry z values (LINE, POINT, 3DLINE, 3DFACE): in its records
// the flags bit of the elevation is the no-z flag.
template <std::size_t n> constexpr bool hasZValues(const std::array<FieldSpec, n>& fields) {
    for (const FieldSpec& f : fields)
        if (f.presence == inR11WithZ) return true;
    return false;
}

// The layout of a type: its fields, the base bit of its text options (-1 when it has none),
// how many of z[0], z[1] default to the elevation, and whether records before AC1009 are
// decoded (VIEWPORT's are not).
template <const auto& fieldList, int textBaseBit, int elevationZCount, bool early = true>
struct TypeLayout {
    static constexpr const auto& fields = fieldList;
    static constexpr int textBase = textBaseBit;
    static constexpr int elevationZ = elevationZCount;
    static constexpr bool earlyDecoded = early;
    static constexpr bool hasNoZFlag = hasZValues(fieldList);
};

// Calls visit(TypeLayout<...>{}) with the layout of type code `type` (codes without an entity
// have an empty layout).
template <typename Visit> void visitTypeLayout(uint8_t type, Visit&& visit) {
    using namespace entityFields;
    switch (type) {
        case entityLine: visit(TypeLayout<kLineFields, -1, 2>{}); break;
        case entityPoint: visit(TypeLayout<kPointFields, -1, 1>{}); break;
        case entityCircle: visit(TypeLayout<kCircleFields, -1, 1>{}); break;
        case entityShape: visit(TypeLayout<kShapeFields, -1, 1>{}); break;
        case entityText: visit(TypeLayout<kTextFields, 0, 1>{}); break;
        case entityArc: visit(TypeLayout<kArcFields, -1, 1>{}); break;
        case entityTrace:
        case entitySolid: visit(TypeLayout<kCornerFields, -1, 1>{}); break;
        case entityBlock: visit(TypeLayout<kBlockFields, -1, 0>{}); break;
        case entityInsert: visit(TypeLayout<kInsertFields, -1, 1>{}); break;
        case entityAttdef: visit(TypeLayout<kAttdefFields, 1, 1>{}); break;
        case entityAttrib: visit(TypeLayout<kAttribFields, 1, 1>{}); break;
        case entitySeqend: visit(TypeLayout<kSeqendFields, -1, 1>{}); break;
        case entityPolyline: visit(TypeLayout<kPolylineFields, -1, 1>{}); break;
        case entityVertex: visit(TypeLayout<kVertexFields, -1, 1>{}); break;
        case entity3dLine: visit(TypeLayout<kLine3dFields, -1, 0>{}); break;
        case entity3dFace: visit(TypeLayout<kFace3dFields, -1, 0>{}); break;
        case entityDimension: visit(TypeLayout<kDimensionFields, -1, 1>{}); break;
        case entityViewport: visit(TypeLayout<kViewportFields, -1, 0, false>{}); break;
        default: visit(TypeLayout<kNoFields, -1, 0>{}); break;  // ENDBLK, jump, codes without entity
    }
}

// Calls visit.template operator()<f>() for each field f of a constant list, in order.
template <const auto& fields, typename Visit>
[[gnu::always_inline]] inline void forEachField(Visit&& visit) {
    [&]<std::size_t... i>(std::index_sequence<i...>) __attribute__((always_inline)) {
        (visit.template operator()<fields[i]>(), ...);
    }
    (std::make_index_sequence<fields.size()>{});
}

// The owner rule of both sides: a POLYLINE, and an INSERT with attributes, own the records up
// to the next SEQEND, which holds the owner's address. followOwner moves a side's pending flag
// past the current entity.
inline bool opensOwner(const EntityRecord& e) {
    return e.type == entityPolyline || (e.type == entityInsert && e.attributesFollow);
}
inline void followOwner(bool& pending, const EntityRecord& e) {
    if (e.type == entitySeqend) pending = false;
    else if (opensOwner(e)) pending = true;
}

// True when the output record of a DIMENSION of dimension type t carries point p (13..16).
constexpr bool dimensionPointWritten(uint8_t point, uint8_t dimensionType) {
    switch (dimensionType & 7) {
        case 0:
        case 1: return point == 13 || point == 14;
        case 2: return true;
        case 3:
        case 4: return point == 15;
        default: return false;
    }
}

}  // namespace revshift
