// Damaged entity records: whatever the bytes of the entity, block and extras sections say, the
// conversion ends, stays in bounds, and every record it writes is a well-formed Release 10
// record; a record whose flags and opts announce fields it does not hold fails the conversion.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "revshift/drawing/dwg_file.h"
#include "revshift/entities/entities.h"
#include "tests/revshift/entity_kit.h"
#include "tests/revshift/input_entity_sizes.h"
#include "tests/support/program_run.h"

using namespace dwgtest;

namespace {

const std::string kOverrun = " Entity fields running past the end of their record at ";

// One changed byte in an entity record of a sample drawing: the flags or opts then announce
// fields that the record does not hold.
struct SampleFlip {
    const char* sample;
    std::size_t offset;
    uint8_t from, to;
    long recordAt;  // where the damaged record begins
};

class FlippedSample : public ::testing::TestWithParam<SampleFlip> {};

// The real program refuses the drawing and leaves it as it was; without the flip it converts.
TEST_P(FlippedSample, IsRefusedAndLeftAsItWas) {
    const SampleFlip flip = GetParam();
    const Bytes original = readFile(std::string(SAMPLES_DIR) + "/" + flip.sample + ".dwg");
    if (original.empty()) GTEST_SKIP() << SAMPLES_ABSENT;
    ASSERT_EQ(original.at(flip.offset), flip.from);
    Bytes damaged = original;
    damaged[flip.offset] = flip.to;
    ASSERT_EQ(inputEntityOverruns(damaged).size(), 1u);
    EXPECT_EQ(inputEntityOverruns(damaged)[0].offset, flip.recordAt);
    const TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("flip.dwg"), damaged));
    RunResult run = runProgram("revshift", {"flip.dwg"}, "", dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "flip.dwg: not converted: flip.dwg is not a valid .DWG file\n");
    EXPECT_EQ(run.err, "revshift:" + kOverrun + std::to_string(flip.recordAt) +
                           "\nrevshift: flip.dwg is not a valid .DWG file\n");
    EXPECT_EQ(readFile(dir.file("flip.dwg")), damaged);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"flip.dwg"});

    ASSERT_TRUE(writeFile(dir.file("flip.dwg"), original));
    run = runProgram("revshift", {"flip.dwg"}, "", dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "flip.dwg: converted to Release 10\n");
}

INSTANTIATE_TEST_SUITE_P(
    Flips, FlippedSample,
    ::testing::Values(SampleFlip{"r11-entities-2d", 2620, 0x00, 0x80, 2614},  // POLYLINE opts
                      SampleFlip{"r11-entities-2d", 2638, 0x00, 0x20, 2632},  // VERTEX opts
                      SampleFlip{"r11-entities-2d", 2213, 0x03, 0x13, 2207},  // SHAPE opts
                      SampleFlip{"r11-entities-2d", 4667, 0x04, 0x05, 4661},  // BLOCK opts
                      SampleFlip{"r11-entities-2d", 4772, 0x04, 0x05, 4766},  // BLOCK opts
                      SampleFlip{"r2.6-entities", 2831, 0x00, 0x7F, 2830}),   // BLOCK flags
    [](const ::testing::TestParamInfo<SampleFlip>& param) {
        return sampleTestName({param.param.sample, param.index}) + "_at_" +
               std::to_string(param.param.offset);
    });

// A composed drawing with one record and where that record begins.
struct Fixture {
    DrawingSpec recipe;
    long recordAt;
};

// The record alone in the entity section of a drawing of the version.
Fixture inEntities(const std::string& version, const EntityBytes& record) {
    Fixture f{entitySpec(version), 0};
    f.recipe.entities = record;
    f.recordAt = long(composedLayout(f.recipe).entitiesStart);
    return f;
}

// A block definition of the record and an ENDBLK.
Fixture inBlock(const std::string& version, const EntityBytes& record) {
    Fixture f{entitySpec(version), 0};
    bool r11 = version == "AC1009";
    f.recipe.blockSection = record;
    append(f.recipe.blockSection, EntityRec(13).bytes(r11));
    f.recipe.tables[block] = {blockRecord(0, "B", 0)};
    f.recordAt = long(composedLayout(f.recipe).blocksStart);
    return f;
}

// A TEXT of an earlier version whose body is exactly the 1280 bytes of the body buffer, its
// string of 1254 characters announced with the given length.
EntityBytes fullText(uint16_t announced) {
    return EntityRec(7).xy(0, 0).f64(1).u16(announced).raw(EntityBytes(1254, 'x')).bytes(false);
}

struct OverrunCase {
    const char* name;
    std::function<Fixture()> build;
    bool refused;
};

