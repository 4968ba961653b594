// The whole drawing's geometry kinds (splines, hatches, rays and construction lines, multilines,
// wipeouts, images, helices, linetypes, polyline widths) in drawings an independent DXF program
// (ezdxf) writes, against where that program puts their ink; and the limits that keep a
// drawing of them quick.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "drawpane/dxf_reader.h"
#include "drawpane/dxf_whole.h"
#include "drawpane/viewer.h"
#include "drawpane_kit.h"
#include "platform/win/metafile.h"
#include "platform/win/raster.h"

namespace {

using Lines = std::vector<std::string>;
constexpr int kSize = 800;

struct Picture {
    int result = 0;
    drawpane::DxfReading reading;
    QImage painted;           // the paint context's picture
    QImage replayed;          // the metafile's
    std::size_t records = 0;  // of the metafile, in 16-bit words
};

Picture draw(const std::string& path, int size = kSize) {
    kit::ensureQtApp();
    Picture p;
    p.reading.whole = true;
    p.painted = QImage(size, size, QImage::Format_RGB32);
    p.painted.fill(Qt::white);
    p.replayed = p.painted;
    win::RasterSurface surface(&p.painted);
    win::HDC paintDC = win::CreateSurfaceDC(&surface);
    drawpane::setUpMapping(paintDC, size, size);
    win::HDC metafileDC = win::CreateMetaFile(nullptr);
    p.result = drawpane::readDxfDrawing(path.c_str(), paintDC, metafileDC, p.reading);
    win::DeleteDC(paintDC);
    surface.finish();
    win::HMETAFILE mf = win::CloseMetaFile(metafileDC);
    p.records = win::GetMetaFileBits(mf).size() / 2;
    win::RasterSurface again(&p.replayed);
    win::HDC dc = win::CreateSurfaceDC(&again);
    drawpane::setUpMapping(dc, size, size);
    win::PlayMetaFile(dc, mf);
    win::DeleteDC(dc);
    again.finish();
    win::DeleteMetaFile(mf);
    return p;
}

Picture drawText(const Lines& lines) {
    kit::TempDir dir;
    kit::writeFile(dir / "g.dxf", kit::dxfText(lines));
    return draw(dir / "g.dxf");
}

// The ground: the colour most pixels have.
QRgb groundOf(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (const auto& [c, n] : counts)
        if (n > most) best = c, most = n;
    return best;
}

bool inkNear(const QImage& image, QRgb ground, int x, int y, int radius) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() && image.pixel(px, py) != ground) return true;
        }
    return false;
}

std::string python() {
    const char* p = "/usr/bin/python3";
    return std::system((std::string(p) + " -c 'import ezdxf' >/dev/null 2>&1").c_str()) == 0 ? p : "";
}

struct Samples {
    std::vector<std::pair<double, double>> ink, empty;
};

// The other program's samples of each file, read in one run.
std::map<std::string, Samples> samplesOf(const std::string& py, const std::vector<std::string>& paths) {
    std::map<std::string, Samples> out;
    std::string cmd = py + " '" FIXTURES_DIR "/dxf_geom.py'";
    for (const std::string& path : paths) cmd += " '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    char line[1024];
    Samples* s = nullptr;
    while (p && std::fgets(line, sizeof line, p)) {
        double x, y;
        if (std::strncmp(line, "F ", 2) == 0) s = &out[std::string(line + 2, std::strcspn(line + 2, "\n"))];
        else if (s && std::sscanf(line, "P %lf %lf", &x, &y) == 2) s->ink.emplace_back(x, y);
        else if (s && std::sscanf(line, "E %lf %lf", &x, &y) == 2) s->empty.emplace_back(x, y);
    }
    if (p) {
        EXPECT_EQ(::pclose(p), 0) << cmd;
    }
    return out;
}

// Where the picture of a drawing point is.
std::pair<int, int> pixelOf(const Picture& p, double x, double y) {
    const win::POINT l = drawpane::wholeLogical(p.reading.mapped, x, y);
    return {l.x * p.painted.width() / drawpane::kLogicalSize, l.y * p.painted.height() / drawpane::kLogicalSize};
}

