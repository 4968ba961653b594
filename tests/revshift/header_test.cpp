// File header and header variable area of the AC1006 output, for every accepted input version.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/revshift/convert_fixture.h"

using namespace dwgtest;

namespace {

class HeaderTest : public ConvertFixture {};

struct VersionCase {
    const char* version;
    uint16_t level;
};

const VersionCase everyInput[] = {{"AC1002", 100}, {"AC1002", 120}, {"AC1003", 120},
                                  {"AC1004", 80},  {"AC1004", 131}, {"AC1009", 150},
                                  {"AC1009", 160}, {"AC1009", 205}};

// Output bytes from..to-1 as they must read, whatever the input held there.
struct FixedRange {
    std::size_t from, to;
    Bytes bytes;   // empty: all zero
};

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
        {0x14C, 0x164, {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0x0D, 0xCB, 0x26, 0x32, 0x69, 0x96, 0xF6, 0x3F}},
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

// Checks the output area against the input: replaced ranges hold their values, every other
// byte below copiedEnd equals the input, every other byte from copiedEnd up to 0x51C is 0.
void expectHeaderArea(const Bytes& input, const R10Drawing& out, std::size_t copiedEnd) {
    std::vector<int> expected(0x51E, -1);
    for (std::size_t at = 0x5E; at < 0x51E; ++at)
        expected[at] = at < copiedEnd ? input[at] : 0;
    for (const FixedRange& range : replacedRanges(out))
        for (std::size_t at = range.from; at < range.to; ++at)
            expected[at] = range.bytes.empty() ? 0 : range.bytes[at - range.from];
    for (std::size_t at = 0x5E; at < 0x51C; ++at)
        ASSERT_EQ(out.bytes[at], expected[at]) << "at 0x" << std::hex << at;
}

}  // namespace

TEST_F(HeaderTest, FirstBytesAndSectionFieldsOfEveryOutput) {
    const uint8_t first[20] = {'A', 'C', '1', '0', '0', '6', 0, 0, 0, 0,
                               0,   0,   1,   3,   0,   5,   0, 0xA0, 0, 0};
    for (const VersionCase& c : everyInput) {
        SCOPED_TRACE(std::string(c.version) + " level " + std::to_string(c.level));
        R10Drawing out = convertOk(minimalSpec(c.version, c.level));
        ASSERT_GE(out.bytes.size(), 20u);
        EXPECT_EQ(0, std::memcmp(out.bytes.data(), first, 20));
        EXPECT_EQ(out.extrasSizeField, 0x80000000u);
        EXPECT_EQ(out.extrasStart, out.bytes.size());
        EXPECT_EQ(out.emptyEntry.recordSize, 33);
        EXPECT_EQ(out.emptyEntry.count, 0u);
        EXPECT_EQ(out.emptyEntry.address, 0u);
    }
}

TEST_F(HeaderTest, Release11HeaderIsCopiedExceptTheReplacedRanges) {
    for (uint16_t level : {uint16_t{150}, uint16_t{205}}) {
        DrawingSpec spec = minimalSpec("AC1009", level);
        Bytes input = composeDrawing(spec);
        R10Drawing out = convertOk(spec);
        SCOPED_TRACE(level);
        expectHeaderArea(input, out, 0x512);
        // The word at 0x51C is carried from level 160 on, and is 1 below it.
        EXPECT_EQ(get16(out.bytes, 0x51C), level >= 160 ? get16(input, 0x51C) : 1);
        EXPECT_EQ(0, std::memcmp(out.bytes.data() + 0x4EE, input.data() + 0x4EE, 8)) << "HANDSEED";
    }
}

TEST_F(HeaderTest, OlderVersionsWriteZerosForWhatTheyLack) {
    struct Case {
        const char* version;
        uint16_t level;
        std::size_t copiedEnd;   // input bytes copied below this offset
    };
    const Case cases[] = {
        {"AC1002", 104, 0x36F},   // no user variables
        {"AC1002", 105, 0x3A1},   // user variables from level 105
        {"AC1003", 100, 0x3D5},
        {"AC1004", 80, 0x3ED},
        {"AC1004", 131, 0x3ED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " level " + std::to_string(c.level));
        DrawingSpec spec = minimalSpec(c.version, c.level);
        Bytes input = composeDrawing(spec);
        R10Drawing out = convertOk(spec);
        expectHeaderArea(input, out, c.copiedEnd);
        EXPECT_EQ(get16(out.bytes, 0x51C), 0);
        EXPECT_EQ(get16(out.bytes, 0x4EC), 0) << "HANDLING";
    }
}

TEST_F(HeaderTest, CurrentLayerIsAlwaysZero) {
    DrawingSpec spec = minimalSpec("AC1009", 205);
    spec.headerArea = patternHeaderArea("AC1009", 205, 3);
    put16(spec.headerArea, 0x14A - 0x5E, 2);
    EXPECT_EQ(get16(convertOk(spec).bytes, 0x14A), 0);
}

TEST_F(HeaderTest, NothingOfOneDrawingTurnsUpInTheNext) {
    // An AC1002 drawing converted alone, and again after a full AC1009 drawing.
    DrawingSpec old = minimalSpec("AC1002", 100);
    old.tables[view] = {patternRecord(view, "OLDVIEW", 9)};
    Bytes alone = convertOk(old).bytes;

    DrawingSpec full = minimalSpec("AC1009", 205);
    full.patternSeed = 77;
    full.tables[view] = {patternRecord(view, "FULLVIEW", 4)};
    full.tables[ucs] = {patternRecord(ucs, "U", 5)};
    full.tables[vport] = {patternRecord(vport, "*ACTIVE", 6)};
    full.tables[style] = {styleRecord(0, "S", "txt", "big")};
    convertOk(full);

    EXPECT_EQ(convertOk(old).bytes, alone);
}

TEST_F(HeaderTest, DirectoryCountIgnoresTheWordAfterIt) {
    DrawingSpec spec = minimalSpec("AC1004", 131);
    spec.countHighWord = 5;
    for (int i = 0; i < 7; ++i)
        spec.tables[linetype].push_back(linetypeRecord("L" + std::to_string(i), "", 0, {}));
    EXPECT_EQ(convertOk(spec).records[3].size(), 7u);
}
