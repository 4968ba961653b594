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

// The levels lie on both sides of the limits at which the header changes: AC1002 has 100 and 120
// around 105, AC1009 has 150 below 160 and then 160 itself.
const VersionCase kEveryInput[] = {{"AC1002", 100}, {"AC1002", 120}, {"AC1003", 120}, {"AC1004", 80}, {"AC1004", 131}, {"AC1009", 150}, {"AC1009", 160}, {"AC1009", 205}};

}  // namespace

TEST_F(HeaderTest, FirstBytesAndSectionFieldsOfEveryOutput) {
    // Twenty bytes end just before offset 0x14, where the section addresses that the decoder reads
    // begin.
    const uint8_t first[20] = {'A', 'C', '1', '0', '0', '6', 0, 0, 0, 0,
                               0, 0, 1, 3, 0, 5, 0, 0xA0, 0, 0};
    for (const VersionCase& c : kEveryInput) {
        SCOPED_TRACE(std::string(c.version) + " level " + std::to_string(c.level));
        R10Drawing out = convertOk(minimalSpec(c.version, c.level));
        // Keeps the memcmp below inside the buffer. A failed ASSERT leaves the whole test, so the
        // remaining versions are then not tried.
        ASSERT_GE(out.bytes.size(), 20u);
        EXPECT_EQ(0, std::memcmp(out.bytes.data(), first, 20));
        EXPECT_EQ(out.extrasSizeField, 0x80000000u);
        // The extras start at the end of the file, which means that no extras bytes follow the
        // block section.
        EXPECT_EQ(out.extrasStart, out.bytes.size());
        EXPECT_EQ(out.emptyEntry.recordSize, 33);
        EXPECT_EQ(out.emptyEntry.count, 0u);
        EXPECT_EQ(out.emptyEntry.address, 0u);
    }
}

TEST_F(HeaderTest, Release11HeaderIsCopiedExceptTheReplacedRanges) {
    for (uint16_t level : {uint16_t{150}, uint16_t{205}}) {
        DrawingSpec recipe = minimalSpec("AC1009", level);
        Bytes input = composeDrawing(recipe);
        R10Drawing out = convertOk(recipe);
        SCOPED_TRACE(level);
        // The limit 0x512 is where the empty directory entry begins, so the comparison with the
        // input stops ahead of it.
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
        std::size_t copiedEnd;  // input bytes copied below this offset
    };
    const Case cases[] = {
        {"AC1002", 104, 0x36F},  // no user variables
        {"AC1002", 105, 0x3A1},  // user variables from level 105
        {"AC1003", 100, 0x3D5},
        {"AC1004", 80, 0x3ED},
        {"AC1004", 131, 0x3ED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " level " + std::to_string(c.level));
        DrawingSpec recipe = minimalSpec(c.version, c.level);
        Bytes input = composeDrawing(recipe);
        R10Drawing out = convertOk(recipe);
        expectHeaderArea(input, out, c.copiedEnd);
        // Both words lie above the largest copiedEnd, 0x3ED, so they cannot come from the input.
        // Word 0x51C is 0 here, whereas AC1009 below level 160 gets 1.
        EXPECT_EQ(get16(out.bytes, 0x51C), 0);
        EXPECT_EQ(get16(out.bytes, 0x4EC), 0) << "HANDLING";
    }
}

TEST_F(HeaderTest, CurrentLayerIsAlwaysZero) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.headerArea = patternHeaderArea("AC1009", 205, 3);
    // Indexes into the header area count from file offset 0x5E, so 0x14A becomes index 0xEC. With
    // 2 in the input, a plain copy of the word would fail the check.
    put16(recipe.headerArea, 0x14A - 0x5E, 2);
    EXPECT_EQ(get16(convertOk(recipe).bytes, 0x14A), 0);
}

TEST_F(HeaderTest, NothingOfOneDrawingTurnsUpInTheNext) {
    // An AC1002 drawing converted alone, and again after a full AC1009 drawing.
    DrawingSpec old = minimalSpec("AC1002", 100);
    old.tables[view] = {patternRecord(view, "OLDVIEW", 9)};
    // Has to be taken before the full drawing is converted, since it is the reference for the
    // second run of the same recipe.
    Bytes alone = convertOk(old).bytes;

    // Four tables get contents that differ from the old drawing's, so bytes kept over into the
    // next conversion would show in the final comparison.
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
    DrawingSpec recipe = minimalSpec("AC1004", 131);
    // Read together with the count 7 as one 32-bit number, this word would give 0x50007, or 327687
    // records.
    recipe.countHighWord = 5;
    for (int i = 0; i < 7; ++i)
        recipe.tables[linetype].push_back(linetypeRecord("L" + std::to_string(i), "", 0, {}));
    // Index 3 is the linetype table in the decoder's order.
    EXPECT_EQ(convertOk(recipe).records[3].size(), 7u);
}
