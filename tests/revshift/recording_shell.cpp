/*
 * Runs a conversion from one file to another and records what it reported, and also provides a
 * sink that keeps the output in memory. convertFile gives the conversion a callback into the
 * caller's shell, so the count of checks, a chosen Escape and the result's messages gather in one
 * record. MemorySink's writes and seeks advance one shared call counter.
 */
#include "tests/revshift/recording_shell.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "revshift/shell/conversion_report.h"
#include "revshift/core/messages.h"

namespace dwgtest {

bool RecordingShell::cancelRequested() {
    if (++cancelChecks != escapeAtCheck) return false;
    messages.emplace_back(" Cancelled ");
    return true;
}

revshift::ConversionResult convertFile(const std::string& inputPath, const std::string& outputPath,
                                       RecordingShell& shell) {
    const int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    dos::Output out;
    out.fd = ::open(outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    revshift::DoorSink sink(out);
    revshift::Conversion conversion;
    conversion.cancelRequested = [&shell] { return shell.cancelRequested(); };
    const revshift::ConversionResult result = revshift::convert(conversion, in, sink);
    for (const std::string& text : revshift::conversionMessages(result, inputPath))
        shell.messages.push_back(text);
    if (in >= 0) ::close(in);
    if (out.fd >= 0) ::close(out.fd);
    // The open has already created or truncated the output, so any other status has to remove it
    // again.
    if (result.status != revshift::ConversionStatus::converted) ::unlink(outputPath.c_str());
    return result;
}

int MemorySink::write(const void* data, std::size_t count) {
    if (failAt != 0 && ++calls >= failAt) return failCause;
    // Grows only past the present end: 4 bytes at position 10 of 12 make 14, while a write after a
    // seek back overwrites in place.
    if (bytes.size() < static_cast<std::size_t>(position) + count)
        bytes.resize(static_cast<std::size_t>(position) + count);
    std::memcpy(bytes.data() + position, data, count);
    position += static_cast<long>(count);
    return 0;
}

int MemorySink::seek(long to) {
    if (failAt != 0 && ++calls >= failAt) return failCause;
    position = to;
    return 0;
}

}  // namespace dwgtest
