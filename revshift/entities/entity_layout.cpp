// Field lists of every entity type, in file order.
#include "revshift/entities/entity_layout.h"
#include <cstddef>
#include "revshift/entities/entities.h"

namespace revshift {
namespace {

// Tabulates the fields of an entity record for type codes 0 to 24, in the order they lie in the
// file. An entry gives a field's kind, the input records that hold it, its steering bit, the rule
// for writing it, its place in EntityRecord and its default. Small constexpr builders make the
// recurring entries, the lists are gathered in an array indexed by type code, and typeLayout looks
// a code up there. The options shared by the text types stand in a list of their own, with bits
// counted from 0. Everything is constant, so no order of calls matters.
#define AT(member) static_cast<uint16_t>(offsetof(EntityRecord, member))
// Signed, unlike AT, because -1 has to stand for "no presence flag".
#define FLAG(member) static_cast<int16_t>(offsetof(EntityRecord, member))

// A bit of -1 means that no bit steers the field; the trailing defaults stand for a fallback of 0,
// no presence flag and no DIMENSION point.
constexpr FieldSpec field(FieldKind kind, FieldPresence presence, int bit, FieldOutput output,
                          uint16_t offset, double fallback = 0, int16_t flagOffset = -1,
                          uint8_t point = 0) {
    return {kind, presence, static_cast<int8_t>(bit), output, offset, fallback, flagOffset, point};
}
// A double every record holds and every output carries.
constexpr FieldSpec fixed(uint16_t offset) {
    return field(fieldDouble, inAll, -1, outAlways, offset);
}
// An optional double of every version, written when it differs from its default.
constexpr FieldSpec optional(int bit, uint16_t offset, double fallback = 0) {
    // For example, optional(0, AT(xScale), 1) gives a scale of 1 to a record with bit 0 clear, and
    // a scale of 1 is left out of the output again.
    return field(fieldDouble, inAllWithBit, bit, outChanged, offset, fallback);
}
// The extrusion of an AC1009 record, under opts bit `bit`.
constexpr FieldSpec extrusion(int bit) {
    return field(fieldExtrusion, inR11WithBit, bit, outWithExtrusion, AT(extrusion));
}
// A z value of LINE, POINT, 3DLINE and 3DFACE: in AC1009 present unless no-z.
constexpr FieldSpec zValue(uint16_t offset) {
    // No bit is given because the no-z mark sits in the record's flags, not in its opts.
    return field(fieldDouble, inR11WithZ, -1, outUnlessNoZ, offset);
}
// A z value of an earlier 3DLINE or 3DFACE, under its opts bit; written through zValue.
constexpr FieldSpec earlierZ(int bit, uint16_t offset) {
    // This entry and the zValue beside it name the same member. Their versions exclude each other,
    // so a record fills it at most once, and outNever keeps the z from being written twice.
    return field(fieldDouble, inEarlierWithBit, bit, outNever, offset);
}
constexpr FieldSpec dimensionPoint(int bit, uint16_t offset, int point, bool r11Only = false) {
    // The coordinates of a point share one bit. With r11Only on the z entry, a set bit brings
    // three doubles (24 bytes) in AC1009 but two (16 bytes) before it.
    return field(fieldDouble, r11Only ? inR11WithBit : inAllWithBit, bit, outDimensionPoint,
                 offset, 0, -1, static_cast<uint8_t>(point));
}

// The z values sit between the points: the coordinates take 48 bytes in AC1009 with z and 32
// otherwise.
const FieldSpec lineFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), zValue(AT(z[0])),
    fixed(AT(x[1])), fixed(AT(y[1])), zValue(AT(z[1])), extrusion(0),
};
// Bit 0 announces the extrusion and the angle together, 32 bytes in all.
const FieldSpec pointFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), zValue(AT(z[0])), extrusion(0),
    field(fieldDouble, inR11WithBit, 0, outWithExtrusion, AT(pointAngle)),
};
const FieldSpec circleFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), fixed(AT(radius)), extrusion(0),
};
// The style byte is present whatever bit 1 says, though the output sets that bit. The double under
// bit 3 must still be consumed, or the extrusion after it would be read from the wrong place.
const FieldSpec shapeFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), fixed(AT(size)),
    field(fieldByte, inAll, -1, outAlways, AT(shapeNumber)),
    optional(0, AT(rotation)),
    field(fieldByte, inAll, 1, outAlwaysWithBit, AT(shapeStyle)),
    optional(2, AT(widthFactor), 1),
    field(fieldSkipDouble, inAllWithBit, 3, outNever, 0),
    extrusion(4),
};
const FieldSpec textFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), fixed(AT(height)),
    field(fieldString, inAll, -1, outAlways, AT(value)),
};
const FieldSpec arcFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), fixed(AT(radius)), fixed(AT(startAngle)),
    fixed(AT(endAngle)), extrusion(0),
};
const FieldSpec cornerFields[] = {   // TRACE, SOLID
    fixed(AT(x[0])), fixed(AT(y[0])), fixed(AT(x[1])), fixed(AT(y[1])),
    fixed(AT(x[2])), fixed(AT(y[2])), fixed(AT(x[3])), fixed(AT(y[3])), extrusion(0),
};
// An absent baseZ takes the entity's elevation, so the elevation has to be known before these
// defaults are set. The two strings have entries only so that input is read past them.
const FieldSpec blockFields[] = {
    fixed(AT(baseX)), fixed(AT(baseY)),
    field(fieldDouble, inR11WithBit, 0, outChanged, AT(baseZ), defaultElevation),
    field(fieldString, inR11WithBit, 1, outNever, AT(blockText1)),
    field(fieldString, inR11WithBit, 2, outNever, AT(blockText2)),
};
// Columns and rows default to 1, not 0, so a record without bits 4 and 5 is a single insertion.
const FieldSpec insertFields[] = {
    field(fieldWord, inAll, -1, outAlways, AT(blockIndex)),
    fixed(AT(x[0])), fixed(AT(y[0])),
    optional(0, AT(xScale), 1), optional(1, AT(yScale), 1), optional(2, AT(rotation)),
    optional(3, AT(zScale), 1),
    field(fieldWord, inAllWithBit, 4, outChanged, AT(columns), 1),
    field(fieldWord, inAllWithBit, 5, outChanged, AT(rows), 1),
    optional(6, AT(columnSpacing)), optional(7, AT(rowSpacing)), extrusion(8),
};
const FieldSpec attdefFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), fixed(AT(height)),
    field(fieldString, inAll, -1, outAlways, AT(defaultValue)),
    field(fieldString, inAll, -1, outAlways, AT(prompt)),
    field(fieldString, inAll, -1, outAlways, AT(tag)),
    field(fieldByte, inAll, -1, outAlways, AT(attributeFlags)),
};
// Bit 0 belongs to the field length here, so the text options of this type start at bit 1.
const FieldSpec attribFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), fixed(AT(height)),
    field(fieldString, inAll, -1, outAlways, AT(value)),
    field(fieldString, inAll, -1, outAlways, AT(tag)),
    field(fieldByte, inAll, -1, outAlways, AT(attributeFlags)),
    field(fieldByte, inAllWithBit, 0, outChanged, AT(fieldLength)),
};
// The flags are one byte in the file but 16 bits in memory; read as a word they would swallow the
// first byte of the next field.
const FieldSpec polylineFields[] = {
    field(fieldByteWord, inAllWithBit, 0, outChanged, AT(polylineFlags)),
    optional(1, AT(startWidth)), optional(2, AT(endWidth)), extrusion(3),
    field(fieldWord, inR11WithBit, 4, outChanged, AT(meshM)),
    field(fieldWord, inR11WithBit, 5, outChanged, AT(meshN)),
    field(fieldWord, inR11WithBit, 6, outChanged, AT(densityM)),
    field(fieldWord, inR11WithBit, 7, outChanged, AT(densityN)),
    field(fieldWord, inR11WithBit, 8, outChanged, AT(surfaceType)),
};
// Bit 5 has two meanings: the first face index in an AC1009 face record, the extrusion in other
// AC1009 vertices. Face indices carry offset 0 because they go to the next free place: with only
// bits 5 and 7 set, they land in places 0 and 1. The widths have presence flags so that a stored
// width of 0 stays distinct from an absent one.
const FieldSpec vertexFields[] = {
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
// Bit 0 announces the first z before AC1009 and the extrusion in AC1009.
const FieldSpec line3dFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), zValue(AT(z[0])), earlierZ(0, AT(z[0])),
    fixed(AT(x[1])), fixed(AT(y[1])), zValue(AT(z[1])), earlierZ(1, AT(z[1])), extrusion(0),
};
// Bit 0 announces the first z before AC1009 and the invisible edges in AC1009.
const FieldSpec face3dFields[] = {
    fixed(AT(x[0])), fixed(AT(y[0])), zValue(AT(z[0])), earlierZ(0, AT(z[0])),
    fixed(AT(x[1])), fixed(AT(y[1])), zValue(AT(z[1])), earlierZ(1, AT(z[1])),
    fixed(AT(x[2])), fixed(AT(y[2])), zValue(AT(z[2])), earlierZ(2, AT(z[2])),
    fixed(AT(x[3])), fixed(AT(y[3])), zValue(AT(z[3])), earlierZ(3, AT(z[3])),
    field(fieldWord, inR11WithBit, 0, outChanged, AT(invisibleEdges)),
};
// Bits 11 and 12 have no entry, and point 16 has no z entry. The style defaults to -1, which keeps
// a stored 0 distinct from none.
const FieldSpec dimensionFields[] = {
    field(fieldWord, inAll, -1, outAlways, AT(blockIndex)),
    fixed(AT(defPoint[0])), fixed(AT(defPoint[1])),
    field(fieldDouble, inR11, -1, outAlways, AT(defPoint[2])),
    fixed(AT(textPoint[0])), fixed(AT(textPoint[1])),
    field(fieldDouble, inAllWithBit, 0, outPresent, AT(clonePoint[0]), 0, FLAG(hasClonePoint)),
    field(fieldDouble, inAllWithBit, 0, outPresent, AT(clonePoint[1]), 0, FLAG(hasClonePoint)),
    field(fieldByte, inAllWithBit, 1, outChanged, AT(dimensionType)),
    field(fieldString, inAllWithBit, 2, outNotEmpty, AT(dimensionText)),
    dimensionPoint(3, AT(point13[0]), 13), dimensionPoint(3, AT(point13[1]), 13),
    dimensionPoint(3, AT(point13[2]), 13, true),
    dimensionPoint(4, AT(point14[0]), 14), dimensionPoint(4, AT(point14[1]), 14),
    dimensionPoint(4, AT(point14[2]), 14, true),
    dimensionPoint(5, AT(point15[0]), 15), dimensionPoint(5, AT(point15[1]), 15),
    dimensionPoint(5, AT(point15[2]), 15, true),
    dimensionPoint(6, AT(point16[0]), 16), dimensionPoint(6, AT(point16[1]), 16),
    optional(7, AT(leaderLength)), optional(8, AT(dimensionAngle)),
    field(fieldDouble, inR11WithBit, 9, outNever, AT(r11Angle1)),
    field(fieldDouble, inR11WithBit, 10, outNever, AT(r11Angle2)),
    field(fieldDouble, inR11WithBit, 13, outChanged, AT(directionAngle)),
    extrusion(14),
    field(fieldWord, inR11WithBit, 15, outNever, AT(dimensionStyle), -1),
};
const FieldSpec viewportFields[] = {
    field(fieldDouble, inR11, -1, outNever, AT(viewCenter[0])),
    field(fieldDouble, inR11, -1, outNever, AT(viewCenter[1])),
    field(fieldDouble, inR11, -1, outNever, AT(viewCenter[2])),
    field(fieldDouble, inR11, -1, outNever, AT(viewWidth)),
    field(fieldDouble, inR11, -1, outNever, AT(viewHeight)),
    field(fieldWord, inR11, -1, outNever, AT(viewportId)),
};

