/*
 * Checks number formatting, number reading, rounding, block numbering and line parsing against
 * exact expected texts and return codes. The tests of block numbers and plot lines work on the
 * shared global plot, so startPlot has to come before them to drop what an earlier test left.
 * blocksFor does a whole run from there and leaves plot as it ended, which lets a caller look at
 * the line counter afterwards.
 */
#include "plotcut/plotcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace plotcut;

// Takes exactly width characters, so no terminating zero is expected from formatCoordinate. The
// width must not exceed the 8 bytes of the buffer.
std::string field(double value, int width) {
    char text[8] = {};
    EXPECT_EQ(formatCoordinate(value, text, width), 1) << value;
    return std::string(text, static_cast<std::size_t>(width));
}

// The blocks written for the lines, without their CR LF, after block 000 of the preamble.
std::vector<std::string> blocksFor(const std::vector<std::string>& lines) {
    startPlot();
    writePreamble();
    // Only the text of the preamble is dropped. The block counter runs on, so the first block of
    // the lines is 001.
    plot.output.clear();
    for (const std::string& line : lines) EXPECT_EQ(parsePlotLine(line), lineDone) << line;
    std::vector<std::string> blocks;
    // A block takes 32 bytes: 30 of text, then CR LF. A last piece shorter than 30 bytes makes
    // substr throw.
    for (std::size_t at = 0; at < plot.output.size(); at += 32) {
        EXPECT_EQ(plot.output.substr(at + 30, 2), "\r\n");
        blocks.push_back(plot.output.substr(at, 30));
    }
    return blocks;
}

TEST(FormatCoordinate, FieldsOfXAndY) {
    struct Case {
        double value;
        const char* x;
        const char* y;
    };
    // A value is divided by 0.254 held as a float, about 0.2540000081, and rounded down: 2.5 gives
    // 9.84, so 9. The tildes do not depend on the width: -1000 would fill the five columns of Y,
    // yet it is refused there too.
    const Case cases[] = {
        {254, "   999", "  999"},  // the single-precision divisor: not 1000
        {2540, "  9999", " 9999"},
        {2541, "~~~~~~", "~~~~~"},  // five digits of number
        {-253, "  -997", " -997"},
        {-254, "~~~~~~", "~~~~~"},  // -999.99997 goes down to -1000
        {0, "     0", "    0"},
        {-1, "    -4", "   -4"},  // floor, not truncation
        {254.4, "  1001", " 1001"},
        {0.2540000081062317, "     1", "    1"},
        {2.5, "     9", "    9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(field(c.value, 6), c.x) << c.value;
        EXPECT_EQ(field(c.value, 5), c.y) << c.value;
    }
}

TEST(FormatCoordinate, OverflowBeyondSixteenBits) {
    char text[8];
    // Five digits still count as success here, as with the tildes above; 0 is returned once the
    // steps leave the 16-bit range.
    EXPECT_EQ(formatCoordinate(8323, text, 6), 1);   // 32767.7 -> 32767
    EXPECT_EQ(formatCoordinate(8324, text, 6), 0);   // 32771
    EXPECT_EQ(formatCoordinate(-8323, text, 5), 1);  // -32767.7 -> -32768
    EXPECT_EQ(formatCoordinate(-8324, text, 5), 0);
}

TEST(ReadNumber, ReadsFromTheStartOfTheText) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"3", 3},
        {"  12.5xyz", 12.5},
        {"", 0},
        {"abc", 0},
        {"-4", -4},
        {"+7", 7},
        {".5", 0.5},
        {"1e2", 100},
        {"1E+2x", 100},
        {"1d2", 100},
        {"2e", 2},
        {"3,1270", 3},
        {"- 5", 0},
        {" -0.25", -0.25},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a result of 0 shows that readNumber stored it.
        // Text without a number succeeds with 0.
        double value = -99;
        EXPECT_EQ(readNumber(c.text, value), 1) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    double value = 0;
    EXPECT_EQ(readNumber("1e999", value), 0);
}

TEST(RoundToInteger, HalvesToEvenWithinSixteenBits) {
    struct Case {
        double value;
        int ok;
        int result;
    };
    // At the limits the tie decides: 32767.5 goes to the even 32768, which does not fit, while
    // -32768.5 goes to the even -32768, which does.
    const Case cases[] = {
        {2.5, 1, 2},
        {3.5, 1, 4},
        {-2.5, 1, -2},
        {254.4, 1, 254},
        {32767.4, 1, 32767},
        {32767.5, 0, 0},
        {-32768.5, 1, -32768},
        {-32768.6, 0, 0},
    };
    for (const Case& c : cases) {
        std::int16_t result = 0;
        EXPECT_EQ(roundToInteger(c.value, result), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(result, c.result) << c.value;
        }
    }
}

