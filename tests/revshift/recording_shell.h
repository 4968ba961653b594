// A recording cancel check for tests, which presses Escape at a chosen check; and conversions
// of files run as the shell's step runs them, their messages recorded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "revshift/core/convert.h"

namespace dwgtest {

struct RecordingShell {
    std::vector<std::string> messages;
    int cancelChecks = 0;
    int escapeAtCheck = 0;  // 1 or 2: Escape is waiting at that check (" Cancelled " recorded); 0: never
    // The cancel check: counts the checks and says yes at escapeAtCheck.
    bool cancelRequested();
};

// Converts the file inputPath (opened for reading; a missing one is given as no descriptor)
// into a new file outputPath, written through the door as the step writes, which is left only
// when the drawing was converted. The shell's check is asked for Escape; the result's messages
// are added to its record.
revshift::ConversionResult convertFile(const std::string& inputPath, const std::string& outputPath,
                                       RecordingShell& shell);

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
