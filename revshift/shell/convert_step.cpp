#include "revshift/shell/convert_step.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/replace.h"
#include "platform/dos/stamps.h"
#include "revshift/drawing/conversion.h"
#include "revshift/core/convert.h"
#include "revshift/drawing/header_variables.h"
#include "revshift/core/shell_services.h"

namespace revshift {
namespace {

void say(const char* format, const std::string& name, const char* cause = "") {
    char text[640];
    std::snprintf(text, sizeof text, format, name.c_str(), cause);
    shellServices().showMessage(text);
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

// 0 when the backup name may take the original; else its message is shown and the result given.
int checkBackup(const std::string& drawingPath, const std::string& backup) {
    if (backup == drawingPath || dos::sameEntry(backup, drawingPath)) {
        say(" %s is its own backup name -  Unable to convert ", drawingPath);
        return stepNoBackup;
    }
    if (int cause = dos::checkMayReplace(backup)) {
        say(" Unable to make the backup %s: %s ", backup, dos::fileErrorText(cause));
        return stepNoBackup;
    }
    // PLAN.dwg and PLAN.DWG share PLAN.BAK: an existing one may hold the other's original.
    uint64_t length = 0;
    if (dos::fileLength(backup, length)) {
        const std::string stem = dos::splitPath(drawingPath).name;
        for (const std::string& twin : dos::otherCasesOf(drawingPath)) {
            if (dos::splitPath(twin).name != stem) continue;
            say(" %s may hold the original of %s -  Unable to convert ", backup, twin.c_str());
            return stepNoBackup;
        }
    }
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
    dos::readLockedFile(lock, version, sizeof version, 0);
    int code = classifyVersion(version);
    if (code == versionUnknown) {
        say(" %s is not a valid .DWG file ", drawingPath);
        return stepFailed;
    }
    if (code == versionAC1006) return stepPassedThrough;
    drawing.backup = backupNameFor(drawingPath);
    const std::string& backup = drawing.backup;
    if (int refused = checkBackup(drawingPath, backup)) return refused;
    if (int cause = dos::checkMayReplace(drawingPath)) {
        say(" Unable to replace %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepNoBackup;
    }
    // No other run works on this drawing now: temporary files of its name are left by a kill.
    dos::removeStaleReplacements(drawingPath);
    dos::removeStaleReplacements(backup);
    dos::Replacement& converted = drawing.converted;
    if (int cause = dos::beginReplacement(drawingPath, converted)) {
        say(" Unable to write in the folder of %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    const ConversionResult conversion = convertDrawing(drawingPath.c_str(), converted.tempPath.c_str());
    int result = conversion.code;
    if (result == convertDone && conversion.inputVersion == versionAC1006) result = stepPassedThrough;
    if (result != convertDone) dos::abandonReplacement(converted);
    return result;
}

}  // namespace

std::string backupNameFor(const std::string& drawingPath) {
    dos::PathParts parts = dos::splitPath(drawingPath);
    return parts.dir + parts.name + ".BAK";
}

int prepareDrawing(const std::string& drawingPath, PreparedDrawing& drawing) {
    drawing.path = drawingPath;
    if (int cause = dos::lockFile(drawingPath, drawing.lock)) return refuseDrawing(drawingPath, cause);
    int result = prepareLocked(drawing);
    if (result != convertDone) dos::unlockFile(drawing.lock);
    return result;
}

int installDrawing(PreparedDrawing& drawing) {
    const std::string& drawingPath = drawing.path;
    const std::string& backup = drawing.backup;
    dos::Replacement& converted = drawing.converted;
    const dos::FileStamp& stamp = drawing.stamp;
    if (int cause = drawing.durable ? 0 : dos::flushReplacement(converted)) {
        dos::abandonReplacement(converted);
        say(" Unable to write output file for %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    bool moved = false;
    if (int cause = dos::keepAlsoAs(drawingPath, backup, moved)) {
        dos::abandonReplacement(converted);
        say(" Unable to make the backup %s: %s ", backup, dos::fileErrorText(cause));
        return stepNoBackup;
    }
    if (int cause = dos::commitReplacement(converted, &stamp)) {
        if (moved) dos::renameFile(backup, drawingPath);
        say(" Unable to replace %s: %s ", drawingPath, dos::fileErrorText(cause));
        return stepFailed;
    }
    return stepConverted;
}

void releaseDrawing(PreparedDrawing& drawing) { dos::unlockFile(drawing.lock); }

int convertInPlace(const std::string& drawingPath) {
    PreparedDrawing drawing;
    int result = prepareDrawing(drawingPath, drawing);
    if (result != convertDone) return result;
    result = installDrawing(drawing);
    releaseDrawing(drawing);
    return result;
}

}  // namespace revshift
