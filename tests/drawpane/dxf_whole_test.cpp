// The whole drawing of a DXF file: what each kind of entity becomes in the metafile (decoded
// from the file format), blocks, layers, colours and extents; real files checked against an
// independent DXF reader (ezdxf) by looking for ink along each entity's outline.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "drawpane/dxf_reader.h"
#include "drawpane/dxf_whole.h"
#include "drawpane/viewer.h"
#include "drawpane/whole_picture.h"
#include "drawpane_kit.h"
#include "platform/win/metafile.h"
#include "platform/win/raster.h"

namespace {

using Lines = std::vector<std::string>;
using Records = std::vector<std::string>;

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Extents 0..1000 in both directions: logical x = drawing x, logical y = 1000 - drawing y.
const Lines kHeader = {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0.0", " 20", "0.0",
                       "  9", "$EXTMAX", " 10", "1000.0", " 20", "1000.0", "  0", "ENDSEC"};
const Lines kEntities = {"  0", "SECTION", "  2", "ENTITIES"};
const Lines kEnd = {"  0", "ENDSEC", "  0", "EOF"};

Lines layers(const Lines& entries) {
    return Lines{"  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "LAYER", " 70", "2"} + entries +
           Lines{"  0", "ENDTAB", "  0", "ENDSEC"};
}
Lines layer(const char* name, const char* color, const char* flags) {
    return {"  0", "LAYER", "  2", name, " 70", flags, " 62", color, "  6", "CONTINUOUS"};
}
Lines blocks(const Lines& content) { return Lines{"  0", "SECTION", "  2", "BLOCKS"} + content + Lines{"  0", "ENDSEC"}; }
Lines block(const char* name, const char* x, const char* y, const Lines& entities) {
    return Lines{"  0", "BLOCK", "  8", "0", "  2", name, " 70", "0", " 10", x, " 20", y} + entities +
           Lines{"  0", "ENDBLK", "  8", "0"};
}
Lines line(const char* x0, const char* y0, const char* x1, const char* y1, const char* layerName = "0") {
    return {"  0", "LINE", "  8", layerName, " 10", x0, " 20", y0, " 11", x1, " 21", y1};
}

// The metafile's records as text: drawing records with their points, objects as they are
// created (selection and deletion left out).
std::string colour(std::int16_t low, std::int16_t high) {
    char text[16];
    const unsigned c = static_cast<std::uint16_t>(low) | (static_cast<unsigned>(static_cast<std::uint16_t>(high)) << 16);
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

Records describe(const kit::WmfFile& wmf) {
    Records out;
    for (const kit::WmfRecord& r : wmf.records) {
        const auto& p = r.params;
        std::ostringstream s;
        auto points = [&](std::size_t from) {
            for (std::size_t i = from; i + 1 < p.size(); i += 2) s << " " << p[i] << "," << p[i + 1];
        };
        switch (r.function) {
            case win::META_MOVETO: s << "MOVETO " << p[1] << " " << p[0]; break;
            case win::META_LINETO: s << "LINETO " << p[1] << " " << p[0]; break;
            case win::META_POLYLINE:
                s << "POLYLINE";
                points(1);
                break;
            case win::META_POLYGON:
                s << "POLYGON";
                points(1);
                break;
            case win::META_ARC:
                s << "ARC " << p[7] << " " << p[6] << " " << p[5] << " " << p[4] << " " << p[3] << " " << p[2] << " "
                  << p[1] << " " << p[0];
                break;
            case win::META_ELLIPSE: s << "ELLIPSE " << p[3] << " " << p[2] << " " << p[1] << " " << p[0]; break;
            case win::META_TEXTOUT: {
                std::string text;
                for (int i = 0; i < p[0]; ++i) text += static_cast<char>(static_cast<std::uint16_t>(p[1 + i / 2]) >> (8 * (i % 2)));
                s << "TEXTOUT " << p[p.size() - 1] << " " << p[p.size() - 2] << " " << text;
                break;
            }
            case win::META_CREATEPENINDIRECT: s << "PEN " << colour(p[3], p[4]); break;
            case win::META_CREATEBRUSHINDIRECT: s << "BRUSH " << p[0] << " " << colour(p[1], p[2]); break;
            case win::META_CREATEFONTINDIRECT: s << "FONT " << p[0] << " " << p[2]; break;
            case win::META_SETTEXTALIGN: s << "ALIGN " << p[0]; break;
            default: continue;
        }
        out.push_back(s.str());
    }
    return out;
}

struct Whole {
    int result = 0;
    drawpane::DxfReading reading;
    std::string bits;
    Records records;
    QImage painted;   // the paint context's picture
    QImage replayed;  // the metafile played under the same mapping
};

Whole readWhole(const std::string& path, int width = 400, int height = 400) {
    kit::ensureQtApp();  // text on the raster needs fonts
    Whole w;
    w.reading.whole = true;
    w.painted = QImage(width, height, QImage::Format_RGB32);
    w.painted.fill(Qt::white);
    w.replayed = w.painted;
    win::HMETAFILE mf = nullptr;
    {
        win::RasterSurface surface(&w.painted);
        win::HDC paintDC = win::CreateSurfaceDC(&surface);
        drawpane::setUpMapping(paintDC, width, height);
        win::HDC metafileDC = win::CreateMetaFile(nullptr);
        w.result = drawpane::readDxfDrawing(path.c_str(), paintDC, metafileDC, w.reading);
        win::DeleteDC(paintDC);
        mf = win::CloseMetaFile(metafileDC);
    }
    {
        win::RasterSurface surface(&w.replayed);
        win::HDC dc = win::CreateSurfaceDC(&surface);
        drawpane::setUpMapping(dc, width, height);
        win::PlayMetaFile(dc, mf);
        win::DeleteDC(dc);
    }
    const auto bits = win::GetMetaFileBits(mf);
    win::DeleteMetaFile(mf);
    w.bits.assign(bits.begin(), bits.end());
    const kit::WmfFile wmf = kit::decodeWmf(w.bits);
    EXPECT_TRUE(wmf.ok) << path;
    w.records = describe(wmf);
    return w;
}

Whole readWholeText(const Lines& lines) {
    kit::TempDir dir;
    kit::writeFile(dir / "w.dxf", kit::dxfText(lines));
    return readWhole(dir / "w.dxf");
}

// Only the drawing records (no objects).
Records drawing(const Records& all) {
    Records out;
    for (const std::string& r : all)
        if (r.rfind("PEN", 0) != 0 && r.rfind("BRUSH", 0) != 0 && r.rfind("FONT", 0) != 0 && r.rfind("ALIGN", 0) != 0)
            out.push_back(r);
    return out;
}

TEST(WholeDrawing, EachKindOfEntity) {
    struct Case {
        const char* what;
        Lines entities;
        Records expected;
    } cases[] = {
        {"line", line("100", "200", "300", "400"), {"MOVETO 100 800", "LINETO 300 600"}},
        {"3dline", {"  0", "3DLINE", " 10", "1", " 20", "2", " 11", "3", " 21", "4"}, {"MOVETO 1 998", "LINETO 3 996"}},
        {"point", {"  0", "POINT", "  8", "0", " 10", "50", " 20", "60"}, {"MOVETO 50 940", "LINETO 51 940"}},
        {"circle", {"  0", "CIRCLE", " 10", "500", " 20", "500", " 40", "100"}, {"ELLIPSE 400 400 600 600"}},
        // Counterclockwise from 0 to 90 degrees: from the right to the top on the screen.
        {"arc",
         {"  0", "ARC", " 10", "500", " 20", "500", " 40", "100", " 50", "0", " 51", "90"},
         {"ARC 400 400 600 600 600 500 500 400"}},
        // Corners 1, 2, 4, 3 in order; a triangle when the fourth is the third.
        {"solid",
         {"  0", "SOLID", " 10", "0", " 20", "0", " 11", "100", " 21", "0", " 12", "0", " 22", "100", " 13", "100",
          " 23", "100"},
         {"POLYGON 0,1000 100,1000 100,900 0,900"}},
        {"trace, three corners",
         {"  0", "TRACE", " 10", "0", " 20", "0", " 11", "100", " 21", "0", " 12", "50", " 22", "100", " 13", "50",
          " 23", "100"},
         {"POLYGON 0,1000 100,1000 50,900"}},
        // Edges, the invisible second one (flag 2) left out.
        {"3dface",
         {"  0", "3DFACE", " 10", "0", " 20", "0", " 11", "100", " 21", "0", " 12", "100", " 22", "100", " 13", "0",
          " 23", "100", " 70", "2"},
         {"MOVETO 0 1000", "LINETO 100 1000", "MOVETO 100 900", "LINETO 0 900", "MOVETO 0 900", "LINETO 0 1000"}},
        {"text", {"  0", "TEXT", " 10", "100", " 20", "100", " 40", "36", "  1", "A%%dB"}, {"TEXTOUT 100 900 A\xB0"
                                                                                            "B"}},
        // A bulge of 1: a half circle counterclockwise from (0,0) to (200,0), below the chord;
        // then a straight segment and the closing one.
        {"lwpolyline with a bulge",
         {"  0", "LWPOLYLINE", " 90", "3", " 70", "1", " 10", "0", " 20", "500", " 42", "1", " 10", "200", " 20",
          "500", " 10", "200", " 20", "700"},
         {"ARC 0 400 200 600 0 500 200 500", "POLYLINE 200,500 200,300 0,500"}},
        // Angles beyond a turn are taken modulo 360 degrees: the same quarter.
        {"arc with angles beyond a turn",
         {"  0", "ARC", " 10", "500", " 20", "500", " 40", "100", " 50", "720", " 51", "-270"},
         {"ARC 400 400 600 600 600 500 500 400"}},
        {"polyline, closed",
         {"  0", "POLYLINE", " 66", "1", " 70", "1", "  0", "VERTEX", " 10", "0", " 20", "0", "  0", "VERTEX", " 10",
          "10", " 20", "0", "  0", "VERTEX", " 10", "10", " 20", "10", "  0", "SEQEND"},
         {"POLYLINE 0,1000 10,1000 10,990 0,1000"}},
        {"polyline vertex with a bulge of -1",
         {"  0", "POLYLINE", " 66", "1", "  0", "VERTEX", " 10", "0", " 20", "500", " 42", "-1", "  0", "VERTEX",
          " 10", "200", " 20", "500", "  0", "SEQEND"},
         {"ARC 0 400 200 600 200 500 0 500"}},
    };
    for (const Case& c : cases) {
        const Whole w = readWholeText(kHeader + kEntities + c.entities + kEnd);
        EXPECT_EQ(w.result, drawpane::dxfRead) << c.what;
        EXPECT_EQ(drawing(w.records), c.expected) << c.what;
        EXPECT_EQ(w.reading.drawn, 1) << c.what;
        EXPECT_EQ(w.reading.skipped, 0) << c.what;
        // The window gets the picture the metafile gives.
        EXPECT_TRUE(w.painted == w.replayed) << c.what;
    }
    // An angle of 6.6e47 degrees is one more arc, not a very long reading.
    const Whole huge = readWholeText(kHeader + kEntities +
                                     Lines{"  0", "ARC", " 10", "500", " 20", "500", " 40", "100", " 50", "0", " 51", "6.6e47"} + kEnd);
    ASSERT_EQ(drawing(huge.records).size(), 1u);
    EXPECT_EQ(drawing(huge.records)[0].rfind("ARC 400 400 600 600 600 500 ", 0), 0u);
}

// An arc of a circle far larger than the logical range (its box would not fit in 16 bits): a
// chain whose points lie on it.
TEST(WholeDrawing, AnArcOfACircleBeyondTheLogicalRangeIsAChain) {
    const Whole w = readWholeText(kHeader + kEntities +
                                  Lines{"  0", "ARC", " 10", "500", " 20", "-40000", " 40", "40500", " 50", "89.5", " 51", "90.5"} + kEnd);
    const Records d = drawing(w.records);
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].rfind("POLYLINE", 0), 0u);
    // The top of the circle is at (500, 500) in drawing units, the middle of the picture: ink
    // there, and a line straight across it.
    EXPECT_NE(w.painted.pixel(200, 200), qRgb(255, 255, 255));
    EXPECT_NE(w.painted.pixel(80, 200), qRgb(255, 255, 255));
    EXPECT_EQ(w.painted.pixel(200, 190), qRgb(255, 255, 255));
    EXPECT_TRUE(w.painted == w.replayed);
    // A radius so large that no chord step is left, and a negative one: each drawn (the
    // extents become theirs), no cast of infinity on the way (the sanitizer's build checks).
    for (const char* radius : {"1e300", "-1e90"}) {
        const Whole odd = readWholeText(kHeader + kEntities + Lines{"  0", "CIRCLE", " 10", "500", " 20", "500", " 40", radius} + kEnd);
        EXPECT_EQ(odd.reading.drawn, 1) << radius;
        EXPECT_TRUE(odd.painted == odd.replayed) << radius;
    }
}

// An ELLIPSE as a chain on it: major axis 200 along x, minor 100, parameters 0 to pi.
TEST(WholeDrawing, HalfAnEllipse) {
    const Whole w = readWholeText(kHeader + kEntities +
                                  Lines{"  0", "ELLIPSE", " 10", "500", " 20", "500", " 11", "200", " 21", "0", " 40",
                                        "0.5", " 41", "0", " 42", "3.14159265358979"} +
                                  kEnd);
    const Records d = drawing(w.records);
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].rfind("POLYLINE", 0), 0u);
    std::istringstream points(d[0].substr(8));
    std::vector<std::pair<int, int>> chain;
    int x, y;
    char comma;
    while (points >> x >> comma >> y) chain.emplace_back(x, y);
    ASSERT_GE(chain.size(), 9u);
    EXPECT_EQ(chain.front(), std::make_pair(700, 500));  // from the end of the major axis
    EXPECT_EQ(chain.back(), std::make_pair(300, 500));   // to the other end, over the top
    for (const auto& [px, py] : chain) {
        EXPECT_NEAR(std::hypot((px - 500) / 200.0, (500 - py) / 100.0), 1.0, 0.01) << px << "," << py;
        EXPECT_LE(py, 500);
    }
    EXPECT_EQ(w.reading.drawn, 1);
}

