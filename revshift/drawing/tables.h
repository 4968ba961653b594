// The named tables: record layouts of every input version and of the AC1006 output, the
// current-record fields and the seek/read/begin/write family of each table.
#pragma once
#include <cstdint>
#include "revshift/drawing/conversion.h"

namespace revshift {

struct BlockRecord {
    uint8_t flags;
    char name[33];       // the 32 bytes as read, then a zero
    uint32_t address;    // bits 0..25 of the stored address, counted from blocksStart
    uint8_t bit7, bit0;  // flag bits tested by the driver
};
struct LayerRecord {
    uint8_t flags;
    char name[33];
    int16_t color;
    int16_t linetype;
};
struct StyleRecord {
    uint8_t flags;
    char name[33];
    double height, widthFactor, oblique;
    uint8_t generation;
    double lastHeight;
    char font[65];
    char bigFont[65];
};
struct LinetypeRecord {
    uint8_t flags;
    char name[33];
    char description[49];
    uint8_t alignment;
    int8_t dashCount;  // limited to 0..15
    double patternLength;
    double dashes[15];  // the first dashCount read; the output has room for 12
};
struct ViewRecord {
    uint8_t flags;
    char name[33];
    double f33[7];
    int16_t f89;  // the byte at 89, sign-extended
    double f91[3];
    double f115[4];
    uint16_t f147;
};
struct UcsRecord {
    uint8_t flags;
    char name[33];
    double origin[3], xDirection[3], yDirection[3];
};
struct VportRecord {
    uint8_t flags;
    char name[33];
    double f33[18];
    uint16_t f177[8];
    double f193[7];
};

struct DrawingState;

// Selects the output version and the record sizes of its table directory; the output has no
// application-name table, and its entry holds the size of a record of flags and name only.
void setOutputVersion(DrawingState& d, int code);
// True when every record size of the seven copied input tables fits readBuffer.
bool tableRecordsFit(const DrawingState& d);
// True when the input file holds every section and copied table its file header places.
bool sectionsWithinFile(const DrawingState& d);

// The four members of every table family.
void seekTable(DrawingState& d, TableId table);
void readTableRecord(DrawingState& d, TableId table);
void beginTable(DrawingState& d, TableId table);
void writeTableRecord(DrawingState& d, TableId table);

inline void seekBlockTable(DrawingState& d) { seekTable(d, blockTable); }
void readBlockRecord(DrawingState& d);  // keeps its own position across block definitions
inline void beginBlockTable(DrawingState& d) { beginTable(d, blockTable); }
inline void writeBlockRecord(DrawingState& d) { writeTableRecord(d, blockTable); }
inline void seekLayerTable(DrawingState& d) { seekTable(d, layerTable); }
inline void readLayerRecord(DrawingState& d) { readTableRecord(d, layerTable); }
inline void beginLayerTable(DrawingState& d) { beginTable(d, layerTable); }
inline void writeLayerRecord(DrawingState& d) { writeTableRecord(d, layerTable); }
// Stores in block record i of the output the address, counted from the output's blocksStart,
// at which the entities of block i begin: the output position now.
void patchBlockEntityAddress(DrawingState& d, uint16_t i);

// output entitiesStart = entitiesEnd = here; the writer out of the block section
void beginEntitySection(DrawingState& d);
// output blocksStart = here; the writer in the block section
void beginBlockSection(DrawingState& d);
// the reader in a block definition; current stream to blocksStart + block address
void seekBlockDefinition(DrawingState& d);
void leaveBlockMode(DrawingState& d);  // the reader out of the block definition

}  // namespace revshift
