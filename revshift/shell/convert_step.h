// One drawing of a batch: the converted drawing written beside it, the original kept as its
// backup, date, time, permissions and owner of the old file.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>
#include "revshift/shell/backup.h"
#include "platform/files/lock.h"
#include "platform/files/output.h"
#include "platform/files/stamps.h"

namespace revshift {

// Results of convertInPlace. Cancelled and failed end a batch; the others let it go on. On
// every result but stepConverted the drawing and its old backup are as they were.
enum : int {
    stepConverted = 1,            // converted to AC1006; the original is the backup
    stepPassedThrough = 2,        // already AC1006, left as it was
    stepCancelled = 0,            // Escape
    stepFailed = -2,              // file error, not a regular file, or no valid drawing
    stepNoMemory = -3,            // the layer arrays did not fit
    stepZeroLength = -4,          // an empty file
    stepNoBackup = -5,            // the backup could not be made (read-only, name, folder)
    stepNotFound = -6,            // no such file
    stepInUse = -7,               // another run holds the drawing or its backup name
    stepConvertedBefore = 3,      // named again after its conversion in this run (command line)
    stepConvertedNotFlushed = 4,  // converted, but its folder could not be flushed after the
                                  // renames: a power loss may still undo them
};

// What a step did: its result, and the messages it says, in order, each padded as the shell's
// message box shows it (the shell shows them, the batch keeps them for its report).
struct StepReport {
    int result;
    std::vector<std::string> messages;
};

// Asked by the conversion at its stopping points; true cancels the step (stepCancelled). Any
// message of a cancel is the caller's: the step says nothing of it.
using CancelCheck = std::function<bool()>;

// Where a drawing is: its folder, open (not owned), through which every step on the drawing
// goes; its name in that folder; the path messages show. `walked`: the file must still be the
// one a walk of the folder found (device and inode), else it is refused.
struct DrawingPlace {
    int folder = -1;
    std::string name;
    std::string shown;
    int cause = 0;  // why the folder could not be opened (folder -1)
    bool walked = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The place of a drawing named by a path: its folder opened (following the path as given),
// which the caller closes (closePlace). 0 or the cause (the folder's), folder then -1.
int placeOfPath(const std::string& path, DrawingPlace& place);
void closePlace(DrawingPlace& place);

// NAME.BAK from the drawing's whole name up to its last dot (the case of the name kept), in
// the drawing's directory. Drawings of one stem (plan.dwg, plan.DWG, plan.old) share it; see
// convertInPlace for which one it is kept for.
std::string backupNameFor(const std::string& drawingPath);

// Converts one drawing in place, holding its lock meanwhile, and the lock of its folder while
// the backup is checked and replaced.
// What a killed run left of the drawing's replacement is finished or undone first
// (recoverDrawing). The version is read first: an AC1006 drawing or a file that is refused is
// left as it is, its backup untouched. An existing NAME.BAK is replaced only when no original of
// another drawing of the stem waits under a hidden name and its record names this drawing, or,
// without a record, when no other file of the drawing's stem stands beside it. Every step goes
// through the place's folder descriptor; the converter, which reads by path, is checked to have
// read the locked file. The converted drawing is written under a hidden name beside the drawing and
// flushed; only then is the original kept as NAME.BAK (the old backup replaced) and the new
// file given the drawing's name, with the modification time, permissions, owner and group of
// the original (dos::installKeepingBackup). After a kill at any moment the original is under
// the drawing's name, NAME.BAK or a hidden name the next run puts right.
StepReport convertInPlace(const std::string& drawingPath, const CancelCheck& cancel);
StepReport convertInPlace(const DrawingPlace& place, const CancelCheck& cancel);

// Puts right what a killed run left of the drawing's replacement (names from dos::nextNameOf
// and dos::previousNameOf, also when the drawing's own name is gone): an output never installed
// is removed; an original set aside goes back under the drawing's name when that is gone, else
// becomes NAME.BAK (the last step of the installation). `-r` calls it for a drawing whose
// worker ended between the last two renames; prepare does the same for every drawing it
// finds. 0 when nothing was left or all is put right; else
// stepFailed, with its message.
StepReport recoverDrawing(const std::string& drawingPath);
StepReport recoverDrawing(const DrawingPlace& place);

// What a killed run left of a drawing that is refused before it is prepared (its backup taken in
// this run) put right: stale temporary files of its names and its hidden names, as
// prepareDrawing does first. Another run's drawing (locked) is left alone. 0, or stepFailed
// with its message.
StepReport sweepDrawing(const DrawingPlace& place);

// convertInPlace in two phases, for work that flushes many drawings at once.
struct PreparedDrawing {
    DrawingPlace place;
    std::string path;                   // place.shown
    std::string backup;                 // NAME.BAK as messages show it
    std::string backupName;             // NAME.BAK in the folder
    dos::FileLock lock;                 // held from prepareDrawing to releaseDrawing: the file the
                                        // conversion reads
    dos::Output converted;              // the converted drawing, complete, under dos::nextNameOf(path)
    dos::FileStamp stamp;               // of the original
    bool durable = false;               // the converted file is flushed already (by its batch)
    std::vector<std::string> waiting;   // hidden names of the stem seen when it was prepared
    std::vector<std::string> messages;  // said by prepareDrawing and installDrawing, in order
};
// Locks the drawing, puts right what a killed run left of it, checks it and its backup name and
// writes the conversion into a hidden file beside it. stepConverted (1) with the drawing locked
// and ready to install; any other result is convertInPlace's, with the lock released and
// nothing left.
int prepareDrawing(const DrawingPlace& place, PreparedDrawing& drawing, const CancelCheck& cancel);
// Flushes the prepared conversion; then, holding the folder's lock (waiting for it), checks the
// backup name again (a drawing of the same backup name may have taken it meanwhile), keeps the
// original as NAME.BAK and renames the new file onto the drawing: stepConverted, or the failure
// with the drawing and its old backup as they were. The folder is flushed after the renames
// unless flushes are gathered (folder_flush.h): stepConvertedNotFlushed, said, when that fails.
int installDrawing(PreparedDrawing& drawing);
// Releases the lock of a prepared drawing.
void releaseDrawing(PreparedDrawing& drawing);

}  // namespace revshift
