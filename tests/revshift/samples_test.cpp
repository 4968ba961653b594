// Real AutoCAD drawings: their headers and tables convert; Release 10 passes through; a
// version that is not accepted is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/revshift/convert_fixture.h"

namespace fs = std::filesystem;
using namespace dwgtest;

namespace {

class SamplesTest : public ConvertFixture {
protected:
    // A missing sample comes back as empty bytes, which the tests take as the sign to skip.
    Bytes sample(const char* name) {
        fs::path path = fs::path(SAMPLES_DIR) / name;
        if (!fs::exists(path))
            return {};
        return readFile(path.string());
    }
};

// Flags and name of every record of one table of an input, read by its directory entry.
struct InputRecord {
    uint8_t flags;
    std::string name;
    Bytes bytes;
};

// Finds the table's directory entry, then cuts out its records. Entries 0 to 4 lie 10 bytes apart
// from 0x2C, so layers (table 1) are at 0x36; tables 5 and 6 have places of their own. An entry
// holds the record size at +0, the count at +2 and the file address at +6. Stepping by the stored
// size, not a fixed one, lets the same code read every version's records.
std::vector<InputRecord> inputRecords(const Bytes& file, int table) {
    std::size_t at = table < 5 ? 0x2C + 10u * table : (table == 5 ? 0x3EF : 0x500);
    uint16_t size = get16(file, at);
    uint16_t count = get16(file, at + 2);
    uint32_t address = get32(file, at + 6);
    std::vector<InputRecord> records;
    for (uint16_t i = 0; i < count; ++i) {
        std::size_t from = address + std::size_t{i} * size;
        Bytes bytes(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(from + size));
        // A name that fills all 32 bytes has no terminator, so the length is capped at the field's
        // size.
        std::string name(reinterpret_cast<const char*>(&bytes[1]), strnlen(reinterpret_cast<const char*>(&bytes[1]), 32));
        records.push_back({bytes[0], name, bytes});
    }
    return records;
}

// Reads a fixed-width text field up to its first zero byte, or whole when it is full, so bytes
// after the terminator do not affect a comparison.
std::string textAt(const Bytes& record, std::size_t at, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(&record[at]),
                       strnlen(reinterpret_cast<const char*>(&record[at]), size));
}

struct SampleCase {
    const char* file;
    std::size_t copiedEnd;  // header bytes carried below this offset
    std::vector<std::string> layers;
};

// The header area that is carried over ends earlier the older the version is, so each sample has
// its own limit.
const SampleCase kSamples[] = {
    {"r11-entities-2d.dwg", 0x512, {"0", "DEFPOINTS"}},
    {"r9-entities.dwg", 0x3ED, {"0", "DEFPOINTS"}},
    {"r2.6-entities.dwg", 0x3D5, {"0", "DEFPOINTS"}},
};

}  // namespace

