// DRAWPANE: the whole drawing of a DXF file: every entity kind the viewer draws, the blocks
// through their inserts, colours and layers, in the drawing's own extents.
#pragma once
#include "drawpane/dxf_reader.h"
#include "platform/win/types.h"

namespace drawpane {

// Reads the open input from its start and draws on both contexts (see readDxfDrawing); the
// counts and the extents used go to reading.
void readWholeDrawing(DxfInput& input, win::HDC paintDC, win::HDC metafileDC, DxfReading& reading);

// The RGB colour of an AutoCAD colour index 1 to 255 (7, white on AutoCAD's black screen,
// is black on the viewer's white one); other values give black.
win::COLORREF aciColor(int index);

// The logical point of a drawing point in the whole drawing: the extents (a square) onto the
// logical square, y downwards, to the nearest unit, held within 16 bits.
win::POINT wholeLogical(const DrawingExtents& mapped, double x, double y);

// Nested inserts deeper than this are not drawn (a block that inserts itself ends here).
constexpr int kInsertDepth = 16;

}  // namespace drawpane
