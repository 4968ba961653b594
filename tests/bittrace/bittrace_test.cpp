#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

#include "bittrace_kit.h"

namespace {

using kit::Pixels;
const std::string kBittrace = std::string(BIN_DIR) + "/bittrace";
constexpr int kColourTable[16] = {0, 15, 9, 1, 11, 3, 10, 2, 13, 5, 14, 6, 12, 4, 8, 7};
constexpr int kNoColour = 256;  // dxflib's value for an entity without group 62

kit::RunResult bittrace(const kit::TempDir& dir, const std::string& args) {
    return kit::run(dir.path, "'" + kBittrace + "' " + args);
}

// A varied image: diagonal bands, a solid block and single pixels.
Pixels patternImage(int width, int height, int colours) {
    Pixels rows(height, std::vector<int>(width, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = ((x + 2 * y) / 3) % colours;
            if (x > width / 2 && y < height / 2) v = colours - 1;
            if ((x * 7 + y * 3) % 11 == 0) v = (v + 1) % colours;
            rows[y][x] = v;
        }
    return rows;
}

// The TRACEs a correct tracer writes for these rows, line k at y = ymax - k.
struct Expected {
    int x0, x1, y1, colour;
    bool operator<(const Expected& o) const {
        return std::tie(y1, x0, x1, colour) < std::tie(o.y1, o.x0, o.x1, o.colour);
    }
    bool operator==(const Expected& o) const = default;
};

std::vector<Expected> expectedTraces(const Pixels& rows, bool lineMode, const int* colourOf) {
    std::vector<Expected> out;
    const int ymax = static_cast<int>(rows.size()) - 1;
    for (const kit::Run& r : kit::runsOf(rows)) {
        if ((r.value == 0) != lineMode) continue;
        out.push_back({r.x0, r.x1, ymax - r.row, lineMode ? kNoColour : colourOf[r.value]});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the DXF with dxflib and checks every TRACE is an axis-aligned unit-high rectangle
// with its corners in the documented order, on layer 0.
std::vector<Expected> tracesIn(const std::string& dxfPath) {
    const kit::DxfContent c = kit::readDxf(dxfPath);
    EXPECT_EQ(c.otherEntities, 0);
    std::vector<Expected> out;
    for (const kit::Trace& t : c.traces) {
        EXPECT_EQ(t.layer, "0");
        EXPECT_EQ(t.x[0], t.x[2]);
        EXPECT_EQ(t.x[1], t.x[3]);
        EXPECT_EQ(t.y[0], t.y[1]);
        EXPECT_EQ(t.y[2], t.y[3]);
        EXPECT_EQ(t.y[0] - t.y[2], 1.0);
        out.push_back({static_cast<int>(t.x[0]), static_cast<int>(t.x[1]),
                       static_cast<int>(t.y[0]), t.colour});
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string netpbmImage(const Pixels& rows, bool mono) {
    std::ostringstream s;
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    if (mono) {
        s << "P1\n"
          << w << " " << h << "\n";
        for (const auto& row : rows) {
            // With the palette black, white a set bit is white: PBM 0.
            for (int v : row) s << (v ? "0 " : "1 ");
            s << "\n";
        }
    } else {
        s << "P3\n"
          << w << " " << h << "\n255\n";
        for (const auto& row : rows) {
            for (int v : row) s << v * 16 << " " << 255 - v * 8 << " " << (v * 37) % 256 << " ";
            s << "\n";
        }
    }
    return s.str();
}

// The palette file that makes ppmtopcx use index v for the colour of value v.
std::string paletteFile() {
    std::ostringstream s;
    s << "P3\n16 1\n255\n";
    for (int v = 0; v < 16; ++v) s << v * 16 << " " << 255 - v * 8 << " " << (v * 37) % 256 << "\n";
    return s.str();
}

TEST(BittraceNetpbm, TracesMonochromeAndSixteenColourFilesInBothModes) {
    struct Case {
        const char* name;
        bool mono;
        int width, height;
        const char* convert;
    };
    const Case cases[] = {
        {"mono", true, 37, 9, "ppmtopcx -palette=mono.ppm image.pnm > art.pcx"},
        {"colour", false, 53, 12, "ppmtopcx -palette=pal.ppm image.pnm > art.pcx"},
    };
    const int monoColour[16] = {0, 0, 0, 0, 0, 0, 0, 0, 13};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TempDir dir;
        Pixels rows = patternImage(c.width, c.height, c.mono ? 2 : 16);
        if (c.mono)
            for (auto& row : rows)
                for (int& v : row) v *= 8;
        dir.write("image.pnm", netpbmImage(rows, c.mono));
        dir.write("pal.ppm", paletteFile());
        dir.write("mono.ppm", "P3\n2 1\n255\n0 0 0 255 255 255\n");
        ASSERT_EQ(kit::run(dir.path, c.convert).status, 0);
        ASSERT_EQ(kit::run(dir.path, "head -c 66 art.pcx | tail -c 1 | od -An -tu1").out,
                  c.mono ? "   1\n" : "   4\n");

        // ppmtopcx keeps bit 0 of the palette index in plane 0, which the tracer reads as
        // value 8: the traced value of index i is i with its four bits reversed.
        Pixels values = rows;
        if (!c.mono)
            for (auto& row : values)
                for (int& v : row) v = (v & 1) << 3 | (v & 2) << 1 | (v & 4) >> 1 | (v & 8) >> 3;
        for (bool lineMode : {false, true}) {
            SCOPED_TRACE(lineMode ? "line mode" : "normal mode");
            const kit::RunResult r = bittrace(dir, lineMode ? "art l" : "art.pcx");
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("\nTranslation completed\n\n"), std::string::npos);
            EXPECT_EQ(tracesIn(dir.file("art.dxf")),
                      expectedTraces(values, lineMode, c.mono ? monoColour : kColourTable));
        }
    }
}

TEST(BittraceOutput, WorkedExampleTraceTextAndConsole) {
    // Run 3..7 of value 5 on line 0 of a 16-colour image with Ymax 100.
    kit::TempDir dir;
    Pixels rows(101, std::vector<int>(16, 0));
    for (int x = 3; x <= 7; ++x) rows[0][x] = 5;
    dir.write("drawing.pcx", kit::pcxFile(rows, 4, 2));
    const kit::RunResult r = bittrace(dir, "drawing.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dxf = dir.read("drawing.dxf");
    const std::string opening = "0\r\nSECTION\r\n2\r\nENTITIES\r\n999\r\nscan line 0\r\n";
    const std::string trace =
        "0\r\nTRACE\r\n8\r\n0\r\n62\r\n3\r\n10\r\n3\r\n20\r\n100\r\n11\r\n8\r\n21\r\n100\r\n"
        "12\r\n3\r\n22\r\n99\r\n13\r\n8\r\n23\r\n99\r\n";
    ASSERT_EQ(dxf.substr(0, opening.size() + trace.size()), opening + trace);
    EXPECT_TRUE(dxf.ends_with("999\r\nscan line 100\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n"));
    EXPECT_EQ(tracesIn(dir.file("drawing.dxf")).size(), 1u);

    std::string expectedOut =
        "\nBITTRACE Version 2.0\n"
        "\nManufacturer code= 10\nVersion code= 5\nEncoding method= 1"
        "\nBits per pixel per plane= 1\nMinimum x coordinate= 0\nMinimum y coordinate= 0"
        "\nMaximum x coordinate= 15\nMaximum y coordinate= 100\nHorizontal resolution= 300"
        "\nVertical resolution= 300\nNumber of colour planes= 4"
        "\nBytes per scan line per colour plane= 2\nPalette type= 1"
        "\n\nTranslating please wait...\n";
    for (int k = 1; k <= 101; ++k) expectedOut += "\rscan line " + std::to_string(k) + " of 101";
    expectedOut += "\nTranslation completed\n\n";
    EXPECT_EQ(r.out, expectedOut);
}

TEST(BittraceOutput, WideBlankLineIsOnlyACommentOrOneTrace) {
    // 640 pixels in four planes of 80 bytes: 320 data bytes per line.
    kit::TempDir dir;
    Pixels rows(2, std::vector<int>(640, 0));
    rows[1][639] = 15;
    dir.write("wide.pcx", kit::pcxFile(rows, 4, 80));
    ASSERT_EQ(bittrace(dir, "wide").status, 0);
    EXPECT_EQ(tracesIn(dir.file("wide.dxf")), (std::vector<Expected>{{639, 640, 0, 7}}));
    const std::string normal = dir.read("wide.dxf");
    EXPECT_NE(normal.find("999\r\nscan line 0\r\n999\r\nscan line 1\r\n"), std::string::npos);

    ASSERT_EQ(bittrace(dir, "wide L").status, 0);
    EXPECT_EQ(tracesIn(dir.file("wide.dxf")),
              (std::vector<Expected>{{0, 639, 0, kNoColour}, {0, 640, 1, kNoColour}}));
}

// Raw data bytes after a hand-made header; the tracer must follow the bytes as they are.
struct RawCase {
    const char* name;
    kit::PcxHeader header;
    std::string data;
    std::vector<Expected> traces;  // normal mode
};

TEST(BittraceDecoding, HandMadeDataBytes) {
    kit::PcxHeader spare;  // Xmax 99 in 14 bytes: 2 spare bytes and 4 spare bits per line
    spare.xmax = 99;
    spare.ymax = 2;
    spare.bytesPerLine = 14;
    kit::PcxHeader split;  // 4 planes of 64 bytes: one line is exactly one 256-byte block
    split.xmax = 511;
    split.ymax = 1;
    split.planes = 4;
    split.bytesPerLine = 64;
    kit::PcxHeader zero = spare;
    zero.ymax = 1;

    // Line 0 has bits set only in its spare bits and bytes; line 1 from pixel 96 on.
    std::vector<uint8_t> spareLines(42, 0);
    spareLines[12] = 0x0F;
    spareLines[13] = 0xFF;
    spareLines[14 + 12] = 0xFF;
    const std::string spareData = kit::encodeRuns(spareLines);
    // The run pair C2h F0h straddles the first block: its count byte is the block's last.
    const std::string splitData =
        std::string(255, '\0') + "\xC2\xF0" + std::string(255, '\0');
    // A count of 0 adds nothing: the line stays aligned.
    const std::string zeroData = "\xC0\xFF\x80" + std::string(27, '\0');

    const RawCase cases[] = {
        {"spare bits and bytes", spare, spareData, {{96, 100, 1, 13}}},
        {"run pair across blocks", split, splitData, {{0, 4, 0, 13}, {504, 508, 1, 15}}},
        {"zero count", zero, zeroData, {{0, 1, 1, 13}}},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TempDir dir;
        dir.write("raw.pcx", kit::pcxHeaderBytes(c.header) + c.data);
        const kit::RunResult r = bittrace(dir, "raw");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(tracesIn(dir.file("raw.dxf")), c.traces);
    }
}

TEST(BittraceDecoding, BufferLimitAndRefusedFormats) {
    const std::string opening = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    struct Case {
        const char* name;
        int xmax, bitsPerPixel, planes;
        const char* message;  // empty when accepted
    };
    const Case cases[] = {
        {"xmax 16000", 16000, 1, 1, ""},
        {"xmax 16001", 16001, 1, 1, "\nScan line buffer overflow - program terminated\n"},
        {"2 bits", 99, 2, 1, "\nNot a mono or 16 colour pcx file - program terminated\n"},
        {"2 planes", 99, 1, 2, "\nNot a mono or 16 colour pcx file - program terminated\n"},
    };
    const std::map<std::string, std::string> causes = {
        {"xmax 16001", "bittrace: big.pcx: Scan line buffer overflow - program terminated "
                       "(maximum x coordinate 16001 is above 16000)\n"},
        {"2 bits", "bittrace: big.pcx: Not a mono or 16 colour pcx file - program terminated "
                   "(2 bits per pixel in 1 colour planes)\n"},
        {"2 planes", "bittrace: big.pcx: Not a mono or 16 colour pcx file - program terminated "
                     "(1 bits per pixel in 2 colour planes)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TempDir dir;
        kit::PcxHeader h;
        h.xmax = c.xmax;
        h.bitsPerPixel = c.bitsPerPixel;
        h.planes = c.planes;
        h.bytesPerLine = (c.xmax + 8) / 8;
        std::vector<uint8_t> line(h.bytesPerLine, 0xFF);
        dir.write("big.pcx", kit::pcxHeaderBytes(h) + kit::encodeRuns(line));
        const kit::RunResult r = bittrace(dir, "big L");
        if (*c.message) {
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.message).size()), c.message);
            EXPECT_EQ(r.out.find("Translating"), std::string::npos);
            EXPECT_EQ(r.err, causes.at(c.name));
            EXPECT_FALSE(dir.exists("big.dxf"));
            // A refused image leaves an existing drawing as it was.
            dir.write("big.dxf", opening + "earlier drawing");
            EXPECT_EQ(bittrace(dir, "big").status, 1);
            EXPECT_EQ(dir.read("big.dxf"), opening + "earlier drawing");
        } else {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(kit::readDxf(dir.file("big.dxf")).traces.size(), 0u);  // all pixels set
            ASSERT_EQ(bittrace(dir, "big").status, 0);
            EXPECT_EQ(tracesIn(dir.file("big.dxf")), (std::vector<Expected>{{0, 16001, 0, 13}}));
        }
    }
}

// Headers that describe no image: each refused with its own cause, an existing DXF kept.
TEST(BittraceDecoding, EmptyCutAndNegativeHeadersAreRefusedByName) {
    const std::string opening = "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    kit::PcxHeader h;
    h.xmax = 15;
    h.ymax = 3;
    h.bytesPerLine = 2;
    const std::string good = kit::pcxHeaderBytes(h);
    kit::PcxHeader wide = h, tall = h;
    wide.xmax = 65535;  // -1 as a signed word
    tall.ymax = 65535;
    struct Case {
        const char* name;
        std::string bytes;
        const char* console;  // the last console line
        const char* cause;    // after the file's name on standard error
    };
    const Case cases[] = {
        {"empty", "", "Not a mono or 16 colour pcx file - program terminated",
         "Not a mono or 16 colour pcx file - program terminated (the file is empty)"},
        {"cut", good.substr(0, 70), "Not a mono or 16 colour pcx file - program terminated",
         "Not a mono or 16 colour pcx file - program terminated (too short to be a PCX image: 70 "
         "of 128 header bytes)"},
        {"xmax 65535", kit::pcxHeaderBytes(wide) + std::string(8, '\0'),
         "Image extent out of range - program terminated",
         "Image extent out of range - program terminated (maximum x coordinate -1 is below 0)"},
        {"ymax 65535", kit::pcxHeaderBytes(tall) + std::string(8, '\0'),
         "Image extent out of range - program terminated",
         "Image extent out of range - program terminated (maximum y coordinate -1 is below 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TempDir dir;
        dir.write("p.pcx", c.bytes);
        dir.write("p.dxf", opening + "earlier drawing");
        const kit::RunResult r = bittrace(dir, "p");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with(std::string("\n") + c.console + "\n")) << r.out;
        EXPECT_EQ(r.out.find("Translat"), std::string::npos);
        EXPECT_EQ(r.err, std::string("bittrace: p.pcx: ") + c.cause + "\n");
        EXPECT_EQ(dir.read("p.dxf"), opening + "earlier drawing");
        EXPECT_EQ(kit::run(dir.path, "ls -A").out, ".stderr\n.stdout\np.dxf\np.pcx\n");
    }
}

TEST(BittraceDecoding, EightBitNetpbmFileIsRefused) {
    kit::TempDir dir;
    dir.write("image.pnm", netpbmImage(patternImage(20, 4, 16), false));
    ASSERT_EQ(kit::run(dir.path, "ppmtopcx -8bit image.pnm > eight.pcx").status, 0);
    const kit::RunResult r = bittrace(dir, "eight");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("\nBits per pixel per plane= 8"), std::string::npos);
    EXPECT_NE(r.out.find("\nNot a mono or 16 colour pcx file - program terminated\n"),
              std::string::npos);
}

TEST(BittraceDecoding, DataEndingEarlyLeavesAValidDxfAndAWarning) {
    kit::TempDir dir;
    Pixels rows = patternImage(30, 10, 16);
    std::string file = kit::pcxFile(rows, 4, 4);
    // Keep the header and the first four lines (four planes of four literal or paired bytes).
    std::string data = file.substr(128);
    std::string kept;
    int bytes = 0;
    for (std::size_t i = 0; i < data.size() && bytes < 4 * 16 + 1; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        kept += data[i];
        if (b >= 0xC0) {
            kept += data[++i];
            bytes += b - 0xC0;
        } else {
            ++bytes;
        }
    }
    dir.write("cut.pcx", file.substr(0, 128) + kept);
    const kit::RunResult r = bittrace(dir, "cut");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cut.pcx"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("4 of 10 scan lines"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Translation completed"), std::string::npos);
    Pixels firstFour(rows.begin(), rows.begin() + 4);
    std::vector<Expected> want;
    for (Expected e : expectedTraces(firstFour, false, kColourTable)) {
        e.y1 += 6;  // the file's Ymax is 9, not 3
        want.push_back(e);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tracesIn(dir.file("cut.dxf")), want);
    const std::string dxf = dir.read("cut.dxf");
    EXPECT_TRUE(dxf.ends_with("0\r\nENDSEC\r\n0\r\nEOF\r\n"));
}

