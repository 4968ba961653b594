// A scratch directory with PLAN.DWG (the input) and PLAN.NEW (the output), and a recording
// cancel check, for tests that run the conversion driver.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "revshift/core/convert.h"
#include "tools/drawing_writer/drawing_writer.h"
#include "tests/revshift/r10_decoder.h"
#include "tests/revshift/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace dwgtest {

class ConvertFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // Writes input as the input file and converts it into the output.
    int convert(const Bytes& input);
    // Converts and decodes the output; the conversion must succeed.
    R10Drawing convertOk(const DrawingSpec& recipe);
    bool outputExists() const;
    bool inputExists() const;

    const TempDir scratch;  // removed with the fixture
    std::filesystem::path dir;
    std::string inputPath, outputPath;
    RecordingShell shell;  // cleared for each test
};

// A drawing of a version and header level with one layer "0" and nothing else.
DrawingSpec minimalSpec(const std::string& version, uint16_t headerLevel);

// Checks the output's header variable area against the input's: the ranges the conversion
// replaces hold their fixed values, every other byte below copiedEnd is the input's, every
// other byte from copiedEnd up to 0x51C is 0.
void expectHeaderArea(const Bytes& input, const R10Drawing& out, std::size_t copiedEnd);

}  // namespace dwgtest
