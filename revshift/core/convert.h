// Conversion of one drawing to AC1006 form.
#pragma once

namespace revshift {

// Results of convertDrawing.
enum : int { convertDone = 1, convertCancelled = 0, convertFileError = -2, convertNoMemory = -3 };

// Converts backupPath (the input) into a new drawingPath (the output): 1 converted or AC1006
// passed through, 0 cancelled, -2 file error or no drawing, -3 no memory for the layer arrays.
// On 0, -2 and -3 the unconverted file is back under drawingPath. When inputVersion is given it
// receives the input's version code (versionAC1006 for a drawing passed through), -1 when no
// version was read.
int convertDrawing(const char* backupPath, const char* drawingPath, int* inputVersion = nullptr);

}  // namespace revshift
