// The file layer on its own: version classification, the file header, the read and take
// primitives at the ends of the file and of readBuffer, and the positioning on tables.
#include <gtest/gtest.h>

#include <cstring>

#include "revshift/drawing/conversion.h"
#include "revshift/drawing/dwg_file.h"
#include "revshift/drawing/header_variables.h"
#include "revshift/drawing/tables.h"
#include "tests/revshift/convert_fixture.h"

using namespace dwgtest;
using namespace revshift;

namespace {

// Drives the reading and writing primitives directly, without running a conversion. Tests compose
// a drawing in memory, and open writes it to inputPath, opens it and returns the result of
// readDrawingHeader; the outcome is then read from shared globals such as conversion, currentBlock
// and readCursor. Because that state is global, a test that opens a second input closes the first
// one before it, and TearDown closes the last. The expected addresses come from composedLayout,
// computed from the same recipe as the bytes.
class FileLayerTest : public ConvertFixture {
protected:
    // Writes the input and opens it with its header read.
    int open(const Bytes& input) {
        // EXPECT is used because a failing ASSERT returns without a value, which a function
        // returning int does not allow.
        EXPECT_TRUE(writeFile(inputPath, input));
        EXPECT_EQ(openInputDrawing(inputPath.c_str(), 4096, 4096, 4096), 1);
        return readDrawingHeader();
    }
    void TearDown() override {
        // The input is closed before the base class tears down its own part.
        closeInputDrawing();
        ConvertFixture::TearDown();
    }
};

}  // namespace

TEST_F(FileLayerTest, VersionStringsAreClassified) {
    const struct { const char* text; int code; } cases[] = {
        {"AC1002", 0}, {"AC1003", 1}, {"AC1004", 2}, {"AC1006", 3}, {"AC1009", 4},
        {"AC1012", -1}, {"AC2.10", -1}, {"ac1009", -1}, {"AC100", -1},
    };
    for (const auto& c : cases) {
        // Six bytes without a terminator, as in a file. "AC100" has only five characters, so its
        // sixth byte stays 0.
        char text[6] = {};
        std::memcpy(text, c.text, std::strlen(c.text));
        EXPECT_EQ(classifyVersion(text), c.code) << c.text;
    }
}

TEST_F(FileLayerTest, ShortRelease10FileIsStillRelease10) {
    EXPECT_EQ(open(Bytes{'A', 'C', '1', '0', '0', '6'}), 1);
    EXPECT_EQ(conversion.versionCode, versionAC1006);
}

TEST_F(FileLayerTest, SectionAddressesAreReadWithTheirFlagsCleared) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.blockSection = Bytes(40, 0x11);
    recipe.extras = Bytes(8, 0x22);
    // Sets the two top bits of the stored size; the size must still read as 40.
    recipe.blocksSizeFlags = 0xC0000000;
    ComposedLayout at = composedLayout(recipe);
    ASSERT_EQ(open(composeDrawing(recipe)), 1);
    EXPECT_EQ(conversion.inputSections.entitiesStart, at.entitiesStart);
    EXPECT_EQ(conversion.inputSections.blocksStart, at.blocksStart);
    EXPECT_EQ(conversion.inputSections.blocksSize, 40u);
    EXPECT_EQ(conversion.inputSections.extrasStart, at.extrasStart);
    EXPECT_EQ(conversion.inputSections.extrasSize, 8u);
    closeInputDrawing();

    recipe.extrasStartZero = true;
    ASSERT_EQ(open(composeDrawing(recipe)), 1);
    // With a stored start of 0 the extras are taken to follow the block section directly, 40 bytes
    // after its start. The layout computed above still holds for the other addresses.
    EXPECT_EQ(conversion.inputSections.extrasStart, at.blocksStart + 40);
}

TEST_F(FileLayerTest, DirectoryEntriesOfEveryTableAreFound) {
    DrawingSpec recipe = minimalSpec("AC1009", 150);   // Release 11 part 12 bytes earlier
    recipe.tables[ucs] = {patternRecord(ucs, "U1", 1), patternRecord(ucs, "U2", 2)};
    recipe.tables[vport] = {patternRecord(vport, "*ACTIVE", 3)};
    // The record counts checked below are still 2 and 1, so the high word must not enter them.
    recipe.countHighWord = 5;
    ComposedLayout at = composedLayout(recipe);
    ASSERT_EQ(open(composeDrawing(recipe)), 1);
    EXPECT_EQ(conversion.headerLevel, 150);
    EXPECT_EQ(recordTotal(conversion.inputTables[ucsTable]), 2);
    EXPECT_EQ(conversion.inputTables[ucsTable].recordSize, 109);
    EXPECT_EQ(conversion.inputTables[ucsTable].address, at.tableAddress[ucs]);
    EXPECT_EQ(recordTotal(conversion.inputTables[vportTable]), 1);
    // The recipe adds no records to this table or the next, yet their record sizes are read from
    // the directory.
    EXPECT_EQ(conversion.inputTables[dimstyleTable].recordSize, 0xFF);
    EXPECT_EQ(conversion.inputTables[vpentTable].recordSize, 0x20);
    EXPECT_EQ(headerVariables.f51C, 1);
}

