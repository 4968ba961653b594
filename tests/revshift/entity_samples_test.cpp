// Real AutoCAD drawings convert whole: the converted entity section and block definitions
// hold the same entities (types, layers, points, texts, blocks) as AutoCAD's DXF export of the
// same drawing, minus what the Release 10 form drops.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/revshift/entity_kit.h"

using namespace dwgtest;

namespace {

// Converts sample drawings and compares the result, record by record, with the DXF export that
// lies beside each one. readDxf splits the export into entity lists, pointsOf lines up a record's
// coordinates with the DXF point groups, and expectSame compares one pair. Pairs are formed by
// position, so erased records are taken out and the list lengths asserted before any comparison.
// The last two tests need no DXF: one covers inputs that are kept or refused, the other drawings
// that a tool writes during the test.
struct DxfEntity {
    std::string type;
    std::multimap<int, std::string> groups;
    // A missing group reads as an empty string, so it compares equal to an empty text in the
    // record.
    std::string text(int code) const {
        auto it = groups.find(code);
        return it == groups.end() ? std::string() : it->second;
    }
    bool has(int code) const { return groups.count(code) != 0; }
    // The has() test keeps std::stod from throwing on a missing group; a group that is present but
    // not numeric still throws.
    double real(int code) const { return has(code) ? std::stod(text(code)) : 0.0; }
};

struct DxfBlock {
    std::string name;
    std::vector<DxfEntity> entities;  // BLOCK first, ENDBLK last
};

struct DxfDrawing {
    std::vector<DxfEntity> entities;
    std::vector<DxfBlock> blocks;
};

// Group code and value lines (CR LF), the ENTITIES and BLOCKS sections split into entities.
DxfDrawing readDxf(const std::string& path) {
    // A file that cannot be opened yields no pairs and so an empty DxfDrawing; callers must assert
    // that the lists are filled.
    std::ifstream in(path);
    std::vector<std::pair<int, std::string>> pairs;
    std::string code, value;
    while (std::getline(in, code) && std::getline(in, value)) {
        if (!value.empty() && value.back() == '\r') value.pop_back();
        // The code line may keep its CR: std::stoi skips leading blanks and stops at the first
        // character that is no digit.
        pairs.emplace_back(std::stoi(code), value);
    }
    DxfDrawing dxf;
    std::string section;
    // Points to the entity list now being filled, and is null where pairs are to be ignored, as in
    // the header or table sections.
    std::vector<DxfEntity>* list = nullptr;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto [c, v] = pairs[i];
        if (c == 0 && v == "SECTION" && i + 1 < pairs.size()) {
            // Takes the section name from the following pair and steps over it, so that the name
            // is not handled as a group.
            section = pairs[++i].second;
            // In BLOCKS the list stays null here, because each BLOCK brings its own.
            list = section == "ENTITIES" ? &dxf.entities : nullptr;
            continue;
        }
        if (c == 0 && v == "ENDSEC") {
            section.clear();
            list = nullptr;
            continue;
        }
        if (c == 0 && section == "BLOCKS" && v == "BLOCK") {
            // push_back may move the blocks, so the list pointer is taken again after it. There is
            // no continue: the BLOCK pair goes on to the next test and becomes the first entity of
            // its own list.
            dxf.blocks.push_back({});
            list = &dxf.blocks.back().entities;
        }
        if (c == 0 && list) {
            list->push_back({v, {}});
        } else if (list && !list->empty()) {
            list->back().groups.emplace(c, v);
            // With one entity in the list the groups still belong to BLOCK, so code 2 is the
            // block's name. Later entities use code 2 as well, an INSERT for example, and must not
            // overwrite it.
            if (section == "BLOCKS" && c == 2 && list->size() == 1) dxf.blocks.back().name = v;
        }
    }
    return dxf;
}

