// drawpane --export and the command line, end to end.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "drawpane_kit.h"

namespace {

// The exit code and the merged text of one finished command. A status of -1 can't equal an exit
// code, so a test comparing with 0, 1 or 2 fails on it.
struct RunResult {
    int status;
    std::string output;  // standard output and error
};

// A shell command line, its standard output and error.
RunResult run(const std::string& commandLine) {
    // The redirection binds to the last command of the line only: in "ulimit -f 8; drawpane ..."
    // it covers drawpane, and in a line ending in "wait" it covers just the wait.
    const std::string cmd = commandLine + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    RunResult r{-1, {}};
    // The output is read to its end before pclose, so a command that prints more than a pipe holds
    // can't block while the test waits for it. The text may contain zero bytes, since append takes
    // the count from fread.
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.output.append(buf.data(), n);
    const int st = ::pclose(p);
    // pclose gives a wait status, not an exit code, so it must be unpacked. If the shell itself
    // was ended by a signal there is no exit code and the status stays -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// BIN_DIR is a string literal pasted between the quotes by the preprocessor, so a build folder
// with spaces still gives the shell one word.
const std::string kDrawpane = "'" BIN_DIR "/drawpane'";
RunResult drawpane(const std::string& args) { return run(kDrawpane + " " + args); }

// Makes one shell word of a path. The text must hold no single quote itself, as that would end the
// word early.
std::string q(const std::string& s) { return "'" + s + "'"; }

// Counts pixels whose grey value lies in the lower half, 0 to 127. It suits black lines on a light
// ground; inkPixels makes no assumption about which colour the ground has.
int darkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 128;
    return n;
}

// Pixels of another colour than the top left corner's (the ground).
int inkPixels(const QImage& image) {
    // The corner pixel must be ground for this to hold. If a drawing reached the corner, the count
    // would be turned round and give the ground instead.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != image.pixel(0, 0);
    return n;
}

// Exports each sample in three formats and holds the formats against one another, so no expected
// picture has to be stored for a sample.
TEST(Export, RealDxfFilesToMetafileSvgAndPng) {
    const std::filesystem::path samples(SAMPLES_DIR);
    if (!std::filesystem::exists(samples)) GTEST_SKIP() << "no samples folder";
    kit::TempDir dir;
    // Counted so that a samples folder without a single .dxf file fails at the end instead of
    // passing with nothing tested.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(samples)) {
        if (e.path().extension() != ".dxf") continue;
        ++files;
        const std::string in = e.path().string();
        const std::string base = dir / e.path().stem().string();
        for (const char* ext : {".wmf", ".svg", ".png"}) {
            const RunResult r = drawpane("--export " + q(base + ext) + " " + q(in) + " --size 320x200");
            EXPECT_EQ(r.status, 0) << in << ext << ": " << r.output;
            EXPECT_EQ(r.output, "") << in << ext;
        }
        const kit::WmfFile wmf = kit::decodeWmf(kit::readFile(base + ".wmf"));
        EXPECT_TRUE(wmf.ok) << in;
        const auto ops = kit::drawingOps(wmf);
        EXPECT_EQ(ops.size() + 1, wmf.records.size()) << in;  // moves and lines only, then META_EOF
        QImage png;
        ASSERT_TRUE(png.load(QString::fromStdString(base + ".png"))) << in;
        EXPECT_EQ(png.size(), QSize(320, 200));
        // A drawing may consist of moves alone, which leave no mark. Only an "L" operation puts
        // ink on the picture, so this flag tells whether the PNG and the SVG should show anything.
        bool drawsLines = false;
        for (const auto& op : ops) drawsLines = drawsLines || op[0] == 'L';
        // Compared as two truth values, so it fails both ways: lines in the metafile with an empty
        // PNG, and dark pixels without a line to explain them.
        EXPECT_EQ(darkPixels(png) > 0, drawsLines) << in;
        const std::string svg = kit::readFile(base + ".svg");
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        EXPECT_EQ(svg.find("<path") != std::string::npos, drawsLines) << in;

        // The metafile shows the same picture again: the PNG of the WMF is the PNG of the DXF.
        ASSERT_EQ(drawpane("--export " + q(base + "-again.png") + " " + q(base + ".wmf") + " --size 320x200").status, 0);
        QImage again;
        ASSERT_TRUE(again.load(QString::fromStdString(base + "-again.png")));
        // QImage compares size and pixel contents, so the way through the metafile may not shift a
        // line by even one pixel at 320x200.
        EXPECT_EQ(again, png) << in;
    }
    EXPECT_GT(files, 0);
}

