// One drawing of a batch: backup, conversion, date, time and permissions of the old file.
#pragma once
#include <string>

namespace revshift {

// Results of convertInPlace. Cancelled and failed end a batch; the others let it go on.
enum : int {
    stepConverted = 1,       // converted to AC1006
    stepPassedThrough = 2,   // already AC1006, left as it was
    stepCancelled = 0,       // Escape: the unconverted drawing is back under its name
    stepFailed = -2,         // file error or no valid drawing: the drawing is back
    stepNoMemory = -3,       // the layer arrays did not fit: the drawing is back
    stepZeroLength = -4,     // an empty file, not touched
    stepNoBackup = -5,       // the backup could not be made, drawing not touched
    stepNotFound = -6,       // no such file
};

// NAME.BAK from the drawing's whole name up to its last dot (the case of the name kept), in
// the drawing's directory, so that two drawings never share a backup.
std::string backupNameFor(const std::string& drawingPath);

// Converts one drawing in place: deletes an old backup, renames the drawing to its backup
// name, converts the backup into a new file under the drawing's name, and gives that file the
// modification time and permissions of the old one. Messages go to the shell's showMessage.
int convertInPlace(const std::string& drawingPath);

}  // namespace revshift