// Ink near 98 in 100 of the points the other program inks, none at 98 in 100 of those it leaves
// empty (its samples `s`); every entity drawn.
void expectInkAsTheOtherProgram(const Samples& s, const std::string& path) {
    ASSERT_GT(s.ink.size(), 20u) << path;
    const Picture p = draw(path);
    ASSERT_EQ(p.result, drawpane::dxfRead) << path;
    EXPECT_TRUE(p.painted == p.replayed) << path;
    EXPECT_EQ(p.reading.skipped, 0) << path;
    const QRgb ground = groundOf(p.painted);
    int inked = 0, clear = 0, misses = 0, covers = 0;
    std::ostringstream missed, covered;  // the first few points that differ
    for (const auto& [x, y] : s.ink) {
        const auto [px, py] = pixelOf(p, x, y);
        const bool ink = inkNear(p.painted, ground, px, py, 2);
        inked += ink;
        if (!ink && ++misses < 12) missed << " " << x << "," << y;
    }
    for (const auto& [x, y] : s.empty) {
        const auto [px, py] = pixelOf(p, x, y);
        const bool ink = inkNear(p.painted, ground, px, py, 1);
        clear += !ink;
        if (ink && ++covers < 12) covered << " " << x << "," << y;
    }
    EXPECT_GE(inked, static_cast<int>(s.ink.size() * 98 / 100))
        << path << ": " << inked << " of " << s.ink.size() << " inked; not:" << missed.str();
    EXPECT_GE(clear, static_cast<int>(s.empty.size() * 98 / 100))
        << path << ": " << clear << " of " << s.empty.size() << " clear; not:" << covered.str();
}

TEST(WholeGeometry, EachKindInEveryVersionInksWhereTheOtherProgramDoes) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    kit::TempDir dir;
    const std::string cmd = py + " '" FIXTURES_DIR "/dxf_geom.py' --write '" + dir.path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::vector<std::string> files;
    char line[512];
    while (std::fgets(line, sizeof line, p)) files.emplace_back(std::string(line, std::strcspn(line, "\n")));
    ASSERT_EQ(::pclose(p), 0) << cmd;
    EXPECT_GE(files.size(), 45u);
    const auto samples = samplesOf(py, files);
    EXPECT_EQ(samples.size(), files.size());
    for (const std::string& f : files) {
        const auto found = samples.find(f);
        ASSERT_NE(found, samples.end()) << f;
        expectInkAsTheOtherProgram(found->second, f);
    }
}

// ---- hand-made cases: what the file says exactly, and the limits ----

const Lines kHeader = {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0.0", " 20", "0.0",
                       "  9", "$EXTMAX", " 10", "1000.0", " 20", "1000.0", "  0", "ENDSEC"};
const Lines kEntities = {"  0", "SECTION", "  2", "ENTITIES"};
const Lines kEnd = {"  0", "ENDSEC", "  0", "EOF"};

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int inkIn(const Picture& p, int x0, int y0, int x1, int y1) {
    const QRgb ground = groundOf(p.painted);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += p.painted.pixel(x, y) != ground;
    return n;
}

// A hatch of a square 200 wide at (400, 400) with the pattern line given (angle, offset).
Lines squareHatch(const char* angle, const char* offsetY, const Lines& dashes = {}) {
    return Lines{"  0", "HATCH", "  8", "0", " 10", "0", " 20", "0", " 30", "0", "  2", "USER", " 70", "0", " 71", "0",
                 " 91", "1", " 92", "3", " 72", "0", " 73", "1", " 93", "4", " 10", "400", " 20", "400", " 10", "600",
                 " 20", "400", " 10", "600", " 20", "600", " 10", "400", " 20", "600", " 97", "0", " 75", "0", " 76",
                 "1", " 52", "0", " 41", "1", " 77", "0", " 78", "1", " 53", angle, " 43", "0", " 44", "0", " 45", "0",
                 " 46", offsetY, " 79", std::to_string(dashes.size() / 2)} +
           dashes + Lines{" 98", "0"};
}

