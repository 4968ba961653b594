// Table records: each version's layout read, the AC1006 layout written.
#include <gtest/gtest.h>

#include "tests/revshift/convert_fixture.h"
#include "tools/drawing_writer/entity_records.h"

using namespace dwgtest;

namespace {

class TablesTest : public ConvertFixture {};

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// Copies the half-open range from..to, so slice(record, 0, 89) ends with offset 88.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

}  // namespace

// The recipe's records are already in the layout expected of the output, so what comes out can be
// compared with them directly. The view is the exception, because its value at 89 is widened from
// one byte to a word.
TEST_F(TablesTest, Release11RecordsLoseTheWordAfterTheNameAndTheCheckValue) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.tables[layer] = {layerRecord(0x41, "WALLS", -5, 3)};
    recipe.tables[view] = {patternRecord(view, "V", 1)};
    recipe.tables[ucs] = {patternRecord(ucs, "U", 2)};
    recipe.tables[vport] = {patternRecord(vport, "*ACTIVE", 3)};
    recipe.tables[view][0][89] = 0x22;  // a positive byte at 89, its neighbour not read
    R10Drawing out = convertOk(recipe);
    EXPECT_EQ(out.records[1][0], recipe.tables[layer][0]);
    EXPECT_EQ(out.records[5][0], recipe.tables[ucs][0]);
    EXPECT_EQ(out.records[6][0], recipe.tables[vport][0]);
    Bytes expectedView = recipe.tables[view][0];
    // 0x22 widened to a word is 0x0022, so the high byte at 90 must be 0 and not the pattern's
    // byte.
    expectedView[90] = 0;
    EXPECT_EQ(out.records[4][0], expectedView);
}

TEST_F(TablesTest, ViewByteAt89IsSignExtended) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.tables[view] = {patternRecord(view, "V", 1)};
    // As a signed byte 0xFE is -2, which is 0xFFFE as a word. With 0 stored at 90, the 0xFF found
    // there in the output can come only from the sign extension.
    recipe.tables[view][0][89] = 0xFE;
    recipe.tables[view][0][90] = 0x00;
    R10Drawing out = convertOk(recipe);
    EXPECT_EQ(get16(out.records[4][0], 89), 0xFFFE);
}

TEST_F(TablesTest, OlderViewRecordsEndAfterOffset88) {
    DrawingSpec recipe = minimalSpec("AC1004", 131);
    recipe.tables[view] = {patternRecord(view, "V", 7)};
    R10Drawing out = convertOk(recipe);
    ASSERT_EQ(out.records[4].size(), 1u);
    const Bytes& record = out.records[4][0];
    EXPECT_EQ(slice(record, 0, 89), slice(recipe.tables[view][0], 0, 89));
    // The written record is 149 bytes long whatever the source version; the 60 bytes from 89 on,
    // which the older layout lacks, are filled with zeros.
    EXPECT_EQ(slice(record, 89, 149), zeros(60));
}

TEST_F(TablesTest, BlockFlagsLoseBits2To5AndAddressesFollowTheDefinitions) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.blockSection = EntityRec(13).bytes(true);  // one definition: only its ENDBLK
    // Bits 2 to 5 are dropped: 0x44 becomes 0x40 and 0xFF becomes 0xC3, while 0x80 has none of
    // them and stays.
    recipe.tables[block] = {blockRecord(0x44, "A", 0), blockRecord(0xFF, "B", 0),
                            blockRecord(0x80, "XREF", 0x30)};
    R10Drawing out = convertOk(recipe);
    ASSERT_EQ(out.blocks.size(), 3u);
    EXPECT_EQ(out.blocks[0].flags, 0x40);
    EXPECT_EQ(out.blocks[1].flags, 0xC3);
    EXPECT_EQ(out.blocks[2].flags, 0x80);  // written although its definition is not copied
    EXPECT_EQ(out.blocks[2].name, "XREF");
    // A and B each get a copy of the definition; XREF's address is where the next would start.
    EXPECT_EQ(out.blocks[0].address, 0u);
    EXPECT_GT(out.blocks[1].address, 0u);
    // Block addresses count from blocksStart. The copies for A and B have the same length L, which
    // puts A at 0, B at L and XREF at 2L. Since XREF adds no copy, its address is also the end of
    // the file, as the next check shows.
    EXPECT_EQ(out.blocks[2].address, 2 * out.blocks[1].address);
    EXPECT_EQ(out.blocksStart + out.blocks[2].address, out.bytes.size());
}

TEST_F(TablesTest, StyleTextsEndAtTheirTerminatorAndBigFontFollowsFlagBit0) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    Bytes plain = styleRecord(0x00, "PLAIN", "romans", "bigfont");
    Bytes shape = styleRecord(0x01, "SHAPES", "ltypeshp", "bigfont");
    // "romans" fills 66 to 71 and its terminator is at 72, so the stray byte at 73 lies beyond the
    // text. In the same way "bigfont" ends at 136 with its terminator at 137, and the stray byte
    // is at 138. Both must come out as 0.
    plain[66 + 7] = 'Z';  // garbage after the font name's terminator
    plain[130 + 8] = 'Q';
    recipe.tables[style] = {plain, shape};
    R10Drawing out = convertOk(recipe);
    ASSERT_EQ(out.records[2].size(), 2u);
    Bytes expectedPlain = plain;
    expectedPlain[66 + 7] = 0;
    expectedPlain[130 + 8] = 0;
    EXPECT_EQ(out.records[2][0], expectedPlain);
    // With flag bit 0 set, the whole 64-byte big font field is cleared, though the input names
    // one; the rest of the record is kept.
    EXPECT_EQ(slice(out.records[2][1], 130, 194), zeros(64));
    EXPECT_EQ(slice(out.records[2][1], 0, 130), slice(shape, 0, 130));
}

