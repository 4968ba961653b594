#include "revshift/shell/conversion_report.h"

#include <cerrno>
#include <string_view>

#include <unistd.h>

#include "platform/files/file_error.h"
#include "revshift/shell/shell_services.h"

namespace revshift {

int DoorSink::write(const void* bytes, std::size_t count) {
    return dos::writeAll(out_, std::string_view(static_cast<const char*>(bytes), count));
}

int DoorSink::seek(long position) {
    if (out_.cause != 0) return out_.cause;
    if (::lseek(out_.fd, position, SEEK_SET) < 0) out_.cause = errno;
    return out_.cause;
}

std::vector<std::string> conversionMessages(const ConversionResult& result,
                                            const std::string& drawingPath) {
    switch (result.status) {
    case ConversionStatus::converted: case ConversionStatus::release10:
    case ConversionStatus::read: case ConversionStatus::cancelled:
        return {};
    case ConversionStatus::inputUnopened: return {" Unable to open input file " + drawingPath};
    case ConversionStatus::inputUnreadable:
        return {" Unable to read " + drawingPath + ": " + dos::fileErrorText(result.cause) + " "};
    case ConversionStatus::invalidDrawing: {
        std::vector<std::string> said;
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
    return {};
}

ConversionResult convertForShell(int inputFd, OutputSink& sink, const std::string& drawingPath) {
    Conversion conversion;
    conversion.cancelRequested = [] { return shellServices().checkCancel() != 0; };
    const ConversionResult result = convert(conversion, inputFd, sink);
    if (result.status == ConversionStatus::noMemory) shellServices().blankScreen();
    for (const std::string& text : conversionMessages(result, drawingPath))
        shellServices().showMessage(text.c_str());
    return result;
}

}  // namespace revshift
