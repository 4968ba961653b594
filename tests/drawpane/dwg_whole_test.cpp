// DRAWPANE's drawings (DWG): each of AutoCAD's sample drawings painted as the DXF AutoCAD wrote
// of it, record kind by record kind of the metafile (decoded from the file format); an
// independent DXF reader's outlines inked on the drawing's picture; the lines and polylines
// reading; the file told by its first bytes; damaged drawings refused in the converter's words.
#include <gtest/gtest.h>

#include <QImage>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drawpane/dwg_whole.h"
#include "drawpane/dxf_reader.h"
#include "drawpane/dxf_whole.h"
#include "drawpane/viewer.h"
#include "drawpane_kit.h"
#include "platform/win/metafile.h"
#include "platform/win/raster.h"
#include "revshift/core/convert.h"
#include "tools/drawing_writer/drawing_writer.h"
#include "tools/drawing_writer/entity_records.h"

namespace {

namespace fs = std::filesystem;

// The sample drawings that come with AutoCAD's DXF of them.
const char* const kSamples[] = {"r11-entities-2d", "r10-tmp_line", "r9-entities", "r2.6-entities"};

// The metafile's records by function (a kind of record: lines, polylines, arcs, ellipses,
// polygons, texts, and the pens, brushes and fonts made for them), in the order written.
using ByKind = std::map<std::uint16_t, std::vector<std::vector<std::int16_t>>>;

struct Picture {
    int result = 0;
    drawpane::DxfReading reading;
    ByKind kinds;
    std::size_t records = 0;
    QImage painted;
};

Picture paint(const std::string& path, bool whole, int side = 800) {
    kit::ensureQtApp();
    Picture p;
    p.reading.whole = whole;
    p.painted = QImage(side, side, QImage::Format_RGB32);
    p.painted.fill(Qt::white);
    win::HMETAFILE mf = nullptr;
    {
        win::RasterSurface surface(&p.painted);
        win::HDC paintDC = win::CreateSurfaceDC(&surface);
        drawpane::setUpMapping(paintDC, side, side);
        win::HDC metafileDC = win::CreateMetaFile(nullptr);
        p.result = drawpane::readDrawingFile(path.c_str(), paintDC, metafileDC, p.reading);
        win::DeleteDC(paintDC);
        mf = win::CloseMetaFile(metafileDC);
    }
    const auto bits = win::GetMetaFileBits(mf);
    win::DeleteMetaFile(mf);
    const kit::WmfFile wmf = kit::decodeWmf(std::string(bits.begin(), bits.end()));
    EXPECT_TRUE(wmf.ok) << path;
    for (const kit::WmfRecord& r : wmf.records) p.kinds[r.function].push_back(r.params);
    p.records = wmf.records.size();
    return p;
}

std::string kindName(std::uint16_t function) {
    static const std::map<std::uint16_t, const char*> names = {
        {win::META_MOVETO, "MOVETO"}, {win::META_LINETO, "LINETO"}, {win::META_POLYLINE, "POLYLINE"}, {win::META_POLYGON, "POLYGON"}, {win::META_ARC, "ARC"}, {win::META_ELLIPSE, "ELLIPSE"}, {win::META_TEXTOUT, "TEXTOUT"}, {win::META_CREATEPENINDIRECT, "PEN"}, {win::META_CREATEBRUSHINDIRECT, "BRUSH"}, {win::META_CREATEFONTINDIRECT, "FONT"}};
    const auto at = names.find(function);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04x", function);
    return at == names.end() ? hex : at->second;
}

// Two pictures, record kind by record kind.
void expectSameKinds(const Picture& a, const Picture& b, const std::string& what) {
    std::map<std::uint16_t, bool> functions;
    for (const auto& [f, list] : a.kinds) functions[f] = true;
    for (const auto& [f, list] : b.kinds) functions[f] = true;
    for (const auto& [f, unused] : functions) {
        const auto& left = a.kinds.count(f) ? a.kinds.at(f) : std::vector<std::vector<std::int16_t>>{};
        const auto& right = b.kinds.count(f) ? b.kinds.at(f) : std::vector<std::vector<std::int16_t>>{};
        EXPECT_TRUE(left == right) << what << ": " << kindName(f) << " records " << left.size() << " and " << right.size();
    }
}

fs::path samples() { return fs::path(SAMPLES_DIR); }

std::string python() {
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import ezdxf' >/dev/null 2>&1").c_str()) == 0) return p;
    return "";
}

// Each sample drawing, and the drawing the converter makes of it (AC1006), paints what its DXF
// paints: every kind of metafile record the same, in the same order, the same counts of
// entities drawn and skipped, the same extents.
TEST(DwgDrawing, SamplesPaintAsTheirDxfKindByKind) {
    if (!fs::exists(samples())) GTEST_SKIP() << SAMPLES_ABSENT;
    kit::TempDir dir;
    for (const char* name : kSamples) {
        const std::string dwg = (samples() / (std::string(name) + ".dwg")).string();
        const Picture fromDxf = paint((samples() / (std::string(name) + ".dxf")).string(), true);
        ASSERT_EQ(fromDxf.result, drawpane::dxfRead) << name;
        // The converted drawing, from the converter library.
        revshift::Conversion conversion;
        struct FileSink final : revshift::OutputSink {
            int fd;
            int write(const void* bytes, std::size_t count) override {
                return ::write(fd, bytes, count) == static_cast<ssize_t>(count) ? 0 : EIO;
            }
            int seek(long position) override { return ::lseek(fd, position, SEEK_SET) < 0 ? errno : 0; }
        } sink;
        const std::string converted = dir / (std::string(name) + "-r10.dwg");
        sink.fd = ::open(converted.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open(dwg.c_str(), O_RDONLY);
        const revshift::ConversionStatus status = revshift::convert(conversion, in, sink).status;
        ::close(in);
        ::close(sink.fd);
        ASSERT_TRUE(status == revshift::ConversionStatus::converted || status == revshift::ConversionStatus::release10);
        for (const std::string& path : {dwg, status == revshift::ConversionStatus::converted ? converted : dwg}) {
            const Picture fromDwg = paint(path, true);
            ASSERT_EQ(fromDwg.result, drawpane::dxfRead) << path << ": " << fromDwg.reading.refusal;
            EXPECT_GT(fromDwg.kinds.count(win::META_LINETO), 0u) << path;
            expectSameKinds(fromDwg, fromDxf, path);
            EXPECT_EQ(fromDwg.reading.drawn, fromDxf.reading.drawn) << path;
            EXPECT_EQ(fromDwg.reading.skipped, fromDxf.reading.skipped) << path;
            // The DXF holds the extents to six decimals.
            const double side = fromDxf.reading.mapped.extMaxX - fromDxf.reading.mapped.extMinX;
            EXPECT_NEAR(fromDwg.reading.mapped.extMinX, fromDxf.reading.mapped.extMinX, side * 1e-5) << path;
            EXPECT_NEAR(fromDwg.reading.mapped.extMaxY, fromDxf.reading.mapped.extMaxY, side * 1e-5) << path;
            EXPECT_TRUE(fromDwg.painted == fromDxf.painted) << path;
        }
    }
}

// A pixel that is not white within `radius` of (x, y).
bool inkNear(const QImage& image, int x, int y, int radius) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() && image.pixel(px, py) != qRgb(255, 255, 255))
                return true;
        }
    return false;
}

