// The per-type field lists of the entity records: one description walked by the reader (which
// fields a record of a version holds) and by the writer (which of them the AC1006 record
// carries, and the opts bit each one sets).
#pragma once
#include <cstddef>
#include <cstdint>

namespace revshift {

enum FieldKind : uint8_t {
    fieldDouble,
    fieldWord,        // 16 bits, into an int16_t/uint16_t member
    fieldByte,        // 8 bits unsigned, into a uint8_t member
    fieldByteWord,    // 8 bits unsigned, into a uint16_t member
    fieldString,      // 16-bit length and characters, into a char array
    fieldExtrusion,   // 3 doubles into extrusion, sets hasExtrusion when not 0, 0, 0
    fieldSkipDouble,  // a double that is consumed and not kept
    fieldFaceIndex,   // 16 bits into the next faceIndex place
};

// When the input record holds the field.
enum FieldPresence : uint8_t {
    inAll,            // every version, always
    inAllWithBit,     // every version, when the opts bit is set
    inR11,            // AC1009, always
    inR11WithBit,     // AC1009, when the opts bit is set
    inEarlierWithBit, // before AC1009, when the opts bit is set
    inR11WithZ,       // AC1009 unless the record has no z values
    inPlaneVertex,    // every vertex but an AC1009 face record
    inFaceWithBit,    // AC1009 face record, when the opts bit is set
    inSolidWithBit,   // AC1009 vertex that is no face record, when the opts bit is set
};

// When the AC1006 record carries the field.
enum FieldOutput : uint8_t {
    outAlways,
    outNever,
    outUnlessNoZ,     // the z values of LINE, POINT, 3DLINE and 3DFACE
    outChanged,       // differs from its default; sets the opts bit
    outPresent,       // its presence flag is set; sets the opts bit
    outNotEmpty,      // a string that is not empty; sets the opts bit
    outWithExtrusion, // hasExtrusion; sets the opts bit (extrusion and the POINT angle)
    outAlwaysWithBit, // always, and always sets the opts bit (SHAPE style)
    outDimensionPoint,// a DIMENSION definition point that the dimension type calls for
    outAlignment,     // the text alignment point, when either coordinate is not 0
};

// The default of a field is its value, or the entity's elevation for these.
constexpr double defaultElevation = -1.0e300;

struct FieldSpec {
    FieldKind kind;
    FieldPresence presence;
    int8_t bit;          // opts bit of the input and of the output, -1 for none
    FieldOutput output;
    uint16_t offset;     // of the member in EntityRecord
    double fallback;     // default; for outChanged also the value that is not written
    int16_t flagOffset;  // presence flag (bool member) for outPresent, else -1
    uint8_t point;       // DIMENSION definition point 13..16 for outDimensionPoint
};

struct TypeLayout {
    const FieldSpec* fields;
    std::size_t count;
    int8_t textBase;       // base bit of the text options, -1 when the type has none
    uint8_t elevationZ;    // how many of z[0], z[1] default to the elevation
    bool earlyDecoded;     // decoded before AC1009 (VIEWPORT is not)
};

// Layout of a type code 0..24 (codes without an entity have an empty layout).
const TypeLayout& typeLayout(uint8_t type);
// The text options with base bit 0; the caller adds the base.
extern const FieldSpec textOptionFields[];
extern const std::size_t textOptionCount;

// True when the output record of a DIMENSION of dimension type t carries point p (13..16).
bool dimensionPointWritten(uint8_t point, uint8_t dimensionType);

}  // namespace revshift
