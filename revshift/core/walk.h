// The two entity lists of a drawing walked as the converter and the model reader both walk
// them: the entity section, and the block definitions of the block table. Each entity record's
// header is read when `each` is called; its body is each's to read.
#pragma once
#include "revshift/core/convert.h"

namespace revshift {

// Every entity record of the entity section, jump records followed.
template <typename Each> void walkEntitySection(Conversion& c, Each each) {
    seekEntitySection(c);
    while (readNextEntity(c) == 1)
        if (c.currentEntity.type != entityJump) each();
}

// For each block record i: record(i) before it is read; then, for a block with a definition
// (all but those with flag bit 7 and without bit 0), begin(i), each() for every record of the
// definition up to its ENDBLK, end(i). Nothing more once the reader refused a record.
template <typename Record, typename Begin, typename Each, typename End>
void walkBlockDefinitions(Conversion& c, Record record, Begin begin, Each each, End end) {
    seekBlockTable(c);
    const int count = recordTotal(c.conversion.inputTables[blockTable]);
    for (int i = 0; i < count && entityRefusal(c)[0] == 0; ++i) {
        record(i);
        readBlockRecord(c);
        if (c.currentBlock.bit7 && !c.currentBlock.bit0) continue;
        begin(i);
        seekBlockDefinition(c);
        while (readNextEntity(c) != 0) {
            each();
            if (c.currentEntity.type == entityEndblk) break;
        }
        leaveBlockMode(c);
        end(i);
    }
}

}  // namespace revshift
