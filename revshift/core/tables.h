// The named tables: record layouts of every input version and of the AC1006 output, the
// current-record fields and the seek/read/begin/write family of each table.
#pragma once
#include <cstdint>
#include "revshift/core/dwg_file.h"

namespace revshift {

struct BlockRecord {
    uint8_t flags;
    char name[33];        // the 32 bytes as read, then a zero
    uint32_t address;     // bits 0..25 of the stored address, counted from blocksStart
    uint8_t bit7, bit0;   // flag bits tested by the driver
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
    int8_t dashCount;     // limited to 0..15
    double patternLength;
    double dashes[15];    // the first dashCount read; the output has room for 12
};
struct ViewRecord {
    uint8_t flags;
    char name[33];
    double f33[7];
    int16_t f89;          // the byte at 89, sign-extended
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

extern BlockRecord currentBlock;
extern LayerRecord currentLayer;
extern StyleRecord currentStyle;
extern LinetypeRecord currentLinetype;
extern ViewRecord currentView;
extern UcsRecord currentUcs;
extern VportRecord currentVport;

// AC1006 record sizes, selected by setOutputVersion.
extern uint16_t outputRecordSize[copiedTableCount];

// The four members of every table family.
void seekTable(TableId table);
void readTableRecord(TableId table);
void beginTable(TableId table);
void writeTableRecord(TableId table);

inline void seekBlockTable() { seekTable(blockTable); }
void readBlockRecord();   // keeps its own position across block definitions
inline void beginBlockTable() { beginTable(blockTable); }
inline void writeBlockRecord() { writeTableRecord(blockTable); }
inline void seekLayerTable() { seekTable(layerTable); }
inline void readLayerRecord() { readTableRecord(layerTable); }
inline void beginLayerTable() { beginTable(layerTable); }
inline void writeLayerRecord() { writeTableRecord(layerTable); }
inline void seekStyleTable() { seekTable(styleTable); }
inline void readStyleRecord() { readTableRecord(styleTable); }
inline void beginStyleTable() { beginTable(styleTable); }
inline void writeStyleRecord() { writeTableRecord(styleTable); }
inline void seekLinetypeTable() { seekTable(linetypeTable); }
inline void readLinetypeRecord() { readTableRecord(linetypeTable); }
inline void beginLinetypeTable() { beginTable(linetypeTable); }
inline void writeLinetypeRecord() { writeTableRecord(linetypeTable); }
inline void seekViewTable() { seekTable(viewTable); }
inline void readViewRecord() { readTableRecord(viewTable); }
inline void beginViewTable() { beginTable(viewTable); }
inline void writeViewRecord() { writeTableRecord(viewTable); }
inline void seekUcsTable() { seekTable(ucsTable); }
inline void readUcsRecord() { readTableRecord(ucsTable); }
inline void beginUcsTable() { beginTable(ucsTable); }
inline void writeUcsRecord() { writeTableRecord(ucsTable); }
inline void seekVportTable() { seekTable(vportTable); }
inline void readVportRecord() { readTableRecord(vportTable); }
inline void beginVportTable() { beginTable(vportTable); }
inline void writeVportRecord() { writeTableRecord(vportTable); }

void beginEntitySection();   // output entitiesStart = entitiesEnd = here; block-section mode off
void beginBlockSection();    // output blocksStart = here; block-section mode on
void seekBlockDefinition();  // block mode on; current stream to blocksStart + block address
void leaveBlockMode();

}  // namespace revshift