// DXF names accepted for each record type. Type 21 may appear under either of two names. A type
// without an entry makes at() in expectSame throw, which fails the test.
const std::map<int, std::vector<std::string>> kTypeNames = {
    {1, {"LINE"}},
    {2, {"POINT"}},
    {3, {"CIRCLE"}},
    {4, {"SHAPE"}},
    {7, {"TEXT"}},
    {8, {"ARC"}},
    {9, {"TRACE"}},
    {11, {"SOLID"}},
    {12, {"BLOCK"}},
    {13, {"ENDBLK"}},
    {14, {"INSERT"}},
    {15, {"ATTDEF"}},
    {16, {"ATTRIB"}},
    {17, {"SEQEND"}},
    {19, {"POLYLINE"}},
    {20, {"VERTEX"}},
    {21, {"3DLINE", "LINE"}},
    {22, {"3DFACE"}},
    {23, {"DIMENSION"}},
};

struct Point {
    double x, y, z;
};

// The points of a converted record in the order of the DXF groups 10, 11, 12, 13.
std::vector<Point> pointsOf(const R10Entity& e) {
    std::vector<Point> p;
    // at() throws when a record has fewer coordinates than its type needs, which fails the test
    // instead of reading outside the vectors.
    auto at = [&](std::size_t i, double z) { p.push_back({e.xs.at(i), e.ys.at(i), z}); };
    // Records may leave out their z values; those count as 0.
    auto z = [&](std::size_t i) { return i < e.zs.size() ? e.zs[i] : 0.0; };
    switch (e.type) {
        case 1:
        case 21:
            at(0, z(0));
            at(1, z(1));
            break;
        case 22:
            for (std::size_t i = 0; i < 4; ++i) at(i, z(i));
            break;
        case 9:
        case 11:
            // Flat entities have one elevation, which serves as the z of each corner.
            for (std::size_t i = 0; i < 4; ++i) at(i, e.elevation);
            break;
        case 2: at(0, z(0)); break;
        // First point only: which further points a dimension holds depends on its type, so a later
        // index would not stand for group 10 + index.
        case 23: at(0, z(0)); break;
        case 12: at(0, e.reals.count("baseZ") ? e.reals.at("baseZ") : 0.0); break;
        case 3:
        case 4:
        case 7:
        case 8:
        case 14:
        case 15:
        case 16:
        case 20: at(0, e.elevation); break;
        // ENDBLK, SEQEND and POLYLINE arrive here and give no points, so expectSame compares no
        // coordinates for them.
        default: break;
    }
    return p;
}

// AutoCAD numbers anonymous blocks (*D) in its DXF export (*D2); the drawing holds "*D".
bool sameBlockName(const std::string& drawing, const std::string& dxf) {
    if (drawing == dxf) return true;
    // The drawing's name must be a prefix and the rest digits only: "*D" matches "*D2" but not
    // "*DX". Names without the asterisk have to be equal. The arguments cannot be swapped.
    return !drawing.empty() && drawing[0] == '*' && dxf.rfind(drawing, 0) == 0 &&
           dxf.find_first_not_of("0123456789", drawing.size()) == std::string::npos;
}

// The tolerance is relative to the DXF value b, but absolute once b is below 1: for b = 2000 a
// difference of 0.02 passes, for b = 0.5 only 0.00001.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(b)); }

