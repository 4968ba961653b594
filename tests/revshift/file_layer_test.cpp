// The file layer on its own: version classification, the file header, the read and take
// primitives at the ends of the file and of readBuffer, and the positioning on tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "revshift/drawing/drawing_state.h"
#include "tests/revshift/convert_fixture.h"

using namespace dwgtest;
using namespace revshift;

namespace {

// Exercises the file functions directly on a DrawingState, without running a conversion. The
// fixture's open writes the given bytes to the input path, opens them as a drawing and returns the
// result of reading the header; the tests then look at the state or move through the streams.
// Tests of the take and append functions need no input file and set the buffers and cursors
// themselves. The drawing, its descriptor and the base fixture are released in that order after
// each test.
class FileLayerTest : public ConvertFixture {
protected:
    // Writes the input and opens it with its header read.
    int open(const Bytes& input) {
        EXPECT_TRUE(writeFile(inputPath, input));
        // Allows a second open in one test; that test has to call closeInputDrawing first, while
        // the old descriptor is still valid.
        if (fd >= 0) ::close(fd);
        fd = ::open(inputPath.c_str(), O_RDONLY);
        EXPECT_EQ(openInputDrawing(d, fd, 4096, 4096, 4096), 1);
        return readDrawingHeader(d);
    }
    void TearDown() override {
        closeInputDrawing(d);
        if (fd >= 0) ::close(fd);
        ConvertFixture::TearDown();
    }
    const std::unique_ptr<DrawingState> state = std::make_unique<DrawingState>();
    // Bound to the object owned by state, which therefore has to be declared first.
    DrawingState& d = *state;
    int fd = -1;
    MemorySink sink;
};

}  // namespace

TEST_F(FileLayerTest, VersionStringsAreClassified) {
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"AC1002", 0},
        {"AC1003", 1},
        {"AC1004", 2},
        {"AC1006", 3},
        {"AC1009", 4},
        {"AC1012", -1},
        {"AC2.10", -1},
        {"ac1009", -1},
        {"AC100", -1},
    };
    for (const auto& c : cases) {
        // Six bytes with no terminator, as at the start of a drawing. "AC100" fills five of them
        // and leaves a zero, so it is not recognized.
        char text[6] = {};
        std::memcpy(text, c.text, std::strlen(c.text));
        EXPECT_EQ(classifyVersion(text), c.code) << c.text;
    }
}

TEST_F(FileLayerTest, ShortRelease10FileIsStillRelease10) {
    // The version string alone, with no header behind it, is enough for success.
    EXPECT_EQ(open(Bytes{'A', 'C', '1', '0', '0', '6'}), 1);
    EXPECT_EQ(d.conversion.versionCode, versionAC1006);
}

TEST_F(FileLayerTest, SectionAddressesAreReadWithTheirFlagsCleared) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.blockSection = Bytes(40, 0x11);
    recipe.extras = Bytes(8, 0x22);
    // Sets the two top bits of the stored size; the size read back must still be 40.
    recipe.blocksSizeFlags = 0xC0000000;
    ComposedLayout at = composedLayout(recipe);
    ASSERT_EQ(open(composeDrawing(recipe)), 1);
    EXPECT_EQ(d.conversion.inputSections.entitiesStart, at.entitiesStart);
    EXPECT_EQ(d.conversion.inputSections.blocksStart, at.blocksStart);
    EXPECT_EQ(d.conversion.inputSections.blocksSize, 40u);
    EXPECT_EQ(d.conversion.inputSections.extrasStart, at.extrasStart);
    EXPECT_EQ(d.conversion.inputSections.extrasSize, 8u);
    closeInputDrawing(d);

    recipe.extrasStartZero = true;
    ASSERT_EQ(open(composeDrawing(recipe)), 1);
    // With a stored address of zero, the extras are taken to begin right after the blocks section,
    // 40 bytes past its start.
    EXPECT_EQ(d.conversion.inputSections.extrasStart, at.blocksStart + 40);
}

TEST_F(FileLayerTest, DirectoryEntriesOfEveryTableAreFound) {
    DrawingSpec recipe = minimalSpec("AC1009", 150);  // Release 11 part 12 bytes earlier
    recipe.tables[ucs] = {patternRecord(ucs, "U1", 1), patternRecord(ucs, "U2", 2)};
    recipe.tables[vport] = {patternRecord(vport, "*ACTIVE", 3)};
    // Must not show up in the record totals, which stay 2 and 1.
    recipe.countHighWord = 5;
    ComposedLayout at = composedLayout(recipe);
    ASSERT_EQ(open(composeDrawing(recipe)), 1);
    EXPECT_EQ(d.conversion.headerLevel, 150);
    EXPECT_EQ(recordTotal(d.conversion.inputTables[ucsTable]), 2);
    EXPECT_EQ(d.conversion.inputTables[ucsTable].recordSize, 109);
    EXPECT_EQ(d.conversion.inputTables[ucsTable].address, at.tableAddress[ucs]);
    EXPECT_EQ(recordTotal(d.conversion.inputTables[vportTable]), 1);
    // The recipe gives this table and the next no records, yet their record sizes are still found.
    EXPECT_EQ(d.conversion.inputTables[dimstyleTable].recordSize, 0xFF);
    EXPECT_EQ(d.conversion.inputTables[vpentTable].recordSize, 0x20);
    EXPECT_EQ(d.headerVariables.f51C, 1);
}

