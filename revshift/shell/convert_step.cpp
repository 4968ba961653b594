#include "revshift/shell/convert_step.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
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
#include "revshift/core/messages.h"

namespace revshift {
namespace {

// The messages a step says, in order, each padded as its box shows it.
using Said = std::vector<std::string>;

// The message whole, however long the name and the cause.
void say(Said& said, const char* format, const std::string& name, const std::string& cause = {}) {
    const int length = std::snprintf(nullptr, 0, format, name.c_str(), cause.c_str());
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, name.c_str(), cause.c_str());
    said.push_back(std::move(text));
}

using dos::folderOf;

std::string baseOf(const std::string& path) { return path.substr(folderOf(path).size()); }

// A drawing's folder and the names in it a step works on; `shown` gives the paths of messages.
struct Names {
    int dir;
    std::string folder;  // of the shown paths, with its '/' or empty
    bool exists(const std::string& name) const {
        struct stat st {};
        return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    std::string shown(const std::string& name) const { return folder + name; }
};

Names namesOf(const DrawingPlace& place) { return {place.folder, folderOf(place.shown)}; }

// Whether the file starts as a drawing of a version that is converted: only an original ever
// does; an output of the conversion (AC1006) or a partial one does not. 0 and `original` set,
// or the cause when it cannot be read (it is then left alone).
int readsAsOriginal(const Names& at, const std::string& name, bool& original) {
    std::FILE* stream = nullptr;
    if (int cause = dos::openInputFile(at.dir, name, stream)) return cause;
    char version[6] = {};
    const bool whole = std::fread(version, 1, sizeof version, stream) == sizeof version;
    const int cause = std::ferror(stream) ? EIO : 0;
    std::fclose(stream);
    const int code = whole ? classifyVersion(version) : versionUnknown;
    original = code != versionUnknown && code != versionAC1006;
    return cause;
}

// The drawing whose original the hidden name `waiting` holds, "" when it holds none (or is gone
// on meanwhile, to its backup or back): the one its record names, else the drawing (or backup)
// the name stands for.
std::string ownerOfWaiting(const Names& at, const std::string& waiting) {
    bool original = false;
    const int read = readsAsOriginal(at, waiting, original);
    if (read == ENOENT || (read == 0 && !original)) return {};
    std::vector<std::string> recorded;
    const int record = dos::readKeptFor(at.dir, waiting, recorded);
    if (record == ENOENT) return {};
    if (record == 0 && !recorded.empty()) return recorded[0];
    const std::string stem = dos::targetOfLeftover(waiting);
    return stem.empty() ? waiting : stem;
}

// 0 when the backup may take `leftover`, the original of `drawing`: it does not hold another
// drawing's original by its record. Else its message is said and the result given.
int checkRecoveryTarget(const Names& at, const std::string& backup, const std::string& drawing,
                        Said& said) {
    std::vector<std::string> recorded;
    if (!at.exists(backup) || dos::readKeptFor(at.dir, backup, recorded, true) != 0 ||
        recorded.empty() || dos::recordNames(recorded, drawing))
        return 0;
    say(said, " Unable to finish an interrupted conversion of %s: %s ", at.shown(drawing),
        at.shown(backup) + " holds the original of " + at.shown(recorded[0]));
    return stepFailed;
}

// One leftover of an interrupted replacement put right: a second name of a drawing of the stem
// or of the backup, or an output, is removed; an original goes back under the drawing's name
// when that is gone and `mayBeTheDrawing`, else on to the backup (the installation's last
// step), unless the backup's record names another drawing. A leftover that another run holds
// locked is on its way and left alone (one this run holds is not another run's). 0, the cause,
// or stepFailed with its message said.
int settleLeftover(const Names& at, const std::string& leftover, const std::string& drawing,
                   const std::string& backup, bool mayBeTheDrawing, Said& said) {
    struct stat st {};
    if (::fstatat(at.dir, leftover.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (dos::lockedByAnother(at.dir, leftover)) return 0;  // on its way, for another run
    if (!S_ISREG(st.st_mode)) return dos::errNotRegularFile;
    bool original = false;
    // Still a second name of this drawing or of another one of its stem (a link made before
    // the new file took the drawing's name), or of the backup.
    const bool secondName = dos::namesOneFile(at.dir, leftover, backup) ||
                            dos::linkedWithinStem(at.dir, leftover, dos::splitPath(drawing).name);
    // From here a leftover that is gone was finished by the run it belonged to: nothing to do.
    if (int cause = secondName ? 0 : readsAsOriginal(at, leftover, original))
        return cause == ENOENT ? 0 : cause;
    if (secondName || !original)
        return ::unlinkat(at.dir, leftover.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    // Set aside for another drawing of the stem whose name is gone while its new file waits:
    // that drawing's own run puts it back.
    std::vector<std::string> recorded;
    if (dos::readKeptFor(at.dir, leftover, recorded) == 0 && !recorded.empty() &&
        !dos::recordNames(recorded, drawing)) {
        const std::string& other = recorded[0];
        if (!at.exists(other) && at.exists(dos::nextNameOf(other))) return 0;
    }
    int cause = 0;
    if (at.exists(drawing)) {
        if (int refused = checkRecoveryTarget(at, backup, drawing, said)) return refused;
        cause = dos::moveOnto(at.dir, leftover, backup);
    } else if (mayBeTheDrawing) {
        cause = dos::renameFile(at.dir, leftover, drawing);
    }
    return cause == ENOENT ? 0 : cause;
}

// The leftovers of the drawing's replacement put right, the folder's lock held. The file set
// aside for the backup may be another drawing's of the same backup name (a case twin): it is
// this drawing's when the drawing's name is gone while its new file waits. Both are put right
// whatever becomes of the first. 0, the cause, or stepFailed (said).
int recoverLeftovers(const Names& at, const std::string& drawing, const std::string& backup,
                     Said& said) {
    const std::string next = dos::nextNameOf(drawing);
    const int first =
        settleLeftover(at, dos::previousNameOf(backup), drawing, backup, at.exists(next), said);
    const int second = settleLeftover(at, next, drawing, backup, true, said);
    return first != 0 ? first : second;
}

// What a killed run left of the drawing's replacement, put right under the folder's lock.
int finishInterrupted(const Names& at, const std::string& drawing, const std::string& backup,
                      Said& said) {
    if (!at.exists(dos::nextNameOf(drawing)) && !at.exists(dos::previousNameOf(backup))) return 0;
    dos::FileLock folder;
    int cause = dos::holdFolder(at.dir, folder);
    if (cause == 0) cause = recoverLeftovers(at, drawing, backup, said);
    dos::unlockFile(folder);
    dos::flushFolderAt(at.dir, at.shown(drawing));
    if (cause == 0 || cause == stepFailed) return cause;
    say(said, " Unable to finish an interrupted conversion of %s: %s ", at.shown(drawing),
        dos::fileErrorText(cause));
    return stepFailed;
}

// The drawing whose original an existing backup may hold when that is not this drawing: the
// one whose original waits under a hidden name of the stem (`waiting`, seen when the drawing was
// swept, or the backup's own hidden name: to become its backup, or to go back under its name),
// the one the backup's record names, or, without a record, any other file of the stem. Empty
// when the backup may be replaced.
std::string ownerOfBackup(const Names& at, const std::string& drawing, const std::string& backup,
                          const std::vector<std::string>& waiting) {
    const std::string stem = dos::splitPath(drawing).name;
    const std::string own = dos::nextNameOf(drawing), previous = dos::previousNameOf(backup);
    for (const std::string& name : waiting) {
        if (name == own || name == previous || !at.exists(name)) continue;
        std::string owner = ownerOfWaiting(at, name);
        if (!owner.empty()) return owner;
    }
    if (at.exists(previous)) {
        std::string owner = ownerOfWaiting(at, previous);
        if (!owner.empty()) return owner;
    }
    if (!at.exists(backup)) return {};
    std::vector<std::string> recorded;
    if (dos::readKeptFor(at.dir, backup, recorded, true) != 0 || recorded.empty())
        return dos::otherFileOfStem(at.dir, drawing, stem, backup);
    return dos::recordNames(recorded, drawing) ? std::string() : recorded[0];
}

// 0 when the backup is free for the drawing (see ownerOfBackup), else its message is said.
int checkOwner(const Names& at, const std::string& drawing, const std::string& backup,
               const std::vector<std::string>& waiting, Said& said) {
    const std::string owner = ownerOfBackup(at, drawing, backup, waiting);
    if (owner.empty()) return 0;
    say(said, " %s may hold the original of %s -  Unable to convert ", at.shown(backup), at.shown(owner));
    return stepNoBackup;
}

// Why the drawing cannot be taken: its message said, the step's result returned.
int refuseDrawing(const std::string& drawingPath, int cause, Said& said) {
    switch (cause) {
        case ENOENT: say(said, " %s not found ", drawingPath); return stepNotFound;
        case dos::errInUse: say(said, " %s is in use by another program ", drawingPath); return stepInUse;
        case dos::errSymbolicLink:
            say(said, " %s is a symbolic link (nothing is written through one) ", drawingPath);
            return stepFailed;
        case EISDIR:
        case dos::errNotRegularFile:
            say(said, " %s is not a regular file ", drawingPath);
            return stepFailed;
        default: say(said, " Unable to read %s: %s ", drawingPath, dos::fileErrorText(cause)); return stepFailed;
    }
}

// 0 when the backup name may take the original; else its message is said and the result
// given.
int checkBackup(PreparedDrawing& drawing) {
    const Names at = namesOf(drawing.place);
    const std::string& name = drawing.place.name;
    const std::string& backup = drawing.backupName;
    if (backup == name || dos::sameEntry(at.dir, backup, name)) {
        say(drawing.messages, " %s is its own backup name -  Unable to convert ", drawing.path);
        return stepNoBackup;
    }
    if (int cause = dos::checkMayReplace(at.dir, backup)) {
        say(drawing.messages, " Unable to make the backup %s: %s ", drawing.backup, dos::fileErrorText(cause));
        return stepNoBackup;
    }
    if (int refused = checkOwner(at, name, backup, drawing.waiting, drawing.messages)) return refused;
    if (dos::isReadOnly(at.dir, backup)) {
        say(drawing.messages, " %s is readonly -  Unable to convert ", drawing.backup);
        return stepNoBackup;
    }
    return 0;
}

// The drawing is locked: everything from the version check to the converted drawing complete
// in its temporary file.
int prepareLocked(PreparedDrawing& drawing, const CancelCheck& cancel) {
    const std::string& drawingPath = drawing.path;
    const DrawingPlace& place = drawing.place;
    const dos::FileLock& lock = drawing.lock;
    dos::FileStamp& stamp = drawing.stamp;
    struct stat held {};
    if (::fstat(lock.fd, &held) != 0 || !dos::readFileStamp(lock.fd, stamp))
        return refuseDrawing(drawingPath, errno, drawing.messages);
    if (place.walked && (held.st_dev != place.device || held.st_ino != place.inode)) {
        say(drawing.messages, " %s is no longer the file the walk found (replaced since) -  Unable to convert ",
            drawingPath);
        return stepFailed;
    }
    if (held.st_size == 0) {
        say(drawing.messages, " %s has zero length - bad .DWG file", drawingPath);
        return stepZeroLength;
    }
    char version[6] = {};
    std::size_t length = 0;
    if (int cause = dos::readLockedFile(lock, version, sizeof version, 0, length))
        return refuseDrawing(drawingPath, cause, drawing.messages);
    int code = classifyVersion(version);
    if (code == versionUnknown) {
        say(drawing.messages, " %s is not a valid .DWG file ", drawingPath);
        return stepFailed;
    }
    if (code == versionAC1006) return stepPassedThrough;
    if (int refused = checkBackup(drawing)) return refused;
    if (int cause = dos::checkMayReplace(place.folder, place.name)) {
        say(drawing.messages, " Unable to replace %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepNoBackup;
    }
    dos::Output& converted = drawing.converted;
    // The drawing's own lock is held, and a read-only drawing is converted as DOS renames it.
    int cause = dos::openOutput(place.folder, place.name,
                                {.refuseReadOnly = false, .lockTarget = false}, converted);
    if (cause == 0 && (cause = dos::moveToNextName(converted)) != 0)
        dos::abandonOutput(converted);
    if (cause != 0) {
        say(drawing.messages, " Unable to write in the folder of %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    // Read from the locked descriptor, written through the door.
    DoorSink sink(converted);
    Conversion conversion;
    conversion.cancelRequested = cancel;
    const ConversionResult outcome = convert(conversion, lock.fd, sink);
    for (std::string& text : conversionMessages(outcome, drawingPath))
        drawing.messages.push_back(std::move(text));
    const int result = outcome.status == ConversionStatus::release10 ? stepPassedThrough
                                                                     : resultCode(outcome);
    if (result != convertDone) dos::abandonOutput(converted);
    return result;
}

// The installation under the folder's lock: the backup name checked again (a drawing of the same
// backup name may have taken it, or left it half-done), then the names changed.
int installHeld(PreparedDrawing& drawing, dos::FileLock& folder) {
    const Names at = namesOf(drawing.place);
    const std::string& name = drawing.place.name;
    const std::string& backup = drawing.backupName;
    dos::Output& converted = drawing.converted;
    int refused = settleLeftover(at, dos::previousNameOf(backup), name, backup, false, drawing.messages);
    if (refused != 0 && refused != stepFailed) {
        say(drawing.messages, " Unable to finish an interrupted conversion of %s: %s ", drawing.path,
            dos::fileErrorText(refused));
        refused = stepFailed;
    }
    if (refused == 0) refused = checkOwner(at, name, backup, drawing.waiting, drawing.messages);
    if (refused != 0) {
        dos::abandonOutput(converted);
        return refused;
    }
    // Where the file system keeps no attributes, the record goes in a file of its own beside the
    // backup, written before the names change: the backup is this drawing's to replace (just
    // checked), so after a kill at any moment the record names whom it may hold.
    if (dos::recordKeptFor(drawing.lock.fd, name) == ENOTSUP) {
        if (int cause = dos::writeRecordFile(at.dir, backup, name)) {
            dos::abandonOutput(converted);
            say(drawing.messages, " Unable to make the backup %s: %s ", drawing.backup, dos::fileErrorText(cause));
            return stepNoBackup;
        }
    }
    bool backupFailed = false;
    const int cause = dos::installKeepingBackup(converted, drawing.stamp, backup, folder, backupFailed);
    if (cause == 0) return stepConverted;
    if (backupFailed) {
        say(drawing.messages, " Unable to make the backup %s: %s ", drawing.backup, dos::fileErrorText(cause));
        return stepNoBackup;
    }
    say(drawing.messages, " Unable to replace %s: %s ", drawing.path, dos::fileErrorText(cause));
    return stepFailed;
}

// No other run works on the drawing now (its lock is held, or its name is gone): temporary files
// of its names are left by a kill, and so are its hidden names; swept before anything may
// refuse it.
// The hidden names where an original of the stem may wait are noted on the way (`waiting`).
int sweepLocked(const Names& at, const std::string& name, const std::string& backup,
                std::vector<std::string>& waiting, Said& said) {
    const std::string stem = dos::splitPath(name).name;
    dos::removeStaleOutputs(at.dir, {name, backup, dos::recordFileOf(backup)},
                            [&](const std::string& other) {
                                if (dos::mayWaitForStem(other, stem)) waiting.push_back(other);
                            });
    return finishInterrupted(at, name, backup, said);
}

}  // namespace

StepReport sweepDrawing(const DrawingPlace& place) {
    StepReport report{0, {}};
    if (place.folder < 0) return report;
    dos::FileLock lock;
    std::vector<std::string> waiting;
    const int cause = dos::lockFile(place.folder, place.name, lock);
    if (cause == 0 || cause == ENOENT)
        report.result = sweepLocked(namesOf(place), place.name, backupNameFor(place.name), waiting,
                                    report.messages);
    dos::unlockFile(lock);
    return report;
}

std::string backupNameFor(const std::string& drawingPath) {
    dos::PathParts parts = dos::splitPath(drawingPath);
    return parts.dir + parts.name + ".BAK";
}

int placeOfPath(const std::string& path, DrawingPlace& place) {
    const std::string folder = folderOf(path);
    place = DrawingPlace{};
    place.folder = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    place.name = baseOf(path);
    place.shown = path;
    return place.folder >= 0 ? 0 : errno;
}

void closePlace(DrawingPlace& place) {
    if (place.folder >= 0) ::close(place.folder);
    place.folder = -1;
}

int prepareDrawing(const DrawingPlace& place, PreparedDrawing& drawing, const CancelCheck& cancel) {
    drawing.place = place;
    drawing.path = place.shown;
    drawing.backupName = backupNameFor(place.name);
    drawing.backup = folderOf(place.shown) + drawing.backupName;
    const Names at = namesOf(place);
    if (place.folder < 0 && place.walked && (place.cause == ELOOP || place.cause == ENOTDIR)) {
        say(drawing.messages, " The folder of %s is no longer the one the walk found (a symbolic link or another "
                              "file now) -  Unable to convert ",
            drawing.path);
        return stepFailed;
    }
    if (place.folder < 0)
        return refuseDrawing(drawing.path, place.cause != 0 ? place.cause : EBADF, drawing.messages);
    if (place.name.empty() || place.name.find('/') != std::string::npos)
        return refuseDrawing(drawing.path, EISDIR, drawing.messages);
    // Leftovers are put right under the drawing's lock, or when its name is gone.
    int cause = dos::lockFile(place.folder, place.name, drawing.lock);
    int result = 0;
    if (cause == 0 || cause == ENOENT)
        result = sweepLocked(at, place.name, drawing.backupName, drawing.waiting, drawing.messages);
    if (result == 0 && cause == ENOENT) cause = dos::lockFile(place.folder, place.name, drawing.lock);
    if (result == 0)
        result = cause != 0 ? refuseDrawing(drawing.path, cause, drawing.messages)
                            : prepareLocked(drawing, cancel);
    if (result != convertDone) releaseDrawing(drawing);
    return result;
}

int installDrawing(PreparedDrawing& drawing) {
    const std::string& drawingPath = drawing.path;
    dos::Output& converted = drawing.converted;
    int cause = drawing.durable ? 0 : dos::flushOutput(converted);
    if (cause != 0) {
        dos::abandonOutput(converted);
        say(drawing.messages, " Unable to write output file for %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    dos::FileLock folder;
    if ((cause = dos::holdFolder(drawing.place.folder, folder)) != 0) {
        dos::abandonOutput(converted);
        say(drawing.messages, " Unable to write in the folder of %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    const int result = installHeld(drawing, folder);
    dos::unlockFile(folder);
    if (result != stepConverted) return result;
    if ((cause = dos::flushFolderAt(drawing.place.folder, drawingPath)) == 0) return result;
    say(drawing.messages, " %s: converted; the folder could not be flushed: %s (run sync) ", drawingPath,
        dos::fileErrorText(cause));
    return stepConvertedNotFlushed;
}

void releaseDrawing(PreparedDrawing& drawing) { dos::unlockFile(drawing.lock); }

StepReport recoverDrawing(const DrawingPlace& place) {
    StepReport report{0, {}};
    if (place.folder >= 0) {
        report.result = finishInterrupted(namesOf(place), place.name, backupNameFor(place.name),
                                          report.messages);
        return report;
    }
    say(report.messages, " Unable to finish an interrupted conversion of %s: %s ", place.shown,
        dos::fileErrorText(place.cause != 0 ? place.cause : EBADF));
    report.result = stepFailed;
    return report;
}

StepReport recoverDrawing(const std::string& drawingPath) {
    DrawingPlace place;
    place.cause = placeOfPath(drawingPath, place);
    StepReport report = recoverDrawing(place);
    closePlace(place);
    return report;
}

StepReport convertInPlace(const DrawingPlace& place, const CancelCheck& cancel) {
    PreparedDrawing drawing;
    int result = prepareDrawing(place, drawing, cancel);
    if (result == convertDone) {
        result = installDrawing(drawing);
        releaseDrawing(drawing);
    }
    return {result, std::move(drawing.messages)};
}

StepReport convertInPlace(const std::string& drawingPath, const CancelCheck& cancel) {
    DrawingPlace place;
    if (int cause = placeOfPath(drawingPath, place)) {
        StepReport report{0, {}};
        report.result = refuseDrawing(drawingPath, cause, report.messages);
        return report;
    }
    StepReport report = convertInPlace(place, cancel);
    closePlace(place);
    return report;
}

}  // namespace revshift
