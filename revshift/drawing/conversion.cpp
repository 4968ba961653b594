/*
 * Reads a stored record count as signed, so 0xFFFF gives -1.
 */
#include "revshift/drawing/conversion.h"

namespace revshift {

int recordTotal(const TableDirectoryEntry& entry) {
    return static_cast<int16_t>(entry.recordCount);
}

}  // namespace revshift