TEST_F(FileLayerTest, ReadsPastTheEndGiveEndOfFileValues) {
    ASSERT_EQ(open(Bytes{'A', 'C', '1', '0', '0', '6', 0x34, 0x12}), 1);
    seekRead(d, 6);
    EXPECT_EQ(readWord(d), 0x1234);
    // Past the end each read gives all bits set in its own width: 0xFF, 0xFFFF, 0xFFFFFFFF.
    EXPECT_EQ(readByte(d), 0xFF);
    EXPECT_EQ(readWord(d), 0xFFFF);
    EXPECT_EQ(readLong(d), 0xFFFFFFFFu);
    EXPECT_TRUE(readPastEnd(d));
    seekRead(d, 6);  // a seek back reads the file again
    EXPECT_FALSE(readPastEnd(d));
    EXPECT_EQ(readWord(d), 0x1234);
}

TEST_F(FileLayerTest, TakePrimitivesStayInsideReadBuffer) {
    // A filled buffer makes any character taken beyond the stated length visible.
    std::memset(d.readBuffer, 'x', kReadBufferSize);
    d.readBuffer[0] = 5;
    d.readBuffer[1] = 0;
    d.readCursor = 0;
    char small[4];
    takeString(d, small, sizeof small);
    // The length word says 5, but the target holds three characters and the terminator. The cursor
    // still moves over the whole string, 2 + 5 = 7, so the next field is read from the right
    // place.
    EXPECT_STREQ(small, "xxx");
    EXPECT_EQ(d.readCursor, 7u);

    // The length word takes up the last two bytes, so no character is left: the string comes out
    // empty and the cursor stops at the end of the buffer.
    d.readCursor = kReadBufferSize - 2;
    d.readBuffer[d.readCursor] = 0xFF;  // a length far beyond the buffer
    d.readBuffer[d.readCursor + 1] = 0xFF;
    char text[300];
    takeString(d, text, sizeof text);
    EXPECT_EQ(std::strlen(text), 0u);
    EXPECT_EQ(d.readCursor, kReadBufferSize);
    EXPECT_EQ(takeDouble(d), 0.0);
    EXPECT_EQ(d.readCursor, kReadBufferSize);
}

TEST_F(FileLayerTest, AppendsStopAtTheEndOfRecordBuffer) {
    ASSERT_EQ(openOutputDrawing(d, sink, 4096), 1);
    clearRecordBuffer(d);
    appendString(d, "AB");
    appendLong(d, 0x01020304);
    // Two bytes of length, two characters without a terminator and four bytes of long make 8.
    EXPECT_EQ(d.recordPos, 2 + 2 + 4);
    EXPECT_EQ(0, std::memcmp(d.recordBuffer, "\x02\x00"
                                             "AB"
                                             "\x04\x03\x02\x01",
                             8));
    // Three bytes are free for a double of eight; the position must stop at the buffer's end and
    // not run past it.
    d.recordPos = kRecordBufferSize - 3;
    appendDouble(d, 1.0);
    EXPECT_EQ(d.recordPos, kRecordBufferSize);
    finishOutputDrawing(d);
}

TEST_F(FileLayerTest, BlockDefinitionAddressKeepsItsLow26Bits) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.blockSection = Bytes(64, 0);
    // 0x40000010 has a bit set above the low 26; masked, the address is 0x10.
    recipe.tables[block] = {blockRecord(0, "A", 0x40000010), blockRecord(0, "B", 0x20)};
    ComposedLayout at = composedLayout(recipe);
    ASSERT_EQ(open(composeDrawing(recipe)), 1);
    seekBlockTable(d);
    readBlockRecord(d);
    EXPECT_EQ(d.currentBlock.address, 0x10u);
    seekBlockDefinition(d);
    EXPECT_TRUE(d.conversion.readingBlockDefinition);
    // The address counts from the start of the blocks section, so the stream stands at blocksStart
    // + 0x10.
    EXPECT_EQ(readPosition(d), static_cast<long>(at.blocksStart + 0x10));
    // The definition moved the stream and another stream became current: the next block
    // record is still the one after the first.
    selectReadStream(d, blockStream);
    // Moves the block stream to an unrelated place, so leaveBlockMode has to restore the position
    // in the table and cannot rely on where the stream happens to be.
    seekRead(d, 7);
    leaveBlockMode(d);
    EXPECT_FALSE(d.conversion.readingBlockDefinition);
    readBlockRecord(d);
    EXPECT_STREQ(d.currentBlock.name, "B");
    EXPECT_EQ(d.currentBlock.address, 0x20u);
}
