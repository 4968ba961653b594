// Shell services for tests: records every message and call, and presses Escape at a chosen
// Escape check; and conversions of files run as the shell's step runs them, with these
// services.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "revshift/core/convert.h"

namespace dwgtest {

struct RecordingShell {
    std::vector<std::string> messages;
    int cancelChecks = 0;
    int blankScreens = 0;
    int escapeAtCheck = 0;  // 1 or 2: Escape is waiting at that check; 0: never
};

// Installs the recording services; the returned record is cleared.
RecordingShell& installRecordingShell();

// Converts the file inputPath (opened for reading; a missing one is given as no descriptor)
// into a new file outputPath, written through the door as the step writes, which is left only
// when the drawing was converted.
revshift::ConversionResult convertFile(const std::string& inputPath, const std::string& outputPath);

// A sink in memory; from the write or seek numbered failAt on (counted from 1), every call
// fails with failCause.
struct MemorySink final : revshift::OutputSink {
    std::vector<uint8_t> bytes;
    long position = 0;
    int calls = 0;
    int failAt = 0;
    int failCause = 0;
    int write(const void* data, std::size_t count) override;
    int seek(long to) override;
};

}  // namespace dwgtest
