// The model reader: a drawing walked with the converter's own decoding, each part handed to a
// visitor; checked against an independent DXF reader on AutoCAD's own drawings and against the
// converted drawing, decoded from the file format, on the example drawings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "revshift/core/drawing_reader.h"
#include "tests/revshift/entity_kit.h"
#include "tests/support/program_run.h"

using namespace dwgtest;
namespace fs = std::filesystem;

namespace {

const char* kindName(uint8_t type) {
    static const std::map<uint8_t, const char*> names = {
        {1, "LINE"}, {2, "POINT"}, {3, "CIRCLE"}, {4, "SHAPE"}, {7, "TEXT"}, {8, "ARC"},
        {9, "TRACE"}, {11, "SOLID"}, {12, "BLOCK"}, {13, "ENDBLK"}, {14, "INSERT"},
        {15, "ATTDEF"}, {16, "ATTRIB"}, {17, "SEQEND"}, {19, "POLYLINE"}, {20, "VERTEX"},
        {21, "3DLINE"}, {22, "3DFACE"}, {23, "DIMENSION"}, {24, "VIEWPORT"}};
    const auto at = names.find(type);
    return at == names.end() ? "?" : at->second;
}

// Counts what the reader hands on, and checks the order of the walk as it goes.
struct Census final : revshift::DrawingVisitor {
    int headers = 0, tablesAfterEntities = 0;
    std::vector<std::string> layers, blockNames, headerLines;
    std::map<std::string, int> entities;                         // by kind, the entity section
    std::map<std::string, std::map<std::string, int>> blocks;    // by block, then kind
    std::map<int, int> byType;                                   // every record, by type code
    int openBlock = -1, definitions = 0, unbracketed = 0, seen = 0;
    bool entitiesBegun = false;

    void header(const revshift::ConversionContext&, const revshift::HeaderVariables& h) override {
        ++headers;
        auto line = [this](const char* name, const double* v) {
            std::string text = std::string("HEADER ") + name;
            for (int i = 0; i < 2; ++i) {
                char number[32];
                std::snprintf(number, sizeof number, " %.4f", std::round(v[i] * 1e4) / 1e4 + 0.0);
                text += number;
            }
            headerLines.push_back(text);
        };
        line("LIMMIN", h.LIMMIN);
        line("LIMMAX", h.LIMMAX);
        line("EXTMIN", h.EXTMIN);
        line("EXTMAX", h.EXTMAX);
    }
    void block(int index, const revshift::BlockRecord& r) override {
        EXPECT_EQ(index, int(blockNames.size()));
        blockNames.emplace_back(r.name);
        if (entitiesBegun) ++tablesAfterEntities;
    }
    void layer(int index, const revshift::LayerRecord& r) override {
        EXPECT_EQ(index, int(layers.size()));
        layers.emplace_back(r.name);
        if (entitiesBegun) ++tablesAfterEntities;
    }
    void entity(const revshift::EntityRecord& e) override {
        entitiesBegun = true;
        ++seen;
        ++byType[e.type];
        if (e.erased || e.type == 17 || e.type == 24) return;   // DXF has no SEQEND of its own
        if (openBlock < 0) {
            ++entities[kindName(e.type)];
        } else if (e.type != 12 && e.type != 13) {
            ++blocks[blockNames.at(std::size_t(openBlock))][kindName(e.type)];
        }
    }
    void beginBlock(int index, const revshift::BlockRecord& r) override {
        if (openBlock >= 0) ++unbracketed;
        EXPECT_EQ(blockNames.at(std::size_t(index)), std::string(r.name));
        openBlock = index;
        ++definitions;
    }
    void endBlock(int index) override {
        if (openBlock != index) ++unbracketed;
        openBlock = -1;
    }

