/*
 * Turns a ConversionResult into the lines to show, using only the result and the path it is given.
 * Outcomes that need no words give an empty list.
 */
#include "revshift/core/messages.h"

#include "platform/files/file_error.h"

namespace revshift {

std::vector<std::string> conversionMessages(const ConversionResult& result,
                                            const std::string& drawingPath) {
    switch (result.status) {
        case ConversionStatus::converted:
        case ConversionStatus::release10:
        case ConversionStatus::read:
        case ConversionStatus::cancelled:
            return {};
        case ConversionStatus::inputUnopened: return {" Unable to open input file " + drawingPath};
        case ConversionStatus::inputUnreadable:
            return {" Unable to read " + drawingPath + ": " + dos::fileErrorText(result.cause) + " "};
        case ConversionStatus::invalidDrawing: {
            std::vector<std::string> said;
            // A refused record adds a first line with its name and file position, ahead of the
            // general one; with an empty `what` only the general line is given.
            if (result.what[0] != 0)
                said.push_back(" " + std::string(result.what) + " at " + std::to_string(result.position) + " ");
            said.push_back(" " + drawingPath + " is not a valid .DWG file ");
            return said;
        }
        case ConversionStatus::noMemory: return {" Not enough memory! "};
        case ConversionStatus::outputFailed:
            return {" Unable to write output file for " + drawingPath + ": " +
                    dos::fileErrorText(result.cause) + " "};
    }
    // Reached only by a status value outside the enumerators, since the switch returns for each of
    // them.
    return {};
}

}  // namespace revshift