TEST(WholeDrawing, TextHeightRotationAndAlignment) {
    // Height 36 is that of capitals: a character height of 50 (FONT -50); 90 degrees = 900.
    const Lines centred = {"  0", "TEXT", " 10", "0", " 20", "0", " 40", "36", "  1", "MID", " 50", "90",
                           " 72", "1", " 11", "500", " 21", "500"};
    const Whole w = readWholeText(kHeader + kEntities + centred + kEnd);
    // TA_CENTER | TA_BASELINE; at the end the context's own font is selected again.
    EXPECT_EQ(w.records, (Records{"FONT -50 900", "ALIGN 30", "TEXTOUT 500 500 MID", "FONT 12 0"}));
    int ink = 0;
    for (int y = 0; y < w.painted.height(); ++y)
        for (int x = 0; x < w.painted.width(); ++x) ink += qGray(w.painted.pixel(x, y)) < 128;
    EXPECT_GT(ink, 20);
    // Upright along the rotation: the ink lies left of the point (text upwards), around it in y.
    int left = 0, right = 0;
    for (int y = 150; y < 250; ++y)
        for (int x = 150; x < 250; ++x) (x <= 200 ? left : right) += qGray(w.painted.pixel(x, y)) < 128;
    EXPECT_GT(left, right);
}