TEST(BittraceFiles, NamesArgumentsAndFailures) {
    kit::TempDir dir;
    Pixels rows(2, std::vector<int>(8, 8));
    dir.write("DRAWING.PCX", kit::pcxFile(rows, 1, 2));

    kit::RunResult r = bittrace(dir, "drawing.bmp");  // found case-insensitively
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(dir.exists("drawing.dxf"));

    const char* usage = "\nUsage: bittrace filename[.pcx] [L]\n"
                        "Optional L switch indicates source image is a line drawing\n";
    for (const char* args : {"", "drawing X", "drawing L extra"}) {
        SCOPED_TRACE(args);
        r = bittrace(dir, args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, usage);
    }
    r = bittrace(dir, "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("usage: bittrace [--] FILENAME[.pcx] [L]\n")) << r.out;

    r = bittrace(dir, "missing");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "\nCould not open file missing.pcx");
    EXPECT_EQ(r.err, "bittrace: Could not open file missing.pcx: No such file or directory\n");
    EXPECT_FALSE(dir.exists("missing.dxf"));

    // Only regular files are read: a FIFO is refused at once, not waited on.
    kit::run(dir.path, "mkfifo pipe.pcx");
    r = bittrace(dir, "pipe");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nCould not open file pipe.pcx");
    EXPECT_EQ(r.err, "bittrace: Could not open file pipe.pcx: not a regular file\n");

    // Nothing is written through a link in the place of the DXF.
    dir.write("victim", "victim");
    kit::run(dir.path, "ln -s victim linked.dxf");
    dir.write("linked.pcx", kit::pcxFile(rows, 1, 2));
    r = bittrace(dir, "linked");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bittrace: cannot create linked.dxf: is a symbolic link (nothing is written "
                     "through one)\n");
    EXPECT_EQ(dir.read("victim"), "victim");

    kit::run(dir.path, "mkdir blocked.dxf");  // the output cannot be created
    dir.write("blocked.pcx", kit::pcxFile(rows, 1, 2));
    r = bittrace(dir, "blocked");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("blocked.dxf"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(BittraceFiles, WriteFailureIsReportedAndLeavesTheEarlierDxf) {
    kit::TempDir dir;
    dir.write("big.pcx", kit::pcxFile(patternImage(400, 200, 16), 4, 50));
    dir.write("big.dxf", "earlier drawing");
    // Under a file size limit of a few KiB writes fail with EFBIG; the program is not killed.
    const kit::RunResult r = kit::run(dir.path, "ulimit -f 16; '" + kBittrace + "' big");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nbittrace: cannot write big.dxf: File too large\n");
    EXPECT_EQ(r.out.find("Translation completed"), std::string::npos);
    EXPECT_EQ(dir.read("big.dxf"), "earlier drawing");
    EXPECT_EQ(kit::run(dir.path, "ls -A").out, ".stderr\n.stdout\nbig.dxf\nbig.pcx\n");
}

// A read error is no early end of the data: the earlier DXF stays and the cause is named.
TEST(BittraceFiles, AReadErrorKeepsTheEarlierDxfAndNamesTheCause) {
    if (kit::run("/", "command -v strace").status != 0) GTEST_SKIP() << "strace is not installed";
    // A read of the image data fails: the first one (the third read of the file: the header,
    // the seek past it, then the data) or one further on.
    for (const char* when : {"3", "6"}) {
        SCOPED_TRACE(std::string("read ") + when);
        kit::TempDir dir;
        dir.write("big.pcx", kit::pcxFile(patternImage(640, 2000, 16), 4, 80));
        dir.write("big.dxf", "earlier drawing");
        const kit::RunResult r = kit::run(
            // (LeakSanitizer cannot run under ptrace: off for the traced program of a sanitizer build.)
            dir.path, std::string("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -P big.pcx -e trace=read "
                                  "-e inject=read:error=EIO:when=") +
                          when + " '" + kBittrace + "' big");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("bittrace: cannot read big.pcx: Input/output error\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("ends early"), std::string::npos);
        EXPECT_EQ(r.out.find("Translation completed"), std::string::npos);
        EXPECT_EQ(dir.read("big.dxf"), "earlier drawing");
        EXPECT_EQ(kit::run(dir.path, "ls -A").out, ".stderr\n.stdout\nbig.dxf\nbig.pcx\n");
    }
}

// A reader of the console that goes away early does not cut the DXF short.
TEST(BittraceFiles, AClosedConsolePipeLeavesACompleteDxf) {
    kit::TempDir dir;
    dir.write("big.pcx", kit::pcxFile(patternImage(640, 2000, 16), 4, 80));
    const kit::RunResult r =
        kit::run(dir.path, "('" + kBittrace + "' big; echo $? > status) | head -1");
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(dir.read("status"), "0\n");
    const std::string piped = dir.read("big.dxf");
    EXPECT_NE(piped.find("999\r\nscan line 1999\r\n"), std::string::npos);
    EXPECT_TRUE(piped.ends_with("0\r\nENDSEC\r\n0\r\nEOF\r\n"));
    ASSERT_EQ(bittrace(dir, "big").status, 0);  // the same image with the console kept
    EXPECT_EQ(piped, dir.read("big.dxf"));
}

}  // namespace
