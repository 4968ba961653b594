// drawpane --export and the command line, end to end.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "drawpane_kit.h"

namespace {

struct RunResult {
    int status;
    std::string output;  // standard output and error
};

RunResult drawpane(const std::string& args) {
    const std::string cmd = "'" BIN_DIR "/drawpane' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    RunResult r{-1, {}};
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.output.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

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
        {"--bogus", 2, "usage:"},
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
    EXPECT_FALSE(std::filesystem::exists(dir / "o.wmf"));
}

TEST(Export, LfFilesAndLongLines) {
    kit::TempDir dir;
    const std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", " 10", "0", " 20",
                                            "0", " 11", "1", " 21", "1", "  0", "ENDSEC", "  0", "EOF"};
    kit::writeFile(dir / "lf.dxf", kit::dxfText(lines, "\n"));
    RunResult r = drawpane("--export " + q(dir / "lf.wmf") + " " + q(dir / "lf.dxf"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(kit::drawingOps(kit::decodeWmf(kit::readFile(dir / "lf.wmf"))), (std::vector<std::string>{"M 0 1000", "L 1000 0"}));
    // A 255-byte window without a line end: "Didn't hit loop" on standard error, and on it goes.
    kit::writeFile(dir / "long.dxf", "999\r\n" + std::string(400, 'c') + "\r\nx\r\n" + kit::dxfText(lines));
    r = drawpane("--export " + q(dir / "long.wmf") + " " + q(dir / "long.dxf"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "drawpane: Didn't hit loop\n");
    EXPECT_EQ(kit::drawingOps(kit::decodeWmf(kit::readFile(dir / "long.wmf"))).size(), 2u);
}

TEST(Export, HelpAndVersion) {
    const RunResult help = drawpane("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: drawpane [FILE]", 0), 0u);
    const RunResult version = drawpane("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("drawpane ", 0), 0u);
}

}  // namespace