// The points along the outlines ezdxf finds in AutoCAD's DXF of each sample, and the entities
// it counts drawn, land on the picture of the drawing itself.
TEST(DwgDrawing, TheOtherReadersOutlinesOfTheDxfLandOnTheDrawingsPicture) {
    if (!fs::exists(samples())) GTEST_SKIP() << SAMPLES_ABSENT;
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    constexpr int kSide = 800;
    for (const char* name : kSamples) {
        const std::string dxf = (samples() / (std::string(name) + ".dxf")).string();
        std::vector<std::pair<double, double>> points;
        long drawn = -1;
        FILE* p = ::popen((py + " '" FIXTURES_DIR "/dxf_outline.py' '" + dxf + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[256];
        while (std::fgets(line, sizeof line, p)) {
            double x, y;
            if (std::sscanf(line, "P %lf %lf", &x, &y) == 2) points.emplace_back(x, y);
            std::sscanf(line, "DRAWN %ld", &drawn);
        }
        EXPECT_EQ(::pclose(p), 0) << name;
        ASSERT_GT(points.size(), 10u) << name;
        const Picture picture = paint((samples() / (std::string(name) + ".dwg")).string(), true, kSide);
        ASSERT_EQ(picture.result, drawpane::dxfRead) << name;
        EXPECT_EQ(picture.reading.drawn, drawn) << name;
        std::size_t inked = 0;
        for (const auto& [x, y] : points) {
            const win::POINT l = drawpane::wholeLogical(picture.reading.mapped, x, y);
            inked += inkNear(picture.painted, l.x * kSide / drawpane::kLogicalSize, l.y * kSide / drawpane::kLogicalSize, 2);
        }
        EXPECT_GE(inked, points.size() * 95 / 100) << name << ": " << inked << " of " << points.size();
    }
}

// The example drawings of every version (sample_drawings), in DIR.
std::vector<std::string> exampleDrawings(const kit::TempDir& dir) {
    const std::string cmd = "'" BIN_DIR "/sample_drawings' '" + dir.path + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(dir.path))
        if (e.path().extension() == ".dwg") paths.push_back(e.path().string());
    EXPECT_EQ(paths.size(), 5u);
    return paths;
}

// Read as lines and polylines, a drawing shows those of its entity section only, in its own
// extents, and counts every other entity as skipped.
TEST(DwgDrawing, LinesAndPolylinesShowOnlyThose) {
    kit::TempDir dir;
    for (const std::string& path : exampleDrawings(dir)) {
        const Picture whole = paint(path, true);
        const Picture lines = paint(path, false);
        ASSERT_EQ(lines.result, drawpane::dxfRead) << path;
        for (const auto& [function, records] : lines.kinds)
            EXPECT_TRUE(function == win::META_MOVETO || function == win::META_LINETO || function == win::META_POLYLINE ||
                        function == win::META_CREATEPENINDIRECT || function == win::META_SELECTOBJECT ||
                        function == win::META_DELETEOBJECT || function == win::META_EOF)
                << path << ": " << kindName(function);
        EXPECT_GT(lines.kinds.count(win::META_LINETO) + lines.kinds.count(win::META_POLYLINE), 0u) << path;
        EXPECT_GT(whole.kinds.count(win::META_TEXTOUT), 0u) << path;
        EXPECT_EQ(lines.reading.drawn + lines.reading.skipped, whole.reading.drawn + whole.reading.skipped) << path;
        EXPECT_LT(lines.reading.drawn, whole.reading.drawn) << path;
        EXPECT_EQ(lines.reading.mapped.extMinX, whole.reading.mapped.extMinX) << path;
    }
}

// What a file is comes from its first bytes: a drawing named .dxf is a drawing, a DXF file
// named .dwg a DXF file.
TEST(DwgDrawing, TheFileIsToldByItsFirstBytes) {
    kit::TempDir dir;
    const std::string drawing = exampleDrawings(dir).front();
    const std::string dxf = kit::dxfText({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", "  8", "0", " 10", "0",
                                          " 20", "0", " 11", "10", " 21", "10", "  0", "ENDSEC", "  0", "EOF"});
    kit::writeFile(dir / "drawing.dxf", kit::readFile(drawing));
    kit::writeFile(dir / "text.dwg", dxf);
    kit::writeFile(dir / "text.dxf", dxf);
    EXPECT_TRUE(drawpane::looksLikeDrawing(drawing.c_str()));
    EXPECT_TRUE(drawpane::looksLikeDrawing((dir / "drawing.dxf").c_str()));
    EXPECT_FALSE(drawpane::looksLikeDrawing((dir / "text.dwg").c_str()));
    const Picture asNamed = paint(drawing, true), renamed = paint(dir / "drawing.dxf", true);
    EXPECT_EQ(renamed.result, drawpane::dxfRead);
    expectSameKinds(renamed, asNamed, "drawing.dxf");
    const Picture textAsDwg = paint(dir / "text.dwg", true), text = paint(dir / "text.dxf", true);
    EXPECT_EQ(textAsDwg.result, drawpane::dxfRead);
    EXPECT_EQ(textAsDwg.reading.drawn, 1);
    expectSameKinds(textAsDwg, text, "text.dwg");
}

// A Release 11 drawing of one LINE and then `second` in the entity section.
dwgtest::Bytes lineAnd(const dwgtest::EntityBytes& second) {
    dwgtest::DrawingSpec recipe;
    recipe.headerArea = dwgtest::patternHeaderArea("AC1009", 205, 3);
    recipe.tables[dwgtest::layer] = {dwgtest::layerRecord(0, "0", 7, 0)};
    dwgtest::append(recipe.entities, dwgtest::EntityRec(1).xyz(0, 0, 0).xyz(1, 1, 0).bytes(true));
    dwgtest::append(recipe.entities, second);
    return dwgtest::composeDrawing(recipe);
}

// A damaged drawing is refused, nothing drawn, in the words REVSHIFT refuses it with: in
// process, and by drawpane --export (which leaves no output).
TEST(DwgDrawing, ADamagedDrawingIsRefusedInTheConvertersWords) {
    kit::TempDir dir;
    exampleDrawings(dir);
    const std::string whole = kit::readFile(dir / "plan-r11.dwg");  // REVSHIFT checks no AC1006 drawing
    const dwgtest::Bytes oversized = lineAnd(dwgtest::EntityRec(7).xy(0, 0).f64(1).str(std::string(2000, 'x')).bytes(true));
    struct Case {
        std::string name, bytes;
    } cases[] = {
        {"cut.dwg", whole.substr(0, whole.size() * 2 / 3)},
        {"oversized.dwg", std::string(oversized.begin(), oversized.end())},
        {"version.dwg", "AC2.10" + whole.substr(6)},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        kit::writeFile(path, c.bytes);
        const Picture p = paint(path, true);
        EXPECT_EQ(p.result, drawpane::dxfNotDrawing) << c.name;
        EXPECT_EQ(p.kinds.count(win::META_LINETO) + p.kinds.count(win::META_POLYLINE), 0u) << c.name;
        // REVSHIFT's messages for the same file: "NAME: not converted: ..." on its standard error.
        kit::writeFile(dir / ("r-" + c.name), c.bytes);
        const std::string cmd = "cd '" + dir.path + "' && '" BIN_DIR "/revshift' -q 'r-" + c.name + "' 2>&1";
        FILE* run = ::popen(cmd.c_str(), "r");
        std::string said;
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), run)) said += buffer.data();
        ::pclose(run);
        const std::string expected = "r-" + c.name + " is not a valid .DWG file";
        EXPECT_NE(said.find(expected), std::string::npos) << cmd << " said: " << said;
        std::string refusal = p.reading.refusal;
        for (std::size_t at; (at = refusal.find(path)) != std::string::npos;) refusal.replace(at, path.size(), "r-" + c.name);
        EXPECT_NE(refusal.find(expected), std::string::npos) << refusal;
        // Each cause REVSHIFT names ("... at POSITION") is named by the viewer too.
        const std::size_t at = said.find(" at ");
        if (c.name == "oversized.dwg") {
            ASSERT_NE(at, std::string::npos) << said;
            EXPECT_EQ(refusal.rfind("Entity record larger than the record buffer at ", 0), 0u) << refusal;
        }
        if (at != std::string::npos) {
            const std::size_t start = said.rfind(": ", at) + 2, end = said.find_first_of(";\n", at);
            EXPECT_NE(refusal.find(said.substr(start, end - start)), std::string::npos) << said << " / " << refusal;
        }
        const std::string out = dir / (c.name + ".png");
        const std::string exportCmd = "'" BIN_DIR "/drawpane' --export '" + out + "' '" + path + "' --whole 2>&1";
        run = ::popen(exportCmd.c_str(), "r");
        std::string exported;
        while (std::fgets(buffer.data(), buffer.size(), run)) exported += buffer.data();
        EXPECT_NE(::pclose(run), 0) << c.name;
        EXPECT_EQ(exported, "drawpane: " + path + ": " + p.reading.refusal + "\n");
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
}

// drawpane --export OUT DRAWING --whole: the picture read in process, written as a metafile,
// and a PNG with ink.
TEST(DwgDrawing, ExportWritesTheDrawingsPicture) {
    kit::TempDir dir;
    for (const std::string& path : exampleDrawings(dir)) {
        const std::string wmf = path + ".wmf", png = path + ".png";
        for (const std::string& out : {wmf, png}) {
            const std::string cmd = "'" BIN_DIR "/drawpane' --export '" + out + "' '" + path + "' --whole";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        const kit::WmfFile file = kit::decodeWmf(kit::readFile(wmf));
        ASSERT_TRUE(file.ok) << path;
        Picture written;
        for (const kit::WmfRecord& r : file.records) written.kinds[r.function].push_back(r.params);
        const Picture inProcess = paint(path, true);
        EXPECT_GT(inProcess.records, 20u) << path;
        expectSameKinds(written, inProcess, path);
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(png))) << png;
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_GT(ink, 1000) << png;
    }
}

}  // namespace