    // As dxf_census.py prints it. AutoCAD's DXF names an anonymous block (*D, *U, ...) with
    // its index in the block table after the letter.
    std::string text() const {
        std::vector<std::string> lines = headerLines;
        for (const std::string& name : layers) lines.push_back("LAYER " + name);
        for (const auto& [kind, n] : entities) lines.push_back("ENTITY " + kind + " " + std::to_string(n));
        for (const auto& [name, kinds] : blocks) {
            const auto index = std::find(blockNames.begin(), blockNames.end(), name) - blockNames.begin();
            const std::string dxfName = name.size() == 2 && name[0] == '*' ? name + std::to_string(index) : name;
            for (const auto& [kind, n] : kinds)
                lines.push_back("BLOCK " + dxfName + " " + kind + " " + std::to_string(n));
        }
        std::sort(lines.begin(), lines.end());
        std::string all;
        for (const std::string& line : lines) all += (all.empty() ? "" : "\n") + line;
        return all + "\n";
    }
};

revshift::ConversionResult readFileWith(const std::string& path, revshift::DrawingVisitor& v) {
    const auto c = std::make_unique<revshift::Conversion>();
    const int fd = ::open(path.c_str(), O_RDONLY);
    const revshift::ConversionResult r = revshift::readDrawing(*c, fd, v);
    if (fd >= 0) ::close(fd);
    return r;
}

std::string python() {
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import ezdxf' >/dev/null 2>&1").c_str()) == 0) return p;
    return "";
}

// Names are compared as AutoCAD's DXF spells them (upper case); ezdxf keeps them as written.
std::string upper(std::string text) {
    for (char& ch : text) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

class SampleCensus : public ::testing::TestWithParam<std::string> {};

// Every layer, every entity of the entity section and of each block definition, by kind, as
// ezdxf reads AutoCAD's own DXF of the same drawing.
TEST_P(SampleCensus, MatchesAutoCADsDxf) {
    const fs::path samples(SAMPLES_DIR);
    if (!fs::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    const std::string name = GetParam();
    Census census;
    const revshift::ConversionResult r = readFileWith((samples / (name + ".dwg")).string(), census);
    ASSERT_EQ(r.status, revshift::ConversionStatus::read) << r.what;
    EXPECT_EQ(census.headers, 1);
    EXPECT_EQ(census.tablesAfterEntities, 0);
    EXPECT_EQ(census.unbracketed, 0);
    EXPECT_EQ(census.openBlock, -1);
    const std::string dxf = commandOutput(py + " '" FIXTURES_DIR "/dxf_census.py' '" +
                                          (samples / (name + ".dxf")).string() + "'");
    ASSERT_FALSE(dxf.empty());
    EXPECT_EQ(upper(census.text()), upper(dxf));
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleCensus, ::testing::ValuesIn(convertedSamples),
                         sampleTestName);

// A version the converter does not take is no drawing for the reader either, and a Release 10
// drawing is not walked: nothing visited.
TEST(DrawingReader, RefusesVersionsItCannotRead) {
    const fs::path samples(SAMPLES_DIR);
    if (!fs::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    const struct {
        const char* name;
        revshift::ConversionStatus status;
    } cases[] = {{"r2.10-entities.dwg", revshift::ConversionStatus::invalidDrawing},
                 {"r10-tmp_line.dwg", revshift::ConversionStatus::release10}};
    for (const auto& c : cases) {
        Census census;
        EXPECT_EQ(readFileWith((samples / c.name).string(), census).status, c.status) << c.name;
        EXPECT_EQ(census.headers + census.seen + int(census.layers.size()), 0) << c.name;
    }
}

// The example drawings of every version, read and converted: each entity record the reader
// hands on is one the conversion wrote (VIEWPORT records are not written), type for type, and
// the walk reads the drawing without writing it.
TEST(DrawingReader, EveryEntityReadIsOneTheConversionWrites) {
    const TempDir dir;
    ASSERT_EQ(runBinary(std::string(BIN_DIR) + "/sample_drawings", {dir.path.string()}, "", dir.path).status, 0);
    int drawings = 0;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const Bytes input = readFile(path);
        if (input.size() >= 6 && std::string(input.begin(), input.begin() + 6) == "AC1006")
            continue;   // not walked (RefusesVersionsItCannotRead)
        Census census;
        const revshift::ConversionResult r = readFileWith(path, census);
        ASSERT_EQ(r.status, revshift::ConversionStatus::read) << r.what;
        EXPECT_EQ(readFile(path), input);
        const Converted out = convertBytes(input, "example");
        ASSERT_EQ(out.result, 1);
        std::map<int, int> written;
        for (const auto* list : {&out.entities, &out.blocks})
            for (const R10Entity& e : *list) ++written[e.type];
        std::map<int, int> read = census.byType;
        read.erase(24);
        EXPECT_EQ(read, written);
        EXPECT_EQ(census.layers.size(), out.drawing.layers.size() +
                  std::count_if(census.layers.begin(), census.layers.end(),
                                [](const std::string& l) { return l.find('|') != std::string::npos; }));
        ++drawings;
    }
    EXPECT_GE(drawings, 4);
}

// A record the reader refuses ends the walk: what came before it was visited, the result says
// which record and why, as a conversion's does.
TEST(DrawingReader, ARefusedRecordEndsTheWalkWithItsReason) {
    DrawingSpec recipe = entitySpec("AC1009");
    append(recipe.entities, EntityRec(1).xyz(0, 0, 0).xyz(1, 1, 0).bytes(true));
    append(recipe.entities, EntityRec(7).xy(0, 0).f64(1).str(std::string(2000, 'x')).bytes(true));
    append(recipe.entities, EntityRec(1).xyz(2, 2, 0).xyz(3, 3, 0).bytes(true));
    const TempDir dir;
    const std::string path = dir.file("refused.dwg");
    ASSERT_TRUE(writeFile(path, composeDrawing(recipe)));
    Census census;
    const revshift::ConversionResult r = readFileWith(path, census);
    EXPECT_EQ(r.status, revshift::ConversionStatus::invalidDrawing);
    EXPECT_STREQ(r.what, "Entity record larger than the record buffer");
    EXPECT_EQ(r.position, long(composedLayout(recipe).entitiesStart) + long(EntityRec(1).xyz(0, 0, 0).xyz(1, 1, 0).bytes(true).size()));
    EXPECT_EQ(census.entities, (std::map<std::string, int>{{"LINE", 1}}));
    EXPECT_EQ(census.definitions, 0);
}

}  // namespace