TEST(WholeDrawing, BlocksThroughInsertsNestedScaledRotatedAndCycles) {
    const Lines inner = block("INNER", "0", "0", line("0", "0", "10", "0"));
    // OUTER holds INNER at (100, 0) and a line of its own; its base point is (5, 5).
    const Lines outer = block("OUTER", "5", "5",
                              Lines{"  0", "INSERT", "  8", "0", "  2", "INNER", " 10", "100", " 20", "0"} +
                                  line("5", "5", "5", "25"));
    // SELF inserts itself: drawn down to the depth limit, not for ever.
    const Lines self = block("SELF", "0", "0", line("0", "0", "1", "0") + Lines{"  0", "INSERT", "  2", "SELF", " 10", "1", " 20", "0"});
    const Lines inserts = {"  0", "INSERT", "  8", "0", "  2", "OUTER", " 10", "505", " 20", "505",
                           " 41", "2", " 42", "2", " 50", "90",
                           "  0", "INSERT", "  2", "SELF", " 10", "0", " 20", "0",
                           "  0", "INSERT", "  2", "MISSING", " 10", "0", " 20", "0"};
    const Whole w = readWholeText(kHeader + blocks(inner + outer + self) + kEntities + inserts + kEnd);
    const Records d = drawing(w.records);
    // OUTER at (505,505), scale 2, turned 90 degrees: its base (5,5) goes to (505,505).
    // INNER's line (0,0)-(10,0) at (100,0) in OUTER: (100,0)-(110,0) -> (495-(-5)*2 ...).
    ASSERT_GE(d.size(), 4u);
    // INNER in OUTER: block point (100,0)+(x,0), less the base (5,5), scaled by 2 and turned:
    // (x', y') = (505 - 2*(0-5), 505 + 2*(100-5)) = (515, 695) up to (515, 715).
    EXPECT_EQ(d[0], "MOVETO 515 305");
    EXPECT_EQ(d[1], "LINETO 515 285");
    // OUTER's own line (5,5)-(5,25): from the base point, 40 units to the left.
    EXPECT_EQ(d[2], "MOVETO 505 495");
    EXPECT_EQ(d[3], "LINETO 465 495");
    // SELF: one segment per level down to the limit.
    EXPECT_EQ(static_cast<int>(d.size()) - 4, 2 * drawpane::kInsertDepth);
    EXPECT_EQ(w.reading.drawn, 2);
    EXPECT_EQ(w.reading.skipped, 1);  // the insert of a block that does not exist
}

