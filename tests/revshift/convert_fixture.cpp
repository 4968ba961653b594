#include "tests/revshift/convert_fixture.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace dwgtest {

void ConvertFixture::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    dir = fs::temp_directory_path() / ("revshift_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    backup = (dir / "PLAN.BAK").string();
    drawing = (dir / "PLAN.DWG").string();
    shell = &installRecordingShell();
}

void ConvertFixture::TearDown() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

int ConvertFixture::convert(const Bytes& input) {
    EXPECT_TRUE(writeFile(backup, input));
    return revshift::convertDrawing(backup.c_str(), drawing.c_str());
}

R10Drawing ConvertFixture::convertOk(const DrawingSpec& spec) {
    EXPECT_EQ(convert(composeDrawing(spec)), 1);
    R10Drawing out = decodeR10(readFile(drawing));
    for (const std::string& problem : out.problems)
        ADD_FAILURE() << spec.version << ": " << problem;
    return out;
}

bool ConvertFixture::drawingExists() const { return fs::exists(drawing); }
bool ConvertFixture::backupExists() const { return fs::exists(backup); }

DrawingSpec minimalSpec(const std::string& version, uint16_t headerLevel) {
    DrawingSpec spec;
    spec.version = version;
    spec.headerLevel = headerLevel;
    spec.tables[layer] = {layerRecord(0, "0", 7, 0)};
    return spec;
}

}  // namespace dwgtest
