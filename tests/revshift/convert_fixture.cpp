#include "tests/revshift/convert_fixture.h"

#include <gtest/gtest.h>

namespace dwgtest {

void ConvertFixture::SetUp() {
    dir = scratch.path;
    inputPath = (dir / "PLAN.DWG").string();
    outputPath = (dir / "PLAN.NEW").string();
}

int ConvertFixture::convert(const Bytes& input) {
    EXPECT_TRUE(writeFile(inputPath, input));
    return revshift::resultCode(convertFile(inputPath, outputPath, shell));
}

R10Drawing ConvertFixture::convertOk(const DrawingSpec& recipe) {
    EXPECT_EQ(convert(composeDrawing(recipe)), 1);
    R10Drawing out = decodeR10(readFile(outputPath));
    // Each problem is a failure of its own without ending the function, so the caller still gets
    // the decoded drawing.
    for (const std::string& problem : out.problems)
        ADD_FAILURE() << recipe.version << ": " << problem;
    return out;
}

bool ConvertFixture::outputExists() const { return fs::exists(outputPath); }
bool ConvertFixture::inputExists() const { return fs::exists(inputPath); }

DrawingSpec minimalSpec(const std::string& version, uint16_t headerLevel) {
    DrawingSpec recipe;
    recipe.version = version;
    recipe.headerLevel = headerLevel;
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0)};
    return recipe;
}

namespace {
// Output bytes from..to-1 as they must read, whatever the input held there.
struct FixedRange {
    std::size_t from, to;
    Bytes bytes;  // empty: all zero
};

// Ten bytes: size at 0, count at 2, address at 6. This fills a range such as 0x3EF to 0x3F9
// exactly.
Bytes entry(uint16_t size, uint32_t count, uint32_t address) {
    Bytes bytes(10, 0);
    put16(bytes, 0, size);
    put32(bytes, 2, count);
    put32(bytes, 6, address);
    return bytes;
}

// The ranges that differ from an AC1009 input, with their output values.
std::vector<FixedRange> replacedRanges(const R10Drawing& out) {
    return {
        {0x76, 0x78, {}},
        {0x14A, 0x14C, {}},
        {0x14C, 0x164, {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0D, 0xCB, 0x26, 0x32, 0x69, 0x96, 0xF6, 0x3F}},
        {0x18E, 0x190, {}},
        {0x1A2, 0x1A3, {}},
        {0x251, 0x2E3, {}},
        {0x315, 0x319, {0x00, 0x00, 0x64, 0x00}},
        {0x31D, 0x31F, {}},
        {0x345, 0x353, {}},
        {0x3ED, 0x3EF, {0x01, 0x00}},
        {0x3EF, 0x3F9, entry(105, out.tables[5].count, out.tables[5].address)},
        {0x3F9, 0x3FB, {}},
        {0x49E, 0x49F, {}},
        {0x4BF, 0x4C0, {}},
        {0x4EB, 0x4EC, {}},
        {0x500, 0x50A, entry(249, out.tables[6].count, out.tables[6].address)},
        {0x510, 0x512, {}},
        {0x512, 0x51C, {0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
}

}  // namespace

void expectHeaderArea(const Bytes& input, const R10Drawing& out, std::size_t copiedEnd) {
    // No byte equals -1, so an offset left unfilled could not match by chance.
    std::vector<int> expected(0x51E, -1);
    for (std::size_t at = 0x5E; at < 0x51E; ++at)
        expected[at] = at < copiedEnd ? input[at] : 0;
    // Runs after the copy from the input, so these values win over it, even beyond copiedEnd.
    for (const FixedRange& range : replacedRanges(out))
        for (std::size_t at = range.from; at < range.to; ++at)
            expected[at] = range.bytes.empty() ? 0 : range.bytes[at - range.from];
    // Stops at the first difference, and at 0x51C, where the last replaced range ends.
    for (std::size_t at = 0x5E; at < 0x51C; ++at)
        ASSERT_EQ(out.bytes[at], expected[at]) << "at 0x" << std::hex << at;
}


}  // namespace dwgtest
