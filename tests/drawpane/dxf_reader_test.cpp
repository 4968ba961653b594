// DXF reading and drawing with two recording targets: the paint target (MM_TEXT, so device
// points are the logical points) and a memory metafile, decoded from its disk form.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "drawpane/dxf_reader.h"
#include "drawpane_kit.h"
#include "platform/win/metafile.h"

namespace {

using drawpane::extents;
using Ops = std::vector<std::string>;

struct Drawn {
    Ops paint;
    Ops metafile;
    std::string messages;  // standard error: where message boxes go without a display
    std::string bits;      // the metafile's disk form
    int result = 0;
    drawpane::DxfReading reading;
};

// readDxfFile, or readDxfDrawing when `reading` is given.
Drawn drawFile(const std::string& path, const drawpane::DxfReading* reading = nullptr) {
    kit::RecordingSurface surface;
    win::HDC paintDC = win::CreateSurfaceDC(&surface);
    win::HDC metafileDC = win::CreateMetaFile(nullptr);
    Drawn d;
    testing::internal::CaptureStderr();
    if (reading) {
        d.reading = *reading;
        d.result = drawpane::readDxfDrawing(path.c_str(), paintDC, metafileDC, d.reading);
    } else {
        EXPECT_EQ(drawpane::readDxfFile(path.c_str(), paintDC, metafileDC), 1);
    }
    d.messages = testing::internal::GetCapturedStderr();
    win::DeleteDC(paintDC);
    win::HMETAFILE mf = win::CloseMetaFile(metafileDC);
    const auto bits = win::GetMetaFileBits(mf);
    win::DeleteMetaFile(mf);
    d.bits.assign(bits.begin(), bits.end());
    const kit::WmfFile wmf = kit::decodeWmf(d.bits);
    EXPECT_TRUE(wmf.ok);
    d.metafile = kit::drawingOps(wmf);
    d.paint = surface.ops;
    return d;
}

const drawpane::DxfReading kLinesOnly{};

// Both targets get the same moves and lines.
Ops draw(const std::string& text, const std::string& name = "t.dxf") {
    kit::TempDir dir;
    kit::writeFile(dir / name, text);
    const Drawn d = drawFile(dir / name);
    EXPECT_EQ(d.paint, d.metafile);
    EXPECT_EQ(d.messages, "");
    return d.paint;
}

// A HEADER whose extents widen to 0..1000 x 0..1000 (logical = drawing units, y flipped).
const std::vector<std::string> kSquareHeader = {
    "  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0.0", " 20", "500.0", " 30", "0.0",
    "  9", "$EXTMAX", " 10", "1000.0", " 20", "500.0", " 30", "0.0", "  0", "ENDSEC"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> line(const char* x0, const char* y0, const char* x1, const char* y1) {
    return {"  0", "LINE", "  8", "0", " 10", x0, " 20", y0, " 30", "0.0", " 11", x1, " 21", y1, " 31", "0.0"};
}

const std::vector<std::string> kEntities = {"  0", "SECTION", "  2", "ENTITIES"};
const std::vector<std::string> kEnd = {"  0", "ENDSEC", "  0", "EOF"};

class DxfReader : public testing::Test {
protected:
    void SetUp() override { extents = {}; }
};

TEST_F(DxfReader, KeywordLookupByCodeValueAndWildcard) {
    struct Case {
        const char* code;
        const char* value;
        int entry;
    } cases[] = {
        {"  0", "SECTION", 1},
        {"0", "ENDSEC", 3},
        {"  2", "ENTITIES", 13},
        {"  2", "BLOCK1", 21},
        {" 70", "  1", 7},
        {"  9", "$EXTMAX", 10},
        {"  8", "LAYER", 18},
        {" 66", "1", 29},
        {"  0", "line", -1},
        {"  0", "CIRCLE", -1},
        {" 62", "7", -1},
        {"+10", "x", 11},
        {"abc", "SECTION", 1},
        {" 41", "0.5", 30},
        {"99999999999999999999", "#", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(drawpane::lookupKeyword(c.code, c.value), c.entry) << c.code << " " << c.value;
}

TEST_F(DxfReader, ExtentsWidenedAndMappedToTheLogicalSquare) {
    // 0..100 x 0..50: y becomes -50..100.
    const auto text = kit::dxfText(
        std::vector<std::string>{"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0.0", " 20", "0.0",
                                 "  9", "$EXTMAX", " 10", "100.0", " 20", "50.0", "  0", "ENDSEC"} +
        kEntities + line("0", "0", "100", "50") + kEnd);
    EXPECT_EQ(draw(text), (Ops{"M 0 667", "L 1000 334"}));
    EXPECT_DOUBLE_EQ(extents.extMinY, -50);
    EXPECT_DOUBLE_EQ(extents.extMaxY, 100);
    EXPECT_DOUBLE_EQ(extents.extMinX, 0);
    EXPECT_DOUBLE_EQ(extents.extMaxX, 100);

    // A tall drawing widens x instead: 0..10 x 0..40 gives x -20..30.
    extents = {};
    draw(kit::dxfText({"  9", "$EXTMIN", " 10", "0", " 20", "0", "  9", "$EXTMAX", " 10", "10", " 20", "40"}));
    EXPECT_DOUBLE_EQ(extents.extMinX, -20);
    EXPECT_DOUBLE_EQ(extents.extMaxX, 30);
}

TEST_F(DxfReader, OnlyLinesAfterAnEntitiesGroupAreDrawn) {
    const auto blocks = std::vector<std::string>{"  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  8", "0", "  2",
                                                 "B1"} +
                        line("1", "2", "3", "4") + std::vector<std::string>{"  0", "ENDBLK", "  0", "ENDSEC"};
    // A LINE in BLOCKS is not drawn; one in ENTITIES is.
    EXPECT_EQ(draw(kit::dxfText(kSquareHeader + blocks + kEntities + line("10", "20", "30", "40") + kEnd)),
              (Ops{"M 10 980", "L 30 960"}));
    // "ENTITIES" as a block name switches the flag on: the block's LINE is drawn.
    const auto named = std::vector<std::string>{"  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  8", "0", "  2",
                                                "ENTITIES"} +
                       line("1", "2", "3", "4");
    EXPECT_EQ(draw(kit::dxfText(kSquareHeader + named)), (Ops{"M 1 998", "L 3 996"}));
    // The ENDSEC of ENTITIES switches it off again.
    EXPECT_EQ(draw(kit::dxfText(kSquareHeader + kEntities + std::vector<std::string>{"  0", "ENDSEC"} +
                                line("1", "2", "3", "4"))),
              Ops{});
}

TEST_F(DxfReader, PolylinesAreOpenChainsInVertexOrder) {
    auto vertex = [](const char* x, const char* y) {
        return std::vector<std::string>{"  0", "VERTEX", "  8", "0", " 10", x, " 20", y, " 30", "0.0"};
    };
    const std::vector<std::string> closed = {"  0", "POLYLINE", "  8", "0", " 66", "1", " 10", "0", " 20", "0",
                                             " 70", "1"};
    const std::vector<std::string> seqend = {"  0", "SEQEND", "  8", "0"};
    const auto text = kit::dxfText(kSquareHeader + kEntities + closed + vertex("0", "0") + vertex("100", "0") +
                                   vertex("100", "100") + seqend + closed + vertex("500", "500") +
                                   vertex("600", "500") + seqend + kEnd);
    // The closed one gets no closing segment; the second starts a chain of its own.
    EXPECT_EQ(draw(text), (Ops{"M 0 1000", "L 100 1000", "L 100 900", "M 500 500", "L 600 500"}));
}

TEST_F(DxfReader, ArcsAndAttdefsAreReadThroughNotDrawn) {
    const std::vector<std::string> arc = {"  0", "ARC", "  8", "0", " 10", "5", " 20", "5",
                                          " 30", "0", " 40", "1.5", " 50", "0", " 51", "90"};
    const std::vector<std::string> attdef = {"  0", "ATTDEF", "  8", "0", " 10", "1", " 20", "2", " 30", "0",
                                             " 40", "0.2", "  1", "DEF", "  3", "PROMPT", "  2", "TAG",
                                             " 70", "0"};
    EXPECT_EQ(draw(kit::dxfText(kSquareHeader + kEntities + arc + attdef + line("1", "1", "2", "2") + kEnd)),
              (Ops{"M 1 999", "L 2 998"}));
}

TEST_F(DxfReader, SecondFileWithoutExtentsUsesTheWidenedOnes) {
    draw(kit::dxfText(std::vector<std::string>{"  9", "$EXTMIN", " 10", "0", " 20", "0", "  9", "$EXTMAX", " 10",
                                               "100", " 20", "50"}));
    EXPECT_EQ(draw(kit::dxfText(kEntities + line("0", "0", "100", "50") + kEnd)), (Ops{"M 0 667", "L 1000 334"}));
}

TEST_F(DxfReader, ZeroExtentsDivideByNothing) {
    // No extents read yet: a range of 0 counts as one drawing unit; values out of the 16-bit
    // range are held at its ends.
    EXPECT_EQ(draw(kit::dxfText(kEntities + line("0", "0", "0.5", "1") + line("1e9", "-1e9", "nan", "inf") + kEnd)),
              (Ops{"M 0 1000", "L 500 0", "M 32767 32767", "L 0 -32768"}));
}

TEST_F(DxfReader, LineEnds) {
    const auto lines = kSquareHeader + kEntities + line("1", "2", "3", "4") + kEnd;
    const Ops expected{"M 1 998", "L 3 996"};
    // CR LF, lone LF (files written on Linux), and a last line without any line end.
    EXPECT_EQ(draw(kit::dxfText(lines, "\r\n")), expected);
    EXPECT_EQ(draw(kit::dxfText(lines, "\n")), expected);
    std::string noLastEnd = kit::dxfText(kSquareHeader + kEntities + line("1", "2", "3", "4"));
    noLastEnd.resize(noLastEnd.size() - 2);
    EXPECT_EQ(draw(noLastEnd), expected);
    // A short file: everything lies in the first 255-byte window.
    extents = {};
    EXPECT_EQ(draw(kit::dxfText(kEntities + std::vector<std::string>{"  0", "LINE", " 10", "0", " 20", "0", " 11",
                                                                     "1", " 21", "1"})),
              (Ops{"M 0 1000", "L 1000 0"}));
}

// A line longer than the 255-byte window is one value: the window keeps its start, the rest
// is passed over to its end, and the reading goes on without a box, in both readings.
// AutoCAD's group 310 lines of 254 characters end in CR LF just past the window.
TEST_F(DxfReader, ALongLineIsOneLongValueAndReadingGoesOnWithoutABox) {
    kit::TempDir dir;
    const std::string hex(254, 'A');
    for (const std::string& longPair : {"999\r\n" + std::string(300, 'c') + "\r\n", "310\r\n" + hex + "\r\n310\r\n" + hex + "\r\n",
                                        "  1\r\n" + std::string(255, 'd') + "\r\n", "  1\n" + std::string(600, 'e') + "\n"}) {
        const std::string text = kit::dxfText(kSquareHeader) + longPair + kit::dxfText(kEntities + line("1", "2", "3", "4") + kEnd);
        kit::writeFile(dir / "long.dxf", text);
        extents = {};
        const Drawn d = drawFile(dir / "long.dxf");
        EXPECT_EQ(d.paint, (Ops{"M 1 998", "L 3 996"}));
        EXPECT_EQ(d.paint, d.metafile);
        EXPECT_EQ(d.messages, "");
        for (bool whole : {false, true}) {
            extents = {};
            drawpane::DxfReading options;
            options.whole = whole;
            const Drawn r = drawFile(dir / "long.dxf", &options);
            EXPECT_EQ(r.result, drawpane::dxfRead) << whole;
            EXPECT_EQ(r.reading.drawn, 1) << whole;
            EXPECT_EQ(r.messages, "") << whole;
            EXPECT_EQ(drawpane::readingFaults(r.reading), "") << whole;
        }
    }
}

TEST_F(DxfReader, AValueSearchMeetingAnotherEntityEndsInsteadOfLooping) {
    // A POLYLINE without group 66 (the search for it meets VERTEX), a LINE without its end
    // point (the search meets the next LINE), and an ATTDEF without a default value at the end.
    const std::vector<std::string> polyline = {"  0", "POLYLINE", "  8", "0", " 70", "0"};
    const std::vector<std::string> vertices = {"  0", "VERTEX", "  8", "0", " 10", "10", " 20", "10",
                                               "  0", "VERTEX", "  8", "0", " 10", "20", " 20", "10",
                                               "  0", "SEQEND"};
    const std::vector<std::string> halfLine = {"  0", "LINE", "  8", "0", " 10", "50", " 20", "50"};
    const std::vector<std::string> attdef = {"  0", "ATTDEF", "  8", "0", " 10", "1", " 20", "2"};
    const auto text = kit::dxfText(kSquareHeader + kEntities + polyline + vertices + halfLine +
                                   line("1", "2", "3", "4") + attdef + kEnd);
    const Ops ops = draw(text);
    // The polyline is drawn; the half line goes from its start point to what its search found
    // (it counts the start x again once sent back), and the next LINE is drawn whole.
    ASSERT_GE(ops.size(), 6u);
    EXPECT_EQ(Ops(ops.begin(), ops.begin() + 2), (Ops{"M 10 990", "L 20 990"}));
    EXPECT_EQ(ops[2], "M 50 950");
    EXPECT_EQ(Ops(ops.end() - 2, ops.end()), (Ops{"M 1 998", "L 3 996"}));
}

TEST_F(DxfReader, AFileThatCannotBeOpenedDrawsNothing) {
    kit::TempDir dir;
    EXPECT_EQ(drawFile(dir / "missing.dxf").paint, Ops{});
    EXPECT_EQ(drawFile(dir.path).paint, Ops{});  // a directory is not read
}

// The real AutoCAD DXF files: every LINE and VERTEX of the ENTITIES section (and nothing of
// the BLOCKS section) is drawn, identically on both targets.
TEST_F(DxfReader, RealAutoCadFiles) {
    const std::filesystem::path samples(SAMPLES_DIR);
    if (!std::filesystem::exists(samples)) GTEST_SKIP() << "no samples folder";
    int files = 0, allLines = 0;
    for (const auto& e : std::filesystem::directory_iterator(samples)) {
        if (e.path().extension() != ".dxf") continue;
        ++files;
        extents = {};
        const std::string text = kit::readFile(e.path());
        ASSERT_NE(text.find("\r\n"), std::string::npos);
        // Count what an independent pass over the pairs finds in ENTITIES.
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        int expectedMoves = 0, expectedLines = 0;
        bool inEntities = false, firstVertex = false;
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
            const int code = std::atoi(lines[i].c_str());
            const std::string& v = lines[i + 1];
            if (code == 2 && v == "ENTITIES") inEntities = true;
            if (code == 0 && v == "ENDSEC") inEntities = false;
            if (!inEntities || code != 0) continue;
            if (v == "LINE") ++expectedMoves, ++expectedLines;
            if (v == "POLYLINE") firstVertex = true;
            if (v == "VERTEX") {
                (firstVertex ? expectedMoves : expectedLines)++;
                firstVertex = false;
            }
        }
        const Drawn d = drawFile(e.path());
        EXPECT_EQ(d.paint, d.metafile) << e.path();
        EXPECT_EQ(d.messages, "") << e.path();
        int moves = 0, drawnLines = 0;
        for (const auto& op : d.paint) (op[0] == 'M' ? moves : drawnLines)++;
        EXPECT_EQ(moves, expectedMoves) << e.path();
        EXPECT_EQ(drawnLines, expectedLines) << e.path();
        allLines += drawnLines;
        for (const auto& op : d.paint) {
            int x, y;
            ASSERT_EQ(std::sscanf(op.c_str() + 2, "%d %d", &x, &y), 2);
            EXPECT_TRUE(x >= 0 && x <= 1000 && y >= 0 && y <= 1000) << e.path() << ": " << op;
        }
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(allLines, 0);
}

// Read failures injected at the system call: reads of the file with inode failInode at or
// past offset failFrom fail with EIO.
ino_t failInode = 0;
off_t failFrom = 0;

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    struct stat st {};
    if (failInode != 0 && ::fstat(fd, &st) == 0 && st.st_ino == failInode && offset + static_cast<off_t>(count) > failFrom) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, count, offset));
}

namespace {

// The lines and polylines through readDxfDrawing: the same strokes and metafile bytes as
// readDxfFile, and what it drew and skipped counted.
TEST_F(DxfReader, ReadingLinesAsTheDescribedReaderDoesWithCounts) {
    const std::vector<std::string> polyline = {"  0", "POLYLINE", "  8", "0", " 66", "1", "  0", "VERTEX", " 10", "1",
                                               " 20", "1", "  0", "VERTEX", " 10", "5", " 20", "9", "  0", "SEQEND"};
    const std::vector<std::string> others = {"  0", "CIRCLE", " 10", "5", " 20", "5", " 40", "2", "  0", "TEXT",
                                             "  1", "A", "  0", "ARC", " 10", "5", " 20", "5", " 40", "1",
                                             " 50", "0", " 51", "90"};
    struct Case {
        const char* what;
        std::string text;
        long drawn, skipped;
    } cases[] = {
        {"lines", kit::dxfText(kSquareHeader + kEntities + line("1", "2", "3", "4") + line("5", "6", "7", "8") + kEnd), 2, 0},
        {"polyline and others", kit::dxfText(kSquareHeader + kEntities + polyline + others + line("1", "2", "3", "4") + kEnd), 2, 3},
        {"no extents, LF ends", kit::dxfText(kEntities + line("0", "0", "0.5", "1") + kEnd, "\n"), 1, 0},
    };
    kit::TempDir dir;
    for (const Case& c : cases) {
        kit::writeFile(dir / "t.dxf", c.text);
        extents = {};
        const Drawn described = drawFile(dir / "t.dxf");
        const drawpane::DrawingExtents after = extents;
        extents = {};
        const Drawn d = drawFile(dir / "t.dxf", &kLinesOnly);
        EXPECT_EQ(d.result, drawpane::dxfRead) << c.what;
        EXPECT_EQ(d.paint, described.paint) << c.what;
        EXPECT_EQ(d.bits, described.bits) << c.what;
        EXPECT_EQ(d.messages, "") << c.what;
        EXPECT_EQ(d.reading.drawn, c.drawn) << c.what;
        EXPECT_EQ(d.reading.skipped, c.skipped) << c.what;
        EXPECT_EQ(d.reading.cause, 0) << c.what;
        EXPECT_DOUBLE_EQ(d.reading.mapped.extMinY, after.extMinY) << c.what;
        EXPECT_DOUBLE_EQ(d.reading.mapped.extMaxX, after.extMaxX) << c.what;
    }
}

TEST_F(DxfReader, RealFilesReadAsLinesAreTheDescribedPicture) {
    const std::filesystem::path samples(SAMPLES_DIR);
    if (!std::filesystem::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    for (const auto& e : std::filesystem::directory_iterator(samples)) {
        if (e.path().extension() != ".dxf") continue;
        extents = {};
        const Drawn described = drawFile(e.path());
        extents = {};
        const Drawn d = drawFile(e.path(), &kLinesOnly);
        EXPECT_EQ(d.result, drawpane::dxfRead) << e.path();
        EXPECT_EQ(d.paint, described.paint) << e.path();
        EXPECT_EQ(d.bits, described.bits) << e.path();
        EXPECT_GT(d.reading.drawn + d.reading.skipped, 0) << e.path();
        // Every entity of ENTITIES is counted once, drawn or skipped, as the whole drawing counts.
        drawpane::DxfReading wholeOptions;
        wholeOptions.whole = true;
        const Drawn whole = drawFile(e.path(), &wholeOptions);
        EXPECT_EQ(d.reading.drawn + d.reading.skipped, whole.reading.drawn + whole.reading.skipped) << e.path();
        EXPECT_GT(whole.reading.drawn, d.reading.drawn) << e.path();
    }
}

// A binary or other non-DXF file: the first window without a line end ends the reading with
// dxfNotDxf and no message of its own; readDxfFile shows "Didn't hit loop" once and goes on.
TEST_F(DxfReader, AFileThatIsNoDxfEndsAtItsFirstWindowWithoutLineEnd) {
    std::string binary;
    unsigned state = 7;
    for (int i = 0; i < 16000; ++i) {
        state = state * 1103515245u + 12345u;
        const char c = static_cast<char>(state >> 16);
        binary += c == '\n' ? ' ' : c;
    }
    // Lines of a drawing first, then the binary part: what was drawn before it stays drawn.
    const std::string drawingThenBinary = kit::dxfText(kSquareHeader + kEntities + line("1", "2", "3", "4")) + binary;
    kit::TempDir dir;
    for (const std::string& text : {binary, drawingThenBinary}) {
        kit::writeFile(dir / "x.dxf", text);
        for (bool whole : {false, true}) {
            drawpane::DxfReading options;
            options.whole = whole;
            const Drawn d = drawFile(dir / "x.dxf", &options);
            EXPECT_EQ(d.result, drawpane::dxfNotDxf) << whole;
            EXPECT_EQ(d.messages, "") << whole;
        }
        const Drawn described = drawFile(dir / "x.dxf");
        EXPECT_EQ(described.messages, "drawpane_dxf_tests: Didn't hit loop\n");
    }
    const Drawn d = drawFile(dir / "x.dxf", &kLinesOnly);
    EXPECT_EQ(d.paint, (Ops{"M 1 998", "L 3 996"}));
    EXPECT_EQ(d.reading.drawn, 1);
}

// What is not DXF in both readings: nothing, a word, no section at the start, NUL bytes in
// lines that end (a drawing file given as DXF). A drawing whose start is right reads.
TEST_F(DxfReader, WhatIsNotADxfFileInBothReadings) {
    const std::string drawing = kit::dxfText(kEntities + line("1", "2", "3", "4") + kEnd);
    std::string dwg = "AC1015\0\0\0\0\x01\x02\n";
    for (int i = 0; i < 4000; ++i) dwg += static_cast<char>(i * 7 % 256);
    struct Case {
        const char* what;
        std::string text;
        int result;
    } cases[] = {
        {"empty", "", drawpane::dxfNotDxf},
        {"a word", "AAAA", drawpane::dxfNotDxf},
        {"a word and a line end", "AAAA\r\n", drawpane::dxfNotDxf},
        {"no section", kit::dxfText({"  0", "EOF"}), drawpane::dxfNotDxf},
        {"a section after many pairs", kit::dxfText({"999", "a", "999", "b", "999", "c", "999", "d", "999", "e", "999", "f", "999", "g", "999", "h"}) + drawing,
         drawpane::dxfNotDxf},
        {"NUL bytes", dwg, drawpane::dxfNotDxf},
        {"comments, then the drawing", kit::dxfText({"999", "written by hand"}) + drawing, drawpane::dxfRead},
        {"an end-of-file byte after the end", drawing + "\x1a", drawpane::dxfRead},
    };
    kit::TempDir dir;
    for (const Case& c : cases)
        for (bool whole : {false, true}) {
            kit::writeFile(dir / "x.dxf", c.text);
            drawpane::DxfReading options;
            options.whole = whole;
            const Drawn d = drawFile(dir / "x.dxf", &options);
            EXPECT_EQ(d.result, c.result) << c.what << " " << whole;
            EXPECT_EQ(d.reading.drawn, c.result == drawpane::dxfRead ? 1 : 0) << c.what << " " << whole;
            EXPECT_EQ(d.messages, "") << c.what;
        }
}

TEST_F(DxfReader, AReadErrorEndsTheReadingWithItsCause) {
    kit::TempDir dir;
    std::vector<std::string> lines = kSquareHeader + kEntities;
    const std::vector<std::string> one = line("1", "2", "3", "4");
    for (int i = 0; i < 3000; ++i) lines.insert(lines.end(), one.begin(), one.end());
    kit::writeFile(dir / "big.dxf", kit::dxfText(lines + kEnd));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "big.dxf").c_str(), &st), 0);
    for (bool whole : {false, true}) {
        drawpane::DxfReading options;
        options.whole = whole;
        failInode = st.st_ino;
        failFrom = st.st_size / 2;
        const Drawn d = drawFile(dir / "big.dxf", &options);
        const Drawn described = drawFile(dir / "big.dxf");
        failInode = 0;
        EXPECT_EQ(d.result, drawpane::dxfReadFailed) << whole;
        EXPECT_EQ(d.reading.cause, EIO) << whole;
        EXPECT_EQ(d.messages, "");
        // Drawn up to the failure, not beyond: the described reader stops there too.
        EXPECT_GT(d.reading.drawn, 0) << whole;
        EXPECT_LT(d.reading.drawn, 3000) << whole;
        EXPECT_LT(described.paint.size(), 6000u);
    }
}

TEST_F(DxfReader, AFileThatCannotBeOpenedNamesTheCause) {
    kit::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.dxf").c_str(), 0600), 0);
    struct Case {
        std::string path;
        int cause;
    } cases[] = {{dir / "missing.dxf", ENOENT}, {dir.path, EISDIR}, {dir / "fifo.dxf", EINVAL}};
    for (const Case& c : cases)
        for (bool whole : {false, true}) {
            drawpane::DxfReading options;
            options.whole = whole;
            const Drawn d = drawFile(c.path, &options);
            EXPECT_EQ(d.result, drawpane::dxfNotOpened) << c.path;
            EXPECT_EQ(d.reading.cause, c.cause) << c.path;
            EXPECT_EQ(d.paint, Ops{});
        }
}

}  // namespace
