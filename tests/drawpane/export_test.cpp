// drawpane --export and the command line, end to end.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "drawpane_kit.h"

namespace {

struct RunResult {
    int status;
    std::string output;  // standard output and error
};

// A shell command line, its standard output and error.
RunResult run(const std::string& commandLine) {
    const std::string cmd = commandLine + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    RunResult r{-1, {}};
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.output.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

const std::string kDrawpane = "'" BIN_DIR "/drawpane'";
RunResult drawpane(const std::string& args) { return run(kDrawpane + " " + args); }

std::string q(const std::string& s) { return "'" + s + "'"; }

int darkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 128;
    return n;
}

TEST(Export, RealDxfFilesToMetafileSvgAndPng) {
    const std::filesystem::path samples(SAMPLES_DIR);
    if (!std::filesystem::exists(samples)) GTEST_SKIP() << "no samples folder";
    kit::TempDir dir;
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
        bool drawsLines = false;
        for (const auto& op : ops) drawsLines = drawsLines || op[0] == 'L';
        EXPECT_EQ(darkPixels(png) > 0, drawsLines) << in;
        const std::string svg = kit::readFile(base + ".svg");
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        EXPECT_EQ(svg.find("<path") != std::string::npos, drawsLines) << in;

        // The metafile shows the same picture again: the PNG of the WMF is the PNG of the DXF.
        ASSERT_EQ(drawpane("--export " + q(base + "-again.png") + " " + q(base + ".wmf") + " --size 320x200").status, 0);
        QImage again;
        ASSERT_TRUE(again.load(QString::fromStdString(base + "-again.png")));
        EXPECT_EQ(again, png) << in;
    }
    EXPECT_GT(files, 0);
}

TEST(Export, FailuresNameTheFileAndTheCause) {
    kit::TempDir dir;
    kit::writeFile(dir / "a.dxf", kit::dxfText({"  0", "EOF"}));
    kit::writeFile(dir / "bad.wmf", std::string("\1\0\x09\0\0\3\x30\0\0\0\0\0\5\0\0\0\0\0\xff\xff", 20));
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
    EXPECT_FALSE(std::filesystem::exists(dir / "o.wmf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t"));
}

// A thumbnail is the whole drawing cropped to what is drawn: a frame five times as wide as it is
// high gives a PNG SIZE wide and a fifth of it high, whatever the output's name, with nothing
// printed; a drawing with nothing to draw gives a white square.
TEST(Export, ThumbnailKeepsTheDrawingsProportions) {
    kit::TempDir dir;
    std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES"};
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
        const RunResult r = drawpane("--thumbnail 200 " + q(dir / c.in) + " " + q(dir / "thumb"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        QImage png;
        ASSERT_TRUE(png.load(QString::fromStdString(dir / "thumb"), "PNG"));
        EXPECT_EQ(png.width(), c.size.width());
        EXPECT_NEAR(png.height(), c.size.height(), 1);
        EXPECT_EQ(darkPixels(png) == 0, c.blank);
        if (!c.blank) {   // the frame runs along every side of the picture
            EXPECT_LT(qGray(png.pixel(0, png.height() / 2)), 255);
            EXPECT_LT(qGray(png.pixel(png.width() / 2, png.height() - 1)), 255);
        }
    }
}

TEST(Export, LfFiles) {
    kit::TempDir dir;
    const std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "0", " 20",
                                            "0", " 11", "1", " 21", "1", "  0", "ENDSEC", "  0", "EOF"};
    kit::writeFile(dir / "lf.dxf", kit::dxfText(lines, "\n"));
    RunResult r = drawpane("--export " + q(dir / "lf.wmf") + " " + q(dir / "lf.dxf"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(kit::drawingOps(kit::decodeWmf(kit::readFile(dir / "lf.wmf"))), (std::vector<std::string>{"M 0 1000", "L 1000 0"}));
}

TEST(Export, HelpAndVersion) {
    const RunResult help = drawpane("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: drawpane [--] [FILE]", 0), 0u);
    const RunResult version = drawpane("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("drawpane ", 0), 0u);
}

// A DXF text of `count` lines across the drawing.
std::string manyLines(int count) {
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
    ASSERT_EQ(::mkfifo((dir / "fifo.dxf").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "target.png", dir / "link.png");
    std::filesystem::create_directory(dir / "folder.png");
    // A target another program holds locked, as every program of the suite says it.
    kit::writeFile(dir / "locked.wmf", "in use");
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
        const std::string folder = c.says[0] == '/' ? "" : dir.path + "/";
        EXPECT_EQ(r.output, "drawpane: " + folder + c.says + "\n");
    }
    ::close(locked);
    EXPECT_TRUE(kit::readFile(dir / "target.png") == "precious");  // kept
    EXPECT_TRUE(kit::readFile(dir / "locked.wmf") == "in use");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    EXPECT_EQ(dir.scratch.names(),
              (std::vector<std::string>{"a.dxf", "fifo.dxf", "folder.png", "link.png", "locked.wmf", "target.png"}));
}

TEST(Export, AFileSizeLimitIsReportedAndLeavesNothing) {
    kit::TempDir dir;
    kit::writeFile(dir / "big.dxf", manyLines(2000));  // a metafile of about 40 KB
    kit::writeFile(dir / "out.wmf", "precious");
    for (const char* out : {"out.wmf", "new.wmf"}) {
        // The shell reports a program ended by a signal as 128 + its number (SIGXFSZ: 153).
        const RunResult r = run("ulimit -f 8; " + kDrawpane + " --export " + q(dir / out) + " " + q(dir / "big.dxf"));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(r.output, "drawpane: " + (dir / out) + ": File too large\n");
    }
    EXPECT_TRUE(kit::readFile(dir / "out.wmf") == "precious");  // kept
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
        EXPECT_EQ(png.size(), options.find("40x30") != std::string::npos ? QSize(40, 30) : QSize(1000, 1000));
        EXPECT_GT(darkPixels(png), 0) << options;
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
    EXPECT_EQ(r.output, "");
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString(dir / "t.png")));
    EXPECT_GT(darkPixels(png), 200);   // the letters, not the point alone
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

TEST(Export, AReadErrorInTheMiddleFailsAndLeavesTheOutput) {
    kit::TempDir dir;
    kit::writeFile(dir / "big.dxf", manyLines(4000));  // about 200 KB: the third 64 KB read fails
    kit::writeFile(dir / "out.wmf", "precious");
    const std::string in = std::filesystem::canonical(dir / "big.dxf").string();
    const std::string faulty = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" READ_ERROR_SHIM "' SHIM_EIO_FILE=" + q(in);
    // Past the end of the file the reads never fail: the shim itself changes nothing else.
    const RunResult whole = run(faulty + " SHIM_EIO_AT=999999999 " + kDrawpane + " --export " + q(dir / "o2.wmf") + " " + q(in));
    ASSERT_EQ(whole.status, 0) << whole.output;
    std::filesystem::remove(dir / "o2.wmf");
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
    EXPECT_EQ(dashed.output, none.output);
    // Qt's offscreen platform asked for by name: the window opens (and runs until stopped).
    const RunResult offscreen =
        run("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 3 " + kDrawpane + " " + q(dir / "a.dxf"));
    EXPECT_EQ(offscreen.status, 124) << offscreen.output;
}

}  // namespace
