// The model reader: a drawing walked with the converter's own decoding, each part handed to a
// visitor; checked against an independent DXF reader on AutoCAD's own drawings and against the
// converted drawing, decoded from the file format, on the example drawings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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
        {1, "LINE"}, {2, "POINT"}, {3, "CIRCLE"}, {4, "SHAPE"}, {7, "TEXT"}, {8, "ARC"}, {9, "TRACE"}, {11, "SOLID"}, {12, "BLOCK"}, {13, "ENDBLK"}, {14, "INSERT"}, {15, "ATTDEF"}, {16, "ATTRIB"}, {17, "SEQEND"}, {19, "POLYLINE"}, {20, "VERTEX"}, {21, "3DLINE"}, {22, "3DFACE"}, {23, "DIMENSION"}, {24, "VIEWPORT"}};
    const auto at = names.find(type);
    return at == names.end() ? "?" : at->second;
}

// Counts what the reader hands on, and checks the order of the walk as it goes.
struct Census final : revshift::DrawingVisitor {
    int headers = 0, tablesAfterEntities = 0;
    std::vector<std::string> layers, blockNames, headerLines;
    std::map<std::string, int> entities;                       // by kind, the entity section
    std::map<std::string, std::map<std::string, int>> blocks;  // by block, then kind
    std::map<int, int> byType;                                 // every record, by type code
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
        if (e.erased || e.type == 17 || e.type == 24) return;  // DXF has no SEQEND of its own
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

INSTANTIATE_TEST_SUITE_P(Samples, SampleCensus,
                         ::testing::Values("r11-entities-2d", "r10-tmp_line", "r9-entities",
                                           "r2.6-entities"),
                         sampleTestName);

// A version the converter does not take is no drawing for the reader either: nothing visited.
TEST(DrawingReader, RefusesVersionsItCannotRead) {
    const fs::path samples(SAMPLES_DIR);
    if (!fs::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    Census census;
    EXPECT_EQ(readFileWith((samples / "r2.10-entities.dwg").string(), census).status,
              revshift::ConversionStatus::invalidDrawing);
    EXPECT_EQ(census.headers + census.seen + int(census.layers.size()), 0);
}

// The points of the LINE records of AutoCAD's Release 10 drawing, as ezdxf reads its DXF.
TEST(DrawingReader, Release10LinesAreThoseOfItsDxf) {
    const fs::path samples(SAMPLES_DIR);
    if (!fs::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    struct Lines final : revshift::DrawingVisitor {
        std::vector<std::string> lines;
        bool inBlock = false;
        void beginBlock(int, const revshift::BlockRecord&) override { inBlock = true; }
        void endBlock(int) override { inBlock = false; }
        void entity(const revshift::EntityRecord& e) override {
            if (e.type != 1 || e.erased) return;
            char text[160];
            std::snprintf(text, sizeof text, "%s %.6f %.6f %.6f %.6f", inBlock ? "BLOCK" : "ENTITY",
                          e.x[0], e.y[0], e.x[1], e.y[1]);
            lines.emplace_back(text);
        }
    } walked;
    ASSERT_EQ(readFileWith((samples / "r10-tmp_line.dwg").string(), walked).status,
              revshift::ConversionStatus::read);
    std::sort(walked.lines.begin(), walked.lines.end());
    std::string mine;
    for (const std::string& line : walked.lines) mine += line + "\n";
    const std::string script =
        "import ezdxf,sys\n"
        "d=ezdxf.readfile(sys.argv[1])\n"
        "f=lambda w,e:'%s %.6f %.6f %.6f %.6f'%(w,e.dxf.start.x,e.dxf.start.y,e.dxf.end.x,e.dxf.end.y)\n"
        "l=[f('ENTITY',e) for e in d.modelspace().query('LINE')]\n"
        "l+=[f('BLOCK',e) for b in d.blocks if not b.name.lower().startswith(('*model','*paper','$')) for e in b.query('LINE')]\n"
        "print(''.join(x+chr(10) for x in sorted(l)),end='')\n";
    const TempDir dir;
    writeBytes(dir.path / "lines.py", script);
    const std::string dxf = commandOutput(py + " '" + (dir.path / "lines.py").string() + "' '" +
                                          (samples / "r10-tmp_line.dxf").string() + "'");
    EXPECT_FALSE(walked.lines.empty());
    EXPECT_EQ(mine, dxf);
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
        Census census;
        const revshift::ConversionResult r = readFileWith(path, census);
        ASSERT_EQ(r.status, revshift::ConversionStatus::read) << r.what;
        EXPECT_EQ(readFile(path), input);
        if (r.inputVersion == revshift::versionAC1006) {
            EXPECT_GT(census.seen, 0);  // walked; no conversion to compare with
            continue;
        }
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

// A drawing walked as the AC1006 writer carries it: each table record's fields, each entity
// composed again by the converter's own writer with its layer named, the main header
// variables. The walk of a conversion's input (`input`) leaves out what the conversion leaves
// out: the layers named with "|" (their entities go to the first layer written), VIEWPORT
// records and the polyface-mesh flags.
struct CarriedModel final : revshift::DrawingVisitor {
    explicit CarriedModel(bool conversionInput) : input(conversionInput) {
        composer.recordBuffer = static_cast<uint8_t*>(std::calloc(revshift::kRecordBufferSize, 1));
    }
    bool input;
    revshift::Conversion composer;
    std::string variables;
    std::vector<std::string> tables, entities, layerNames;
    std::vector<bool> dropped;
    bool inBlock = false;

    template <typename Record> static std::string bytesOf(const Record& r) {
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    }
    void header(const revshift::ConversionContext&, const revshift::HeaderVariables& v) override {
        composer.headerVariables.HANDLING = v.HANDLING;
        std::ostringstream out;
        out.precision(17);
        for (const double* p : {v.INSBASE, v.EXTMIN, v.EXTMAX}) out << p[0] << ' ' << p[1] << ' ' << p[2] << ' ';
        out << v.LIMMIN[0] << ' ' << v.LIMMAX[1] << ' ' << v.LTSCALE << ' ' << v.HANDLING;
        for (const uint8_t b : v.HANDSEED) out << ' ' << int(b);
        variables = out.str();
    }
    void block(int, const revshift::BlockRecord& r) override {
        tables.push_back("BLOCK " + std::string(r.name) + " " + std::to_string(r.flags & 0xC3));
    }
    void layer(int, const revshift::LayerRecord& r) override {
        const bool drops = input && std::strchr(r.name, '|') != nullptr;
        layerNames.emplace_back(r.name);
        dropped.push_back(drops);
        if (!drops) tables.push_back("LAYER " + bytesOf(r));
    }
    void textStyle(int, const revshift::StyleRecord& r) override { tables.push_back("STYLE " + bytesOf(r)); }
    void linetype(int, const revshift::LinetypeRecord& r) override { tables.push_back("LTYPE " + bytesOf(r)); }
    void view(int, const revshift::ViewRecord& r) override { tables.push_back("VIEW " + bytesOf(r)); }
    void ucs(int, const revshift::UcsRecord& r) override { tables.push_back("UCS " + bytesOf(r)); }
    void viewport(int, const revshift::VportRecord& r) override { tables.push_back("VPORT " + bytesOf(r)); }
    void beginBlock(int, const revshift::BlockRecord&) override { inBlock = true; }
    void endBlock(int) override { inBlock = false; }

    std::string layerName(uint16_t index) const {
        if (index < layerNames.size() && !dropped[index]) return layerNames[index];
        const auto first = std::find(dropped.begin(), dropped.end(), false);
        return first == dropped.end() ? "" : layerNames[std::size_t(first - dropped.begin())];
    }
    void entity(const revshift::EntityRecord& e) override {
        if (input && e.type == revshift::entityViewport) return;
        revshift::EntityRecord& c = composer.currentEntity;
        c = e;
        if (input) {
            c.polylineFlags &= uint16_t(~revshift::kPolyfaceMeshPolyline);
            c.vertexFlags &= uint16_t(~revshift::kPolyfaceMeshVertex);
        }
        composer.conversion.writingBlockSection = inBlock;
        revshift::beginEntityOutput(composer);
        revshift::composeEntity(composer);
        std::string bytes(reinterpret_cast<const char*>(composer.recordBuffer), composer.recordPos);
        bytes[revshift::headerLayerAt] = bytes[revshift::headerLayerAt + 1] = 0;
        entities.push_back(std::string(inBlock ? "BLOCK " : "ENTITY ") + layerName(e.layer) + " " + bytes);
    }
};

struct MemorySink final : revshift::OutputSink {
    std::string bytes;
    std::size_t at = 0;
    int write(const void* data, std::size_t count) override {
        if (bytes.size() < at + count) bytes.resize(at + count);
        std::memcpy(bytes.data() + at, data, count);
        at += count;
        return 0;
    }
    int seek(long position) override {
        at = std::size_t(position);
        return 0;
    }
};

// Where two lists first differ, for the failure message.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            return "record " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " +
                   std::to_string(b.size());
    return "none";
}

// Every drawing the converter reads, converted: the AC1006 drawing it wrote, walked, gives the
// tables, entities and header the original gives walked. The example drawings, AutoCAD's
// drawings and a mixed drawing of 3000 entities of each version; the AC1006 ones are walked
// whole.
TEST(DrawingReader, TheConvertedDrawingWalksAsItsOriginal) {
    const TempDir dir;
    ASSERT_EQ(runBinary(std::string(BIN_DIR) + "/sample_drawings", {dir.path.string()}, "", dir.path).status, 0);
    std::vector<std::string> drawings;
    for (const auto& entry : fs::directory_iterator(dir.path)) drawings.push_back(entry.path().string());
    for (const char* version : {"r11", "r10", "r9", "r26", "r25"}) {
        const std::string path = dir.file(std::string("mixed-") + version + ".dwg");
        ASSERT_EQ(runBinary(std::string(BIN_DIR) + "/sample_drawings", {"--mixed", "3000", path, version}, "",
                            dir.path)
                      .status,
                  0);
        drawings.push_back(path);
    }
    const fs::path samples(SAMPLES_DIR);
    if (fs::exists(samples))
        for (const char* name : {"r11-entities-2d", "r10-tmp_line", "r9-entities", "r2.6-entities"})
            drawings.push_back((samples / (std::string(name) + ".dwg")).string());
    int converted = 0, release10 = 0;
    for (const std::string& path : drawings) {
        SCOPED_TRACE(path);
        CarriedModel original(true);
        const revshift::ConversionResult r = readFileWith(path, original);
        ASSERT_EQ(r.status, revshift::ConversionStatus::read) << r.what;
        if (r.inputVersion == revshift::versionAC1006) {
            EXPECT_FALSE(original.entities.empty());
            ++release10;
            continue;
        }
        MemorySink sink;
        const int fd = ::open(path.c_str(), O_RDONLY);
        const auto conversion = std::make_unique<revshift::Conversion>();
        ASSERT_EQ(revshift::convert(*conversion, fd, sink).status, revshift::ConversionStatus::converted);
        ::close(fd);
        const std::string output = dir.file("converted.dwg");
        writeBytes(output, sink.bytes);
        CarriedModel walked(false);
        const revshift::ConversionResult again = readFileWith(output, walked);
        ASSERT_EQ(again.status, revshift::ConversionStatus::read) << again.what;
        EXPECT_EQ(again.inputVersion, revshift::versionAC1006);
        EXPECT_EQ(walked.variables, original.variables);
        EXPECT_TRUE(walked.tables == original.tables) << firstDifference(walked.tables, original.tables);
        EXPECT_TRUE(walked.entities == original.entities) << firstDifference(walked.entities, original.entities);
        EXPECT_GT(original.entities.size(), 0u);
        ++converted;
    }
    EXPECT_GE(converted, 8);
    EXPECT_GE(release10, 2);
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
