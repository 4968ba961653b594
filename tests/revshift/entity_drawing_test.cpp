// Whole drawings of every version: entity section with jumps into the extras, owners and
// their SEQEND, layers renumbered, block definitions copied or left out, handles.
#include <gtest/gtest.h>

#include "revshift/entities/entities.h"
#include "tests/revshift/entity_kit.h"

using namespace dwgtest;

namespace {

std::vector<int> typesOf(const std::vector<R10Entity>& list) {
    std::vector<int> types;
    for (const R10Entity& e : list) types.push_back(e.type);
    return types;
}

// The drawing used for every version. Layers 0, A|B and C.
DrawingSpec wholeDrawing(const std::string& version) {
    bool r11 = version == "AC1009";
    DrawingSpec recipe = entitySpec(version, 1);
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0), layerRecord(0, "A|B", 1, 0),
                            layerRecord(0, "C", 3, 0)};
    uint8_t handleFlag = r11 ? 0x20 : 0;
    EntityBytes& e = recipe.entities;
    // LINE on C, with a handle in R11 (and extended data of every item, paper space)
    EntityRec line(1, uint8_t(handleFlag | (r11 ? 0x44 : 0)), 2);
    if (r11) line.extraFlags(0x06).xdata(XData::everyItem().bytes).u8(2).u8(0x01).u8(0x2A).u16(1);
    append(e, line.xy(1, 2).xy(3, 4).bytes(r11));
    append(e, EntityRec(3, 0, 1).xy(5, 6).f64(1).bytes(r11));  // CIRCLE on A|B
    append(e, EntityRec(19, 0x80).bytes(r11));                 // POLYLINE
    append(e, EntityRec(20).xy(0, 0).bytes(r11));
    append(e, EntityRec(20).xy(1, 1).bytes(r11));
    append(e, EntityRec(17).u32(0).bytes(r11));
    if (r11) append(e, EntityRec(24).xyz(0, 0, 0).f64(1).f64(1).u16(1).bytes(true));
    append(e, jumpRecord(0x80000000u));  // into the extras
    std::size_t back = e.size();
    append(e, EntityRec(7, 0, 2).xy(7, 8).f64(0.5).str("AFTER").bytes(r11));
    ComposedLayout at = composedLayout(recipe);
    // extras: attributed INSERT of block 2 with its ATTRIB and SEQEND, then back
    append(recipe.extras, EntityRec(14, 0x80).u16(2).xy(9, 9).bytes(r11));
    append(recipe.extras, EntityRec(16).xy(9, 9).f64(0.2).str("V1").str("TAG").u8(0).bytes(r11));
    append(recipe.extras, EntityRec(17).u32(0).bytes(r11));
    append(recipe.extras, jumpRecord(at.entitiesStart + uint32_t(back)));

    // Block definitions: B1 (copied), B2 (bit 7 set, bit 0 clear: left out), B3 (copied).
    EntityBytes& b = recipe.blockSection;
    uint32_t b1 = uint32_t(b.size());
    append(b, EntityRec(12).xy(0, 0).bytes(r11));
    append(b, EntityRec(1, uint8_t(handleFlag | (r11 ? 0x04 : 0)), 2)
                  .raw(r11 ? EntityBytes{1, 0x07} : EntityBytes{})
                  .xy(0, 0)
                  .xy(1, 0)
                  .bytes(r11));
    append(b, EntityRec(13).bytes(r11));
    uint32_t b2 = uint32_t(b.size());
    append(b, EntityRec(12).xy(0, 0).bytes(r11));
    append(b, EntityRec(13).bytes(r11));
    uint32_t b3 = uint32_t(b.size());
    append(b, EntityRec(12).xy(1, 1).bytes(r11));
    append(b, EntityRec(15).xy(0, 0).f64(0.2).str("D").str("P").str("TAG").u8(0).bytes(r11));
    std::size_t jump = b.size();
    append(b, jumpRecord(uint32_t(jump + 8)));  // through the block stream to the next
    append(b, EntityRec(19, 0x80, 1).bytes(r11));
    append(b, EntityRec(20).xy(2, 2).bytes(r11));
    append(b, EntityRec(17).u32(0).bytes(r11));
    append(b, EntityRec(13).bytes(r11));
    recipe.tables[block] = {blockRecord(0, "B1", b1), blockRecord(0x80, "B2", b2),
                            blockRecord(0x02, "B3", b3)};
    return recipe;
}

