// Conversion of one drawing to AC1006 form.
#pragma once

namespace revshift {

// Result codes of convertDrawing.
enum : int { convertDone = 1, convertCancelled = 0, convertFileError = -2, convertNoMemory = -3 };

struct ConversionResult {
    int code;           // convertDone, convertCancelled, convertFileError or convertNoMemory
    int inputVersion;   // version code of the input; versionUnknown when none was read
};

// Converts inputPath into a new file outputPath (created, or truncated): 1 converted, or the
// input is AC1006 and needs no conversion (no output is left then); 0 cancelled; -2 file error
// or no valid drawing; -3 no memory for the layer arrays. The input is only read. On every
// result but a conversion the output is removed. The output is complete but not yet flushed
// to the disk when the conversion returns 1. The input's version tells a drawing that needed
// no conversion (versionAC1006) from a converted one.
ConversionResult convertDrawing(const char* inputPath, const char* outputPath);

}  // namespace revshift