TEST_F(FileLayerTest, ReadsPastTheEndGiveEndOfFileValues) {
    // Only two bytes follow the version string, so the first readWord uses up the file.
    ASSERT_EQ(open(Bytes{'A', 'C', '1', '0', '0', '6', 0x34, 0x12}), 1);
    seekRead(6);
    EXPECT_EQ(readWord(), 0x1234);
    // Past the end each width reads as all ones, with no error raised; readPastEnd is what tells
    // this from real data.
    EXPECT_EQ(readByte(), 0xFF);
    EXPECT_EQ(readWord(), 0xFFFF);
    EXPECT_EQ(readLong(), 0xFFFFFFFFu);
    EXPECT_TRUE(readPastEnd());
    seekRead(6);   // a seek back reads the file again
    EXPECT_FALSE(readPastEnd());
    EXPECT_EQ(readWord(), 0x1234);
}

TEST_F(FileLayerTest, TakePrimitivesStayInsideReadBuffer) {
    std::memset(readBuffer, 'x', readBufferSize);
    // A string is a two-byte length, low byte first, followed by its characters; here the length
    // is 5.
    readBuffer[0] = 5;
    readBuffer[1] = 0;
    readCursor = 0;
    char small[4];
    takeString(small, sizeof small);
    EXPECT_STREQ(small, "xxx");
    // The cursor moves past the whole string, 2 + 5 bytes, although only three characters and the
    // terminator fit into small.
    EXPECT_EQ(readCursor, 7u);

    readCursor = readBufferSize - 2;
    readBuffer[readCursor] = 0xFF;     // a length far beyond the buffer
    readBuffer[readCursor + 1] = 0xFF;
    char text[300];
    takeString(text, sizeof text);
    // The length 65535 is cut to the zero bytes that remain after the length word.
    EXPECT_EQ(std::strlen(text), 0u);
    EXPECT_EQ(readCursor, readBufferSize);
    // Without eight bytes left the result is 0 and the cursor stays at the end.
    EXPECT_EQ(takeDouble(), 0.0);
    EXPECT_EQ(readCursor, readBufferSize);
}

TEST_F(FileLayerTest, AppendsStopAtTheEndOfRecordBuffer) {
    ASSERT_EQ(openOutputDrawing(outputPath.c_str(), 4096), 1);
    clearRecordBuffer();
    appendString("AB");
    appendLong(0x01020304);
    EXPECT_EQ(recordPos, 2 + 2 + 4);
    // The literal is split because A and B are hex digits and would otherwise be taken into the
    // \x00 escape.
    EXPECT_EQ(0, std::memcmp(recordBuffer, "\x02\x00" "AB" "\x04\x03\x02\x01", 8));
    // Three bytes are free and a double needs eight, so the position must stop at the end.
    recordPos = recordBufferSize - 3;
    appendDouble(1.0);
    EXPECT_EQ(recordPos, recordBufferSize);
    finishOutputDrawing();
}

TEST_F(FileLayerTest, BlockDefinitionAddressKeepsItsLow26Bits) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.blockSection = Bytes(64, 0);
    // 0x40000010 has a bit set above the low 26; masking leaves 0x10.
    recipe.tables[block] = {blockRecord(0, "A", 0x40000010), blockRecord(0, "B", 0x20)};
    ComposedLayout at = composedLayout(recipe);
    ASSERT_EQ(open(composeDrawing(recipe)), 1);
    seekBlockTable();
    readBlockRecord();
    EXPECT_EQ(currentBlock.address, 0x10u);
    // Takes the address from currentBlock, so a block record must have been read first.
    seekBlockDefinition();
    EXPECT_TRUE(conversion.readingBlockDefinition);
    EXPECT_EQ(readPosition(), static_cast<long>(at.blocksStart + 0x10));
    // The definition moved the stream and another stream became current: the next block
    // record is still the one after the first.
    selectReadStream(blockStream);
    // Moves the stream to an unrelated place, so the next record is found only if leaveBlockMode
    // restores the position.
    seekRead(7);
    leaveBlockMode();
    EXPECT_FALSE(conversion.readingBlockDefinition);
    readBlockRecord();
    EXPECT_STREQ(currentBlock.name, "B");
    EXPECT_EQ(currentBlock.address, 0x20u);
}
