// An output or backup with the DOS read-only attribute (no owner write permission) is refused,
// never replaced by a rename that would get around it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/program_run.h"

namespace {

// A 1-bit PCX image of one scan line of 8 set pixels.
std::string tinyPcx() {
    std::string h(128, '\0');
    h[0] = 10;  // manufacturer
    h[1] = 5;   // version
    h[2] = 1;   // run-length encoding
    h[3] = 1;   // bits per pixel
    h[8] = 7;   // Xmax
    h[65] = 1;  // planes
    h[66] = 1;  // bytes per line
    return h + std::string("\xC1\xFF", 2);
}

struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* input;  // file written first
    std::string inputBytes;
    const char* protectedName;  // an earlier output or backup, made read-only
};

TEST(ReadOnlyOutputs, AreRefusedAndKept) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const Case cases[] = {
        {"plotcut", {"P.plt"}, "P.plt", "3,100,100\r\n4,200,200\r\n", "P.cnc"},
        {"blockseq", {"P.cnc"}, "P.cnc", "   000 90\r\n   001 00\r\n", "P.old"},
        {"blockseq", {"P.cnc"}, "P.cnc", "   000 90\r\n   001 00\r\n", "P.cnc"},
        {"bittrace", {"I"}, "I.pcx", tinyPcx(), "I.dxf"},
        {"drawpane", {"--export", "O.wmf", "L.dxf"}, "L.dxf", "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n10\r\n0\r\n20\r\n0\r\n11\r\n5\r\n21\r\n5\r\n"
                                                              "0\r\nENDSEC\r\n0\r\nEOF\r\n",
         "O.wmf"},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        writeBytes(dir.path / c.input, c.inputBytes);
        if (std::string(c.protectedName) != c.input) writeBytes(dir.path / c.protectedName, "keep");
        ::chmod((dir.path / c.protectedName).c_str(), 0444);
        const std::string before = readBytes(dir.path / c.protectedName);
        const RunResult r = runProgram(c.program, c.args, "", dir.path);
        EXPECT_NE(r.status, 0) << c.program << " " << c.protectedName;
        EXPECT_NE(r.err.find("ermission denied"), std::string::npos) << c.program << ": " << r.err;
        EXPECT_NE(r.err.find(c.protectedName), std::string::npos) << c.program << ": " << r.err;
        EXPECT_EQ(readBytes(dir.path / c.protectedName), before) << c.program;
        struct stat st {};
        ASSERT_EQ(::stat((dir.path / c.protectedName).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u) << c.program;
    }
}

}  // namespace
