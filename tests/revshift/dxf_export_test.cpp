// `revshift --dxf`: each drawing written as DXF of Release 12 beside it, read back by an
// independent reader (ezdxf) and compared with AutoCAD's own DXF of the same drawing; the
// drawing untouched, an earlier DXF kept, refusals, and whole trees.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/revshift/cli_fixture.h"
#include "tests/revshift/entity_kit.h"
#include "tests/revshift/fault_shim.h"
#include "tests/support/program_run.h"

using namespace dwgtest;
namespace fs = std::filesystem;

namespace {

bool haveEzdxf() { return std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0; }

// dxf_compare.py's verdict on OURS against REFERENCE: "same", or the differences.
std::string compared(const fs::path& ours, const fs::path& reference) {
    return commandOutput("/usr/bin/python3 '" FIXTURES_DIR "/dxf_compare.py' '" + ours.string() +
                         "' '" + reference.string() + "' 2>&1");
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class DxfSample : public CliTest, public ::testing::WithParamInterface<std::string> {};

// Every entity of the entity section and of each block definition, per kind and layer, with
// its points, sizes, angles and texts, as ezdxf reads AutoCAD's DXF of the same drawing; ezdxf's
// audit of ours finds nothing; the drawing is only read.
TEST_P(DxfSample, EqualsAutoCADsDxfOfTheDrawing) {
    const fs::path samples(SAMPLES_DIR);
    if (!fs::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf missing";
    const std::string name = GetParam();
    const Bytes drawing = readFile((samples / (name + ".dwg")).string());
    put(name + ".dwg", drawing);
    const Outcome r = run({"--dxf", name + ".dwg"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, name + ".dwg: written as " + name + ".dxf\n");
    EXPECT_EQ(compared(dir / (name + ".dxf"), samples / (name + ".dxf")), "same\n");
    EXPECT_EQ(get(name + ".dwg"), drawing);
    EXPECT_EQ(names(), (std::vector<std::string>{name + ".dwg", name + ".dxf"}));
    // DRAWPANE's picture of the DXF is its picture of the drawing.
    const TempDir pictures;
    for (const char* from : {".dwg", ".dxf"}) {
        const RunResult shown = runBinary(std::string(BIN_DIR) + "/drawpane",
                                          {"--export", pictures.file(std::string("p") + from + ".png"),
                                           (dir / (name + from)).string(), "--whole", "--size", "400x400"},
                                          "", dir);
        ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
    }
    EXPECT_EQ(readFile(pictures.file("p.dwg.png")), readFile(pictures.file("p.dxf.png")));
}

INSTANTIATE_TEST_SUITE_P(Samples, DxfSample,
                         ::testing::Values("r11-entities-2d", "r10-tmp_line", "r9-entities", "r2.6-entities"),
                         sampleTestName);

// The example drawings of every version: each DXF is read by ezdxf without an audit error, its
// entities and blocks readable.
TEST_F(CliTest, ExampleDrawingsOfEveryVersionGiveDxfThatEzdxfReads) {
    if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf missing";
    ASSERT_EQ(runBinary(std::string(BIN_DIR) + "/sample_drawings", {dir.string()}, "", dir).status, 0);
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path path = entry.path();
        if (path.extension() != ".dwg") continue;
        SCOPED_TRACE(path.string());
        const Outcome r = run({"--dxf", path.filename().string()});
        ASSERT_EQ(r.status, 0) << r.out;
        const fs::path dxf = fs::path(path).replace_extension(".dxf");
        // Ours against itself: the audit, and every entity readable.
        EXPECT_EQ(compared(dxf, dxf), "same\n");
        const std::string census = commandOutput("/usr/bin/python3 '" FIXTURES_DIR "/dxf_census.py' '" + dxf.string() + "'");
        EXPECT_NE(census.find("ENTITY LINE"), std::string::npos) << census;
        EXPECT_NE(census.find("BLOCK DOOR"), std::string::npos) << census;
        ++checked;
    }
    EXPECT_EQ(checked, 5);
}

// What stands at NAME.DXF before the run, and what becomes of it.
TEST_F(CliTest, AnEarlierDxfIsReplacedKeptOrLeftAlone) {
    const Bytes drawing = release11Drawing(3);
    const std::string foreign = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    const Bytes foreignBytes(foreign.begin(), foreign.end());
    put("P.DWG", drawing);

    // None: written.
    Outcome r = run({"--dxf", "P.DWG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "P.DWG: written as P.DXF\n");
    const Bytes ours = get("P.DXF");
    EXPECT_EQ(text(ours).rfind("999\r\nrevshift DXF", 0), 0u);
    EXPECT_NE(text(ours).find("\r\nENTITIES\r\n"), std::string::npos);

    // Ours: replaced, nothing kept.
    r = run({"--dxf", "P.DWG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(get("P.DXF"), ours);
    EXPECT_EQ(names(), (std::vector<std::string>{"P.DWG", "P.DXF"}));

    // From elsewhere: kept as P.DX$, then ours takes its place.
    put("P.DXF", foreignBytes);
    r = run({"--dxf", "P.DWG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "P.DWG: written as P.DXF (the earlier one kept as P.DX$)\n");
    EXPECT_EQ(get("P.DX$"), foreignBytes);
    EXPECT_EQ(get("P.DXF"), ours);

    // From elsewhere while P.DX$ holds another: both left as they are.
    put("P.DXF", foreignBytes);
    put("P.DX$", Bytes{'x'});
    r = run({"--dxf", "P.DWG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "P.DWG: no DXF written: P.DXF was not written by revshift and P.DX$ is taken: P.DXF left as it is\n");
    EXPECT_EQ(get("P.DXF"), foreignBytes);
    EXPECT_EQ(get("P.DX$"), Bytes{'x'});

    // A read-only one from elsewhere: refused.
    fs::remove(dir / "P.DX$");
    ASSERT_EQ(::chmod((dir / "P.DXF").c_str(), 0444), 0);
    r = run({"--dxf", "P.DWG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "P.DWG: no DXF written: P.DXF: Permission denied\n");
    EXPECT_EQ(get("P.DXF"), foreignBytes);
    EXPECT_EQ(names(), (std::vector<std::string>{"P.DWG", "P.DXF"}));
}

// Refusals: the drawing and whatever stands at NAME.DXF stay as they were, no temporary file
// is left, and the line says why.
TEST_F(CliTest, DxfRefusalsLeaveEverythingAsItWas) {
    const Bytes drawing = release11Drawing(3);
    put("A.DWG", drawing);
    put("B.DWG", drawing);
    put("elsewhere", Bytes{'e'});
    ASSERT_EQ(::symlink("elsewhere", (dir / "A.DXF").c_str()), 0);
    ASSERT_TRUE(fs::create_directory(dir / "B.DXF"));
    Bytes damaged = drawing;
    damaged.resize(damaged.size() / 2);
    put("C.DWG", damaged);
    put("D.DWG", drawing);
    ASSERT_EQ(::symlink("A.DWG", (dir / "E.DWG").c_str()), 0);
    const int held = ::open((dir / "D.DXF").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const Outcome r = run({"--dxf", "A.DWG", "B.DWG", "C.DWG", "D.DWG", "E.DWG", "none.dwg"});
    ::close(held);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "A.DWG: no DXF written: A.DXF: is a symbolic link (nothing is written through one)\n"
              "B.DWG: no DXF written: B.DXF: Is a directory\n"
              "C.DWG: no DXF written: C.DWG is not a valid .DWG file\n"
              "D.DWG: no DXF written: D.DXF: in use by another program\n"
              "E.DWG: no DXF written: is a symbolic link (nothing is written through one)\n"
              "none.dwg: no DXF written: not found\n");
    EXPECT_EQ(get("elsewhere"), Bytes{'e'});
    EXPECT_EQ(get("A.DWG"), drawing);
    EXPECT_EQ(get("C.DWG"), damaged);
    EXPECT_EQ(names(), (std::vector<std::string>{"A.DWG", "A.DXF", "B.DWG", "B.DXF", "C.DWG", "D.DWG",
                                                 "D.DXF", "E.DWG", "elsewhere"}));
}

// -r --dxf: every drawing of the trees, several at a time, a line each and a summary.
TEST_F(CliTest, DxfOfWholeTrees) {
    const Bytes drawing = release11Drawing(20);
    for (const char* folder : {"t/a", "t/b/c"}) {
        fs::create_directories(dir / folder);
        for (int i = 0; i < 6; ++i) put(std::string(folder) + "/p" + std::to_string(i) + ".dwg", drawing);
    }
    put("t/b/broken.dwg", Bytes{'A', 'C', '1', '0', '0', '9'});
    const Outcome r = run({"-r", "--dxf", "-j", "3", "t"});
    EXPECT_EQ(r.status, 1);
    int written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "t"))
        if (entry.path().extension() == ".dxf") {
            ++written;
            EXPECT_EQ(text(readFile(entry.path().string())).rfind("999\r\nrevshift DXF", 0), 0u);
        }
    EXPECT_EQ(written, 12);
    EXPECT_NE(r.out.find("t/b/broken.dwg: no DXF written: t/b/broken.dwg is not a valid .DWG file\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("t/a/p0.dwg: written as t/a/p0.dxf\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "13 drawings: 12 written as DXF, 1 failed\n");
    EXPECT_EQ(get("t/a/p0.dwg"), drawing);
}

}  // namespace

namespace {

// LibreOffice Draw opens the DXF of a real Release 11 drawing (it refuses a file whose tables
// it cannot read) and draws it.
TEST_F(CliTest, LibreOfficeOpensTheDxf) {
    const fs::path samples(SAMPLES_DIR);
    if (!fs::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice not installed";
    put("r11.dwg", readFile((samples / "r11-entities-2d.dwg").string()));
    ASSERT_EQ(run({"--dxf", "r11.dwg"}).status, 0);
    const TempDir profile;
    const std::string command = "cd '" + dir.string() + "' && HOME='" + profile.path.string() +
                                "' timeout 120 soffice --headless -env:UserInstallation=file://" +
                                profile.path.string() + " --convert-to png r11.dxf >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(fs::exists(dir / "r11.png"));
    EXPECT_GT(fs::file_size(dir / "r11.png"), 2000u);
}

}  // namespace

namespace {

// A file system that keeps no permissions (FAT through fusefat: chmod answers ENOSYS): the DXF
// is written all the same, and a second run replaces it; the drawing is not touched.
TEST_F(CliTest, DxfOnAFileSystemWithoutPermissions) {
    const Bytes drawing = release11Drawing(3);
    put("P.DWG", drawing);
    const Preload noChmod(std::map<std::string, std::string>{{"SHIM_NO_CHMOD", "1"}});
    for (int run = 0; run < 2; ++run) {
        const Outcome r = this->run({"--dxf", "P.DWG"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "P.DWG: written as P.DXF\n");
    }
    EXPECT_EQ(text(get("P.DXF")).rfind("999\r\nrevshift DXF", 0), 0u);
    EXPECT_EQ(get("P.DWG"), drawing);
    EXPECT_EQ(names(), (std::vector<std::string>{"P.DWG", "P.DXF"}));
}

}  // namespace