TEST(WholeDrawing, BlocksInsertingEachOtherManyTimesEndWithinTheBudget) {
    // Every level inserts the next one ten times: 10^16 lines if nothing stopped it. The budget
    // counts each block entity placed and each point drawn for it (a line: 1 + 2).
    Lines fan = line("0", "0", "1", "1");
    for (int i = 0; i < 10; ++i) fan = fan + Lines{"  0", "INSERT", "  2", "FAN", " 10", "0", " 20", "0"};
    // A block of entities that draw nothing, inserting itself: its places count too.
    Lines empty = {"  0", "SHAPE", " 10", "0", " 20", "0"};
    for (int i = 0; i < 10; ++i) empty = empty + Lines{"  0", "INSERT", "  2", "EMPTY", " 10", "0", " 20", "0"};
    kit::TempDir dir;
    const Lines insertFan = {"  0", "INSERT", "  2", "FAN", " 10", "0", " 20", "0"};
    const Lines insertEmpty = {"  0", "INSERT", "  2", "EMPTY", " 10", "0", " 20", "0"};
    kit::writeFile(dir / "fan.dxf", kit::dxfText(kHeader + blocks(block("FAN", "0", "0", fan)) + kEntities + insertFan + kEnd));
    kit::writeFile(dir / "empty.dxf", kit::dxfText(kHeader + blocks(block("EMPTY", "0", "0", empty)) + kEntities +
                                                   insertEmpty + insertFan + kEnd));
    for (const char* name : {"fan.dxf", "empty.dxf"})
        for (long budget : {3000L, 30000L}) {
            kit::RecordingSurface surface;
            win::HDC paintDC = win::CreateSurfaceDC(&surface);
            win::HDC metafileDC = win::CreateMetaFile(nullptr);
            drawpane::DxfReading reading;
            reading.whole = true;
            reading.blockBudget = budget;
            EXPECT_EQ(drawpane::readDxfDrawing((dir / name).c_str(), paintDC, metafileDC, reading), drawpane::dxfRead);
            win::DeleteDC(paintDC);
            win::DeleteMetaFile(win::CloseMetaFile(metafileDC));
            const long lines = static_cast<long>(surface.segments.size());
            if (std::string(name) == "fan.dxf") {
                EXPECT_GT(lines, budget / 3 / 11) << budget;  // a line, then ten places of inserts, each level
                EXPECT_LE(lines, budget / 3 + 1) << budget;
                EXPECT_EQ(reading.drawn, 1) << budget;
            } else {
                // The budget spent on places: the insert after it is not drawn.
                EXPECT_EQ(lines, 0) << budget;
                EXPECT_EQ(reading.drawn, 1) << budget;
                EXPECT_EQ(reading.skipped, 1) << budget;
            }
        }
}

