#include "tests/revshift/recording_shell.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "revshift/shell/conversion_report.h"
#include "revshift/shell/shell_services.h"

namespace dwgtest {

namespace {

RecordingShell shell;

void showMessage(const char* text) { shell.messages.emplace_back(text); }

int checkCancel() {
    if (++shell.cancelChecks != shell.escapeAtCheck)
        return 0;
    shell.messages.emplace_back(" Cancelled ");
    return 1;
}

void blankScreen() { ++shell.blankScreens; }

}  // namespace

RecordingShell& installRecordingShell() {
    shell = RecordingShell{};
    revshift::installShellServices({showMessage, checkCancel, blankScreen});
    return shell;
}

revshift::ConversionResult convertFile(const std::string& inputPath, const std::string& outputPath) {
    const int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    dos::Output out;
    out.fd = ::open(outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    revshift::DoorSink sink(out);
    const revshift::ConversionResult result = revshift::convertForShell(in, sink, inputPath);
    if (in >= 0) ::close(in);
    if (out.fd >= 0) ::close(out.fd);
    if (result.status != revshift::ConversionStatus::converted) ::unlink(outputPath.c_str());
    return result;
}

int MemorySink::write(const void* data, std::size_t count) {
    if (failAt != 0 && ++calls >= failAt) return failCause;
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
