// A drawing that cannot be read (an I/O error injected into the real program's reads with
// strace) is reported with its name and the cause, and stays as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/revshift/entity_kit.h"
#include "tests/support/program_run.h"

using namespace dwgtest;

namespace {

const char* const strace = "/usr/bin/strace";

// A Release 11 drawing of some 200 KB: its reads take several refills of every stream.
Bytes largeDrawing() {
    DrawingSpec recipe = entitySpec("AC1009");
    for (int i = 0; i < 5000; ++i)
        append(recipe.entities, EntityRec(1).xyz(i, 0, 0).xyz(i, 1, 0).bytes(true));
    return composeDrawing(recipe);
}

// Runs `revshift big.dwg` in dir under strace with the options given, tracing the reads of the
// drawing. (The leak checker of a sanitized build cannot work under a tracer.)
RunResult runTraced(const TempDir& dir, std::vector<std::string> options) {
    options.insert(options.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0", "-P", dir.file("big.dwg"),
                                   "-e", "trace=read,pread64",
                                   std::string(BIN_DIR) + "/revshift", "big.dwg"});
    return runBinary(strace, options, "", dir.path);
}

// strace is there and may trace here (a container may forbid ptrace).
bool straceWorks() {
    return ::access(strace, X_OK) == 0 &&
           std::system((std::string(strace) + " -o /dev/null true >/dev/null 2>&1").c_str()) == 0;
}

// The first reads (the version, the file header), one inside the entity section and the last
// one each fail in a run of their own.
TEST(ReadError, NamesTheCauseAndLeavesTheDrawing) {
    if (!straceWorks()) GTEST_SKIP() << "strace cannot inject faults here";
    const TempDir dir, traces;
    const Bytes drawing = largeDrawing();
    ASSERT_TRUE(writeFile(dir.file("big.dwg"), drawing));
    // a run without a fault: it converts, and its trace counts the reads
    RunResult r = runTraced(dir, {"-o", traces.file("reads")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, "big.dwg: converted to Release 10\n");
    std::istringstream trace(traces.read("reads"));
    int reads = 0;
    for (std::string line; std::getline(trace, line);)
        if (line.starts_with("pread64(")) ++reads;
    ASSERT_GE(reads, 4);
    // The first look at the drawing's version, then the first read of the conversion, one in
    // the middle and the last one (every read of the drawing is a pread of its locked
    // descriptor).
    std::vector<std::string> injections;
    for (int n : {1, 2, reads / 2, reads})
        injections.push_back("inject=pread64:error=EIO:when=" + std::to_string(n));
    for (const std::string& injection : injections) {
        SCOPED_TRACE(injection + " of " + std::to_string(reads) + " reads");
        ASSERT_TRUE(writeFile(dir.file("big.dwg"), drawing));
        std::filesystem::remove(dir.file("big.BAK"));
        r = runTraced(dir, {"-o", "/dev/null", "-e", injection});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "big.dwg: not converted: Unable to read big.dwg: Input/output error\n");
        EXPECT_EQ(r.err, "revshift: Unable to read big.dwg: Input/output error\n");
        EXPECT_EQ(readFile(dir.file("big.dwg")), drawing);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"big.dwg"});
    }
}

}  // namespace