const std::vector<OverrunCase> kOverrunCases = {
    // AC1009: the fields would take the check value
    {"DensityInTheCheckValue",
     [] { return inEntities("AC1009", EntityRec(19, 0x04, 0, 0x80).f64(2).bytes(true)); }, true},
    {"DensityBeforeTheCheckValue",
     [] { return inEntities("AC1009", EntityRec(19, 0x04, 0, 0x80).f64(2).u16(3).bytes(true)); },
     false},
    {"VertexExtrusionMissing",
     [] { return inEntities("AC1009", EntityRec(20, 0, 0, 0x20).xy(1, 2).bytes(true)); }, true},
    {"ShapeExtrusionMissing",
     [] {
         return inEntities("AC1009",
                           EntityRec(4, 0, 0, 0x13).xy(1, 2).f64(3).u8(1).f64(0.5).u8(0).bytes(true));
     },
     true},
    {"BlockBaseZOverItsName",
     [] { return inBlock("AC1009", EntityRec(12, 0, 0, 0x05).xy(0, 0).str("BLOCK2").bytes(true)); },
     true},
    {"BlockWithEveryFlag",
     [] { return inBlock("AC1003", EntityRec(12, 0x7F).xy(1, 2).bytes(false)); }, true},
    {"StringPastTheRecord",
     [] { return inEntities("AC1004", EntityRec(7).xy(0, 0).f64(1).u16(50).raw({'a', 'b'}).bytes(false)); },
     true},
    // earlier versions: no check value, the fields may end where the record ends
    {"FullBodyWholeString", [] { return inEntities("AC1004", fullText(1254)); }, false},
    {"FullBodyStringBeyond", [] { return inEntities("AC1004", fullText(1300)); }, true},
};

class RecordOverrun : public ::testing::TestWithParam<OverrunCase> {};

TEST_P(RecordOverrun, RefusedExactlyWhenTheFieldsPassTheRecord) {
    const Fixture f = GetParam().build();
    EXPECT_EQ(inputEntityOverruns(composeDrawing(f.recipe)).empty(), !GetParam().refused);
    Converted out = convertSpec(f.recipe, GetParam().name);
    EXPECT_TRUE(out.inputKept);
    if (!GetParam().refused) {
        EXPECT_EQ(out.result, 1);
        EXPECT_TRUE(out.messages.empty());
        EXPECT_FALSE(out.entities.empty() && out.blocks.empty());
        return;
    }
    EXPECT_EQ(out.result, -2);
    EXPECT_FALSE(out.outputLeft);
    EXPECT_EQ(out.messages, (std::vector<std::string>{
                                kOverrun + std::to_string(f.recordAt) + " ",
                                " " + out.inputPath + " is not a valid .DWG file "}));
}

INSTANTIATE_TEST_SUITE_P(Records, RecordOverrun, ::testing::ValuesIn(kOverrunCases),
                         [](const ::testing::TestParamInfo<OverrunCase>& param) {
                             return std::string(param.param.name);
                         });

class DamagedSample : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedSample, ConversionEndsAndWritesOnlyWellFormedRecords) {
    Bytes original = readFile(std::string(SAMPLES_DIR) + "/" + GetParam() + ".dwg");
    if (original.empty()) GTEST_SKIP() << SAMPLES_ABSENT;
    ASSERT_TRUE(inputEntityOverruns(original).empty());
    uint32_t entitiesStart = get32(original, 0x14);
    std::mt19937 random(20261222);
    int converted = 0, refused = 0;
    for (int round = 0; round < 150; ++round) {
        Bytes input = original;
        int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            std::size_t at = entitiesStart + random() % (input.size() - entitiesStart);
            input[at] = uint8_t(random());
        }
        Converted out = convertBytes(input, "damaged");  // fails the test on any bad record
        ASSERT_TRUE(out.result == 1 || out.result == -2) << round;
        if (out.result != 1) {
            if (out.conversion.what[0]) ++refused;
            continue;
        }
        ++converted;
        for (const InputOverrun& o : inputEntityOverruns(input))
            ADD_FAILURE() << "round " << round << " converted; the record at " << o.offset
                          << " announces more than it holds: " << o.what;
        EXPECT_EQ(out.drawing.version, "AC1006");
        EXPECT_LT(out.drawing.bytes.size(), 16 * input.size()) << round;
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round;
            break;
        }
    }
    EXPECT_GT(converted, 0);
    RecordProperty("refused", refused);
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedSample,
                         ::testing::ValuesIn(kConvertedSamples), sampleTestName);

}  // namespace

// The decoder that reads converted drawings (and the fuzz target's property with it) tells a
// record whose bits disagree with its size from a whole one.
TEST(Release10Decoder, RecordsMustMatchTheirBits) {
    struct Case {
        const char* what;
        EntityBytes record;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"circle", EntityRec(3).xy(1, 2).f64(3).bytes(false), true},
        {"circle with its extrusion", EntityRec(3, 0, 0, 1).xy(1, 2).f64(3).xyz(0, 0, 1).bytes(false), true},
        {"extrusion announced, not there", EntityRec(3, 0, 0, 1).xy(1, 2).f64(3).bytes(false), false},
        {"opts bit without a field", EntityRec(3, 0, 0, 2).xy(1, 2).f64(3).bytes(false), false},
        {"flags bit 4", EntityRec(3, 0x10).xy(1, 2).f64(3).bytes(false), false},
        {"attributes after a circle", EntityRec(3, 0x80).xy(1, 2).f64(3).bytes(false), false},
        {"vertices after a polyline", EntityRec(19, 0x80).bytes(false), true},
        {"mesh count announced, not there", EntityRec(19, 0, 0, 0x80).bytes(false), false},
        {"handle of 9 bytes", EntityRec(3, 0x20).u8(9).raw(EntityBytes(9, 1)).xy(1, 2).f64(3).bytes(false), false},
        {"a byte left over", EntityRec(3).xy(1, 2).f64(3).u8(0).bytes(false), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeR10Entity(c.record, 0).problem.empty(), c.whole) << c.what;
}