TEST(Export, FailuresNameTheFileAndTheCause) {
    kit::TempDir dir;
    // The smallest input these tests take as a DXF file, an empty ENTITIES section. The cases that
    // use it therefore fail for their options or their output, not for the input.
    kit::writeFile(dir / "a.dxf", kit::dxfText({"  0", "SECTION", "  2", "ENTITIES", "  0", "ENDSEC", "  0", "EOF"}));
    // The length 20 is given because the bytes include zeros; without it the string would end at
    // the first zero, after one byte.
    kit::writeFile(dir / "bad.wmf", std::string("\1\0\x09\0\0\3\x30\0\0\0\0\0\5\0\0\0\0\0\xff\xff", 20));
    // One command line that must fail. Status 1 stands for a file that can't be read or written,
    // status 2 for a command line that is refused; the text need only occur somewhere in the
    // output.
    struct Case {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"--export " + q(dir / "o.wmf") + " " + q(dir / "none.dxf"), 1, "none.dxf: No such file or directory"},
        {"--export " + q(dir / "o.wmf") + " " + q(dir.path), 1, "Is a directory"},
        {"--export " + q(dir / "o.png") + " " + q(dir / "bad.wmf"), 1, "bad.wmf: not a readable Windows metafile"},
        {"--export " + q(dir / "o.txt") + " " + q(dir / "a.dxf"), 2, "o.txt: the output name must end in"},
        {"--export " + q(dir / "nodir/o.wmf") + " " + q(dir / "a.dxf"), 1, "o.wmf: No such file or directory"},
        {"--export " + q(dir / "o.png") + " " + q(dir / "a.dxf") + " --size 0x5", 2, "--size 0x5: size must be between 1 and 20000"},
        {"--export " + q(dir / "o.png") + " " + q(dir / "a.dxf") + " --size 100000x100000", 2, "size must be between 1 and 20000"},
        {"--export " + q(dir / "o.png") + " " + q(dir / "a.dxf") + " --size 20001x1", 2, "size must be between 1 and 20000"},
        {"--export " + q(dir / "o.png") + " " + q(dir / "a.dxf") + " --size axb", 2, "usage:"},
        {"--export " + q(dir / "o.png") + " " + q(dir / "a.dxf") + " --whole --bogus", 2, "usage:"},
        {"--export " + q(dir / "o.png"), 2, "usage:"},
        {"one two", 2, "usage:"},
        {"-- one two", 2, "usage:"},
        {"-x.dxf", 2, "usage:"},
        {"--bogus", 2, "usage:"},
        {"--thumbnail 0 " + q(dir / "a.dxf") + " " + q(dir / "t"), 2, "--thumbnail takes 1 to 2048, not 0"},
        {"--thumbnail 2049 " + q(dir / "a.dxf") + " " + q(dir / "t"), 2, "--thumbnail takes 1 to 2048, not 2049"},
        {"--thumbnail 64 " + q(dir / "a.dxf"), 2, "usage:"},
        {"--thumbnail 64 --whole " + q(dir / "a.dxf") + " " + q(dir / "t"), 2, "usage:"},
        {"--thumbnail 64 " + q(dir / "none.dxf") + " " + q(dir / "t"), 1, "none.dxf: No such file or directory"},
        {"--thumbnail 64 " + q(dir / "bad.wmf") + " " + q(dir / "t"), 1, "bad.wmf: not a readable Windows metafile"},
        {"--thumbnail 64 " + q(dir / "a.dxf") + " " + q(dir / "nodir/t"), 1, "t: No such file or directory"},
    };
    for (const Case& c : cases) {
        const RunResult r = drawpane(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
        // Failures over a file must be a single line, which also shows that no second message from
        // a library or from a later step follows the first.
        if (c.status == 1) {
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args;  // one line
        }
    }
    // The input as output: refused, the input unchanged.
    const std::string before = kit::readFile(dir / "bad.wmf");
    const RunResult same = drawpane("--export " + q(dir / "bad.wmf") + " " + q(dir / "bad.wmf"));
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.output.find("is the input file"), std::string::npos);
    EXPECT_EQ(kit::readFile(dir / "bad.wmf"), before);
    const RunResult thumbnailOfItself = drawpane("--thumbnail 64 " + q(dir / "bad.wmf") + " " + q(dir / "bad.wmf"));
    EXPECT_EQ(thumbnailOfItself.status, 1);
    EXPECT_NE(thumbnailOfItself.output.find("is the input file"), std::string::npos);
    EXPECT_EQ(kit::readFile(dir / "bad.wmf"), before);
    // The failing cases above share the names o.wmf and t, so one look at the end shows that none
    // of them left such a file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "o.wmf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t"));
}

