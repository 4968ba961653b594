// Stand-in until the entity reader and writer exist: every entity list reads as empty.
#include "revshift/entities/entities.h"
#include "revshift/core/dwg_file.h"
#include "revshift/core/tables.h"

namespace revshift {

EntityRecord currentEntity;

void seekEntitySection() {
    selectReadStream(mainStream);
    seekRead(static_cast<long>(inputSections.entitiesStart));
    blockMode = false;
}

int readNextEntity() { return 0; }

void convertEntity() {}

void patchBlockEntityAddress(uint16_t i) {
    long here = outputPosition();
    seekOutput(static_cast<long>(outputTables[blockTable].address) +
               static_cast<long>(i) * outputRecordSize[blockTable] + 33);
    writeLong(static_cast<uint32_t>(here - static_cast<long>(outputSections.blocksStart)));
    seekOutput(here);
}

void resetEntityReader() {}
void resetEntityWriter() {}

}  // namespace revshift