TEST(WholeGeometry, HatchPatternsFineOrDenseFillTheirBoundsAndStayWithinThem) {
    // In parts of the area inside the square's edges (`side` - 2 pixels each way).
    struct Case {
        const char* what;
        Lines hatch;
        double least, most;
    } cases[] = {
        // Lines 20 apart: 10 lines across the square, of one pixel each.
        {"sparse lines", squareHatch("0", "20"), 9.0, 11.0},
        // Lines 0.01 apart would be 20 000 lines: a fill.
        {"dense lines", squareHatch("0", "0.01"), 0.94, 1.0},
        // Dashes of 10 with gaps of 10: half as much ink as the lines.
        {"dashed lines", squareHatch("0", "20", {" 49", "10", " 49", "-10"}), 9 * 0.42, 11 * 0.58},
    };
    for (const Case& c : cases) {
        const Picture p = drawText(kHeader + kEntities + c.hatch + kEnd);
        EXPECT_EQ(p.reading.drawn, 1) << c.what;
        const auto [left, bottom] = pixelOf(p, 400, 400);
        const auto [right, top] = pixelOf(p, 600, 600);
        const int side = right - left;
        ASSERT_GT(side, 100) << c.what;
        const double area = std::string(c.what) == "dense lines" ? (side - 2.0) * (side - 2) : side - 2.0;
        const int inside = inkIn(p, left + 1, top + 1, right - 1, bottom - 1);
        EXPECT_GE(inside, c.least * area) << c.what;
        EXPECT_LE(inside, c.most * area) << c.what;
        // Nothing beyond the square.
        EXPECT_EQ(inkIn(p, 0, 0, p.painted.width(), top - 2), 0) << c.what;
        EXPECT_EQ(inkIn(p, 0, bottom + 2, p.painted.width(), p.painted.height()), 0) << c.what;
        EXPECT_EQ(inkIn(p, 0, 0, left - 2, p.painted.height()), 0) << c.what;
        EXPECT_EQ(inkIn(p, right + 2, 0, p.painted.width(), p.painted.height()), 0) << c.what;
        EXPECT_TRUE(p.painted == p.replayed) << c.what;
    }
}

TEST(WholeGeometry, RaysAndConstructionLinesCrossThePictureWithoutWideningTheExtents) {
    // No extents in the header: they are those of the line, not of the rays.
    const Lines entities = {"  0", "LINE", " 10", "0", " 20", "0", " 11", "100", " 21", "100",
                            "  0", "XLINE", " 10", "50", " 20", "50", " 11", "1", " 21", "0",
                            "  0", "RAY", " 10", "50", " 20", "50", " 11", "0", " 21", "-1"};
    const Picture p = drawText(kEntities + entities + kEnd);
    const double across = p.reading.mapped.extMaxX - p.reading.mapped.extMinX;
    EXPECT_GE(across, 100);
    EXPECT_LT(across, 150);
    EXPECT_EQ(p.reading.drawn, 3);
    const QRgb ground = groundOf(p.painted);
    const auto [cx, cy] = pixelOf(p, 50, 50);
    // The construction line from edge to edge; the ray downwards only.
    EXPECT_TRUE(inkNear(p.painted, ground, 1, cy, 1));
    EXPECT_TRUE(inkNear(p.painted, ground, 798, cy, 1));
    EXPECT_TRUE(inkNear(p.painted, ground, cx, 798, 1));
    EXPECT_FALSE(inkNear(p.painted, ground, cx, cy - 100, 1));
    EXPECT_TRUE(p.painted == p.replayed);
}

TEST(WholeGeometry, LinetypesTooFineForThePictureAreDrawnWhole) {
    // A pattern of 0.001 on a drawing 1000 wide: a million dashes; drawn as one line.
    const Lines table = {"  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "LTYPE", "  0", "LTYPE",
                         "  2", "FINE", " 70", "0", " 73", "2", " 40", "0.002", " 49", "0.001", " 49", "-0.001",
                         "  0", "ENDTAB", "  0", "ENDSEC"};
    const Lines entities = {"  0", "LINE", "  6", "FINE", " 10", "0", " 20", "500", " 11", "1000", " 21", "500"};
    const Picture p = drawText(kHeader + table + kEntities + entities + kEnd);
    EXPECT_LT(p.records, 200u);
    const auto [left, row] = pixelOf(p, 0, 500);
    const auto [right, same] = pixelOf(p, 1000, 500);
    EXPECT_GT(inkIn(p, left, row - 2, right, row + 3), (right - left) * 98 / 100);
}

