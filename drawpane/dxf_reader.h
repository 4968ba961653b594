// DRAWPANE: reads a DXF file group by group and draws its lines and polylines on two
// device contexts (the window's paint context and a metafile's recording context).
#pragma once
#include <cstdint>
#include <string>

#include "platform/win/file.h"
#include "platform/win/gdi.h"

namespace drawpane {

struct KeywordEntry {
    std::int16_t code;
    const char* text;  // "#" matches any value
};
constexpr int kKeywordCount = 30;
extern const KeywordEntry keywordTable[kKeywordCount];

// Entry numbers of the keyword table (1-based).
enum Keyword : int {
    kwSection = 1, kwHeader, kwEndsec, kwTables, kwTable, kwVport, kwFlags70, kwEndtab,
    kwExtmin, kwExtmax, kwFirstX, kwFirstY, kwEntities, kwSecondX, kwSecondY, kwLine,
    kwAttdef, kwLayer, kwReal40, kwText1, kwName2, kwText3, kwAngle50, kwAngle51, kwArc,
    kwPolyline, kwVertex, kwSeqend, kwFollow66, kwReal41,
};

struct DxfReadState {
    bool inSection = false;
    bool inHeader = false;
    bool inTables = false;
    bool inTable = false;
    bool inEntities = false;
    std::uint16_t vertexCount = 0;
};

// Drawing extents; `extents`: the described ones, kept from one file to the next (0 at the start).
struct DrawingExtents {
    double extMinX = 0;
    double extMinY = 0;
    double extMaxX = 0;
    double extMaxY = 0;
};
extern DrawingExtents extents;

// Logical drawing space: 0 to kLogicalSize in both directions, y downwards.
constexpr int kLogicalSize = 1000;
constexpr int kLineBufferBytes = 256;

// Reads and draws the whole file; 1. A file that cannot be opened draws nothing. "Didn't hit
// loop" is shown once per file at the most; the reading goes on after it.
int readDxfFile(const char* path, win::HDC paintDC, win::HDC metafileDC);

// What one reading of a DXF file found, for the caller's messages and status bar.
enum : int { dxfRead = 1, dxfNotOpened = -1, dxfNotDxf = -2, dxfReadFailed = -3, dxfNotDrawing = -4 };
// The whole drawing places block entities (and draws their points) this many times at the most:
// blocks inserting each other many times over would otherwise take years.
constexpr long kBlockBudget = 20'000'000;

struct DxfReading {
    bool whole = false;   // in: every entity kind the viewer draws, not lines and polylines only
    long blockBudget = kBlockBudget;  // in: block entities placed plus the points they draw
    int cause = 0;        // out: the errno of a failed open or read
    long drawn = 0;       // out: entities of the ENTITIES section drawn
    long skipped = 0;     // out: entities of the ENTITIES section read but not drawn
    DrawingExtents mapped;  // out: the drawing extents the logical square stands for
    std::string refusal;  // out: why a DWG drawing was refused (dxfNotDrawing), in the converter's words
};
// readDxfFile with its options and a report, drawing nothing itself on the screen: dxfRead;
// dxfNotOpened or dxfReadFailed with the cause; dxfNotDxf at the first window without a line
// end (or, for the whole drawing, a group code that is no number), which ends the reading.
// Lines and polylines (whole off) are drawn exactly as readDxfFile draws them; the whole
// drawing leaves the program-wide extents as they were.
int readDxfDrawing(const char* path, win::HDC paintDC, win::HDC metafileDC, DxfReading& reading);

// Where the reader's lines come from, and what a full window without a line end does: show
// "Didn't hit loop" each time, only the first time, or end the reading there.
struct DxfInput {
    enum Window { boxEach, boxFirst, stop };
    win::HFILE file;
    Window onWindow;
    bool notDxf = false;  // a window without a line end (or a code that is no number) was met
    int readError = 0;    // errno of a failed read: the reading ends
};
// The next line into buffer (reads size - 1 bytes at the most): a line ends at CR LF or LF.
// A full window without a line end is taken as the line (unless the input stops there).
// 0 at the end of the file, after a read error and once the input has stopped.
int readLine(DxfInput& input, char* buffer, int size);
// readLine showing "Didn't hit loop" for each window.
int readGroupLine(char* buffer, int size, win::HFILE file);
// Number (1 to 30) of the first entry matching the pair, -1 when none does.
int lookupKeyword(const char* codeLine, const char* valueLine);
// The value searches; value receives kLineBufferBytes at the most.
void readPoint(DxfInput& input, double& x, double& y);
void readValue(DxfInput& input, int entry, char* value);
void readArcValues(DxfInput& input, double& x, double& y, double& radius, double& startAngle, double& endAngle);
void toLogical(double x, double y, std::int16_t& logicalX, std::int16_t& logicalY);

}  // namespace drawpane