TEST_F(SamplesTest, HeadersAndTablesConvert) {
    for (const SampleCase& c : kSamples) {
        SCOPED_TRACE(c.file);
        Bytes input = sample(c.file);
        // The skip returns from the whole test, so the first missing sample also leaves out the
        // ones after it.
        if (input.empty())
            GTEST_SKIP() << SAMPLES_ABSENT;
        bool r11 = std::memcmp(input.data(), "AC1009", 6) == 0;
        // Release 11 records have an extra word after the name, at offset 33, which moves the
        // later fields up by two: the colour is at 35 there and at 33 in the older records.
        std::size_t shift = r11 ? 2 : 0;
        ASSERT_EQ(convert(input), 1);
        EXPECT_TRUE(shell.messages.empty());
        R10Drawing out = decodeR10(readFile(outputPath));
        for (const std::string& problem : out.problems)
            ADD_FAILURE() << problem;
        EXPECT_EQ(out.version, "AC1006");
        expectHeaderArea(input, out, c.copiedEnd);

        std::vector<std::string> layers;
        for (const R10Layer& l : out.layers)
            layers.push_back(l.name);
        EXPECT_EQ(layers, c.layers);
        auto inLayers = inputRecords(input, 1);
        ASSERT_EQ(inLayers.size(), out.layers.size());
        for (std::size_t i = 0; i < inLayers.size(); ++i) {
            EXPECT_EQ(out.layers[i].flags, inLayers[i].flags);
            // get16 gives an unsigned word; the cast makes a negative colour compare as a signed
            // one.
            EXPECT_EQ(out.layers[i].color, static_cast<int16_t>(get16(inLayers[i].bytes, 33 + shift)));
            EXPECT_EQ(out.layers[i].linetype, static_cast<int16_t>(get16(inLayers[i].bytes, 35 + shift)));
        }

        auto inBlocks = inputRecords(input, 0);
        ASSERT_EQ(out.blocks.size(), inBlocks.size());
        for (std::size_t i = 0; i < inBlocks.size(); ++i) {
            EXPECT_EQ(out.blocks[i].name, inBlocks[i].name);
            // The mask keeps bits 0, 1, 6 and 7, the block flags that reach the output; 0x44 would
            // come out as 0x40.
            EXPECT_EQ(out.blocks[i].flags, inBlocks[i].flags & 0xC3);
        }

        auto inStyles = inputRecords(input, 2);
        ASSERT_EQ(out.records[2].size(), inStyles.size());
        for (std::size_t i = 0; i < inStyles.size(); ++i) {
            const Bytes& o = out.records[2][i];
            EXPECT_EQ(textAt(o, 1, 32), inStyles[i].name);
            EXPECT_EQ(getDouble(o, 33), getDouble(inStyles[i].bytes, 33 + shift));
            EXPECT_EQ(textAt(o, 66, 64), textAt(inStyles[i].bytes, 66 + shift, 64));
            // A style with flag bit 0 set is written with an empty big font name, whatever its
            // input record holds there.
            std::string bigFont = (inStyles[i].flags & 1) ? "" : textAt(inStyles[i].bytes, 130 + shift, 64);
            EXPECT_EQ(textAt(o, 130, 64), bigFont);
        }

        auto inLinetypes = inputRecords(input, 3);
        ASSERT_EQ(out.records[3].size(), inLinetypes.size());
        // The first name is checked against a literal and not against the input, so CONTINUOUS
        // must lead the table in the output of every sample.
        EXPECT_EQ(textAt(out.records[3][0], 1, 32), "CONTINUOUS");
        EXPECT_EQ(textAt(out.records[3][0], 33, 48), textAt(inLinetypes[0].bytes, 33 + shift, 48));

        if (r11) {
            auto inVports = inputRecords(input, 6);
            ASSERT_EQ(out.records[6].size(), inVports.size());
            for (std::size_t i = 0; i < inVports.size(); ++i) {
                // Builds the expected viewport from the input: the 33 bytes of flags and name,
                // then the rest without the word at 33 and without the last two bytes. The output
                // record is thus four bytes shorter.
                Bytes expected(inVports[i].bytes.begin(), inVports[i].bytes.begin() + 33);
                expected.insert(expected.end(), inVports[i].bytes.begin() + 35, inVports[i].bytes.end() - 2);
                EXPECT_EQ(out.records[6][i], expected);
            }
        } else {
            // The two older samples have no such tables to read, and the output must show them
            // empty.
            EXPECT_TRUE(out.records[5].empty());
            EXPECT_TRUE(out.records[6].empty());
        }
    }
}

TEST_F(SamplesTest, Release10DrawingPassesThrough) {
    Bytes input = sample("r10-tmp_line.dwg");
    if (input.empty())
        GTEST_SKIP() << SAMPLES_ABSENT;
    // The result is 1, as for a converted drawing, although no output is left and the input stays
    // as it was.
    EXPECT_EQ(convert(input), 1);
    EXPECT_EQ(readFile(inputPath), input);
    EXPECT_FALSE(outputExists());
}

TEST_F(SamplesTest, Release2DrawingIsRefused) {
    Bytes input = sample("r2.10-entities.dwg");
    if (input.empty())
        GTEST_SKIP() << SAMPLES_ABSENT;
    // A refusal gives -2 with exactly one message, and neither changes the input nor leaves an
    // output file.
    EXPECT_EQ(convert(input), -2);
    EXPECT_EQ(shell.messages, std::vector<std::string>{" " + inputPath + " is not a valid .DWG file "});
    EXPECT_EQ(readFile(inputPath), input);
    EXPECT_FALSE(outputExists());
}