TEST(WholeGeometry, SplinesWithoutUsableKnotsAndHatchesWithoutPathsOrWithWildAnglesAreSafe) {
    struct Case {
        const char* what;
        Lines entity;
        long drawn;
    } cases[] = {
        // Knots fewer than the control points need: the control polygon.
        {"spline, short knots",
         {"  0", "SPLINE", " 70", "8", " 71", "3", " 72", "2", " 73", "4", " 40", "0", " 40", "1", " 10", "0", " 20",
          "0", " 10", "100", " 20", "100", " 10", "200", " 20", "0", " 10", "300", " 20", "100"},
         1},
        // A degree far above the count of control points.
        {"spline, degree 99",
         {"  0", "SPLINE", " 71", "99", " 10", "0", " 20", "0", " 10", "100", " 20", "100"},
         1},
        {"spline, no points", {"  0", "SPLINE", " 71", "3"}, 0},
        {"hatch, a path count of a billion and nothing after",
         {"  0", "HATCH", " 2", "SOLID", " 70", "1", " 91", "1000000000"},
         0},
        {"mline without vertices", {"  0", "MLINE", " 40", "1", " 70", "0", " 71", "1", " 72", "0", " 73", "2"}, 0},
        // An arc edge from 1e300 degrees: one turn at the most, at once.
        {"hatch, an arc edge at 1e300 degrees",
         {"  0", "HATCH", "  2", "SOLID", " 70", "1", " 91", "1", " 92", "1", " 93", "1", " 72", "2", " 10", "500",
          " 20", "500", " 40", "100", " 50", "1e300", " 51", "10", " 73", "1", " 97", "0", " 75", "0", " 76", "1", " 98", "0"},
         1},
    };
    for (const Case& c : cases) {
        const Picture p = drawText(kHeader + kEntities + c.entity + kEnd);
        EXPECT_EQ(p.result, drawpane::dxfRead) << c.what;
        EXPECT_EQ(p.reading.drawn, c.drawn) << c.what;
        EXPECT_EQ(p.reading.skipped, 1 - c.drawn) << c.what;
    }
}

}  // namespace

namespace {

Picture drawLayout(const std::string& path, const char* layout) {
    kit::ensureQtApp();
    Picture p;
    p.reading.whole = true;
    p.reading.layout = layout;
    kit::RecordingSurface surface;
    win::HDC paintDC = win::CreateSurfaceDC(&surface);
    win::HDC metafileDC = win::CreateMetaFile(nullptr);
    p.result = drawpane::readDxfDrawing(path.c_str(), paintDC, metafileDC, p.reading);
    win::DeleteDC(paintDC);
    win::DeleteMetaFile(win::CloseMetaFile(metafileDC));
    return p;
}

// Model space first; when it has nothing to draw the first layout (in the order of the tabs)
// that has; a layout asked for by name; the layouts with entities listed.
TEST(WholeGeometry, LayoutsWhenTheModelSpaceIsEmptyOrAskedFor) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    kit::TempDir dir;
    ASSERT_EQ(std::system((py + " '" FIXTURES_DIR "/dxf_geom.py' --layouts '" + dir.path + "'").c_str()), 0);
    using Names = std::vector<std::string>;
    struct Case {
        const char* file;
        const char* asked;
        const char* shown;
        Names listed;
        double width;  // of the extents of what is shown
    } cases[] = {
        {"empty.dxf", "", "Layout2", {"Model", "Layout2"}, 40},
        {"both.dxf", "", "Model", {"Model", "Layout1"}, 100},
        {"both.dxf", "LAYOUT1", "Layout1", {"Model", "Layout1"}, 40},
        {"both.dxf", "Model", "Model", {"Model", "Layout1"}, 100},
        {"both.dxf", "no such layout", "Model", {"Model", "Layout1"}, 100},
        {"r12.dxf", "", "Paper space", {"Model", "Paper space"}, 40},
    };
    for (const Case& c : cases) {
        const Picture p = drawLayout(dir / c.file, c.asked);
        EXPECT_EQ(p.result, drawpane::dxfRead) << c.file << " " << c.asked;
        EXPECT_EQ(p.reading.shown, c.shown) << c.file << " " << c.asked;
        EXPECT_EQ(p.reading.layouts, c.listed) << c.file << " " << c.asked;
        EXPECT_EQ(p.reading.drawn, 1) << c.file << " " << c.asked;
        const double across = p.reading.mapped.extMaxX - p.reading.mapped.extMinX;  // a margin allowed
        EXPECT_GE(across, c.width - 1e-6) << c.file << " " << c.asked;
        EXPECT_LT(across, c.width * 1.25) << c.file << " " << c.asked;
    }
}

}  // namespace

