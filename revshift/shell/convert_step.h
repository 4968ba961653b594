// One drawing of a batch: the converted drawing written beside it, the original kept as its
// backup, date, time, permissions and owner of the old file.
#pragma once
#include <string>

namespace revshift {

// Results of convertInPlace. Cancelled and failed end a batch; the others let it go on. On
// every result but stepConverted the drawing and its old backup are as they were.
enum : int {
    stepConverted = 1,       // converted to AC1006; the original is the backup
    stepPassedThrough = 2,   // already AC1006, left as it was
    stepCancelled = 0,       // Escape
    stepFailed = -2,         // file error, not a regular file, or no valid drawing
    stepNoMemory = -3,       // the layer arrays did not fit
    stepZeroLength = -4,     // an empty file
    stepNoBackup = -5,       // the backup could not be made (read-only, name, folder)
    stepNotFound = -6,       // no such file
    stepInUse = -7,          // another run holds the drawing
};

// NAME.BAK from the drawing's whole name up to its last dot (the case of the name kept), in
// the drawing's directory, so that two drawings never share a backup.
std::string backupNameFor(const std::string& drawingPath);

// Converts one drawing in place, holding its lock meanwhile. The version is read first: an
// AC1006 drawing or a file that is refused is left as it is, its backup untouched. Otherwise
// the converted drawing is written under a temporary name beside it and flushed; only then
// does the original become NAME.BAK (the old backup replaced) and the new file take the
// drawing's name, with the modification time, permissions, owner and group of the original.
// After a kill at any moment the original is under the drawing's name or NAME.BAK; the next
// run removes the temporary files left. Messages go to the shell's showMessage.
int convertInPlace(const std::string& drawingPath);

}  // namespace revshift
