// Entity records: the current entity, read from any input version and written in AC1006 form.
#pragma once
#include <cstddef>
#include <cstdint>
#include "revshift/drawing/drawing_state.h"

namespace revshift {

// Type codes of the entity records.
enum : uint8_t {
    entityLine = 1,
    entityPoint = 2,
    entityCircle = 3,
    entityShape = 4,
    entityText = 7,
    entityArc = 8,
    entityTrace = 9,
    entitySolid = 11,
    entityBlock = 12,
    entityEndblk = 13,
    entityInsert = 14,
    entityAttdef = 15,
    entityAttrib = 16,
    entitySeqend = 17,
    entityJump = 18,
    entityPolyline = 19,
    entityVertex = 20,
    entity3dLine = 21,
    entity3dFace = 22,
    entityDimension = 23,
    entityViewport = 24,
};

// The record header: the type byte, flags, the 16-bit length of the whole record, then the
// layer and opts words (a jump record holds its 32-bit address there), then the extra-flags
// byte when the flags have entityHasExtraFlags.
enum : std::size_t {
    headerTypeAt = 0,
    headerFlagsAt = 1,
    headerLengthAt = 2,
    headerLayerAt = 4,
    headerOptsAt = 6,
    headerSize = 8
};
constexpr uint8_t entityErased = 0x80;  // type byte: the code is in bits 0..6
// Bits of the flags byte. On LINE, POINT, 3DLINE and 3DFACE entityElevation means no z values
// (Release 11 inputs and the output): entityNoZ.
enum : uint8_t {
    entityHasColor = 0x01,
    entityHasLinetype = 0x02,
    entityElevation = 0x04,
    entityNoZ = 0x04,
    entityHasThickness = 0x08,
    entityHasHandle = 0x20,
    entityHasExtraFlags = 0x40,
    entityAttributesFollow = 0x80,  // INSERT: ATTRIB records and a SEQEND follow
};
// Bits of the extra-flags byte.
enum : uint8_t {
    entityHasExtendedData = 0x02,
    entityHasSpace = 0x04
};
constexpr uint16_t kVertexFaceRecord = 0x4000;    // VERTEX opts: a face record, no coordinates
constexpr uint16_t kPolyfaceMeshPolyline = 0x40;  // polylineFlags
constexpr uint16_t kPolyfaceMeshVertex = 0x80;    // vertexFlags

// A string is never longer than the body it comes from, so these capacities hold any string of
// a body that fits the body buffer: no string is ever cut.
constexpr std::size_t kEntityStringCapacity = kReadBufferSize;

// The single current entity. Every header read overwrites the common part; every body read
// sets each per-type field it uses, so nothing carries over from an earlier record.
struct EntityRecord {
    uint8_t type;
    bool erased;
    int16_t flags;      // the flags byte, sign-extended
    int32_t remaining;  // bytes of the record not consumed yet
    uint16_t layer;
    uint16_t opts;
    int16_t extraFlags;  // sign-extended; 0 when absent
    bool hasExtendedData;
    int32_t extendedDataLeft;
    int16_t color;     // 0 no color field, -1 a color byte of 0, else 1..255
    int16_t linetype;  // absent: 256 (earlier versions), 32767 (AC1009)
    double elevation;
    double thickness;
    uint16_t handleLength;
    uint8_t handle[8];  // the handle bytes right-aligned
    bool paperSpace;
    double extrusion[3];
    bool hasExtrusion;  // an extrusion was read and is not 0, 0, 0
    double x[4], y[4], z[4];

