// The converter's side of the shell's conversion step: the door's output as the converter's
// sink, the words of each conversion result and the conversion as the step runs it.
#pragma once
#include <string>
#include <vector>

#include "platform/files/output.h"
#include "revshift/core/convert.h"

namespace revshift {

// Writes through the door (dos::writeAll: retries, a full disk noticed, the disk writes started
// as the file grows); a seek moves the output's descriptor. After the first failure the door
// writes nothing more and every write answers that cause.
class DoorSink final : public OutputSink {
public:
    explicit DoorSink(dos::Output& out) : out_(out) {}
    int write(const void* bytes, std::size_t count) override;
    int seek(long position) override;

private:
    dos::Output& out_;
};

// The messages of a conversion of drawingPath, in the order they are shown, each padded as a
// message box shows it; none for a conversion, a drawing that needed none, or a cancel (whose
// message is the cancel check's).
std::vector<std::string> conversionMessages(const ConversionResult& result,
                                            const std::string& drawingPath);

// A conversion as the shell's step runs it: Escape asked of the shell's services (checkCancel),
// the result's messages shown through them (the screen blanked first when memory ran out).
ConversionResult convertForShell(int inputFd, OutputSink& sink, const std::string& drawingPath);

}  // namespace revshift