namespace {

// The picture of an image in its colours where its file is found beside the drawing (named by
// a Windows path), turned with the image, cut to its clipping boundary; only the frame when
// the file is missing.
TEST(WholeGeometry, ImagesShowTheirPictureFromBesideTheDrawing) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    kit::TempDir dir;
    ASSERT_EQ(std::system((py + " '" FIXTURES_DIR "/dxf_geom.py' --write '" + dir.path + "' image >/dev/null").c_str()), 0);
    const auto colourAt = [](const Picture& p, double x, double y) {
        const auto [column, row] = pixelOf(p, x, y);
        return p.painted.pixelColor(column, row);
    };
    const auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 60 && c.blue() < 60; };
    const auto isBlue = [](QColor c) { return c.blue() > 180 && c.red() < 60 && c.green() < 60; };
    const auto isGreen = [](QColor c) { return c.green() > 160 && c.red() < 60 && c.blue() < 60; };
    // The image at (10, 10), 60 x 30: red on the left, blue on the right, green along the top.
    const Picture p = draw(dir / "image-R2018.dxf");
    EXPECT_TRUE(isRed(colourAt(p, 20, 20)));
    EXPECT_TRUE(isBlue(colourAt(p, 60, 20)));
    EXPECT_TRUE(isGreen(colourAt(p, 40, 38)));
    // Turned by 30 degrees at (60, 50), 30 x 15: its middle lies on the edge of red and blue;
    // a quarter of the way along, red.
    const double c = std::cos(30 * std::acos(-1) / 180), s = std::sin(30 * std::acos(-1) / 180);
    EXPECT_TRUE(isRed(colourAt(p, 60 + 7.5 * c - 5 * s, 50 + 7.5 * s + 5 * c)));
    EXPECT_TRUE(isBlue(colourAt(p, 60 + 22.5 * c - 5 * s, 50 + 22.5 * s + 5 * c)));
    // Clipped to its left half: the red half at (60, 10), nothing right of it.
    EXPECT_TRUE(isRed(colourAt(p, 67, 15)));
    EXPECT_EQ(colourAt(p, 83, 15), QColor(groundOf(p.painted)));
    EXPECT_TRUE(p.painted == p.replayed);
    // The same picture as TIFF, BMP and JPEG.
    const QImage picture(QString::fromStdString(dir / "picture.png"));
    const std::string text = kit::readFile(dir / "image-R2018.dxf");
    for (const char* format : {"tif", "bmp", "jpg"}) {
        const std::string name = std::string("picture.") + format;
        ASSERT_TRUE(picture.save(QString::fromStdString(dir / name), nullptr, 100)) << format;
        kit::writeFile(dir / "other.dxf", std::regex_replace(text, std::regex("picture\\.png"), name));
        const Picture other = draw(dir / "other.dxf");
        EXPECT_TRUE(isRed(colourAt(other, 20, 20))) << format;
        EXPECT_TRUE(isBlue(colourAt(other, 60, 20))) << format;
    }
    // Without the picture: the frames alone.
    std::filesystem::remove(std::filesystem::path(dir.path) / "picture.png");
    const Picture frames = draw(dir / "image-R2018.dxf");
    EXPECT_EQ(colourAt(frames, 20, 20), QColor(groundOf(frames.painted)));
    // ... and the name of the picture along the bottom of each frame.
    const auto [left, bottom] = pixelOf(frames, 11, 11);
    const auto [right, top] = pixelOf(frames, 30, 14);
    EXPECT_GT(inkIn(frames, left, top, right, bottom), 20);
    int notRed = 0;  // where the picture is found: no name over it
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) notRed += !isRed(p.painted.pixelColor(x, y));
    EXPECT_EQ(notRed, 0);
    EXPECT_EQ(frames.reading.drawn, p.reading.drawn);
}

}  // namespace