    double pointAngle;  // POINT
    double size;        // SHAPE
    uint8_t shapeNumber, shapeStyle;
    double radius, startAngle, endAngle;  // CIRCLE, ARC
    double height;                        // TEXT, ATTDEF, ATTRIB
    double rotation;                      // also SHAPE, INSERT
    double widthFactor;                   // also SHAPE
    double oblique;
    uint8_t style, generation, horizontalJustification, verticalJustification;
    double alignX, alignY;
    uint8_t attributeFlags, fieldLength;
    double baseX, baseY, baseZ;  // BLOCK
    bool attributesFollow;       // INSERT
    int16_t blockIndex;          // INSERT, DIMENSION
    double xScale, yScale, zScale;
    int16_t columns, rows;
    double columnSpacing, rowSpacing;
    uint16_t polylineFlags;       // POLYLINE
    double startWidth, endWidth;  // also VERTEX
    int16_t meshM, meshN, densityM, densityN, surfaceType;
    bool hasStartWidth, hasEndWidth;  // VERTEX
    double bulge;
    uint16_t vertexFlags;
    double tangent;
    int16_t faceIndex[4];
    int16_t faceIndexCount;
    int16_t invisibleEdges;                           // 3DFACE
    double defPoint[3], textPoint[2], clonePoint[2];  // DIMENSION
    bool hasClonePoint;
    uint8_t dimensionType;
    double point13[3], point14[3], point15[3], point16[3];
    double leaderLength, dimensionAngle, r11Angle1, r11Angle2, directionAngle;
    int16_t dimensionStyle;
    double viewCenter[3], viewWidth, viewHeight;  // VIEWPORT
    int16_t viewportId;

    // TEXT and ATTRIB value, ATTDEF default value, prompt and tag, ATTRIB tag, DIMENSION text,
    // the two AC1009 strings of BLOCK; each zero-terminated.
    char value[kEntityStringCapacity + 1];
    char defaultValue[kEntityStringCapacity + 1];
    char prompt[kEntityStringCapacity + 1];
    char tag[kEntityStringCapacity + 1];
    char dimensionText[kEntityStringCapacity + 1];
    char blockText1[kEntityStringCapacity + 1];
    char blockText2[kEntityStringCapacity + 1];
};

// The entity layer's part of one conversion, on the drawing layer's: the current entity, the
// reader's place in its entity list and the writer's pending owner address.
struct EntityState : DrawingState {
    EntityRecord currentEntity{};
    bool ownerPending = false;  // reading: a POLYLINE or an INSERT with attributes is open

    // Reading.
    uint32_t jumpAddress = 0;  // of the last jump record read
    const char* refusal = "";  // why the reader stopped taking records of this drawing
    long refusalAt = 0;        // the position of the record refused
    // The file position of the current read stream as the reader moved it, and where the
    // record being read began.
    long listPosition = 0;
    long recordStart = 0;
    // The stretches of the file that the entity list being read has covered, one per jump. A
    // jump into one of them would read the same records again, without end.
    struct Stretch {
        long start, end;
    };
    static constexpr int kStretchCapacity = 4096;
    Stretch stretches[kStretchCapacity];
    int stretchCount = 0;
    long stretchStart = 0;
    bool listStarting = true;  // the next readNextEntity begins a list

    // Writing.
    uint16_t outFlags = 0;
    uint16_t outOpts = 0;
    bool ownerAddressPending = false;
    uint32_t ownerAddress = 0;
};

// Reading (the current read stream of the input).
void seekEntitySection(EntityState& s);  // main stream at the input's entitiesStart, not in a block
int readNextEntity(EntityState& s);      // 1: the next entity's header is read; 0: the list has ended
int readEntityHeader(EntityState& s);    // -1 end of file, 0 no entity, 1 an entity or a jump record
void readExtendedData(EntityState& s);
void readEntityBody(EntityState& s);
void resetEntityReader(EntityState& s);  // a new drawing: no owner pending, no refusal

// A record the reader cannot take whole (a body larger than the body buffer, a handle longer
// than 8 bytes): the entity list ends there and the drawing must not count as converted.
// Empty while every record was read; otherwise the reason (the record's position is
// EntityState::refusalAt).
const char* entityRefusal(const EntityState& s);

// Writing (the output stream, through recordBuffer).
void convertEntity(EntityState& s);  // rest of the current entity read, AC1006 form written
void beginEntityOutput(EntityState& s);
void composeEntity(EntityState& s);
void writeEntityRecord(EntityState& s);
void resetEntityWriter(EntityState& s);  // a new drawing: no owner address pending

}  // namespace revshift