// A thumbnail is the whole drawing as the export draws it, on an image of the drawing's
// proportions: a frame five times as wide as it is high gives a PNG SIZE wide and a fifth of it
// high, whatever the output's name, with nothing printed; a drawing with nothing to draw gives
// a square of ground.
TEST(Export, ThumbnailKeepsTheDrawingsProportions) {
    kit::TempDir dir;
    std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES"};
    // The first corner is repeated as the fifth point, so side i runs from point i to point i + 1
    // and the fourth side closes the frame without a special case.
    const int frame[5][2] = {{0, 0}, {100, 0}, {100, 20}, {0, 20}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        lines.insert(lines.end(), {"  0", "LINE", "  8", "0", " 10", std::to_string(frame[i][0]), " 20",
                                   std::to_string(frame[i][1]), " 11", std::to_string(frame[i + 1][0]),
                                   " 21", std::to_string(frame[i + 1][1])});
    lines.insert(lines.end(), {"  0", "ENDSEC", "  0", "EOF"});
    kit::writeFile(dir / "frame.dxf", kit::dxfText(lines));
    kit::writeFile(dir / "empty.dxf", kit::dxfText({"  0", "SECTION", "  2", "ENTITIES", "  0", "ENDSEC", "  0", "EOF"}));
    const struct {
        const char* in;
        QSize size;
        bool blank;
    } cases[] = {{"frame.dxf", QSize(200, 40), false}, {"empty.dxf", QSize(200, 200), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The output name has no suffix on purpose, which is why the loader below is told the
        // format. The frame is 100 by 20 units, so a width of 200 gives a height of 200 * 20 / 100
        // = 40.
        const RunResult r = drawpane("--thumbnail 200 " + q(dir / c.in) + " " + q(dir / "thumb"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        QImage png;
        ASSERT_TRUE(png.load(QString::fromStdString(dir / "thumb"), "PNG"));
        EXPECT_EQ(png.size(), c.size);
        const QRgb ground = png.pixel(0, 0);  // the margin
        int inked = 0;
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x) inked += png.pixel(x, y) != ground;
        // The flag and the count must agree in both directions: the frame has to leave ink, and
        // the empty drawing may not leave a single pixel of it.
        EXPECT_EQ(inked == 0, c.blank) << inked;
        if (!c.blank) {  // the frame's long sides run along the picture, across its middle column
            // Counts the steps from ground to ink going down column 100, so a side several pixels
            // thick counts once. The upright sides lie far from this column, which leaves the top
            // and the bottom side: two.
            int crossings = 0;
            for (int y = 1; y < png.height(); ++y)
                crossings += png.pixel(100, y) != ground && png.pixel(100, y - 1) == ground;
            EXPECT_EQ(crossings, 2);
        }
    }
}

TEST(Export, LfFiles) {
    kit::TempDir dir;
    const std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "0", " 20",
                                            "0", " 11", "1", " 21", "1", "  0", "ENDSEC", "  0", "EOF"};
    // The second argument sets the line end, here a bare line feed.
    kit::writeFile(dir / "lf.dxf", kit::dxfText(lines, "\n"));
    RunResult r = drawpane("--export " + q(dir / "lf.wmf") + " " + q(dir / "lf.dxf"));
    EXPECT_EQ(r.status, 0) << r.output;
    // The drawing runs from (0,0) to (1,1) and fills 1000 units each way. The metafile's y axis
    // points down, so the lower left point becomes (0,1000) and the upper right one (1000,0).
    EXPECT_EQ(kit::drawingOps(kit::decodeWmf(kit::readFile(dir / "lf.wmf"))), (std::vector<std::string>{"M 0 1000", "L 1000 0"}));
}

TEST(Export, HelpAndVersion) {
    const RunResult help = drawpane("--help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with the text and says nothing of what follows.
    EXPECT_EQ(help.output.rfind("usage: drawpane [--] [FILE]", 0), 0u);
    const RunResult version = drawpane("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("drawpane ", 0), 0u);
}

// A DXF text of `count` lines across the drawing.
std::string manyLines(int count) {
    // Line i stands upright at x = i from y = 0 to y = 100. No two lines coincide, so the size of
    // the file and of its metafile grows with the count, which the tests on limits and read errors
    // rely on.
    std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES"};
    for (int i = 0; i < count; ++i)
        for (const std::string& l : {std::string("  0"), std::string("LINE"), std::string(" 10"), std::to_string(i),
                                     std::string(" 20"), std::string("0"), std::string(" 11"), std::to_string(i),
                                     std::string(" 21"), std::string("100")})
            lines.push_back(l);
    for (const char* l : {"  0", "ENDSEC", "  0", "EOF"}) lines.push_back(l);
    return kit::dxfText(lines);
}

TEST(Export, InputsThatAreNoFilesAndOutputsThatAreNoFilesOfTheirOwn) {
    kit::TempDir dir;
    kit::writeFile(dir / "a.dxf", manyLines(2));
    kit::writeFile(dir / "target.png", "precious");
    // Nobody writes to this pipe, so a plain open for reading would wait for ever. The case passes
    // only if the kind of file is checked without such a wait.
    ASSERT_EQ(::mkfifo((dir / "fifo.dxf").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "target.png", dir / "link.png");
    std::filesystem::create_directory(dir / "folder.png");
    // A target another program holds locked, as every program of the suite says it.
    kit::writeFile(dir / "locked.wmf", "in use");
    // flock sets separate opens of a file against each other, so the lock held here stands in the
    // way of drawpane's own. O_CLOEXEC keeps this descriptor out of the programs that run()
    // starts, and the lock must last until the loop is over.
    const int locked = ::open((dir / "locked.wmf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);
    struct Case {
        std::string out, in, says;
    } cases[] = {
        {dir / "o.wmf", dir / "fifo.dxf", "fifo.dxf: is not a regular file"},
        {dir / "o.wmf", "/dev/null", "/dev/null: is not a regular file"},
        {dir / "link.png", dir / "a.dxf", "link.png: is a symbolic link (nothing is written through one)"},
        {dir / "folder.png", dir / "a.dxf", "folder.png: Is a directory"},
        {dir / "locked.wmf", dir / "a.dxf", "locked.wmf: in use by another program"},
    };
    for (const Case& c : cases) {
        const RunResult r = drawpane("--export " + q(c.out) + " " + q(c.in));
        EXPECT_EQ(r.status, 1) << c.says;
        // Messages are compared whole, with the full path. The one expected text that begins with
        // "/" already has its path, the others get the test's folder in front: "fifo.dxf: ..."
        // becomes "<folder>/fifo.dxf: ...".
        const std::string folder = c.says[0] == '/' ? "" : dir.path + "/";
        EXPECT_EQ(r.output, "drawpane: " + folder + c.says + "\n");
    }
    ::close(locked);
    EXPECT_TRUE(kit::readFile(dir / "target.png") == "precious");  // kept
    EXPECT_TRUE(kit::readFile(dir / "locked.wmf") == "in use");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    // Exactly the names the test itself made: no o.wmf from the refused inputs, and no temporary
    // file beside the refused outputs.
    EXPECT_EQ(dir.scratch.names(),
              (std::vector<std::string>{"a.dxf", "fifo.dxf", "folder.png", "link.png", "locked.wmf", "target.png"}));
}

TEST(Export, AFileSizeLimitIsReportedAndLeavesNothing) {
    kit::TempDir dir;
    // A metafile move and a metafile line take 10 bytes each, so 2000 lines need about 2000 * 20 =
    // 40000 bytes.
    kit::writeFile(dir / "big.dxf", manyLines(2000));  // a metafile of about 40 KB
    kit::writeFile(dir / "out.wmf", "precious");
    // One target exists and one does not. After the failure the first must keep its bytes and the
    // second must not have come into being.
    for (const char* out : {"out.wmf", "new.wmf"}) {
        // The shell reports a program ended by a signal as 128 + its number (SIGXFSZ: 153).
        const RunResult r = run("ulimit -f 8; " + kDrawpane + " --export " + q(dir / out) + " " + q(dir / "big.dxf"));
        // Status 1 with the system's text means that the write itself returned the error. Had the
        // signal for the limit ended the program, there would be no message and another status.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(r.output, "drawpane: " + (dir / out) + ": File too large\n");
    }
    EXPECT_TRUE(kit::readFile(dir / "out.wmf") == "precious");                         // kept
    EXPECT_EQ(dir.scratch.names(), (std::vector<std::string>{"big.dxf", "out.wmf"}));  // no temporary file left
}

TEST(Export, WholeAndSizeInEitherOrder) {
    kit::TempDir dir;
    kit::writeFile(dir / "a.dxf", manyLines(3));
    for (const std::string options : {" --whole", " --size 40x30 --whole", " --whole --size 40x30"}) {
        const RunResult r = drawpane("--export " + q(dir / "a.png") + " " + q(dir / "a.dxf") + options);
        EXPECT_EQ(r.status, 0) << options << ": " << r.output;
        QImage png;
        ASSERT_TRUE(png.load(QString::fromStdString(dir / "a.png"))) << options;
        // Without --size the picture is 1000 by 1000 pixels. The same a.png is written in each
        // round, so the later rounds also replace an existing picture.
        EXPECT_EQ(png.size(), options.find("40x30") != std::string::npos ? QSize(40, 30) : QSize(1000, 1000));
        EXPECT_GT(inkPixels(png), 0) << options;
    }
}

// Without a window the PNG of the whole drawing still has its text, and nothing is printed.
TEST(Export, WholeDrawingPngHasItsText) {
    kit::TempDir dir;
    kit::writeFile(dir / "t.dxf", kit::dxfText({"  0", "SECTION", "  2", "ENTITIES", "  0", "TEXT", "  8", "0",
                                                " 10", "0", " 20", "0", " 40", "10", "  1", "HELLO", "  0",
                                                "POINT", "  8", "0", " 10", "60", " 20", "12", "  0", "ENDSEC",
                                                "  0", "EOF"}));
    const RunResult r = drawpane("--export " + q(dir / "t.png") + " " + q(dir / "t.dxf") + " --whole");
    EXPECT_EQ(r.status, 0);
    // run() merges standard error into the output, so a warning from the Qt libraries about fonts
    // or a missing display would show up here.
    EXPECT_EQ(r.output, "");
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString(dir / "t.png")));
    EXPECT_GT(inkPixels(png), 200);  // the letters, not the point alone
}

// Relative luminance of an sRGB colour, from 0 for black to 1 for white, as contrast ratios use
// it. Pure yellow gives 0.2126 + 0.7152 = 0.9278, a contrast to white of only 1.05 / 0.9778 =
// 1.07.
double luminance(QRgb c) {
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// The whole drawing in proportion, centred, with its extents inside a margin: a circle of
// colour 7 stays round, a yellow line along its foot is not cut; on the dark ground colour 7 is
// white, on the light one black and the yellow darkened to a contrast of 3 at least.
TEST(Export, TheWholeDrawingInProportionWithAMarginOnEitherGround) {
    kit::TempDir dir;
    kit::writeFile(dir / "c.dxf", kit::dxfText({"  0", "SECTION", "  2", "ENTITIES",
                                                "  0", "CIRCLE", "  8", "0", " 10", "0", " 20", "0", " 40", "10",
                                                "  0", "LINE", "  8", "0", " 62", "2", " 10", "-40", " 20", "-10",
                                                " 11", "40", " 21", "-10", "  0", "ENDSEC", "  0", "EOF"}));
    // No option and "dark" must give the same result: only "light" changes what is expected below.
    for (const char* ground : {"", " --background dark", " --background light"}) {
        for (const char* ext : {".png", ".svg"}) {
            const RunResult r = drawpane("--export " + q(dir / "c") + ext + " " + q(dir / "c.dxf") + " --whole --size 400x300" + ground);
            EXPECT_EQ(r.status, 0) << ground << ext << r.output;
            EXPECT_EQ(r.output, "") << ground << ext;
        }
        const bool light = std::string(ground).find("light") != std::string::npos;
        const std::string svg = kit::readFile(dir / "c.svg");
        EXPECT_NE(svg.find(light ? "fill=\"white\"/>" : "fill=\"#000000\"/>"), std::string::npos) << ground;
        QImage png;
        ASSERT_TRUE(png.load(QString::fromStdString(dir / "c.png")));
        EXPECT_EQ(png.pixel(0, 0), light ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << ground;
        const QRgb seven = light ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        // The circle is the only thing drawn in colour 7, so the box around that colour is the
        // circle's box.
        const QRect circle = kit::boxOf(png, seven);
        // 80 x 20 drawing units on 400 x 300 pixels less a margin of 9: 4.775 pixels a unit.
        EXPECT_NEAR(circle.width(), 96, 3) << ground;
        // The width decides the scale: (400 - 18) / 80 = 4.775 pixels a unit, while the height
        // would allow (300 - 18) / 20 = 14.1. A circle 20 units across is then about 95.5 pixels
        // both ways; separate scales would make it an ellipse.
        EXPECT_NEAR(circle.height(), circle.width(), 2) << ground;
        EXPECT_NEAR(circle.center().x(), 200, 2) << ground;
        EXPECT_NEAR(circle.center().y(), 150, 2) << ground;
        // The yellow line: whole, inside the margin, at the circle's foot.
        QRect yellow;
        QRgb yellowColour = 0;
        for (int x = 0; x < png.width(); ++x) {
            // The row just under the circle's last pixel of its own colour is where the yellow
            // line shows, since the line touches the circle at y = -10. Pixels of ground and of
            // colour 7 are passed over.
            const QRgb c = png.pixel(x, circle.bottom() + 1);
            if (c != png.pixel(0, 0) && c != seven) {
                yellow |= QRect(x, circle.bottom() + 1, 1, 1);
                yellowColour = c;
            }
        }
        // The line spans the full 80 units, so it must start at the margin, pixel 9, and end at
        // 400 - 9 - 1 = 390.
        EXPECT_NEAR(yellow.left(), 9, 2) << ground;
        EXPECT_NEAR(yellow.right(), 390, 2) << ground;
        // Darkening must keep the hue: no blue, and red equal to green but for a rounding step.
        EXPECT_EQ(qBlue(yellowColour), 0) << ground;
        EXPECT_NEAR(qRed(yellowColour), qGreen(yellowColour), 1) << ground;
        if (light) {
            // White has luminance 1, so the contrast is 1.05 / (L + 0.05). At least 3 means L of
            // 0.30 or less, and under 3.2 means L above about 0.278, which leaves a narrow band
            // for the darkened yellow.
            EXPECT_GE(1.05 / (luminance(yellowColour) + 0.05), 3.0);
            EXPECT_LT(1.05 / (luminance(yellowColour) + 0.05), 3.2);  // darkened no more than needed
        } else {
            EXPECT_EQ(yellowColour, qRgb(255, 255, 0));
        }
    }
    const RunResult wrong = drawpane("--export " + q(dir / "c.png") + " " + q(dir / "c.dxf") + " --whole --background grey");
    EXPECT_EQ(wrong.status, 2);
    // --background is refused without --whole, even with a value that is valid otherwise.
    EXPECT_EQ(drawpane("--export " + q(dir / "c.png") + " " + q(dir / "c.dxf") + " --background light").status, 2);
}

// A DXF file of under 1 KB whose block inserts itself ten times, around one large circle, solid
// or text of 200 letters: the picture is cut where the work would exceed its budget, written,
// and said so with exit status 1, well inside a minute and a gigabyte of address space.
TEST(Export, ABlockInsertingItselfIsCutShortWithinItsBudget) {
    if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit (util-linux)";
    // What the block holds besides its ten inserts. The second string of each list is the name of
    // the kind, which the failure messages below print.
    const std::vector<std::vector<std::string>> kinds = {
        {"  0", "CIRCLE", "  8", "0", " 10", "0", " 20", "0", " 40", "1000"},
        {"  0", "SOLID", "  8", "0", " 10", "-1000", " 20", "-1000", " 11", "1000", " 21", "-1000", " 12", "-1000",
         " 22", "1000", " 13", "1000", " 23", "1000"},
        {"  0", "TEXT", "  8", "0", " 10", "-1000", " 20", "0", " 40", "50", "  1", std::string(200, 'M')},
    };
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's build is too slow and maps too much for these bounds";
#endif
    // 1073741824 bytes is 1 GiB. A run stopped by timeout would leave 124 in its .rc file instead
    // of the expected 1.
    const std::string limit = "timeout 60 /usr/bin/prlimit --as=1073741824 ";
    kit::TempDir dir;
    // The six exports at once, each its own process.
    std::string all;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        std::vector<std::string> lines = {"  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  8", "0", "  2", "B",
                                          " 70", "0", " 10", "0", " 20", "0"};
        lines.insert(lines.end(), kinds[k].begin(), kinds[k].end());
        // Each B brings ten more, so depth n adds 10 to the power n copies: 1000 at the third
        // level and a million at the sixth. Without a cut the expansion would not end.
        for (int i = 0; i < 10; ++i) lines.insert(lines.end(), {"  0", "INSERT", "  8", "0", "  2", "B", " 10", "0", " 20", "0"});
        lines.insert(lines.end(), {"  0", "ENDBLK", "  8", "0", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES", "  0",
                                   "INSERT", "  8", "0", "  2", "B", " 10", "0", " 20", "0", "  0", "ENDSEC", "  0", "EOF"});
        const std::string text = kit::dxfText(lines);
        ASSERT_LT(text.size(), 1024u);
        const std::string in = dir / ("b" + std::to_string(k) + ".dxf");
        kit::writeFile(in, text);
        for (const char* ext : {".png", ".svg"}) {
            const std::string out = dir / ("b" + std::to_string(k) + ext);
            // Each export runs in a background subshell and writes its output and its exit code to
            // files of its own, because the shell's final wait reports neither.
            all += "(" + limit + kDrawpane + " --export " + q(out) + " " + q(in) + " --whole >" + q(out + ".txt") +
                   " 2>&1; echo $? >" + q(out + ".rc") + ") & ";
        }
    }
    // A plain wait succeeds whatever its jobs returned, so this shows only that all of them have
    // finished. The results are judged from the .rc and .txt files, which are complete from here
    // on.
    ASSERT_EQ(run(all + "wait").status, 0);
    for (std::size_t k = 0; k < kinds.size(); ++k)
        for (const char* ext : {".png", ".svg"}) {
            const std::string in = dir / ("b" + std::to_string(k) + ".dxf");
            const std::string out = dir / ("b" + std::to_string(k) + ext);
            const std::string said = kit::readFile(out + ".txt");
            EXPECT_EQ(kit::readFile(out + ".rc"), "1\n") << kinds[k][1] << ext << ": " << said;
            EXPECT_EQ(said.rfind("drawpane: " + in + ": the drawing expands to more than ", 0), 0u) << kinds[k][1] << ext << ": " << said;
            EXPECT_NE(said.find("; picture cut\n"), std::string::npos) << said;
            ASSERT_TRUE(std::filesystem::exists(out)) << kinds[k][1] << ext;
            // 100 shifted by 20 bits is 100 MB, the most a cut picture may take on disk.
            EXPECT_LT(std::filesystem::file_size(out), 100u << 20) << kinds[k][1] << ext;
            if (std::string(ext) == ".svg") {
                const std::string svg = kit::readFile(out);
                // The last seven characters are the closing tag and its line feed, so the cut
                // falls between drawn elements and the SVG is still a complete document.
                EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n") << kinds[k][1];
            } else {
                QImage png;
                ASSERT_TRUE(png.load(QString::fromStdString(out))) << kinds[k][1];
                EXPECT_GT(inkPixels(png), 100) << kinds[k][1];
            }
        }
}

// A 255-byte window without a line end ends the reading: the file is not a DXF file.
TEST(Export, AWindowWithoutLineEndFailsAsNotADxfFileAndLeavesTheOutput) {
    kit::TempDir dir;
    kit::writeFile(dir / "bin.dxf", std::string(5000, '\x01'));
    kit::writeFile(dir / "out.png", "precious");
    const RunResult r = drawpane("--export " + q(dir / "out.png") + " " + q(dir / "bin.dxf"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "drawpane: " + (dir / "bin.dxf") + ": is not a DXF file\n");
    EXPECT_TRUE(kit::readFile(dir / "out.png") == "precious");  // kept
    EXPECT_EQ(dir.scratch.names(), (std::vector<std::string>{"bin.dxf", "out.png"}));
}

// Nothing, a word, or 16 MB of a drawing file's bytes given as DXF (line ends among them):
// not a DXF file, in either reading, and no picture written.
TEST(Export, WhatIsNoDxfFileFailsAndWritesNoPicture) {
    kit::TempDir dir;
    std::string dwg = "AC1015";
    dwg.resize(16 << 20);
    // Starts at 6 to keep the leading "AC1015". The rest is computed from the index, so each run
    // tests the same bytes.
    for (std::size_t i = 6; i < dwg.size(); ++i) dwg[i] = static_cast<char>((i * 2654435761u) >> 13);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty.dxf", ""}, {"word.dxf", "AAAA"}, {"plan.dwg.dxf", dwg}};
    for (const Case& c : cases) {
        kit::writeFile(dir / c.name, c.bytes);
        // Without --whole and with it the file must be refused in the same words, and --info below
        // must agree with both.
        for (const char* whole : {"", " --whole"}) {
            const RunResult r = drawpane("--export " + q(dir / "out.png") + " " + q(dir / c.name) + whole);
            EXPECT_EQ(r.status, 1) << c.name << whole;
            EXPECT_EQ(r.output, "drawpane: " + (dir / c.name) + ": is not a DXF file\n") << c.name << whole;
            EXPECT_FALSE(std::filesystem::exists(dir / "out.png")) << c.name << whole;
        }
        const RunResult info = drawpane("--info " + q(dir / c.name));
        EXPECT_EQ(info.status, 1) << c.name;
        EXPECT_EQ(info.output, "drawpane: " + (dir / c.name) + ": is not a DXF file\n") << c.name;
    }
}

TEST(Export, AReadErrorInTheMiddleFailsAndLeavesTheOutput) {
    kit::TempDir dir;
    kit::writeFile(dir / "big.dxf", manyLines(4000));  // about 200 KB: the third 64 KB read fails
    kit::writeFile(dir / "out.wmf", "precious");
    // One resolved path serves both the shim's variable and the command line, so the two name the
    // file in the same spelling.
    const std::string in = std::filesystem::canonical(dir / "big.dxf").string();
    // The shim is loaded ahead of the program's own libraries. The ASAN option lets a build with
    // the address sanitizer start although another library is loaded before the sanitizer's.
    const std::string faulty = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" READ_ERROR_SHIM "' SHIM_EIO_FILE=" + q(in);
    // Past the end of the file the reads never fail: the shim itself changes nothing else.
    const RunResult whole = run(faulty + " SHIM_EIO_AT=999999999 " + kDrawpane + " --export " + q(dir / "o2.wmf") + " " + q(in));
    ASSERT_EQ(whole.status, 0) << whole.output;
    // Removed so that the list of names at the end shows only what the failing run left.
    std::filesystem::remove(dir / "o2.wmf");
    // Two reads of 64 KB end at byte 131072 and the third at 196608, so an error at 140000 strikes
    // in the third, after much of the drawing has been read.
    const RunResult r = run(faulty + " SHIM_EIO_AT=140000 " + kDrawpane + " --export " + q(dir / "out.wmf") + " " + q(in));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "drawpane: " + in + ": Input/output error\n");
    EXPECT_TRUE(kit::readFile(dir / "out.wmf") == "precious");  // kept
    EXPECT_EQ(dir.scratch.names(), (std::vector<std::string>{"big.dxf", "out.wmf"}));
}

TEST(Export, WithoutADisplayTheWindowSaysSoAndTheOffscreenPlatformStillOpens) {
    kit::TempDir dir;
    kit::writeFile(dir / "a.dxf", manyLines(2));
    const RunResult none = run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + kDrawpane + " " + q(dir / "a.dxf"));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.output,
              "drawpane: no display to open a window on (DISPLAY or WAYLAND_DISPLAY unset); use drawpane --export OUT IN\n");
    // After "--" a name beginning with "-" is the file to show.
    const RunResult dashed = run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + kDrawpane + " -- -a.dxf");
    EXPECT_EQ(dashed.status, 1);
    // The same message as for a plain name shows that the argument was taken as a file. Without
    // the "--" such a name ends in the usage text and status 2.
    EXPECT_EQ(dashed.output, none.output);
    // Qt's offscreen platform asked for by name: the window opens (and runs until stopped).
    const RunResult offscreen =
        run("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 3 " + kDrawpane + " " + q(dir / "a.dxf"));
    // timeout returns 124 when it had to stop the program, so success here means the window was
    // still open after 3 seconds. A program that ended by itself would give its own status.
    EXPECT_EQ(offscreen.status, 124) << offscreen.output;
}

}  // namespace

namespace {

// drawpane --info on a drawing (DWG) of each version: named as a drawing with its version, its
// extents and kinds; a damaged one refused in the converter's words.
TEST(Info, DrawingsOfEveryVersionAreNamedAsDrawings) {
    kit::TempDir dir;
    // Writes the sample drawings into the test's folder. The test stops here on failure, since
    // each later step reads one of them.
    ASSERT_EQ(std::system(("'" BIN_DIR "/sample_drawings' '" + dir.path + "' >/dev/null").c_str()), 0);
    const struct {
        const char* name;
        const char* version;
    } cases[] = {{"plan-r25.dwg", "AC1002 (Release 2.5)"}, {"plan-r26.dwg", "AC1003 (Release 2.6)"}, {"plan-r9.dwg", "AC1004 (Release 9)"}, {"plan-r10.dwg", "AC1006 (Release 10)"}, {"plan-r11.dwg", "AC1009 (Release 11/12)"}};
    for (const auto& c : cases) {
        const RunResult r = drawpane("--info " + q(dir / c.name));
        EXPECT_EQ(r.status, 0) << c.name << r.output;
        // Both lines are sought as one text, so the version has to follow the format line
        // directly.
        EXPECT_NE(r.output.find(std::string("format: AutoCAD drawing (DWG)\nversion: ") + c.version + "\n"), std::string::npos)
            << c.name << r.output;
        EXPECT_NE(r.output.find("drawn: "), std::string::npos) << r.output;
    }
    const std::string whole = kit::readFile(dir / "plan-r11.dwg");
    // Half of a file that was read without error just before, so the refusal can only come from
    // the missing half.
    kit::writeFile(dir / "cut.dwg", whole.substr(0, whole.size() / 2));
    const RunResult cut = drawpane("--info " + q(dir / "cut.dwg"));
    EXPECT_EQ(cut.status, 1);
    // The path stands twice: once as the prefix drawpane gives its messages, and once inside the
    // converter's own sentence.
    EXPECT_EQ(cut.output, "drawpane: " + (dir / "cut.dwg") + ": " + (dir / "cut.dwg") + " is not a valid .DWG file\n");
}

}  // namespace
