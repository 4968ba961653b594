// The conversion driver: results, messages and what is left on disk after each outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/files.h"
#include "tests/revshift/convert_fixture.h"
#include "tools/drawing_writer/entity_records.h"

namespace fs = std::filesystem;
using namespace dwgtest;

namespace {

// Runs revshift::convertDrawing on small drawings composed in memory and checks its result code,
// the messages it shows and the files it leaves. Code 1 means converted or already Release 10, 0
// cancelled, -2 refused or a file error, -3 a layer count that is not accepted. The tests go
// through convert(), which writes the input first, or call the driver directly when the files need
// another setup. The recording shell adds up messages and checks, so a test that converts several
// times and counts them resets it in between.
class ConvertTest : public ConvertFixture {
protected:
    // The input is as it was and no output is left.
    void expectUntouched(const Bytes& input) {
        EXPECT_EQ(readFile(inputPath), input);
        EXPECT_FALSE(outputExists());
    }
};

// Colors count up from 1 in input order, so a layer that survives can be traced to its old place:
// the sixth name gets 6.
DrawingSpec layeredSpec(const std::vector<std::string>& names) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.tables[layer].clear();
    int16_t color = 1;
    for (const std::string& name : names)
        recipe.tables[layer].push_back(layerRecord(0, name, color++, 0));
    return recipe;
}

std::vector<std::string> layerNames(const R10Drawing& out) {
    std::vector<std::string> names;
    for (const R10Layer& l : out.layers)
        names.push_back(l.name);
    return names;
}

}  // namespace

TEST_F(ConvertTest, LayersNamedWithABarAreDroppedAndTheRestCloseUp) {
    DrawingSpec recipe = layeredSpec({"0", "A|B", "C", "|LEAD", "TRAIL|", "D"});
    recipe.tables[layer][2][0] = 0x81;  // flags are carried as read
    Bytes input = composeDrawing(recipe);
    R10Drawing out = convertOk(recipe);
    EXPECT_EQ(layerNames(out), (std::vector<std::string>{"0", "C", "D"}));
    EXPECT_EQ(out.records[1][1], recipe.tables[layer][2]);
    EXPECT_EQ(out.layers[2].color, 6);
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_EQ(shell.cancelChecks, 2);
    EXPECT_EQ(readFile(inputPath), input);  // the input stays as it was
}

TEST_F(ConvertTest, EveryVersionGivesTheSameTableOrder) {
    for (const char* version : {"AC1002", "AC1003", "AC1004", "AC1009"}) {
        SCOPED_TRACE(version);
        DrawingSpec recipe = minimalSpec(version, 131);
        recipe.tables[block] = {blockRecord(0, "B", 0)};
        recipe.blockSection = EntityRec(13).bytes(std::string(version) == "AC1009");
        recipe.tables[style] = {styleRecord(0, "STANDARD", "txt", "")};
        recipe.tables[linetype] = {linetypeRecord("CONTINUOUS", "Solid line", 0, {})};
        recipe.tables[view] = {patternRecord(view, "V", 2)};
        if (std::string(version) == "AC1009") {
            recipe.tables[ucs] = {patternRecord(ucs, "U", 3)};
            recipe.tables[vport] = {patternRecord(vport, "*ACTIVE", 4)};
        }
        R10Drawing out = convertOk(recipe);  // the decoder checks order and contiguity
        EXPECT_EQ(out.entitiesStart, 0x51Eu);
        EXPECT_EQ(out.entitiesEnd, 0x51Eu);
        EXPECT_EQ(out.records[0].size(), 1u);
        EXPECT_EQ(out.records[2][0], recipe.tables[style][0]);
        EXPECT_EQ(out.records[3][0], recipe.tables[linetype][0]);
    }
}

TEST_F(ConvertTest, Release10DrawingNeedsNoOutput) {
    DrawingSpec recipe = minimalSpec("AC1006", 158);
    recipe.tables[style] = {styleRecord(0, "S", "f", "b")};
    Bytes input = composeDrawing(recipe);
    EXPECT_EQ(convert(input), 1);
    expectUntouched(input);
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_EQ(shell.cancelChecks, 0);

    Bytes stub = {'A', 'C', '1', '0', '0', '6'};  // as short as it gets
    EXPECT_EQ(convert(stub), 1);
    expectUntouched(stub);
}

TEST_F(ConvertTest, UnknownVersionIsRefusedAndNoOutputIsLeft) {
    for (const char* version : {"AC1012", "AC2.10", "MC0.0\x01"}) {
        DrawingSpec recipe = minimalSpec(version, 205);
        Bytes input = composeDrawing(recipe);
        shell.messages.clear();
        EXPECT_EQ(convert(input), -2);
        ASSERT_EQ(shell.messages.size(), 1u);
        EXPECT_EQ(shell.messages[0], " " + inputPath + " is not a valid .DWG file ");
        expectUntouched(input);
    }
}