TEST_F(TablesTest, FullLengthNamesAndTextsAreKept) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    // Texts of exactly the field's width leave no room for a terminator, so a reader that expected
    // one would run on into the next field or lose the last character.
    std::string name32(32, 'N'), font64(64, 'F'), text48(48, 'D');
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0), layerRecord(0, name32, 1, 0)};
    recipe.tables[style] = {styleRecord(0, name32, font64, font64)};
    recipe.tables[linetype] = {linetypeRecord(name32, text48, 0, {})};
    R10Drawing out = convertOk(recipe);
    EXPECT_EQ(out.layers[1].name, name32);
    EXPECT_EQ(out.records[2][0], recipe.tables[style][0]);
    EXPECT_EQ(out.records[3][0], recipe.tables[linetype][0]);
}

TEST_F(TablesTest, LinetypeDashCountsAreLimited) {
    // Dash i has the value i * 0.5, so none is 0 and a kept dash cannot be mistaken for a cleared
    // slot.
    std::vector<double> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back(i * 0.5);
    struct Case {
        uint8_t count;
        uint8_t written;
        std::size_t dashesKept;
    };
    // The count byte and the dashes have separate limits. 14 is written as it is though only
    // twelve dashes are kept, 16 is written as 15, and 200 becomes 0 and loses its dashes too.
    const Case cases[] = {{4, 4, 4}, {200, 0, 0}, {12, 12, 12}, {14, 14, 12}, {16, 15, 12}};
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    for (const Case& c : cases)
        recipe.tables[linetype].push_back(linetypeRecord("L", "dashes", c.count, twelve));
    R10Drawing out = convertOk(recipe);
    ASSERT_EQ(out.records[3].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Bytes& record = out.records[3][i];
        SCOPED_TRACE(static_cast<int>(cases[i].count));
        EXPECT_EQ(record[82], cases[i].written);
        EXPECT_EQ(getDouble(record, 83), 1.25);
        // The twelve slots are 8 bytes each from offset 91, so dash 3 is at 115. Slots past the
        // kept ones must read 0.0.
        for (std::size_t d = 0; d < 12; ++d)
            EXPECT_EQ(getDouble(record, 91 + 8 * d), d < cases[i].dashesKept ? twelve[d] : 0.0);
    }
}

TEST_F(TablesTest, TablesOlderVersionsLackComeOutEmptyWhereTheyWereBegun) {
    DrawingSpec recipe = minimalSpec("AC1004", 131);
    recipe.tables[view] = {patternRecord(view, "V", 1)};
    R10Drawing out = convertOk(recipe);
    // The single view record takes 149 bytes. The two tables after it write nothing, so both
    // addresses and the start of the blocks fall on the same offset.
    uint32_t afterViews = out.tables[4].address + 149;
    EXPECT_EQ(out.tables[5].count, 0u);
    EXPECT_EQ(out.tables[5].address, afterViews);
    EXPECT_EQ(out.tables[6].count, 0u);
    EXPECT_EQ(out.tables[6].address, afterViews);
    EXPECT_EQ(out.blocksStart, afterViews);
}

TEST_F(TablesTest, OlderRecordsOfAnotherSizeAreReadByTheirFixedOffsets) {
    // Release 2.6 drawings store 38-byte block and layer records.
    DrawingSpec recipe = minimalSpec("AC1003", 120);
    // The record to check is the second one, because a wrong step between records would show only
    // from there on.
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0), layerRecord(0, "HIDDEN", 2, 1)};
    recipe.tables[block] = {blockRecord(0, "DOOR", 0)};
    recipe.blockSection = EntityRec(13).bytes(false);
    // At these older offsets the name ends at 32, the colour is at 33 and the linetype at 35, so
    // 38 bytes hold all that is read.
    recipe.recordSizes[layer] = 38;
    recipe.recordSizes[block] = 38;
    R10Drawing out = convertOk(recipe);
    ASSERT_EQ(out.layers.size(), 2u);
    EXPECT_EQ(out.layers[1].name, "HIDDEN");
    EXPECT_EQ(out.layers[1].color, 2);
    EXPECT_EQ(out.layers[1].linetype, 1);
    EXPECT_EQ(out.blocks.at(0).name, "DOOR");
}

TEST_F(TablesTest, RecordTooLargeForReadBufferIsRefused) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.tables[style] = {styleRecord(0, "S", "f", "")};
    // One byte over the limit must refuse the whole drawing, with the input untouched and no
    // output left; the same recipe at 1280 then converts, which fixes the limit exactly.
    recipe.recordSizes[style] = 1281;
    Bytes input = composeDrawing(recipe);
    EXPECT_EQ(convert(input), -2);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0], " " + inputPath + " is not a valid .DWG file ");
    EXPECT_EQ(readFile(inputPath), input);
    EXPECT_FALSE(outputExists());

    recipe.recordSizes[style] = 1280;  // the largest record that fits
    EXPECT_EQ(convert(composeDrawing(recipe)), 1);
}