// The count comes from sizeof, so the argument must be the array itself; a pointer would give a
// wrong count. lineFields gives 7.
#define LAYOUT(fields, textBase, elevationZ) \
    TypeLayout { fields, sizeof(fields) / sizeof(FieldSpec), textBase, elevationZ, true }

const TypeLayout noLayout{nullptr, 0, -1, 0, true};
// Differs from noLayout in one number: z[0] still takes the elevation although no field is listed.
const TypeLayout seqendLayout{nullptr, 0, -1, 1, true};

// The position is the type code, so the empty places must stay or later types would shift. LINE
// lets both z values default to the elevation; 3DLINE and 3DFACE let none, so theirs fall back to
// 0.
const TypeLayout layouts[25] = {
    noLayout,                               // 0
    LAYOUT(lineFields, -1, 2),              // 1 LINE
    LAYOUT(pointFields, -1, 1),             // 2 POINT
    LAYOUT(circleFields, -1, 1),            // 3 CIRCLE
    LAYOUT(shapeFields, -1, 1),             // 4 SHAPE
    noLayout, noLayout,                     // 5, 6
    LAYOUT(textFields, 0, 1),               // 7 TEXT
    LAYOUT(arcFields, -1, 1),               // 8 ARC
    LAYOUT(cornerFields, -1, 1),            // 9 TRACE
    noLayout,                               // 10
    LAYOUT(cornerFields, -1, 1),            // 11 SOLID
    LAYOUT(blockFields, -1, 0),             // 12 BLOCK
    noLayout,                               // 13 ENDBLK
    LAYOUT(insertFields, -1, 1),            // 14 INSERT
    LAYOUT(attdefFields, 1, 1),             // 15 ATTDEF
    LAYOUT(attribFields, 1, 1),             // 16 ATTRIB
    seqendLayout,                           // 17 SEQEND
    noLayout,                               // 18 jump
    LAYOUT(polylineFields, -1, 1),          // 19 POLYLINE
    LAYOUT(vertexFields, -1, 1),            // 20 VERTEX
    LAYOUT(line3dFields, -1, 0),            // 21 3DLINE
    LAYOUT(face3dFields, -1, 0),            // 22 3DFACE
    LAYOUT(dimensionFields, -1, 1),         // 23 DIMENSION
    {viewportFields, sizeof(viewportFields) / sizeof(FieldSpec), -1, 0, false},  // 24
};

}  // namespace

// The layout's text base is added to these bits: rotation is bit 0 in TEXT but bit 1 in ATTDEF and
// ATTRIB, where the extrusion moves from 7 to 8. Both alignment coordinates hang on one bit.
const FieldSpec textOptionFields[] = {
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
const std::size_t textOptionCount = sizeof(textOptionFields) / sizeof(FieldSpec);

// Codes from 25 up get the empty layout, so the reference is valid for every byte value.
const TypeLayout& typeLayout(uint8_t type) { return type < 25 ? layouts[type] : noLayout; }

bool dimensionPointWritten(uint8_t point, uint8_t dimensionType) {
    // Only the low three bits choose the case: a type byte of 130 counts as 2.
    switch (dimensionType & 7) {
    case 0: case 1: return point == 13 || point == 14;
    // The only case that writes point 16.
    case 2: return true;
    case 3: case 4: return point == 15;
    // Values 5 to 7 write none of the points.
    default: return false;
    }
}

}  // namespace revshift