class WholeDrawing : public ::testing::TestWithParam<std::string> {};

TEST_P(WholeDrawing, ConvertsEveryPart) {
    const std::string version = GetParam();
    bool r11 = version == "AC1009";
    Converted out = convertSpec(wholeDrawing(version), "whole" + version);
    ASSERT_EQ(out.result, 1);
    EXPECT_TRUE(out.messages.empty());
    const std::vector<R10Entity>& e = out.entities;
    ASSERT_EQ(typesOf(e), (std::vector<int>{1, 3, 19, 20, 20, 17, 14, 16, 17, 7}));
    EXPECT_EQ(out.drawing.entitiesEnd, e.back().offset + e.back().length);
    // layers: C (2) becomes 1, A|B (1) becomes 0
    EXPECT_EQ(e[0].layer, 1);
    EXPECT_EQ(e[1].layer, 0);
    EXPECT_EQ(e[9].layer, 1);
    EXPECT_EQ(e[9].texts.at("value"), "AFTER");
    ASSERT_EQ(out.drawing.layers.size(), 2u);
    EXPECT_EQ(out.drawing.layers[1].name, "C");
    // owners, counted from the start of the file in the entity section
    EXPECT_EQ(e[5].ints.at("owner"), int(e[2].offset));
    EXPECT_EQ(e[8].ints.at("owner"), int(e[6].offset));
    EXPECT_EQ(e[6].flags & 0x80, 0x80);
    EXPECT_EQ(e[6].ints.at("blockIndex"), 2);
    // handles: R11 with HANDLING on carries them in the entity section only
    EXPECT_EQ(e[0].hasHandle, r11);
    if (r11) {
        EXPECT_EQ(e[0].handle, (std::vector<uint8_t>{0x01, 0x2A}));
    }
    EXPECT_EQ(e[0].xs, (std::vector<double>{1, 3}));

    // block section: B1, then B3; B2 is left out and points where B3 starts
    const std::vector<R10Entity>& b = out.blocks;
    ASSERT_EQ(typesOf(b), (std::vector<int>{12, 1, 13, 12, 15, 19, 20, 17, 13}));
    for (const R10Entity& be : b) EXPECT_FALSE(be.hasHandle);
    EXPECT_EQ(b[1].layer, 1);
    uint32_t blocksStart = out.drawing.blocksStart;
    ASSERT_EQ(out.drawing.blocks.size(), 3u);
    EXPECT_EQ(out.drawing.blocks[0].address, b[0].offset - blocksStart);
    EXPECT_EQ(out.drawing.blocks[1].address, b[3].offset - blocksStart);
    EXPECT_EQ(out.drawing.blocks[2].address, b[3].offset - blocksStart);
    EXPECT_EQ(out.drawing.blocks[1].flags, 0x80);
    EXPECT_EQ(out.drawing.blocks[2].flags, 0x02);
    EXPECT_EQ(b[7].ints.at("owner"), int(b[5].offset - blocksStart));
    EXPECT_EQ(b[5].layer, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, WholeDrawing,
                         ::testing::Values("AC1002", "AC1003", "AC1004", "AC1009"));

// A drawing whose entity the reader refuses is a failed conversion: the input stays as it was
// and no output is left.
TEST(WholeDrawingRefusal, RefusedEntityFailsTheDrawingAndLeavesNoOutput) {
    DrawingSpec recipe = entitySpec("AC1009");
    append(recipe.entities, EntityRec(7).xy(0, 0).f64(1).str(std::string(2000, 'x')).bytes(true));
    const Bytes input = composeDrawing(recipe);
    Converted out = convertBytes(input, "refused");
    EXPECT_EQ(out.result, -2);
    EXPECT_TRUE(out.inputKept);
    EXPECT_FALSE(out.outputLeft);
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_NE(out.messages[0].find("larger than the record buffer"), std::string::npos);
    EXPECT_EQ(out.messages[1], " " + out.inputPath + " is not a valid .DWG file ");
}

}  // namespace