namespace {

// The segments a reading draws, as "x0 y0 x1 y1" in logical units.
std::vector<std::array<int, 4>> segmentsOf(const Lines& lines, drawpane::DrawingExtents& mapped) {
    kit::TempDir dir;
    kit::writeFile(dir / "s.dxf", kit::dxfText(lines));
    kit::RecordingSurface surface;
    win::HDC paintDC = win::CreateSurfaceDC(&surface);
    win::HDC metafileDC = win::CreateMetaFile(nullptr);
    drawpane::DxfReading reading;
    reading.whole = true;
    EXPECT_EQ(drawpane::readDxfDrawing((dir / "s.dxf").c_str(), paintDC, metafileDC, reading), drawpane::dxfRead);
    win::DeleteDC(paintDC);
    win::DeleteMetaFile(win::CloseMetaFile(metafileDC));
    mapped = reading.mapped;
    std::vector<std::array<int, 4>> out;
    for (const std::string& s : surface.segments) {
        std::array<int, 4> v{};
        std::istringstream(s) >> v[0] >> v[1] >> v[2] >> v[3];
        out.push_back(v);
    }
    return out;
}

// A closed periodic cubic spline (control points wrapped, uniform knots): the curve of the
// knot spans from the third to the eighth, closed, starting at (P0 + 4 P1 + P2) / 6; a rational
// quadratic with a weight of sqrt(2)/2 in the middle is a quarter circle.
TEST(WholeGeometry, SplinesPeriodicAndRationalAsTheirDefinitionGives) {
    Lines periodic = {"  0", "SPLINE", " 70", "3", " 71", "3", " 72", "12", " 73", "8"};
    for (int k = 0; k < 12; ++k) periodic = periodic + Lines{" 40", std::to_string(k)};
    const int control[8][2] = {{200, 700}, {300, 750}, {350, 850}, {250, 900}, {150, 820}, {200, 700}, {300, 750}, {350, 850}};
    for (const auto& p : control) periodic = periodic + Lines{" 10", std::to_string(p[0]), " 20", std::to_string(p[1])};
    drawpane::DrawingExtents mapped;
    const auto loop = segmentsOf(kHeader + kEntities + periodic + kEnd, mapped);
    ASSERT_GT(loop.size(), 40u);
    const win::POINT start = drawpane::wholeLogical(mapped, (200 + 4 * 300 + 350) / 6.0, (700 + 4 * 750 + 850) / 6.0);
    EXPECT_NEAR(loop.front()[0], start.x, 1);
    EXPECT_NEAR(loop.front()[1], start.y, 1);
    EXPECT_NEAR(loop.back()[2], loop.front()[0], 1);
    EXPECT_NEAR(loop.back()[3], loop.front()[1], 1);
    const Lines quarter = {"  0", "SPLINE", " 70", "12", " 71", "2", " 72", "6", " 73", "3", " 40", "0", " 40", "0",
                           " 40", "0", " 40", "1", " 40", "1", " 40", "1", " 41", "1", " 41", "0.7071067811865476",
                           " 41", "1", " 10", "900", " 20", "500", " 10", "900", " 20", "900", " 10", "500", " 20", "900"};
    const auto arc = segmentsOf(kHeader + kEntities + quarter + kEnd, mapped);
    ASSERT_GT(arc.size(), 8u);
    const win::POINT centre = drawpane::wholeLogical(mapped, 500, 500), onIt = drawpane::wholeLogical(mapped, 900, 500);
    const double radius = onIt.x - centre.x;
    for (const auto& s : arc) EXPECT_NEAR(std::hypot(s[0] - centre.x, s[1] - centre.y), radius, 1.5);
}

}  // namespace

namespace {

// Multilines without their element parameters: the offsets of their MLINESTYLE instead.
TEST(WholeGeometry, MultilinesWithoutParametersTakeTheirStylesOffsets) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    kit::TempDir dir;
    ASSERT_EQ(std::system((py + " '" FIXTURES_DIR "/dxf_geom.py' --write '" + dir.path + "' mline >/dev/null").c_str()), 0);
    for (const char* version : {"R2000", "R2018"}) {
        const std::string full = dir / (std::string("mline-") + version + ".dxf"), bare = dir / "bare.dxf";
        ASSERT_EQ(std::system((py + " '" FIXTURES_DIR "/dxf_geom.py' --bare '" + full + "' '" + bare + "'").c_str()), 0);
        ASSERT_NE(kit::readFile(bare), kit::readFile(full));
        expectInkAsTheOtherProgram(samplesOf(py, {full})[full], bare);
    }
}

}  // namespace