TEST_F(ConvertTest, MissingInputIsReportedAndNoEmptyDrawingIsLeft) {
    EXPECT_EQ(revshift::resultCode(convertFile(inputPath, outputPath, shell)), -2);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0], " Unable to open input file " + inputPath);
    EXPECT_FALSE(outputExists());
}

// The drawing is read by position only: the descriptor's file offset stays where the caller
// left it, the descriptor stays open, and a folder is no drawing.
TEST_F(ConvertTest, TheInputDescriptorIsOnlyReadFrom) {
    ASSERT_TRUE(writeFile(inputPath, composeDrawing(minimalSpec("AC1009", 205))));
    const int fd = ::open(inputPath.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
    revshift::Conversion conversion;
    MemorySink sink;
    EXPECT_EQ(revshift::convert(conversion, fd, sink).status, revshift::ConversionStatus::converted);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);
    EXPECT_EQ(decodeR10(sink.bytes).version, "AC1006");
    ::close(fd);

    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(revshift::convert(conversion, folder, sink).status,
              revshift::ConversionStatus::inputUnopened);
    EXPECT_EQ(revshift::convert(conversion, -1, sink).status,
              revshift::ConversionStatus::inputUnopened);
    ::close(folder);
}

// A write or a seek of the sink that fails, early or at the very end (the file header written
// over its place), fails the conversion with its cause.
TEST_F(ConvertTest, SinkFailuresComeBackWithTheirCause) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    for (int i = 0; i < 400; ++i)
        recipe.tables[vport].push_back(patternRecord(vport, "V" + std::to_string(i), 1));
    ASSERT_TRUE(writeFile(inputPath, composeDrawing(recipe)));
    MemorySink whole;
    const int fd = ::open(inputPath.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    revshift::Conversion conversion;
    ASSERT_EQ(revshift::convert(conversion, fd, whole).status, revshift::ConversionStatus::converted);
    MemorySink counting;
    counting.failAt = 1 << 30;
    ASSERT_EQ(revshift::convert(conversion, fd, counting).status, revshift::ConversionStatus::converted);
    EXPECT_EQ(counting.bytes, whole.bytes);
    ASSERT_GE(counting.calls, 4);  // buffers written, sought back, the header written
    for (int at : {1, 2, counting.calls - 1, counting.calls}) {
        SCOPED_TRACE(at);
        MemorySink failing;
        failing.failAt = at;
        failing.failCause = ENOSPC;
        const revshift::ConversionResult r = revshift::convert(conversion, fd, failing);
        EXPECT_EQ(r.status, revshift::ConversionStatus::outputFailed);
        EXPECT_EQ(r.cause, ENOSPC);
    }
    ::close(fd);
}

TEST_F(ConvertTest, LayerCountLimits) {
    struct Case {
        int layers;
        int result;
    };
    for (const Case& c : {Case{1680, 1}, Case{1681, -3}, Case{0, -3}}) {
        SCOPED_TRACE(c.layers);
        DrawingSpec recipe = minimalSpec("AC1004", 131);
        recipe.tables[layer].clear();
        for (int i = 0; i < c.layers; ++i)
            recipe.tables[layer].push_back(layerRecord(0, "L" + std::to_string(i), 1, 0));
        Bytes input = composeDrawing(recipe);
        shell = RecordingShell{};
        EXPECT_EQ(convert(input), c.result);
        if (c.result == 1) {
            R10Drawing out = decodeR10(readFile(outputPath));
            EXPECT_EQ(out.layers.size(), 1680u);
            EXPECT_EQ(out.layers.back().name, "L1679");
            EXPECT_TRUE(shell.messages.empty());
        } else {
            EXPECT_EQ(shell.messages, std::vector<std::string>{" Not enough memory! "});
            expectUntouched(input);
        }
    }
}

TEST_F(ConvertTest, EscapeAtEitherCheckLeavesNoOutput) {
    for (int check : {1, 2}) {
        SCOPED_TRACE(check);
        DrawingSpec recipe = layeredSpec({"0", "A|B"});
        recipe.tables[style] = {styleRecord(0, "S", "f", "")};
        Bytes input = composeDrawing(recipe);
        shell = RecordingShell{};
        shell.escapeAtCheck = check;
        EXPECT_EQ(convert(input), 0);
        EXPECT_EQ(shell.cancelChecks, check);
        expectUntouched(input);
    }
}

