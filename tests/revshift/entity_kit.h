// Drawing conversions for the entity tests: a composed input converted by the driver, the
// output read back with the Release 10 decoders.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "revshift/core/convert.h"
#include "tools/drawing_writer/drawing_writer.h"
#include "tests/revshift/entity_decoder.h"
#include "tools/drawing_writer/entity_records.h"
#include "tests/revshift/r10_decoder.h"
#include "tests/revshift/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace dwgtest {

inline uint16_t levelOf(const std::string& version) {
    return version == "AC1009" ? 205 : version == "AC1002" ? 100
                                                           : 130;
}

// A drawing of the version with layer 0 and, from AC1006 on, HANDLING as given.
inline DrawingSpec entitySpec(const std::string& version, uint16_t handling = 0) {
    DrawingSpec recipe;
    recipe.version = version;
    recipe.headerLevel = levelOf(version);
    recipe.headerArea = patternHeaderArea(version, recipe.headerLevel, 3);
    if (version == "AC1009") put16(recipe.headerArea, 0x4EC - 0x5E, handling);
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0)};
    return recipe;
}

struct Converted {
    int result = 0;
    revshift::ConversionResult conversion;
    R10Drawing drawing;
    std::vector<R10Entity> entities;  // the entity section
    std::vector<R10Entity> blocks;    // the block section
    std::vector<std::string> messages;
    std::string inputPath;    // NAME.DWG as the driver was given it
    bool inputKept = false;   // NAME.DWG holds the input bytes afterwards
    bool outputLeft = false;  // NAME.NEW exists afterwards
};

// Converts the input bytes as NAME.DWG into NAME.NEW in a scratch folder and decodes the
// output.
inline Converted convertBytes(const Bytes& input, const std::string& name) {
    Converted c;
    RecordingShell shell;
    const TempDir scratch;
    c.inputPath = scratch.file(name + ".DWG");
    std::string output = scratch.file(name + ".NEW");
    EXPECT_TRUE(writeFile(c.inputPath, input));
    c.conversion = convertFile(c.inputPath, output, shell);
    c.result = revshift::resultCode(c.conversion);
    c.messages = shell.messages;
    c.inputKept = readFile(c.inputPath) == input;
    c.outputLeft = std::filesystem::exists(output);
    Bytes out = readFile(output);
    if (c.result != 1 || !c.outputLeft) return c;  // failed, or an AC1006 input: no output
    c.drawing = decodeR10(out);
    for (const std::string& p : c.drawing.problems) ADD_FAILURE() << name << ": " << p;
    c.entities = decodeR10Entities(out, c.drawing.entitiesStart, c.drawing.entitiesEnd);
    c.blocks = decodeR10Entities(out, c.drawing.blocksStart, c.drawing.extrasStart);
    for (const R10Entity& e : c.entities)
        if (!e.problem.empty()) ADD_FAILURE() << name << " entity at " << e.offset << ": " << e.problem;
    for (const R10Entity& e : c.blocks)
        if (!e.problem.empty()) ADD_FAILURE() << name << " block entity at " << e.offset << ": " << e.problem;
    return c;
}

inline Converted convertSpec(const DrawingSpec& recipe, const std::string& name) {
    return convertBytes(composeDrawing(recipe), name);
}

// The real sample drawings that convert (in SAMPLES_DIR, without ".dwg"), and test names
// made of them.
inline const std::vector<std::string> kConvertedSamples = {"r11-entities-2d", "r9-entities",
                                                           "r2.6-entities"};
inline std::string sampleTestName(const ::testing::TestParamInfo<std::string>& param) {
    std::string name = param.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace dwgtest
