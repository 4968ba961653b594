// The conversion driver end to end on composed drawings.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "revshift/core/convert.h"
#include "tests/revshift/drawing_writer.h"
#include "tests/revshift/r10_decoder.h"
#include "tests/revshift/recording_shell.h"

namespace fs = std::filesystem;
using namespace dwgtest;

namespace {

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("revshift_core_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        backup = (dir / "PLAN.BAK").string();
        drawing = (dir / "PLAN.DWG").string();
        shell = &installRecordingShell();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }
    // Writes the input as the backup and converts it.
    int convert(const Bytes& input) {
        EXPECT_TRUE(writeFile(backup, input));
        return revshift::convertDrawing(backup.c_str(), drawing.c_str());
    }
    fs::path dir;
    std::string backup, drawing;
    RecordingShell* shell = nullptr;
};

DrawingSpec minimalSpec(const std::string& version, uint16_t level) {
    DrawingSpec spec;
    spec.version = version;
    spec.headerLevel = level;
    spec.tables[layer] = {layerRecord(0, "0", 7, 0)};
    return spec;
}

}  // namespace

TEST_F(ConvertTest, LayerNamedWithBarIsDroppedAndTheRestCloseUp) {
    DrawingSpec spec = minimalSpec("AC1009", 205);
    spec.tables[layer] = {layerRecord(0, "0", 7, 0), layerRecord(0, "A|B", 1, 0),
                          layerRecord(0, "C", 3, 1)};
    ASSERT_EQ(convert(composeDrawing(spec)), 1);
    R10Drawing out = decodeR10(readFile(drawing));
    EXPECT_TRUE(out.problems.empty()) << out.problems.front();
    ASSERT_EQ(out.layers.size(), 2u);
    EXPECT_EQ(out.layers[0].name, "0");
    EXPECT_EQ(out.layers[1].name, "C");
    EXPECT_EQ(out.layers[1].color, 3);
    EXPECT_EQ(out.layers[1].linetype, 1);
    EXPECT_TRUE(shell->messages.empty());
    EXPECT_EQ(shell->cancelChecks, 2);
    EXPECT_EQ(readFile(backup), composeDrawing(spec));
}
