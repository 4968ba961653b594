// The drawing layer's part of one conversion: the file layer's streams and buffers, the
// conversion context, the header variable set and the current record of each table. The
// entity layer and the driver build their state on it; nothing of it is shared between two
// conversions.
#pragma once
#include "revshift/drawing/conversion.h"
#include "revshift/drawing/dwg_file.h"
#include "revshift/drawing/header_variables.h"
#include "revshift/drawing/tables.h"

namespace revshift {

struct DrawingState : FileState {
    ConversionContext conversion;
    HeaderVariables headerVariables{};
    BlockRecord currentBlock{};
    LayerRecord currentLayer{};
    StyleRecord currentStyle{};
    LinetypeRecord currentLinetype{};
    ViewRecord currentView{};
    UcsRecord currentUcs{};
    VportRecord currentVport{};
    long blockRecordPosition = 0;  // of the next block record (readBlockRecord)
};

}  // namespace revshift
