// Entity reading and writing: the current entity and the steps the conversion driver runs.
#pragma once
#include <cstdint>

namespace revshift {

// The single current entity (the driver uses type and layer).
struct EntityRecord {
    uint8_t type;
    uint16_t layer;
};
extern EntityRecord currentEntity;

enum : uint8_t { entityEndblk = 13, entityJump = 18 };

// Main stream current, at the input's entitiesStart, block mode off.
void seekEntitySection();
// 1 when the next entity's header is in currentEntity, 0 at the end of the list.
int readNextEntity();
// Reads the rest of the current entity and writes its AC1006 form (or drops it).
void convertEntity();
// Output block record i gets the address at which its definition starts now.
void patchBlockEntityAddress(uint16_t i);
// Pending-owner state, cleared when a drawing is opened.
void resetEntityReader();
void resetEntityWriter();

}  // namespace revshift