TEST_F(ConvertTest, FailedWriteIsReportedWithItsCause) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    for (int i = 0; i < 40; ++i)
        recipe.tables[vport].push_back(patternRecord(vport, "V" + std::to_string(i), 1));
    Bytes input = composeDrawing(recipe);
    ASSERT_TRUE(writeFile(inputPath, input));

    // The output may not grow beyond 4096 bytes: writes past it fail as on a full disk (and
    // the signal the kernel sends for them must not end the program).
    dos::reportOversizeWritesAsFailures();  // as every program does
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = revshift::resultCode(convertFile(inputPath, outputPath, shell));
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(result, -2);
    EXPECT_EQ(shell.messages, std::vector<std::string>{" Unable to write output file for " +
                                                       inputPath + ": File too large "});
    expectUntouched(input);
}

// Huge counts with the largest record size and addresses beyond the end of the file: the
// tables run past the end, so the drawing is refused.
TEST_F(ConvertTest, DamagedCountsAndAddressesAreRefused) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    Bytes input = composeDrawing(recipe);
    for (int table = 0; table < 5; ++table) {
        if (table == 1)
            continue;
        put16(input, 0x2C + 10 * table, 1280);
        put16(input, 0x2C + 10 * table + 2, 32767);
        put32(input, 0x2C + 10 * table + 6, 0x7FFFFFF0);
    }
    put32(input, 0x14, 0xFFFFFFF0);
    put32(input, 0x1C, 0xFFFFFFF0);
    EXPECT_EQ(convert(input), -2);
    EXPECT_EQ(shell.messages.back(), " " + inputPath + " is not a valid .DWG file ");
    expectUntouched(input);
}

TEST_F(ConvertTest, CountsAbove32767ReadAsNoRecords) {
    DrawingSpec recipe = minimalSpec("AC1009", 205);
    recipe.tables[block] = {blockRecord(0, "B", 0)};
    Bytes input = composeDrawing(recipe);
    // 0x8000 is -32768 as a signed 16-bit count, so the one block record in the file is ignored
    // and the conversion still succeeds.
    put16(input, 0x2C + 2, 0x8000);
    EXPECT_EQ(convert(input), 1);
    EXPECT_TRUE(decodeR10(readFile(outputPath)).blocks.empty());
}

TEST_F(ConvertTest, DamagedFilesLeaveTheInputAndNoPartialOutput) {
    DrawingSpec recipe = layeredSpec({"0", "A|B", "C"});
    recipe.tables[block] = {blockRecord(0, "B", 0)};
    recipe.tables[style] = {styleRecord(0, "S", "f", "b")};
    recipe.tables[linetype] = {linetypeRecord("L", "d", 2, {1, 2})};
    recipe.tables[view] = {patternRecord(view, "V", 1)};
    recipe.tables[vport] = {patternRecord(vport, "*ACTIVE", 2)};
    const Bytes original = composeDrawing(recipe);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 150; ++round) {
        Bytes input = original;
        int changes = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < changes; ++i) {
            // Mostly the file header and directory, sometimes anywhere.
            std::size_t at = next() % 2 ? 6 + next() % 0x58 : next() % input.size();
            input[at] = static_cast<uint8_t>(next());
        }
        shell = RecordingShell{};
        int result = convert(input);
        SCOPED_TRACE(round);
        ASSERT_TRUE(result == 1 || result == -2 || result == -3) << result;
        EXPECT_EQ(readFile(inputPath), input);
        if (result == 1)
            EXPECT_EQ(decodeR10(readFile(outputPath)).version, "AC1006");
        else
            EXPECT_FALSE(outputExists());
    }
}

TEST_F(ConvertTest, TheInputVersionComesWithTheResult) {
    const Bytes release11 = composeDrawing(minimalSpec("AC1009", 205));
    const Bytes release10 = composeDrawing(minimalSpec("AC1006", 160));
    const Bytes release2{'A', 'C', '2', '.', '1', '0', 0, 0};
    // In this order: a refused or missing drawing after a converted one does not report the
    // version of the one before.
    const struct {
        const Bytes* input;  // none: no backup file
        int result, version;
    } cases[] = {{&release11, 1, 4}, {&release2, -2, -1}, {&release10, 1, 3}, {nullptr, -2, -1}};
    for (const auto& c : cases) {
        if (c.input) {
            ASSERT_TRUE(writeFile(inputPath, *c.input));
        }
        const revshift::ConversionResult r = convertFile(inputPath, outputPath, shell);
        EXPECT_EQ(revshift::resultCode(r), c.result);
        EXPECT_EQ(r.inputVersion, c.version);
        fs::remove(inputPath);
        fs::remove(outputPath);
    }
}