// One converted record against the DXF entity.
void expectSame(const R10Entity& e, const DxfEntity& d, const Converted& out,
                const std::string& where) {
    SCOPED_TRACE(where + " " + d.type);
    const auto& names = kTypeNames.at(e.type);
    // A failed ASSERT leaves this function but not the caller's loop, so the remaining entities
    // are still compared.
    ASSERT_NE(std::find(names.begin(), names.end(), d.type), names.end()) << int(e.type);
    ASSERT_LT(e.layer, out.drawing.layers.size());
    EXPECT_EQ(out.drawing.layers[e.layer].name, d.text(8));
    std::vector<Point> points = pointsOf(e);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Point i has x in group 10 + i, y in 20 + i and z in 30 + i; the second point is 11, 21,
        // 31. A point whose x group is absent is passed over, while an absent z reads as 0.
        int code = 10 + int(i);
        if (!d.has(code)) continue;
        EXPECT_TRUE(near(points[i].x, d.real(code))) << code << ": " << points[i].x;
        EXPECT_TRUE(near(points[i].y, d.real(code + 10))) << code + 10 << ": " << points[i].y;
        EXPECT_TRUE(near(points[i].z, d.real(code + 20))) << code + 20 << ": " << points[i].z;
    }
    if (e.type == 3 || e.type == 8) {
        EXPECT_TRUE(near(e.reals.at("radius"), d.real(40)));
    }
    if (e.type == 7) {
        EXPECT_EQ(e.texts.at("value"), d.text(1));
    }
    if (e.type == 16) {
        EXPECT_EQ(e.texts.at("value"), d.text(1));
        EXPECT_EQ(e.texts.at("tag"), d.text(2));
    }
    if (e.type == 15) {
        EXPECT_EQ(e.texts.at("defaultValue"), d.text(1));
        EXPECT_EQ(e.texts.at("prompt"), d.text(3));
        EXPECT_EQ(e.texts.at("tag"), d.text(2));
    }
    if (e.type == 14 || e.type == 23) {
        int index = e.ints.at("blockIndex");
        // The cast turns a negative index into a huge one, so this one test guards both ends
        // before the block is looked up.
        ASSERT_LT(std::size_t(index), out.drawing.blocks.size());
        EXPECT_TRUE(sameBlockName(out.drawing.blocks[index].name, d.text(2)))
            << out.drawing.blocks[index].name;
    }
}

// Keeps the order of the records, on which the pairing with the DXF entities rests.
std::vector<R10Entity> unerased(const std::vector<R10Entity>& list) {
    std::vector<R10Entity> kept;
    for (const R10Entity& e : list)
        if (!e.erased) kept.push_back(e);
    return kept;
}

// The parameter is the sample's file name without extension, shared by the .dwg and the .dxf.
class SampleDrawing : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleDrawing, ConvertsEntityForEntity) {
    std::string base = std::string(SAMPLES_DIR) + "/" + GetParam();
    Bytes input = readFile(base + ".dwg");
    if (input.empty()) GTEST_SKIP() << SAMPLES_ABSENT;
    Converted out = convertBytes(input, GetParam());
    ASSERT_EQ(out.result, 1);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(out.drawing.version, "AC1006");
    DxfDrawing dxf = readDxf(base + ".dxf");
    // Without this, an unreadable DXF and an empty conversion result would agree with each other.
    ASSERT_FALSE(dxf.entities.empty());

    std::vector<R10Entity> entities = unerased(out.entities);
    ASSERT_EQ(entities.size(), dxf.entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i)
        expectSame(entities[i], dxf.entities[i], out, "entity " + std::to_string(i));

