#include "revshift/shell/convert_step.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include "revshift/shell/backup.h"
#include "platform/files/files.h"
#include "platform/files/input.h"
#include "platform/dos/names.h"
#include "platform/files/stamps.h"
#include "revshift/drawing/conversion.h"
#include "revshift/core/convert.h"
#include "revshift/drawing/header_variables.h"
#include "revshift/shell/conversion_report.h"
#include "revshift/shell/shell_services.h"

namespace revshift {
namespace {

// The message whole, however long the name and the cause.
void say(const char* format, const std::string& name, const std::string& cause = {}) {
    const int length = std::snprintf(nullptr, 0, format, name.c_str(), cause.c_str());
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, name.c_str(), cause.c_str());
    shellServices().showMessage(text.c_str());
}

using dos::folderOf;

std::string baseOf(const std::string& path) { return path.substr(folderOf(path).size()); }

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether the file starts as a drawing of a version that is converted: only an original ever
// does; an output of the conversion (AC1006) or a partial one does not. 0 and `original` set,
// or the cause when it cannot be read (it is then left alone).
int readsAsOriginal(const std::string& path, bool& original) {
    std::FILE* stream = nullptr;
    if (int cause = dos::openInputFile(path, stream)) return cause;
    char version[6] = {};
    const bool whole = std::fread(version, 1, sizeof version, stream) == sizeof version;
    const int cause = std::ferror(stream) ? EIO : 0;
    std::fclose(stream);
    const int code = whole ? classifyVersion(version) : versionUnknown;
    original = code != versionUnknown && code != versionAC1006;
    return cause;
}

// One leftover of an interrupted replacement put right: a second name of a drawing of the stem
// or of the backup, or an output, is removed; an original goes back under the drawing's name
// when that is gone and `mayBeTheDrawing`, else on to the backup (the installation's last
// step). A leftover that another run holds locked is on its way and left alone; `held` is the
// lock of this run's drawing, if it holds one. 0 or the cause.
int settleLeftover(const std::string& leftover, const std::string& drawingPath,
                   const std::string& backup, bool mayBeTheDrawing, const dos::FileLock& held) {
    struct stat st {}, mine {};
    if (::lstat(leftover.c_str(), &st) != 0) return 0;
    const bool ours = held.fd >= 0 && ::fstat(held.fd, &mine) == 0 && mine.st_dev == st.st_dev &&
                      mine.st_ino == st.st_ino;
    if (!ours && dos::lockedByAnother(leftover)) return 0;   // on its way, for another run
    if (!S_ISREG(st.st_mode)) return dos::errNotRegularFile;
    bool original = false;
    // Still a second name of this drawing or of another one of its stem (a link made before
    // the new file took the drawing's name), or of the backup.
    const bool secondName = dos::namesOneFile(leftover, backup) ||
                            dos::linkedWithinStem(leftover, dos::splitPath(drawingPath).name);
    // From here a leftover that is gone was finished by the run it belonged to: nothing to do.
    if (int cause = secondName ? 0 : readsAsOriginal(leftover, original))
        return cause == ENOENT ? 0 : cause;
    if (secondName || !original) return ::unlink(leftover.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    // Set aside for another drawing of the stem whose name is gone while its new file waits:
    // that drawing's own run puts it back.
    std::string recorded;
    if (dos::readKeptFor(leftover, recorded) == 0 && recorded != baseOf(drawingPath)) {
        const std::string other = folderOf(drawingPath) + recorded;
        if (!exists(other) && exists(dos::nextNameOf(other))) return 0;
    }
    const int cause = exists(drawingPath) ? dos::moveOnto(leftover, backup)
                      : mayBeTheDrawing   ? dos::renameFile(leftover, drawingPath)
                                          : 0;
    return cause == ENOENT ? 0 : cause;
}

// The leftovers of the drawing's replacement put right, the backup's lock held. The file set
// aside for the backup may be another drawing's of the same backup name (a case twin): it is
// this drawing's when the drawing's name is gone while its new file waits. 0 or the cause.
int recoverLeftovers(const std::string& drawingPath, const std::string& backup,
                     const dos::FileLock& held) {
    const std::string next = dos::nextNameOf(drawingPath);
    const std::string previous = dos::previousNameOf(backup);
    if (int cause = settleLeftover(previous, drawingPath, backup, exists(next), held)) return cause;
    return settleLeftover(next, drawingPath, backup, true, held);
}

// What a killed run left of the drawing's replacement, put right under the folder's lock.
int finishInterrupted(const std::string& drawingPath, const std::string& backup,
                      const dos::FileLock& held) {
    if (!exists(dos::nextNameOf(drawingPath)) && !exists(dos::previousNameOf(backup))) return 0;
    dos::FileLock folder;
    int cause = dos::holdFolderOf(drawingPath, folder);
    if (cause == 0) cause = recoverLeftovers(drawingPath, backup, held);
    dos::unlockFile(folder);
    dos::flushFolderOf(drawingPath);
    if (cause == 0) return 0;
    say(" Unable to finish an interrupted conversion of %s: %s ", drawingPath,
        dos::fileErrorText(cause));
    return stepFailed;
}

// The drawing whose original an existing backup may hold when that is not this drawing: the
// one whose original still waits to become the backup, the one the backup's record names, or,
// without a record, any other file of the stem. Empty when the backup may be replaced.
std::string ownerOfBackup(const std::string& drawingPath, const std::string& backup) {
    std::string recorded;
    const std::string waiting = dos::previousNameOf(backup);   // left for another drawing
    if (exists(waiting)) {
        const bool named = dos::readKeptFor(waiting, recorded) == 0;
        return folderOf(drawingPath) + (named ? recorded : baseOf(waiting));
    }
    if (!exists(backup)) return {};
    if (dos::readKeptFor(backup, recorded) != 0)
        return dos::otherFileOfStem(drawingPath, dos::splitPath(drawingPath).name, backup);
    return recorded == baseOf(drawingPath) ? std::string() : folderOf(drawingPath) + recorded;
}

// 0 when the backup is free for the drawing (see ownerOfBackup), else its message is shown.
int checkOwner(const std::string& drawingPath, const std::string& backup) {
    const std::string owner = ownerOfBackup(drawingPath, backup);
    if (owner.empty()) return 0;
    say(" %s may hold the original of %s -  Unable to convert ", backup, owner);
    return stepNoBackup;
}

// Why the drawing cannot be taken: its message shown, the step's result returned.
int refuseDrawing(const std::string& drawingPath, int cause) {
    switch (cause) {
    case ENOENT: say(" %s not found ", drawingPath); return stepNotFound;
    case dos::errInUse: say(" %s is in use by another program ", drawingPath); return stepInUse;
    case dos::errSymbolicLink:
        say(" %s is a symbolic link (nothing is written through one) ", drawingPath);
        return stepFailed;
    case EISDIR: case dos::errNotRegularFile:
        say(" %s is not a regular file ", drawingPath);
        return stepFailed;
    default: say(" Unable to read %s: %s ", drawingPath, dos::fileErrorText(cause)); return stepFailed;
    }
}

// 0 when the backup name may take the original; else its message is shown and the result
// given.
int checkBackup(const std::string& drawingPath, const std::string& backup) {
    if (backup == drawingPath || dos::sameEntry(backup, drawingPath)) {
        say(" %s is its own backup name -  Unable to convert ", drawingPath);
        return stepNoBackup;
    }
    if (int cause = dos::checkMayReplace(backup)) {
        say(" Unable to make the backup %s: %s ", backup, dos::fileErrorText(cause));
        return stepNoBackup;
    }
    if (int refused = checkOwner(drawingPath, backup)) return refused;
    if (dos::isReadOnly(backup)) {
        say(" %s is readonly -  Unable to convert ", backup);
        return stepNoBackup;
    }
    return 0;
}

// The drawing is locked: everything from the version check to the converted drawing complete
// in its temporary file.
int prepareLocked(PreparedDrawing& drawing) {
    const std::string& drawingPath = drawing.path;
    const dos::FileLock& lock = drawing.lock;
    dos::FileStamp& stamp = drawing.stamp;
    uint64_t length = 0;
    if (!dos::readFileStamp(lock.fd, stamp) || !dos::fileLength(drawingPath, length))
        return refuseDrawing(drawingPath, errno);
    if (length == 0) {
        say(" %s has zero length - bad .DWG file", drawingPath);
        return stepZeroLength;
    }
    char version[6] = {};
    std::size_t held = 0;
    if (int cause = dos::readLockedFile(lock, version, sizeof version, 0, held))
        return refuseDrawing(drawingPath, cause);
    int code = classifyVersion(version);
    if (code == versionUnknown) {
        say(" %s is not a valid .DWG file ", drawingPath);
        return stepFailed;
    }
    if (code == versionAC1006) return stepPassedThrough;
    const std::string& backup = drawing.backup;
    if (int refused = checkBackup(drawingPath, backup)) return refused;
    if (int cause = dos::checkMayReplace(drawingPath)) {
        say(" Unable to replace %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepNoBackup;
    }
    // No other run works on this drawing now: temporary files of its name are left by a kill.
    dos::removeStaleOutputs(backup);
    dos::Output& converted = drawing.converted;
    // The drawing's own lock is held, and a read-only drawing is converted as DOS renames it.
    int cause = dos::openOutput(drawingPath, {.refuseReadOnly = false, .lockTarget = false}, converted);
    if (cause == 0 && (cause = dos::moveToNextName(converted)) != 0)
        dos::abandonOutput(converted);
    if (cause != 0) {
        say(" Unable to write in the folder of %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    // Read from the locked descriptor, written through the door.
    DoorSink sink(converted);
    const ConversionResult outcome = convertForShell(lock.fd, sink, drawingPath);
    const int result = outcome.status == ConversionStatus::release10 ? stepPassedThrough
                                                                     : resultCode(outcome);
    if (result != convertDone) dos::abandonOutput(converted);
    return result;
}

// The installation under the folder's lock: the backup name checked again (a drawing of the same
// backup name may have taken it, or left it half-done), then the names changed.
int installHeld(PreparedDrawing& drawing, dos::FileLock& folder) {
    const std::string& drawingPath = drawing.path;
    const std::string& backup = drawing.backup;
    dos::Output& converted = drawing.converted;
    int refused = 0;
    if (int cause = settleLeftover(dos::previousNameOf(backup), drawingPath, backup, false,
                                    drawing.lock)) {
        say(" Unable to finish an interrupted conversion of %s: %s ", drawingPath,
            dos::fileErrorText(cause));
        refused = stepFailed;
    }
    if (refused == 0) refused = checkOwner(drawingPath, backup);
    if (refused != 0) {
        dos::abandonOutput(converted);
        return refused;
    }
    // Where the file system keeps no record, the rule for backups without one holds.
    (void)dos::recordKeptFor(drawing.lock.fd, baseOf(drawingPath));
    bool backupFailed = false;
    if (int cause =
            dos::installKeepingBackup(converted, drawing.stamp, backup, folder, backupFailed)) {
        if (backupFailed) {
            say(" Unable to make the backup %s: %s ", backup, dos::fileErrorText(cause));
            return stepNoBackup;
        }
        say(" Unable to replace %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    return stepConverted;
}

}  // namespace

std::string backupNameFor(const std::string& drawingPath) {
    dos::PathParts parts = dos::splitPath(drawingPath);
    return parts.dir + parts.name + ".BAK";
}

int prepareDrawing(const std::string& drawingPath, PreparedDrawing& drawing) {
    drawing.path = drawingPath;
    drawing.backup = backupNameFor(drawingPath);
    // Leftovers are put right under the drawing's lock, or when its name is gone.
    int cause = dos::lockFile(drawingPath, drawing.lock);
    int result = 0;
    if (cause == 0 || cause == ENOENT) result = finishInterrupted(drawingPath, drawing.backup, drawing.lock);
    if (result == 0 && cause == ENOENT) cause = dos::lockFile(drawingPath, drawing.lock);
    if (result == 0)
        result = cause != 0 ? refuseDrawing(drawingPath, cause) : prepareLocked(drawing);
    if (result != convertDone) releaseDrawing(drawing);
    return result;
}

int installDrawing(PreparedDrawing& drawing) {
    const std::string& drawingPath = drawing.path;
    dos::Output& converted = drawing.converted;
    int cause = drawing.durable ? 0 : dos::flushOutput(converted);
    if (cause != 0) {
        dos::abandonOutput(converted);
        say(" Unable to write output file for %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    dos::FileLock folder;
    if ((cause = dos::holdFolderOf(drawingPath, folder)) != 0) {
        dos::abandonOutput(converted);
        say(" Unable to write in the folder of %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    const int result = installHeld(drawing, folder);
    dos::unlockFile(folder);
    if (result == stepConverted) dos::flushFolderOf(drawingPath);
    return result;
}

void releaseDrawing(PreparedDrawing& drawing) { dos::unlockFile(drawing.lock); }

int recoverDrawing(const std::string& drawingPath) {
    return finishInterrupted(drawingPath, backupNameFor(drawingPath), dos::FileLock{});
}

int convertInPlace(const std::string& drawingPath) {
    PreparedDrawing drawing;
    int result = prepareDrawing(drawingPath, drawing);
    if (result != convertDone) return result;
    result = installDrawing(drawing);
    releaseDrawing(drawing);
    return result;
}

}  // namespace revshift
