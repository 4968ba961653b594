// DRAWPANE: reads a DXF file group by group and draws its lines and polylines on two
// device contexts (the window's paint context and a metafile's recording context).
#pragma once
#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/gdi.h"

namespace win {
class CodePage;
}

namespace drawpane {

struct KeywordEntry {
    std::int16_t code;
    const char* text;  // "#" matches any value
};
constexpr int kKeywordCount = 30;
extern const KeywordEntry kKeywordTable[kKeywordCount];

// Entry numbers of the keyword table (1-based).
enum Keyword : int {
    kwSection = 1,
    kwHeader,
    kwEndsec,
    kwTables,
    kwTable,
    kwVport,
    kwFlags70,
    kwEndtab,
    kwExtmin,
    kwExtmax,
    kwFirstX,
    kwFirstY,
    kwEntities,
    kwSecondX,
    kwSecondY,
    kwLine,
    kwAttdef,
    kwLayer,
    kwReal40,
    kwText1,
    kwName2,
    kwText3,
    kwAngle50,
    kwAngle51,
    kwArc,
    kwPolyline,
    kwVertex,
    kwSeqend,
    kwFollow66,
    kwReal41,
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
// loop" is shown once per file at the most, for a full window of binary bytes; the reading goes
// on after it.
int readDxfFile(const char* path, win::HDC paintDC, win::HDC metafileDC);

// What one reading of a DXF file found, for the caller's messages and status bar.
enum : int {
    dxfRead = 1,
    dxfNotOpened = -1,
    dxfNotDxf = -2,
    dxfReadFailed = -3,
    dxfBinaryDxf = -4,
    dxfNotDrawing = -5
};
// The whole drawing places block entities (and draws their points) this many times at the most:
// blocks inserting each other many times over would otherwise take years.
constexpr long kBlockBudget = 20'000'000;

struct WholePicture;
// Entities counted by kind (their group 0 names).
using KindCounts = std::map<std::string, long>;

struct DxfReading {
    bool whole = false;                           // in: every entity kind the viewer draws, not lines and polylines only
    bool pictureOnly = false;                     // in: the whole drawing kept in `picture` only, not drawn on the paint context
    long blockBudget = kBlockBudget;              // in: block entities placed plus the points they draw
    int cause = 0;                                // out: the errno of a failed open or read
    long drawn = 0;                               // out: entities of the ENTITIES section drawn
    long skipped = 0;                             // out: entities of the ENTITIES section read but not drawn
    KindCounts drawnKinds, skippedKinds;          // out: the same by kind
    DrawingExtents mapped;                        // out: the drawing extents the logical square stands for
    std::shared_ptr<const WholePicture> picture;  // out: the whole drawing's items
    std::string cut;                              // out: why the whole drawing stops short (its block budget spent), or empty
    // Out, of the whole drawing: what the file says of itself and the faults met reading it.
    bool binary = false;         // a binary DXF file
    bool drawingFile = false;    // an AutoCAD drawing (DWG); version holds its version string
    std::string version;         // $ACADVER ("AC1015" ...), empty without it
    std::string codePage;        // $DWGCODEPAGE ("ANSI_1252" ...), empty without it
    bool headerExtents = false;  // $EXTMIN and $EXTMAX hold a drawing: header
    DrawingExtents header;
    bool drawnExtents = false;  // without them, those of what is drawn: drawnBox
    DrawingExtents drawnBox;
    long endsEarly = 0;                // the file ends before its end of file mark at this line (binary: byte)
    long nonNumbers = 0;               // values that are no numbers where numbers are due, passed over
    long firstNonNumber = 0;           // the line (binary: byte) of the first
    const char* path = nullptr;        // the file read (set by readDxfDrawing): pictures are looked for beside it
    std::string layout;                // in: the layout to show by name ("Model"; empty: model space, or when it has
                                       // nothing to draw the first layout that has)
    std::vector<std::string> layouts;  // out: "Model" and the layouts with entities, in the order of their tabs
    std::string shown;                 // out: the layout shown
    std::string refusal;               // out: why a DWG drawing was refused (dxfNotDrawing), in the converter's words
};
// The faults of a reading the drawing was still drawn with, as one text ("ends before its end
// at line 120; 3 values that are not numbers skipped, first at line 40"); empty when none.
std::string readingFaults(const DxfReading& reading);
// "2 REGION, 1 3DSOLID": the kinds, most first (then by name).
std::string kindCountsText(const KindCounts& counts);
// readDxfFile with its options and a report, drawing nothing itself on the screen: dxfRead;
// dxfNotOpened or dxfReadFailed with the cause; dxfNotDxf for a file that does not begin as a
// DXF file or at binary content (or, for the whole drawing, a group code that is no number),
// which ends the reading; dxfBinaryDxf for a binary DXF file read as lines and polylines
// (only the whole drawing reads those).
// Lines and polylines (whole off) are drawn exactly as readDxfFile draws them; the whole
// drawing leaves the program-wide extents as they were.
int readDxfDrawing(const char* path, win::HDC paintDC, win::HDC metafileDC, DxfReading& reading);

// Where the reader's lines come from, and what binary content (a full window of it, for the
// boxes) does: show "Didn't hit loop" each time, only the first time, or end the reading there.
struct DxfInput {
    enum Window {
        boxEach,
        boxFirst,
        stop
    };
    win::HFILE file;
    Window onWindow;
    bool notDxf = false;  // binary content (or, for the whole drawing, a code that is no number) was met
    int readError = 0;    // errno of a failed read: the reading ends
    long lines = 0;       // lines read
    // The whole drawing's pairs: binary groups (with one-byte codes before Release 13), the
    // text's encoding, numeric values that are no numbers (passed over).
    bool binary = false;
    bool shortCodes = false;
    bool utf8 = false;
    const win::CodePage* codePage = nullptr;  // the drawing's own (none: code page 1252)
    long nonNumbers = 0;
    long firstNonNumber = 0;  // its line (binary: byte offset)
};
// The next line into buffer (size - 1 bytes at the most): a line ends at CR LF or LF. Of a
// longer line the buffer keeps what fits and the rest is passed over to its end. Binary
// content (NUL and other control bytes) in a line ends the input that stops; the boxes show
// for a full window of it, which is then taken as the line. 0 at the end of the file, after a
// read error and once the input has stopped.
int readLine(DxfInput& input, char* buffer, int size);
// Number (1 to 30) of the first entry matching the pair, -1 when none does.
int lookupKeyword(const char* codeLine, const char* valueLine);
// The value searches; value receives kLineBufferBytes at the most.
void readPoint(DxfInput& input, double& x, double& y);
void readValue(DxfInput& input, int entry, char* value);
void readArcValues(DxfInput& input, double& x, double& y, double& radius, double& startAngle, double& endAngle);
void toLogical(double x, double y, std::int16_t& logicalX, std::int16_t& logicalY);

}  // namespace drawpane
