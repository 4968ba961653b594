// DRAWPANE: the group pairs of a DXF file, text or binary, its text as UTF-8, for the whole
// drawing.
#pragma once
#include "drawpane/dxf_reader.h"

namespace drawpane {

// A value's UTF-8 text takes three bytes for each byte of the line at the most.
constexpr int kPairValueBytes = 3 * kLineBufferBytes;

struct Pair {
    int code = 0;
    long line = 0;      // the value's line (binary DXF: the group's byte offset)
    double number = 0;  // the value of a numeric group
    char value[kPairValueBytes] = "";
};

// What a group's value is, by its code.
enum GroupType : unsigned char {
    gText,
    gReal,
    gInt16,
    gInt32,
    gInt64,
    gBool,
    gChunk
};
GroupType groupType(int code);

// Looks at the start of the open input: a binary DXF (its sentinel), or a text DXF (a group 0
// SECTION among its first pairs), and leaves the input at its first pair; false (input.notDxf)
// for anything else.
bool beginDxf(DxfInput& input);

// The next pair, text values as UTF-8 (\U+XXXX and \M+nXXXX escapes resolved, the drawing's
// code page before UTF-8 files); false at the end of the file, after a read failure, and at a
// code that is no number (input.notDxf). A numeric value that is no number is counted in the
// input and its pair passed over.
bool readPair(DxfInput& input, Pair& pair);

// A Windows code page number from a $DWGCODEPAGE value (ANSI_1252, ANSI_932, DOS850 ...); 0
// when it names none.
unsigned codePageNumber(const char* name);

}  // namespace drawpane