TEST(FormatBlockNumber, ThreeDigitsThenStaysAt999) {
    startPlot();
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {0, "000"}, {9, "009"}, {10, "010"}, {99, "099"}, {100, "100"}, {999, "999"}, {1000, "999"}, {12345, "999"}};
    for (const auto& [counter, text] : cases) {
        // formatBlockNumber counts up before it writes, so block 000 needs a counter of -1.
        plot.blockCounter = counter - 1;
        formatBlockNumber();
        EXPECT_EQ(plot.blockCounter, counter);
        EXPECT_EQ(plot.blockNumberText, text) << counter;
    }
}

TEST(ParsePlotLine, MoveHomeAndPlotBlocks) {
    // Command 3 writes three blocks: one at the last coordinates, one at the new ones, then the 01
    // block there. Command 2 writes one at the last coordinates and one at home.
    EXPECT_EQ(blocksFor({"3,254,254", "2"}),
              (std::vector<std::string>{
                  "   001 00    00   00    00    ",
                  "   002 00   999  999    00    ",
                  "   003 01   999  999-  150  10",
                  "   004 00   999  999    00    ",
                  "   005 00    00   00    00    ",
              }));
    EXPECT_EQ(blocksFor({"4,0,0"}),
              std::vector<std::string>{"   001 01     0    0-  150  10"});
    // X is rounded when read, Y keeps its fraction.
    EXPECT_EQ(blocksFor({"4,254.4,254.4"}),
              std::vector<std::string>{"   001 01   999 1001-  150  10"});
    // The bare command moves to the reset values X -1, Y -1.0.
    const std::vector<std::string> bare = blocksFor({"3"});
    ASSERT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare[1], "   002 00    -4   -4    00    ");
    EXPECT_EQ(bare[2], "   003 01    -4   -4-  150  10");
    // Home also from coordinates that equal the reset values, and from 2.5 rounded to 2.
    EXPECT_EQ(blocksFor({"2,-1,-1"}).size(), 2u);
    EXPECT_EQ(blocksFor({"2.5"}).size(), 2u);
}

TEST(ParsePlotLine, LinesWithoutOutputAreCounted) {
    // 3.5 rounds to 4: a plot to the reset values.
    EXPECT_EQ(blocksFor({"2,5,6", "7", "1", "", "2,-1,-1.5", "3.5x"}),
              std::vector<std::string>{"   001 01    -4   -4-  150  10"});
    // The five lines that wrote nothing count too, the empty one included.
    EXPECT_EQ(plot.lineCounter, 6);
    EXPECT_TRUE(blocksFor({"2,5,6", "7", "1", ""}).empty());
    EXPECT_EQ(plot.lineCounter, 4);
}

TEST(ParsePlotLine, LastTextsComeFromTheLastBlockWithCoordinates) {
    // The home blocks carry the home texts into the next move's lift block.
    const std::vector<std::string> blocks = blocksFor({"3,254,254", "2", "3,508,0", "4,0,0", "2"});
    // 3 + 2 + 3 + 1 + 2 blocks for the five lines.
    ASSERT_EQ(blocks.size(), 11u);
    // A formatted zero would read 0, so 00 shows the home texts.
    EXPECT_EQ(blocks[5], "   006 00    00   00    00    ");
    EXPECT_EQ(blocks[8], "   009 01     0    0-  150  10");
    EXPECT_EQ(blocks[9], "   010 00     0    0    00    ");
}

TEST(ParsePlotLine, CommaErrorsAndOverflow) {
    struct Case {
        const char* line;
        int result;
        std::size_t blocks;
    };
    // 9000 passes as a 16-bit X but makes 35433 steps, so it fails only when formatted. Command 4
    // has written nothing by then, command 3 one block.
    const Case cases[] = {
        {"3,1,2,3", errMoreThanTwoCommas, 0},
        {",,,", errMoreThanTwoCommas, 0},
        {"3,100", errOnlyOneComma, 0},
        {"40000", errNumberOverflow, 0},
        {"3,32768,0", errNumberOverflow, 0},
        {"4,0,9000", errNumberOverflow, 0},  // 35433 steps
        {"3,9000,0", errNumberOverflow, 1},  // the lift block is already written
        {"2,1e999,0", errNumberOverflow, 0},
    };
    for (const Case& c : cases) {
        startPlot();
        EXPECT_EQ(parsePlotLine("4,0,0"), lineDone);
        plot.output.clear();
        EXPECT_EQ(parsePlotLine(c.line), c.result) << c.line;
        // The good line before it is the first, so a failing line is counted as well.
        EXPECT_EQ(plot.lineCounter, 2) << c.line;
        EXPECT_EQ(plot.output.size(), 32 * c.blocks) << c.line;
    }
}

}  // namespace
