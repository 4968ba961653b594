// DRAWPANE: the whole drawing of a DXF file: every entity kind the viewer draws, the blocks
// through their inserts, colours and layers, in the drawing's own extents.
#pragma once
#include <memory>
#include <string>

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

// A whole drawing handed over record by record as DXF groups (a DWG drawing's model), painted
// through the painter of the DXF file's whole drawing: the layers and block definitions first,
// then the entities of the ENTITIES section, once to measure them when the header holds no
// extents, then to paint them.
// True when the extents hold a drawing (AutoCAD writes 1e20 and -1e20 for none).
bool holdsDrawing(const DrawingExtents& h);

class GroupDrawing {
public:
    explicit GroupDrawing(long blockBudget);
    ~GroupDrawing();
    GroupDrawing(const GroupDrawing&) = delete;
    GroupDrawing& operator=(const GroupDrawing&) = delete;

    // A layer table entry with its colour (group 62) and flags (group 70).
    void layer(const std::string& name, int color, int flags);
    // The records between these are the definition of block `name`.
    void beginBlock(const std::string& name, double baseX, double baseY);
    void endBlock();
    // A record of the DXF entity kind `kind`, then its groups; the next record, endBlock,
    // measure, paint and finish end it. Outside a block definition it is measured or painted.
    // `named`: the kind it is counted as (a record of kind "" is read, not drawn).
    void record(const char* kind, const char* named = nullptr);
    void group(int code, const char* text);
    void group(int code, double value);
    // False when the header's extents hold the drawing (they are used); else the entity
    // records up to paint() are measured for the extents.
    bool measure(const DrawingExtents& header);
    // The entity records from here on are drawn on both contexts; reading.mapped is set.
    void paint(win::HDC paintDC, win::HDC metafileDC, DxfReading& reading);
    // The counts of what was painted into reading.
    void finish(DxfReading& reading);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace drawpane