    ASSERT_FALSE(dxf.blocks.empty());
    for (const DxfBlock& block : dxf.blocks) {
        auto record = std::find_if(out.drawing.blocks.begin(), out.drawing.blocks.end(),
                                   [&](const R10Block& b) { return sameBlockName(b.name, block.name); });
        ASSERT_NE(record, out.drawing.blocks.end()) << block.name;
        // Block addresses count from the start of the blocks section, whereas record offsets are
        // compared as file positions.
        std::size_t start = out.drawing.blocksStart + record->address;
        std::vector<R10Entity> definition;
        // out.blocks runs through the definitions one after another: collecting starts at the
        // block's address and stops with its first ENDBLK, which is included because the DXF list
        // ends with it too.
        for (const R10Entity& e : out.blocks) {
            if (e.offset < start) continue;
            definition.push_back(e);
            if (e.type == 13) break;
        }
        definition = unerased(definition);
        ASSERT_EQ(definition.size(), block.entities.size()) << block.name;
        for (std::size_t i = 0; i < definition.size(); ++i)
            expectSame(definition[i], block.entities[i], out, block.name + " " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleDrawing,
                         ::testing::ValuesIn(kConvertedSamples), sampleTestName);

// The Release 10 sample passes through unchanged; the Release 2.10 one is refused.
TEST(SampleDrawings, OtherVersions) {
    Bytes r10 = readFile(std::string(SAMPLES_DIR) + "/r10-tmp_line.dwg");
    Bytes r210 = readFile(std::string(SAMPLES_DIR) + "/r2.10-entities.dwg");
    if (r10.empty() || r210.empty()) GTEST_SKIP() << SAMPLES_ABSENT;
    Converted passed = convertBytes(r10, "PASS");
    EXPECT_EQ(passed.result, 1);
    // Passing through means success without a new file: the input stays and no output is left
    // behind.
    EXPECT_TRUE(passed.inputKept);
    EXPECT_FALSE(passed.outputLeft);
    Converted refused = convertBytes(r210, "refused210");
    EXPECT_EQ(refused.result, -2);
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_NE(refused.messages[0].find("is not a valid .DWG file"), std::string::npos);
}

// The example drawings of tools/sample_drawings convert and read back whole.
TEST(SampleDrawings, ExampleDrawingsOfTheToolConvert) {
    const TempDir scratch;
    const std::string dir = scratch.path.string();
    std::string command = std::string(BIN_DIR) + "/sample_drawings " + dir + " >/dev/null";
    // The tool has to succeed before its files are read from the scratch directory.
    ASSERT_EQ(std::system(command.c_str()), 0);
    struct Expected {
        const char* file;
        const char* version;
        std::vector<int> types;
    };
    // Four lines, a polyline with four vertices and its SEQEND, then a line, circle, text and an
    // insert with one attribute and its SEQEND. Indexes 10 and 12 used below are the line and the
    // text after the polyline.
    const std::vector<int> early = {1, 1, 1, 1, 19, 20, 20, 20, 20, 17, 1, 3, 7, 14, 16, 17};
    std::vector<int> withDimension = early;
    withDimension.insert(withDimension.end(), {23, 22});
    std::vector<int> r9 = early;
    r9.insert(r9.end(), {14, 23, 22});
    const std::vector<Expected> expected = {
        {"plan-r11.dwg", "AC1009", withDimension}, {"plan-r9.dwg", "AC1004", r9}, {"plan-r26.dwg", "AC1003", withDimension}, {"plan-r25.dwg", "AC1002", early}};
    for (const Expected& x : expected) {
        SCOPED_TRACE(x.file);
        Bytes input = readFile(dir + "/" + x.file);
        ASSERT_EQ(std::string(input.begin(), input.begin() + 6), x.version);
        Converted out = convertBytes(input, x.file);
        ASSERT_EQ(out.result, 1);
        std::vector<int> types;
        for (const R10Entity& e : out.entities) types.push_back(e.type);
        EXPECT_EQ(types, x.types);
        std::vector<std::string> layers;
        for (const R10Layer& l : out.drawing.layers) layers.push_back(l.name);
        // The layer XREF|DOORS is not among the converted layers; what was drawn on it moves to
        // layer 0.
        EXPECT_EQ(layers, (std::vector<std::string>{"0", "WALLS", "TEXT", "DIMS"}));
        EXPECT_EQ(out.entities.at(10).layer, 0);  // the line on XREF|DOORS
        EXPECT_EQ(out.entities.at(12).texts.at("value"), "GROUND FLOOR");
        EXPECT_EQ(out.entities.at(12).layer, 2);
        EXPECT_EQ(out.blocks.size(), 14u);
    }
    Bytes r10 = readFile(dir + "/plan-r10.dwg");
    // The Release 10 example is decoded directly, without a conversion, to show that the tool's
    // own output has no problems for the decoder.
    R10Drawing drawing = decodeR10(r10);
    EXPECT_EQ(drawing.problems, std::vector<std::string>{});
    for (const R10Entity& e : decodeR10Entities(r10, drawing.entitiesStart, drawing.entitiesEnd))
        EXPECT_EQ(e.problem, "") << e.offset;
}

}  // namespace
