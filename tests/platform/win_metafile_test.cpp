// Windows Metafiles: recording, the disk form, loading (also behind a placeable header and
// from other programs), playing with the mapping, damaged files, and other readers of ours.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/drawpane/wmf_decoder.h"
#include "tests/support/temp_dir.h"
#include "platform/files/lock.h"
#include "platform/win/file.h"
#include "platform/win/metafile.h"
#include "platform/win/raster.h"

namespace {

using namespace win;
using Ops = std::vector<std::string>;

// A drawing target that records each segment: "x0 y0 x1 y1 #rrggbb width", and counts fills.
class RecordingSurface : public Surface {
public:
    void lineTo(POINT from, POINT to, const LOGPEN& pen, int widthPixels) override {
        char s[96];
        std::snprintf(s, sizeof s, "%d %d %d %d #%02x%02x%02x %d", from.x, from.y, to.x, to.y, pen.color & 0xFF,
                      (pen.color >> 8) & 0xFF, (pen.color >> 16) & 0xFF, widthPixels);
        segments.push_back(s);
    }
    void fillPolygon(const POINT*, int, COLORREF) override { ++fills; }
    std::vector<std::string> segments;
    int fills = 0;
};

// Little-endian bytes of a hand-made metafile: records from the format's description.
struct WmfBuilder {
    std::string records;
    void record(WORD function, std::vector<int> params) {
        put32(static_cast<std::uint32_t>(3 + params.size()));
        put16(function);
        for (int p : params) put16(static_cast<WORD>(p));
    }
    void put16(WORD w) {
        records += static_cast<char>(w & 0xFF);
        records += static_cast<char>(w >> 8);
    }
    void put32(std::uint32_t v) {
        put16(static_cast<WORD>(v & 0xFFFF));
        put16(static_cast<WORD>(v >> 16));
    }
    std::string file(WORD objects = 0, bool placeable = false) const {
        WmfBuilder h;
        if (placeable) {
            h.put32(0x9AC6CDD7u);
            for (int w : {0, 0, 0, 1000, 1000, 1440, 0, 0, 0}) h.put16(static_cast<WORD>(w));
        }
        h.put16(1);
        h.put16(9);
        h.put16(0x0300);
        h.put32(static_cast<std::uint32_t>(9 + records.size() / 2));
        h.put16(objects);
        h.put32(16);
        h.put16(0);
        return h.records + records;
    }
};

HMETAFILE recordLines(const std::vector<std::array<int, 4>>& lines) {
    HDC dc = CreateMetaFile(nullptr);
    for (const auto& l : lines) {
        MoveTo(dc, l[0], l[1]);
        LineTo(dc, l[2], l[3]);
    }
    return CloseMetaFile(dc);
}

std::string bitsOf(HMETAFILE mf) {
    const auto b = GetMetaFileBits(mf);
    return std::string(b.begin(), b.end());
}

// Segments the picture gives on a width x height area under the viewer's kind of mapping.
std::vector<std::string> play(HMETAFILE mf, int width, int height, RecordingSurface* out = nullptr) {
    RecordingSurface local;
    RecordingSurface& s = out ? *out : local;
    HDC dc = CreateSurfaceDC(&s);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportExt(dc, width, height);
    SetWindowExt(dc, 1000, 1000);
    PlayMetaFile(dc, mf);
    DeleteDC(dc);
    return s.segments;
}

TEST(Metafile, RecordedThenWrittenAsTheDiskForm) {
    HMETAFILE mf = recordLines({{0, 667, 1000, 334}, {10, 20, 30, 40}});
    const kit::WmfFile wmf = kit::decodeWmf(bitsOf(mf));
    ASSERT_TRUE(wmf.ok);
    EXPECT_EQ(wmf.type, 1);
    EXPECT_EQ(wmf.headerSize, 9);
    EXPECT_EQ(wmf.version, 0x0300);
    EXPECT_EQ(wmf.sizeWords, 9u + 4 * 5 + 3);
    EXPECT_EQ(wmf.maxRecord, 5u);
    EXPECT_EQ(wmf.objects, 0);
    ASSERT_EQ(wmf.records.size(), 5u);
    EXPECT_EQ(wmf.records[0].function, 0x0214);
    EXPECT_EQ(wmf.records[0].params, (std::vector<std::int16_t>{667, 0}));  // y, then x
    EXPECT_EQ(wmf.records[1].function, 0x0213);
    EXPECT_EQ(wmf.records[4].function, 0x0000);
    EXPECT_EQ(kit::drawingOps(wmf), (Ops{"M 0 667", "L 1000 334", "M 10 20", "L 30 40"}));

    // On disk exactly those bytes; loaded back it plays the same segments.
    TempDir dir;
    HMETAFILE written = CopyMetaFile(mf, dir.file("p.wmf").c_str());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(readBytes(dir.file("p.wmf")), bitsOf(mf));
    HMETAFILE loaded = GetMetaFile(dir.file("p.wmf").c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(play(loaded, 500, 200), (Ops{"0 133 500 67 #000000 1", "5 4 15 8 #000000 1"}));
    EXPECT_EQ(play(loaded, 500, 200), play(mf, 500, 200));
    for (HMETAFILE m : {mf, written, loaded}) DeleteMetaFile(m);
}

TEST(Metafile, AnEmptyRecordingIsAValidMetafile) {
    HMETAFILE mf = CloseMetaFile(CreateMetaFile(nullptr));
    const kit::WmfFile wmf = kit::decodeWmf(bitsOf(mf));
    EXPECT_TRUE(wmf.ok);
    ASSERT_EQ(wmf.records.size(), 1u);
    EXPECT_EQ(wmf.records[0].function, 0);
    EXPECT_EQ(play(mf, 100, 100), Ops{});
    DeleteMetaFile(mf);
}

TEST(Metafile, PlaysPensPolylinesPolygonsAndMappingRecordsAndSkipsTheRest) {
    WmfBuilder b;
    b.record(0x0103, {8});                          // SETMAPMODE anisotropic
    b.record(0x020B, {0, 0});                       // SETWINDOWORG
    b.record(0x020C, {100, 200});                   // SETWINDOWEXT y=100, x=200
    b.record(0x0626, {15, 8, 1, 2, 3, 4, 5, 6});    // ESCAPE: skipped by its size
    b.record(0x02FC, {0, 0x00FF, 0, 0});            // CREATEBRUSHINDIRECT: slot 0
    b.record(0x02FA, {0, 3, 0, 0x00FF, 0});         // CREATEPENINDIRECT red, width 3: slot 1
    b.record(0x012D, {1});                          // SELECTOBJECT the pen
    b.record(0x0325, {3, 0, 0, 100, 0, 100, 50});   // POLYLINE
    b.record(0x0201, {0x1234, 0});                  // SETBKCOLOR: skipped
    b.record(0x01F0, {1});                          // DELETEOBJECT the pen: back to black
    b.record(0x0324, {3, 0, 0, 200, 0, 200, 100});  // POLYGON, closed
    b.record(0x0214, {100, 0});                     // MOVETO (0, 100)
    b.record(0x0213, {0, 200});                     // LINETO (200, 0)
    b.record(0x0000, {});
    for (bool placeable : {false, true}) {
        const std::string bytes = b.file(2, placeable);
        HMETAFILE mf = SetMetaFileBits(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        ASSERT_NE(mf, nullptr);
        RecordingSurface s;
        // The file's window of 200 x 100 onto a viewport of 400 x 400.
        EXPECT_EQ(play(mf, 400, 400, &s),
                  (Ops{"0 0 200 0 #ff0000 6", "200 0 200 200 #ff0000 6", "0 0 400 0 #000000 1",
                       "400 0 400 400 #000000 1", "400 400 0 0 #000000 1", "0 400 400 0 #000000 1"}));
        EXPECT_EQ(s.fills, 1);  // the polygon, with the file's solid red brush
        DeleteMetaFile(mf);
    }
}

TEST(Metafile, DamagedFilesAreRefusedAndNothingIsReadPastARecord) {
    WmfBuilder good;
    good.record(0x0214, {1, 2});
    good.record(0x0213, {3, 4});
    good.record(0x0000, {});
    const std::string base = good.file();
    auto with = [&](std::size_t at, std::string bytes) {
        std::string s = base;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    const std::size_t firstRecord = 18;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only, cut", base.substr(0, 17)},
        {"no records", base.substr(0, 18)},
        {"cut in a record", base.substr(0, base.size() - 8)},
        {"no META_EOF", base.substr(0, base.size() - 6)},
        {"record size 0", with(firstRecord, std::string("\0\0\0\0", 4))},
        {"record size 2", with(firstRecord, std::string("\2\0\0\0", 4))},
        {"record past the end", with(firstRecord, std::string("\xff\0\0\0", 4))},
        {"record size over 4 GiB words", with(firstRecord, std::string("\5\0\0\x80", 4))},
        {"header size not 9", with(2, std::string("\x0a\0", 2))},
        {"type 3", with(0, std::string("\3\0", 2))},
        {"version 0x0200", with(4, std::string("\0\2", 2))},
        {"text file", std::string("  0\r\nSECTION\r\n  2\r\nENTITIES\r\n")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetMetaFileBits(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), nullptr)
            << c.what;

    // Records whose parameters claim more than the record holds load, and are skipped when
    // played (run under the sanitizers: no read past the record).
    WmfBuilder odd;
    odd.record(0x0325, {30000, 1, 2});  // POLYLINE of 30000 points in 3 words
    odd.record(0x0324, {-1});           // POLYGON of 65535 points in 1 word
    odd.record(0x02FA, {0, 1});         // CREATEPENINDIRECT too short
    odd.record(0x012D, {});             // SELECTOBJECT without its index
    odd.record(0x012D, {7});            // SELECTOBJECT of no object
    odd.record(0x01F0, {-1});           // DELETEOBJECT of no object
    odd.record(0x0214, {});             // MOVETO without its point
    odd.record(0x0213, {5, 6});         // a sound LINETO after them
    odd.record(0x0000, {});
    const std::string bytes = odd.file();
    HMETAFILE mf = SetMetaFileBits(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(play(mf, 1000, 1000), (Ops{"0 0 6 5 #000000 1"}));
    DeleteMetaFile(mf);

    TempDir dir;
    writeBytes(dir.file("cut.wmf"), base.substr(0, base.size() - 2));
    EXPECT_EQ(GetMetaFile(dir.file("cut.wmf").c_str()), nullptr);
    EXPECT_EQ(GetMetaFile(dir.file("missing.wmf").c_str()), nullptr);
    EXPECT_EQ(GetMetaFile(dir.path.string().c_str()), nullptr);
    EXPECT_EQ(GetLastError(), EISDIR);
}

TEST(Metafile, DiskWritesReplaceSafely) {
    TempDir dir;
    HMETAFILE mf = recordLines({{1, 2, 3, 4}});
    // A replaced file keeps its permissions; no temporary file stays behind.
    writeBytes(dir.file("old.wmf"), "old");
    ::chmod(dir.file("old.wmf").c_str(), 0640);
    HMETAFILE w = CopyMetaFile(mf, dir.file("old.wmf").c_str());
    ASSERT_NE(w, nullptr);
    DeleteMetaFile(w);
    struct stat st {};
    ::stat(dir.file("old.wmf").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(readBytes(dir.file("old.wmf")), bitsOf(mf));
    // A symbolic link, a directory, a missing folder, a file another program has locked: refused
    // with the door's own cause, nothing written anywhere.
    writeBytes(dir.file("target"), "precious");
    ::symlink(dir.file("target").c_str(), dir.file("link.wmf").c_str());
    ::mkdir(dir.file("folder.wmf").c_str(), 0755);
    writeBytes(dir.file("locked.wmf"), "in use");
    dos::FileLock lock;
    ASSERT_EQ(dos::lockFile(dir.file("locked.wmf"), lock), 0);
    struct Case {
        std::string name;
        int error;
    } cases[] = {{dir.file("link.wmf"), dos::errSymbolicLink}, {dir.file("folder.wmf"), EISDIR}, {dir.file("none/x.wmf"), ENOENT}, {dir.file("locked.wmf"), dos::errInUse}};
    for (const Case& c : cases) {
        EXPECT_EQ(CopyMetaFile(mf, c.name.c_str()), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    dos::unlockFile(lock);
    EXPECT_EQ(readBytes(dir.file("target")), "precious");
    EXPECT_EQ(readBytes(dir.file("locked.wmf")), "in use");
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
        ++entries;
        EXPECT_NE(e.path().filename().string().rfind(".wmf-", 0), 0u) << e.path();
    }
    EXPECT_EQ(entries, 5);
    DeleteMetaFile(mf);
}

TEST(Metafile, AMetafileMadeByLibreOfficeLoadsAndPlays) {
    // LibreOffice's own WMF of libreoffice-lines.svg: a placeable header, SaveDC/RestoreDC,
    // escapes, fonts, and the strokes as filled polygons under a null pen.
    HMETAFILE mf = GetMetaFile(FIXTURES_DIR "/libreoffice-lines.wmf");
    ASSERT_NE(mf, nullptr);
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        RasterSurface surface(&image);
        HDC dc = CreateSurfaceDC(&surface);
        SetMapMode(dc, MM_ANISOTROPIC);
        SetViewportExt(dc, 400, 200);
        PlayMetaFile(dc, mf);
        DeleteDC(dc);
    }
    int black = 0, red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            black += c == QColor(0, 0, 0);
            red += c == QColor(255, 0, 0);
        }
    // The black polyline along the top and the right edge, the red line lower left.
    EXPECT_GT(black, 300);
    EXPECT_GT(red, 150);
    bool topLine = false;  // LibreOffice's window is the drawing's bounds: the line near row 10
    for (int y = 5; y <= 15; ++y) topLine = topLine || image.pixelColor(200, y) == QColor(0, 0, 0);
    EXPECT_TRUE(topLine);
    EXPECT_EQ(image.pixelColor(100, 100), QColor(255, 255, 255));
    DeleteMetaFile(mf);
}

// Segments of a drawing scaled into the unit square (other readers choose their own scale).
using Segment = std::array<double, 4>;
std::vector<Segment> normalised(std::vector<Segment> s) {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const Segment& g : s) {
        minX = std::min({minX, g[0], g[2]});
        maxX = std::max({maxX, g[0], g[2]});
        minY = std::min({minY, g[1], g[3]});
        maxY = std::max({maxY, g[1], g[3]});
    }
    const double scale = std::max(maxX - minX, maxY - minY);
    for (Segment& g : s) g = {(g[0] - minX) / scale, (g[1] - minY) / scale, (g[2] - minX) / scale, (g[3] - minY) / scale};
    std::sort(s.begin(), s.end());
    return s;
}

TEST(Metafile, Wmf2svgReadsOurFilesWithTheSameSegments) {
    if (std::system("command -v wmf2svg >/dev/null 2>&1") != 0) GTEST_SKIP() << "wmf2svg (libwmf-bin) missing";
    const std::vector<std::array<int, 4>> lines = {{0, 667, 1000, 334}, {100, 100, 900, 100}, {500, 0, 500, 1000}, {250, 900, 750, 950}};
    HMETAFILE mf = recordLines(lines);
    TempDir dir;
    HMETAFILE w = CopyMetaFile(mf, dir.file("ours.wmf").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(std::system(("wmf2svg -o '" + dir.file("ours.svg") + "' '" + dir.file("ours.wmf") + "'").c_str()), 0);
    const std::string svg = readBytes(dir.file("ours.svg"));
    std::vector<Segment> theirs, expected;
    const std::regex lineElement(R"re(<line x1="([-0-9.]+)" y1="([-0-9.]+)" x2="([-0-9.]+)" y2="([-0-9.]+)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), lineElement); it != std::sregex_iterator(); ++it)
        theirs.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    for (const auto& l : lines) expected.push_back({double(l[0]), double(l[1]), double(l[2]), double(l[3])});
    const auto a = normalised(theirs), b = normalised(expected);
    ASSERT_EQ(a.size(), b.size()) << svg;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[i][k], b[i][k], 0.01) << svg;
    DeleteMetaFile(w);
    DeleteMetaFile(mf);
}

TEST(Metafile, LibreOfficeOpensOurFiles) {
    if (std::system("command -v libreoffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice not installed";
    HMETAFILE mf = recordLines({{0, 500, 1000, 500}, {500, 0, 500, 1000}});
    TempDir dir;
    HMETAFILE w = CopyMetaFile(mf, dir.file("cross.wmf").c_str());
    ASSERT_NE(w, nullptr);
    const std::string cmd = "cd '" + dir.path.string() + "' && HOME='" + dir.path.string() +
                            "' timeout 120 libreoffice --headless --convert-to png cross.wmf >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString(dir.file("cross.png"))));
    // A cross: dark pixels on the middle row and the middle column, white in the corners.
    int darkRow = 0, darkColumn = 0;
    for (int x = 0; x < png.width(); ++x)
        for (int dy = -2; dy <= 2; ++dy) darkRow += qGray(png.pixel(x, png.height() / 2 + dy)) < 128;
    for (int y = 0; y < png.height(); ++y)
        for (int dx = -2; dx <= 2; ++dx) darkColumn += qGray(png.pixel(png.width() / 2 + dx, y)) < 128;
    EXPECT_GT(darkRow, png.width() / 2);
    EXPECT_GT(darkColumn, png.height() / 2);
    EXPECT_GT(qGray(png.pixel(png.width() / 8, png.height() / 8)), 200);
    DeleteMetaFile(w);
    DeleteMetaFile(mf);
}

// Pens, brushes and fonts selected into a recording are created in its object table the first
// time (the lowest free slot), selected by their slot, and deleted from it; the drawing records
// keep their parameters in the format's order.
TEST(Metafile, RecordsObjectsArcsEllipsesAndText) {
    HDC dc = CreateMetaFile(nullptr);
    const HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
    const HBRUSH hollow = CreateBrushIndirect(LOGBRUSH{BS_NULL, 0});
    LOGFONT lf;
    lf.height = -50;
    lf.escapement = 900;
    std::strcpy(lf.faceName, "Arial");
    const HFONT font = CreateFontIndirect(lf);
    SelectObject(dc, red);
    SelectObject(dc, hollow);
    Arc(dc, 400, 400, 600, 600, 1500, 500, 500, -500);
    Ellipse(dc, 1, 2, 3, 4);
    SelectObject(dc, red);  // already in the table: selected again, not created
    SelectObject(dc, font);
    SetTextColor(dc, RGB(1, 2, 3));
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 10, 20, "abc", 3);
    DeleteObject(hollow);  // frees slot 1
    const HPEN green = CreatePen(PS_DASH, 3, RGB(0, 255, 0));
    SelectObject(dc, green);  // takes slot 1 again
    const POINT square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    Polygon(dc, square, 4);
    Polyline(dc, square, 3);
    HMETAFILE mf = CloseMetaFile(dc);
    const kit::WmfFile wmf = kit::decodeWmf(bitsOf(mf));
    ASSERT_TRUE(wmf.ok);
    EXPECT_EQ(wmf.objects, 3);
    using P = std::vector<std::int16_t>;
    const std::vector<kit::WmfRecord> expected = {
        {META_CREATEPENINDIRECT, P{0, 0, 0, 0x00FF, 0}},
        {META_SELECTOBJECT, P{0}},
        {META_CREATEBRUSHINDIRECT, P{1, 0, 0, 0}},
        {META_SELECTOBJECT, P{1}},
        {META_ARC, P{-500, 500, 500, 1500, 600, 600, 400, 400}},
        {META_ELLIPSE, P{4, 3, 2, 1}},
        {META_SELECTOBJECT, P{0}},
        {META_CREATEFONTINDIRECT, P{-50, 0, 900, 0, 400, 0, 0, 0, 0, 'A' | 'r' << 8, 'i' | 'a' << 8, 'l', 0, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {META_SELECTOBJECT, P{2}},
        {META_SETTEXTCOLOR, P{0x0201, 0x0003}},
        {META_SETTEXTALIGN, P{30}},
        {META_SETBKMODE, P{1}},
        {META_TEXTOUT, P{3, 'a' | 'b' << 8, 'c', 20, 10}},
        {META_DELETEOBJECT, P{1}},
        {META_CREATEPENINDIRECT, P{1, 3, 0, static_cast<std::int16_t>(0xFF00), 0}},
        {META_SELECTOBJECT, P{1}},
        {META_POLYGON, P{4, 0, 0, 10, 0, 10, 10, 0, 10}},
        {META_POLYLINE, P{3, 0, 0, 10, 0, 10, 10}},
        {META_EOF, P{}},
    };
    ASSERT_EQ(wmf.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(wmf.records[i], expected[i]) << i;
    for (HGDIOBJ o : {red, font, green}) DeleteObject(o);
    DeleteMetaFile(mf);
}

// Played on a surface: arcs and ellipses as chains close to the curve, the ellipse filled
// only with a solid brush, text at its device point with the font's pixel height.
class TextSurface : public RecordingSurface {
public:
    void text(POINT at, const char* bytes, int count, const TextLook& look) override {
        texts.push_back(std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::string(bytes, static_cast<std::size_t>(count)) +
                        " " + std::to_string(look.pixelHeight) + " " + std::to_string(look.escapement) + " " +
                        std::to_string(look.align));
    }
    std::vector<std::string> texts;
};

TEST(Metafile, ArcsEllipsesAndTextPlayOnASurface) {
    HDC rec = CreateMetaFile(nullptr);
    const HBRUSH solid = CreateBrushIndirect(LOGBRUSH{BS_SOLID, RGB(0, 0, 255)});
    const HBRUSH hollow = CreateBrushIndirect(LOGBRUSH{BS_NULL, 0});
    LOGFONT lf;
    lf.height = -100;
    const HFONT font = CreateFontIndirect(lf);
    Arc(rec, 0, 0, 1000, 1000, 1000, 500, 500, 0);  // the upper right quarter
    SelectObject(rec, hollow);
    Ellipse(rec, 0, 0, 1000, 1000);
    SelectObject(rec, solid);
    Ellipse(rec, 0, 0, 1000, 1000);
    SelectObject(rec, font);
    SetTextAlign(rec, TA_BASELINE);
    TextOut(rec, 500, 500, "Hi", 2);
    HMETAFILE mf = CloseMetaFile(rec);
    TextSurface s;
    play(mf, 200, 100, &s);  // a 2:1 stretch
    // The quarter: from (200, 50) to (100, 0), every point on the stretched ellipse.
    ASSERT_GE(s.segments.size(), 8u);
    int x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(s.segments.front().c_str(), "%d %d", &x0, &y0), 2);
    EXPECT_EQ(x0, 200);
    EXPECT_EQ(y0, 50);
    bool quarterEnds = false;
    for (const std::string& seg : s.segments) {
        ASSERT_EQ(std::sscanf(seg.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1), 4);
        const double e = std::hypot((x1 - 100) / 100.0, (y1 - 50) / 50.0);
        EXPECT_NEAR(e, 1.0, 0.03) << seg;
        quarterEnds = quarterEnds || (x1 == 100 && y1 == 0);
    }
    EXPECT_TRUE(quarterEnds);
    EXPECT_EQ(s.fills, 1);  // the solid one only
    EXPECT_EQ(s.texts, (std::vector<std::string>{"100 50 Hi 10 0 24"}));
    for (HGDIOBJ o : {solid, hollow, font}) DeleteObject(o);
    DeleteMetaFile(mf);
}

// An image leaves out what cannot show on it (a zoomed picture), and only that: its pixels are
// those it has when it draws everything.
class CountingRaster : public RasterSurface {
public:
    CountingRaster(QImage* image, bool everything) : RasterSurface(image), everything_(everything) {}
    void lineTo(POINT from, POINT to, const LOGPEN& pen, int widthPixels) override {
        ++lines;
        RasterSurface::lineTo(from, to, pen, widthPixels);
    }
    bool shows(POINT a, POINT b, int margin) const override { return everything_ || RasterSurface::shows(a, b, margin); }
    int lines = 0;

private:
    bool everything_;
};

TEST(Metafile, AnImageLeavesOutOnlyWhatCannotShow) {
    HDC rec = CreateMetaFile(nullptr);
    const HPEN wide = CreatePen(PS_SOLID, 8, RGB(0, 0, 0));
    SelectObject(rec, wide);
    for (int i = 0; i < 100; ++i) {
        MoveTo(rec, i * 10, 0);
        LineTo(rec, i * 10 + 5, 1000);  // steep lines across the whole square
        MoveTo(rec, 0, i * 10);
        LineTo(rec, 30, i * 10);  // short ones along the left edge
    }
    Ellipse(rec, 600, 600, 700, 700);
    const POINT far[3] = {{900, 900}, {950, 900}, {950, 950}};
    Polygon(rec, far, 3);
    HMETAFILE mf = CloseMetaFile(rec);
    QImage images[2] = {QImage(200, 200, QImage::Format_RGB32), QImage(200, 200, QImage::Format_RGB32)};
    int drawn[2] = {};
    for (int everything = 0; everything < 2; ++everything) {
        images[everything].fill(Qt::white);
        CountingRaster surface(&images[everything], everything == 1);
        HDC dc = CreateSurfaceDC(&surface);
        // Zoomed 4 times about (500, 500): logical 450..500 shows in the 200 pixels.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetViewportExt(dc, 4000, 4000);
        SetWindowExt(dc, 1000, 1000);
        dc->viewportOrg = POINT{-1800, -1800};
        PlayMetaFile(dc, mf);
        DeleteDC(dc);
        surface.finish();
        drawn[everything] = surface.lines;
    }
    EXPECT_TRUE(images[0] == images[1]);
    EXPECT_GT(drawn[0], 0);
    EXPECT_LT(drawn[0], 20);   // the few steep lines through the middle
    EXPECT_GT(drawn[1], 200);  // everything, the ellipse's chain and the triangle too
    DeleteObject(wide);
    DeleteMetaFile(mf);
}

TEST(FileLayer, BufferedReadsAndSeeksBack) {
    TempDir dir;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    writeBytes(dir.file("f"), bytes);
    HFILE f = _lopen(dir.file("f").c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    char buf[300];
    // A read across the buffer's end, a seek back into what was read, the end of the file.
    ASSERT_EQ(_llseek(f, 65536 - 100, FILE_BEGIN), 65436);
    ASSERT_EQ(_lread(f, buf, 255), 255);
    EXPECT_EQ(std::string(buf, 255), bytes.substr(65436, 255));
    ASSERT_EQ(_llseek(f, 65500, FILE_BEGIN), 65500);
    ASSERT_EQ(_lread(f, buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), bytes.substr(65500, 10));
    ASSERT_EQ(_llseek(f, -5, FILE_END), 199995);
    EXPECT_EQ(_lread(f, buf, 255), 5);
    EXPECT_EQ(_lread(f, buf, 255), 0);
    EXPECT_EQ(_llseek(f, -1, FILE_BEGIN), HFILE_ERROR);
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(_lread(f, buf, 1), HFILE_ERROR);
}

TEST(FileLayer, OnlyRegularFilesOpen) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(_lopen(dir.file("fifo").c_str(), OF_READ), HFILE_ERROR);  // and does not wait for a writer
    EXPECT_EQ(GetLastError(), EINVAL);
    EXPECT_EQ(_lopen(dir.path.string().c_str(), OF_READ), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), EISDIR);
    EXPECT_EQ(_lopen(dir.file("none").c_str(), OF_READ), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), ENOENT);
}

}  // namespace