TEST(WholeDrawing, ColoursFromEntityLayerAndBlockAndHiddenLayers) {
    const Lines table = layers(layer("0", "7", "0") + layer("RED", "1", "0") + layer("OFF", "-3", "0") +
                               layer("FROZEN", "5", "1") + layer("GREEN", "3", "0"));
    // The block's lines: BYLAYER on layer 0 (takes the insert's layer), BYBLOCK, and its own
    // colour on the frozen layer (hidden even inside the block).
    const Lines parts = block("PARTS", "0", "0",
                              line("0", "0", "1", "0") + Lines{"  0", "LINE", "  8", "0", " 62", "0", " 10", "0", " 20", "2", " 11", "1", " 21", "2"} +
                                  line("0", "4", "1", "4", "FROZEN"));
    const Lines entities = line("0", "0", "9", "0", "RED") +
                           Lines{"  0", "LINE", "  8", "RED", " 62", "30", " 10", "0", " 20", "10", " 11", "9", " 21",
                                 "10"} +
                           line("0", "20", "9", "20", "OFF") + line("0", "30", "9", "30", "FROZEN") +
                           Lines{"  0", "INSERT", "  8", "GREEN", " 62", "6", "  2", "PARTS", " 10", "100", " 20", "100"} +
                           Lines{"  0", "INSERT", "  8", "FROZEN", "  2", "PARTS", " 10", "200", " 20", "200"};
    const Whole w = readWholeText(kHeader + table + blocks(parts) + kEntities + entities + kEnd);
    EXPECT_EQ(w.records, (Records{"PEN #ff0000", "MOVETO 0 1000", "LINETO 9 1000", "PEN #ff7f00", "MOVETO 0 990",
                                  "LINETO 9 990", "PEN #00ff00", "MOVETO 100 900", "LINETO 101 900", "PEN #ff00ff",
                                  "MOVETO 100 898", "LINETO 101 898", "PEN #000000"}));
    EXPECT_EQ(w.reading.drawn, 3);
    EXPECT_EQ(w.reading.skipped, 3);  // the lines on the off and frozen layers, the frozen insert
}

