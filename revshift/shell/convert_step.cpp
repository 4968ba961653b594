#include "revshift/shell/convert_step.h"

#include <cstdint>
#include <cstdio>
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/stamps.h"
#include "revshift/core/conversion.h"
#include "revshift/core/convert.h"
#include "revshift/core/shell_services.h"

namespace revshift {
namespace {

void say(const char* format, const std::string& name) {
    char text[320];
    std::snprintf(text, sizeof text, format, name.c_str());
    shellServices().showMessage(text);
}

}  // namespace

std::string backupNameFor(const std::string& drawingPath) {
    dos::PathParts parts = dos::splitPath(drawingPath);
    return parts.dir + parts.name + ".BAK";
}

int convertInPlace(const std::string& drawingPath) {
    uint64_t length = 0;
    if (!dos::fileLength(drawingPath, length)) {
        say(" %s not found ", drawingPath);
        return stepNotFound;
    }
    if (length == 0) {
        say(" %s has zero length - bad .DWG file", drawingPath);
        return stepZeroLength;
    }
    std::string backup = backupNameFor(drawingPath);
    if (backup == drawingPath || dos::sameFile(backup, drawingPath)) {
        say(" %s is its own backup name -  Unable to convert ", drawingPath);
        return stepNoBackup;
    }
    dos::deleteFile(backup);
    if (!dos::renameFile(drawingPath, backup)) {
        say(" %s is readonly -  Unable to convert ", backup);
        return stepNoBackup;
    }
    dos::FileStamp stamp;
    bool stamped = dos::readFileStamp(backup, stamp);
    int inputVersion = versionUnknown;
    int result = convertDrawing(backup.c_str(), drawingPath.c_str(), &inputVersion);
    if (stamped) dos::applyFileStamp(drawingPath, stamp);
    if (result == 1 && inputVersion == versionAC1006) return stepPassedThrough;
    return result;
}

}  // namespace revshift
