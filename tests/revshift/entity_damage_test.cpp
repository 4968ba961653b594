// Damaged entity records: whatever the bytes of the entity, block and extras sections say, the
// conversion ends, stays in bounds, and every record it writes is a well-formed Release 10
// record.
#include <gtest/gtest.h>

#include <random>

#include "revshift/drawing/dwg_file.h"
#include "revshift/entities/entities.h"
#include "tests/revshift/entity_kit.h"

using namespace dwgtest;

namespace {

class DamagedSample : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedSample, ConversionEndsAndWritesOnlyWellFormedRecords) {
    Bytes original = readFile(std::string(SAMPLES_DIR) + "/" + GetParam() + ".dwg");
    if (original.empty()) GTEST_SKIP() << SAMPLES_ABSENT;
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
        Converted out = convertBytes(input, "damaged");   // fails the test on any bad record
        ASSERT_TRUE(out.result == 1 || out.result == -2) << round;
        if (out.result != 1) {
            if (revshift::entityRefusal()[0]) ++refused;
            continue;
        }
        ++converted;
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
                         ::testing::ValuesIn(convertedSamples), sampleTestName);

}  // namespace