TEST(WholeDrawing, ExtentsFromTheHeaderOrComputed) {
    const Lines content = line("10", "20", "30", "60");
    struct Case {
        const char* what;
        Lines header;
        drawpane::DrawingExtents mapped;
    } cases[] = {
        // Widened to a square about the middle.
        {"header", {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0", " 20", "0", "  9", "$EXTMAX", " 10", "100", " 20", "80", "  0", "ENDSEC"}, {0, -10, 100, 90}},
        {"header leaving the line's end out", {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0", " 20", "0", "  9", "$EXTMAX", " 10", "100", " 20", "50", "  0", "ENDSEC"}, {0, 20, 40, 60}},
        {"header of one point", {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "5", " 20", "5", "  9", "$EXTMAX", " 10", "5", " 20", "5", "  0", "ENDSEC"}, {0, 20, 40, 60}},
        {"none", {}, {0, 20, 40, 60}},
        {"empty (AutoCAD's 1e20)",
         {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "1e20", " 20", "1e20", "  9", "$EXTMAX", " 10",
          "-1e20", " 20", "-1e20", "  0", "ENDSEC"},
         {0, 20, 40, 60}},
    };
    for (const Case& c : cases) {
        drawpane::extents = {7, 7, 8, 8};
        const Whole w = readWholeText(c.header + kEntities + content + kEnd);
        EXPECT_DOUBLE_EQ(w.reading.mapped.extMinX, c.mapped.extMinX) << c.what;
        EXPECT_DOUBLE_EQ(w.reading.mapped.extMinY, c.mapped.extMinY) << c.what;
        EXPECT_DOUBLE_EQ(w.reading.mapped.extMaxX, c.mapped.extMaxX) << c.what;
        EXPECT_DOUBLE_EQ(w.reading.mapped.extMaxY, c.mapped.extMaxY) << c.what;
        // The described extents, kept from file to file, are not the whole drawing's business.
        EXPECT_DOUBLE_EQ(drawpane::extents.extMinX, 7) << c.what;
        EXPECT_EQ(w.reading.drawn, 1) << c.what;
    }
    // An arc's extents are those of the part drawn; an empty drawing gets one drawing unit.
    const Whole arc = readWholeText(kEntities + Lines{"  0", "ARC", " 10", "0", " 20", "0", " 40", "10", " 50", "0", " 51", "90"} + kEnd);
    EXPECT_NEAR(arc.reading.mapped.extMinX, 0, 1e-9);
    EXPECT_NEAR(arc.reading.mapped.extMaxY, 10, 1e-9);
    const Whole empty = readWholeText(kEntities + kEnd);
    EXPECT_EQ(empty.result, drawpane::dxfRead);
    EXPECT_DOUBLE_EQ(empty.reading.mapped.extMaxX - empty.reading.mapped.extMinX, 1);
    EXPECT_EQ(empty.reading.drawn, 0);
}

TEST(WholeDrawing, NotADxfFile) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"a code that is no number", kit::dxfText(kHeader + kEntities + Lines{"LINE", "x"} + kEnd)},
        {"a line of 300 bytes", kit::dxfText(kHeader) + std::string(300, 'x') + "\r\n"},
    };
    for (const Case& c : cases) {
        kit::TempDir dir;
        kit::writeFile(dir / "n.dxf", c.text);
        EXPECT_EQ(readWhole(dir / "n.dxf").result, drawpane::dxfNotDxf) << c.what;
    }
}

TEST(WholeDrawing, AciColours) {
    struct Case {
        int index;
        win::COLORREF rgb;
    } cases[] = {
        {1, win::RGB(255, 0, 0)},
        {7, win::RGB(0, 0, 0)},
        {8, win::RGB(128, 128, 128)},
        {11, win::RGB(255, 127, 127)},
        {22, win::RGB(165, 41, 0)},
        {23, win::RGB(165, 103, 82)},
        {250, win::RGB(51, 51, 51)},
        {255, win::RGB(255, 255, 255)},
        {0, win::RGB(0, 0, 0)},
        {256, win::RGB(0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(drawpane::aciColor(c.index), c.rgb) << c.index;
}

// Every AutoCAD colour on either ground: on the dark one as it is, colour 7 white; on the light
// one colour 7 black and every colour at a contrast of 3 at least with white, the ones that
// have it already unchanged, the others darkened in their own hue no more than needed.
TEST(WholeDrawing, AciColoursOnBothGrounds) {
    using drawpane::Ground;
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_EQ(drawpane::shownColor(drawpane::aciColor(7), Ground::dark), white);
    EXPECT_EQ(drawpane::shownColor(drawpane::aciColor(7), Ground::light), qRgb(0, 0, 0));
    EXPECT_EQ(drawpane::shownColor(drawpane::whole::kGroundColor, Ground::dark), qRgb(0, 0, 0));
    EXPECT_EQ(drawpane::shownColor(drawpane::whole::kGroundColor, Ground::light), white);
    EXPECT_NEAR(drawpane::contrastRatio(white, qRgb(0, 0, 0)), 21, 1e-9);
    EXPECT_NEAR(drawpane::contrastRatio(qRgb(119, 119, 119), white), 4.48, 0.01);  // a known grey
    int darkened = 0;
    for (int i = 1; i <= 255; ++i) {
        const win::COLORREF c = drawpane::aciColor(i);
        const QRgb rgb = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        if (i != 7) {
            EXPECT_EQ(drawpane::shownColor(c, Ground::dark), rgb) << i;
        }
        const QRgb light = drawpane::shownColor(c, Ground::light);
        EXPECT_GE(drawpane::contrastRatio(light, white), 3.0) << i;
        if (drawpane::contrastRatio(rgb, white) >= 3 || i == 7) {
            if (i != 7) {
                EXPECT_EQ(light, rgb) << i;
            }
            continue;
        }
        ++darkened;
        if (rgb != white) {
            EXPECT_LT(drawpane::contrastRatio(light, white), 3.1) << i;
        }
        for (int channel = 0; channel < 3; ++channel) {  // the same hue: every channel scaled alike
            const int from[] = {qRed(rgb), qGreen(rgb), qBlue(rgb)};
            const int to[] = {qRed(light), qGreen(light), qBlue(light)};
            const double scale = static_cast<double>(to[1] + to[0] + to[2]) / (from[0] + from[1] + from[2]);
            EXPECT_NEAR(to[channel], from[channel] * scale, 2) << i;
        }
    }
    EXPECT_EQ(darkened, 50);  // yellows, cyans, light greens, the pale ones, the light greys
}

// ---- real files against an independent reader ----

std::string python() {
    for (const char* p : {"/usr/bin/python3", "python3"}) {
        const std::string cmd = std::string(p) + " -c 'import ezdxf' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) return p;
    }
    return "";
}

struct Outline {
    std::vector<std::pair<double, double>> points;
    long hidden = 0, undrawn = 0, drawn = 0, paper = 0;
};

Outline outlineOf(const std::string& py, const std::string& path) {
    Outline o;
    const std::string cmd = py + " '" FIXTURES_DIR "/dxf_outline.py' '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    char line[256];
    while (p && std::fgets(line, sizeof line, p)) {
        double x, y;
        long n;
        if (std::sscanf(line, "P %lf %lf", &x, &y) == 2) o.points.emplace_back(x, y);
        else if (std::sscanf(line, "HIDDEN %ld", &n) == 1) o.hidden = n;
        else if (std::sscanf(line, "UNDRAWN %ld", &n) == 1) o.undrawn = n;
        else if (std::sscanf(line, "DRAWN %ld", &n) == 1) o.drawn = n;
        else if (std::sscanf(line, "PAPER %ld", &n) == 1) o.paper = n;
    }
    if (p) {
        EXPECT_EQ(::pclose(p), 0) << cmd;
    }
    return o;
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

// Ink near every sample point of the other reader's outlines, mapped as the viewer maps them,
// and the same counts of entities drawn and not drawn.
void expectInkAlongOutlines(const std::string& py, const std::string& path) {
    constexpr int kSize = 800;
    const Outline outline = outlineOf(py, path);
    ASSERT_GT(outline.points.size(), 10u) << path;
    const Whole w = readWhole(path, kSize, kSize);
    EXPECT_EQ(w.result, drawpane::dxfRead) << path;
    EXPECT_TRUE(w.painted == w.replayed) << path;
    EXPECT_EQ(w.reading.drawn, outline.drawn) << path;
    EXPECT_EQ(w.reading.skipped, outline.hidden + outline.undrawn + outline.paper) << path;
    int inked = 0;
    for (const auto& [x, y] : outline.points) {
        const win::POINT l = drawpane::wholeLogical(w.reading.mapped, x, y);
        inked += inkNear(w.painted, l.x * kSize / drawpane::kLogicalSize, l.y * kSize / drawpane::kLogicalSize, 2);
    }
    EXPECT_GE(inked, static_cast<int>(outline.points.size() * 95 / 100))
        << path << ": " << inked << " of " << outline.points.size() << " samples inked";
}

// The picture drawn from the drawing's items, in proportion on a wide image, on either ground:
// ink near every sample point of the other reader's outlines, mapped centred inside the margin.
void expectInkInProportion(const std::string& py, const std::string& path) {
    constexpr int kWidth = 900, kHeight = 500;
    const Outline outline = outlineOf(py, path);
    ASSERT_GT(outline.points.size(), 10u) << path;
    const Whole w = readWhole(path);
    ASSERT_TRUE(w.reading.picture) << path;
    for (drawpane::Ground ground : {drawpane::Ground::dark, drawpane::Ground::light}) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        const drawpane::WholeMapping m = drawpane::fitWhole(w.reading.picture->extents, kWidth, kHeight, true);
        EXPECT_EQ(m.sx, m.sy);
        const drawpane::Rendered r = drawpane::renderWhole(*w.reading.picture, image, m, ground);
        EXPECT_EQ(r.cut, "") << path;
        const QRgb groundRgb = drawpane::groundColor(ground);
        int inked = 0;
        for (const auto& [x, y] : outline.points) {
            const int px = static_cast<int>(std::lround(m.ox + m.sx * x)), pz = static_cast<int>(std::lround(m.oy - m.sy * y));
            EXPECT_TRUE(px >= 4 && pz >= 4 && px < kWidth - 4 && pz < kHeight - 4) << path << ": " << x << "," << y;
            bool ink = false;
            for (int dy = -2; dy <= 2 && !ink; ++dy)
                for (int dx = -2; dx <= 2 && !ink; ++dx)
                    ink = image.valid(px + dx, pz + dy) && image.pixel(px + dx, pz + dy) != groundRgb;
            inked += ink;
        }
        EXPECT_GE(inked, static_cast<int>(outline.points.size() * 95 / 100))
            << path << ": " << inked << " of " << outline.points.size() << " samples inked";
    }
}

TEST(WholeDrawing, ThePictureFromItsItemsIsInProportionWithInkAlongTheOtherReadersOutlines) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    kit::TempDir dir;
    ASSERT_EQ(std::system((py + " '" FIXTURES_DIR "/dxf_outline.py' --write '" + dir / "r2000.dxf" + "'").c_str()), 0);
    expectInkInProportion(py, dir / "r2000.dxf");
    const std::filesystem::path samples(SAMPLES_DIR);
    if (!std::filesystem::exists(samples)) return;
    for (const auto& e : std::filesystem::directory_iterator(samples))
        if (e.path().extension() == ".dxf") expectInkInProportion(py, e.path());
}

TEST(WholeDrawing, RealFilesHaveInkAlongEveryOutlineTheOtherReaderSees) {
    const std::filesystem::path samples(SAMPLES_DIR);
    if (!std::filesystem::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(samples)) {
        if (e.path().extension() != ".dxf") continue;
        ++files;
        expectInkAlongOutlines(py, e.path());
    }
    EXPECT_GT(files, 0);
}

// A drawing the other program writes (DXF R2000: subclass markers, no extents in the header,
// LWPOLYLINE, ellipses, hidden layers, an entity of the paper space).
TEST(WholeDrawing, ADrawingWrittenByTheOtherReaderHasInkAlongItsOutlines) {
    const std::string py = python();
    if (py.empty()) GTEST_SKIP() << "python3-ezdxf missing";
    kit::TempDir dir;
    ASSERT_EQ(std::system((py + " '" FIXTURES_DIR "/dxf_outline.py' --write '" + dir / "r2000.dxf" + "'").c_str()), 0);
    expectInkAlongOutlines(py, dir / "r2000.dxf");
    const Whole w = readWhole(dir / "r2000.dxf");
    EXPECT_EQ(w.reading.skipped, 3);  // two hidden lines, the paper space's line
}

// The whole drawing's metafiles as other programs read them: wmf2svg gives one element for each
// drawing record (with the texts), LibreOffice draws the colours.
TEST(WholeDrawing, Wmf2svgReadsTheWholeDrawingOfRealFiles) {
    const std::filesystem::path samples(SAMPLES_DIR);
    if (!std::filesystem::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    if (std::system("command -v wmf2svg >/dev/null 2>&1") != 0) GTEST_SKIP() << "wmf2svg (libwmf-bin) missing";
    kit::TempDir dir;
    for (const auto& e : std::filesystem::directory_iterator(samples)) {
        if (e.path().extension() != ".dxf") continue;
        const Whole w = readWhole(e.path());
        kit::writeFile(dir / "w.wmf", w.bits);
        ASSERT_EQ(std::system(("wmf2svg -o '" + dir / "w.svg" + "' '" + dir / "w.wmf" + "'").c_str()), 0) << e.path();
        const std::string svg = kit::readFile(dir / "w.svg");
        std::vector<std::string> elements, texts;
        const std::regex element(R"(<(line|polyline|path|ellipse|polygon|text)[ >])");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it)
            elements.push_back((*it)[1]);
        const std::regex text(R"(>([^<]*)</text>)");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it)
            texts.push_back((*it)[1]);
        std::vector<std::string> expected, expectedTexts;
        for (const std::string& r : w.records) {
            const std::string kind = r.substr(0, r.find(' '));
            const char* as = kind == "LINETO" ? "line" : kind == "POLYLINE" ? "polyline"
                                                     : kind == "ARC"        ? "path"
                                                     : kind == "ELLIPSE"    ? "ellipse"
                                                     : kind == "POLYGON"    ? "polygon"
                                                     : kind == "TEXTOUT"    ? "text"
                                                                            : nullptr;
            if (as) expected.push_back(as);
            if (kind == "TEXTOUT") expectedTexts.push_back(r.substr(r.find(' ', r.find(' ', 8) + 1) + 1));
        }
        EXPECT_EQ(elements, expected) << e.path();
        EXPECT_EQ(texts, expectedTexts) << e.path();
        EXPECT_GT(expected.size(), 0u);
    }
}

TEST(WholeDrawing, LibreOfficeDrawsTheColoursOfTheWholeDrawing) {
    if (std::system("command -v libreoffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice not installed";
    const Lines entities = {"  0", "CIRCLE", " 62", "1", " 10", "250", " 20", "750", " 40", "200",
                            "  0", "SOLID", " 62", "5", " 10", "550", " 20", "550", " 11", "950", " 21", "550",
                            " 12", "550", " 22", "950", " 13", "950", " 23", "950",
                            "  0", "ARC", " 62", "3", " 10", "500", " 20", "250", " 40", "200", " 50", "0", " 51", "180",
                            "  0", "TEXT", " 62", "6", " 10", "50", " 20", "50", " 40", "60", "  1", "MMMM"};
    const Whole w = readWholeText(kHeader + kEntities + entities + kEnd);
    kit::TempDir dir;
    kit::writeFile(dir / "colours.wmf", w.bits);
    const std::string cmd = "cd '" + dir.path + "' && HOME='" + dir.path +
                            "' timeout 120 libreoffice --headless --convert-to png colours.wmf >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString(dir / "colours.png")));
    int red = 0, blue = 0, green = 0, magenta = 0;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x) {
            const QColor c = png.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            green += c.green() > 200 && c.red() < 80 && c.blue() < 80;
            blue += c.blue() > 200 && c.red() < 80 && c.green() < 80;
            magenta += c.red() > 150 && c.blue() > 150 && c.green() < 100;
        }
    EXPECT_GT(red, 50);                                // the circle's outline
    EXPECT_GT(green, 30);                              // the arc
    EXPECT_GT(blue, png.width() * png.height() / 20);  // the filled solid
    EXPECT_GT(magenta, 30);                            // the text
    // The circle is not filled: its middle stays white.
    const QImage painted = w.painted;
    EXPECT_EQ(painted.pixel(100, 100), qRgb(255, 255, 255));
}

}  // namespace
