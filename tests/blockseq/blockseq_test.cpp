/*
 * Checks the block renumbering at two levels. The first tests call isBlockLine and numberText
 * directly, for which lines take a number and how it is spelled. The others run the built blockseq
 * program in a fresh temporary directory: they write a .cnc file, pass its name as an argument or
 * as prompt input, then compare exit status, screen text, the rewritten program and the .old
 * backup byte by byte. The last test drives the same program in a tmux pane, because scrolling
 * can't be seen in captured output.
 */
#include "blockseq/blockseq.h"

#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/tmux_pane.h"

namespace {

using blockseq::isBlockLine;
using blockseq::numberText;

// A block line has at least six characters, and columns 4 to 6 hold digits, blanks or a colon, the
// character just after 9 in ASCII. What stands in columns 1 to 3 or after column 6 does not rescue
// a line that fails this, so headings and short lines are left alone.
TEST(IsBlockLine, ColumnsFourToSix) {
    struct Case {
        const char* line;
        bool block;
    };
    const Case cases[] = {
        {"   123 01", true},
        {"N10 G01", false},  // column 5 is G
        {"   :12", true},
        {"      X", true},  // blanks count
        {"      ", true},
        {"   1", false},   // four characters
        {"   12", false},  // five characters
        {"   12a", false},
        {"   a12", false},
        {"   -12", false},
        {"\xFF\xFF\xFF%", false},
        {"    N` G`  X  `  Y `   Z ` F  ", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isBlockLine(c.line), c.block) << '"' << c.line << '"';
}

// Three digits is a minimum width: 7 is padded to 007, while 1000 comes back with its four digits.
// Cutting to the three columns of a block line happens elsewhere, as the run with 1011 blocks
// shows.
TEST(NumberText, ThreeDigitsOrAllOfThem) {
    EXPECT_EQ(numberText(0).view(), "000");
    EXPECT_EQ(numberText(7).view(), "007");
    EXPECT_EQ(numberText(42).view(), "042");
    EXPECT_EQ(numberText(999).view(), "999");
    EXPECT_EQ(numberText(1000).view(), "1000");
    EXPECT_EQ(numberText(123456).view(), "123456");
}

const std::string kPlotcutProgram = crlfLines({
    "\xFF\xFF\xFF%",
    "    N` G`  X  `  Y `   Z ` F  ",
    "   000 90                     ",
    "   001 00    00   00    00    ",
    "   002 00   999  999    00    ",
    "   003 01   999  999-  150  10",
    "   004 01  1999  999-  150  10",
    "   005 00  1999  999    00    ",
    "   006 00    00   00    00    ",
    "   007M30                     ",
    std::string("  \"I") + std::string(10, '\x10'),
});

TEST(BlockseqRun, PlotcutOutputKeepsItsNumbersHeadingAndTrailer) {
    TempDir dir;
    writeBytes(dir.path / "PART.plt", "3,254,254\r\n4,508,254\r\n2\r\n");
    ASSERT_EQ(runProgram("plotcut", {"PART"}, "", dir.path).status, 0);
    // Asserted before blockseq runs, so that a difference found afterwards comes from the
    // renumbering and not from plotcut.
    ASSERT_EQ(readBytes(dir.path / "PART.cnc"), kPlotcutProgram);
    const RunResult r = runProgram("blockseq", {}, "PART\n", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir.path / "PART.cnc"), kPlotcutProgram);
    EXPECT_EQ(readBytes(dir.path / "PART.old"), kPlotcutProgram);
    // The search text runs from the prompt through the echoed name into the numbers, so it also
    // proves that nothing is printed between them and that heading and trailer print no number.
    EXPECT_NE(r.out.find("and will put the renumbered program in <infile>.CNC\n"
                         "input name of file or <CTL>C to abort? PART\n"
                         "000\n001\n002\n003\n004\n005\n006\n007\n"),
              std::string::npos)
        << r.out;
}

// The counter moves on block lines only. Here 004 becomes 002, N10 G01 passes through without
// using a number, and the colon line then gets 003.
TEST(BlockseqRun, RenumbersAfterDeletedLinesAndCopiesOthers) {
    TempDir dir;
    const std::string before = crlfLines({
                                   "\xFF\xFF\xFF%",
                                   "   000 90",
                                   "   001 00    00",
                                   "   004 01   999",  // 002 and 003 were deleted
                                   "N10 G01",
                                   "   :12",
                                   "   1",
                                   "   12",
                                   "",
                                   "      X",
                                   "   123 01",
                               }) +
                               "   555 M30";  // the last line has no line end
    writeBytes(dir.path / "JOB.cnc", before);
    const RunResult r = runProgram("blockseq", {"JOB"}, "", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // The backup is compared with a line end added: the unfinished last line gets its CR LF in the
    // backup as well as in the program.
    EXPECT_EQ(readBytes(dir.path / "JOB.old"), before + "\r\n");
    EXPECT_EQ(readBytes(dir.path / "JOB.cnc"), crlfLines({
                                                   "\xFF\xFF\xFF%",
                                                   "   000 90",
                                                   "   001 00    00",
                                                   "   002 01   999",
                                                   "N10 G01",
                                                   "   003",
                                                   "   1",
                                                   "   12",
                                                   "",
                                                   "   004X",
                                                   "   005 01",
                                                   "   006 M30",
                                               }));
    EXPECT_NE(r.out.find("\n000\n001\n002\n003\n004\n005\n006\n"), std::string::npos);
}

TEST(BlockseqRun, EmptyFileAnd1Ah) {
    TempDir dir;
    writeBytes(dir.path / "E.cnc", "");
    EXPECT_EQ(runProgram("blockseq", {"E"}, "", dir.path).status, 0);
    EXPECT_EQ(readBytes(dir.path / "E.cnc"), "");
    EXPECT_EQ(readBytes(dir.path / "E.old"), "");

    // Byte 1Ah ends the reading in the middle of a line. The six characters before it still form a
    // block line and become 001; the 1Ah and the 009 line after it reach neither output file.
    writeBytes(dir.path / "Z.cnc", "   007 01\r\n   008\x1a   009 01\r\n");
    EXPECT_EQ(runProgram("blockseq", {"Z"}, "", dir.path).status, 0);
    EXPECT_EQ(readBytes(dir.path / "Z.old"), "   007 01\r\n   008\r\n");
    EXPECT_EQ(readBytes(dir.path / "Z.cnc"), "   000 01\r\n   001\r\n");
}

TEST(BlockseqRun, ThousandthBlockTakesTheFirstThreeDigits) {
    TempDir dir;
    std::string program;
    for (int i = 0; i < 1011; ++i) program += "   ??? 01\r\n";
    // Leaves blanks in columns 4 to 6, which count as a block number to be replaced.
    for (char& c : program)
        if (c == '?') c = ' ';
    writeBytes(dir.path / "BIG.cnc", program);
    const RunResult r = runProgram("blockseq", {"BIG"}, "", dir.path);
    EXPECT_EQ(r.status, 0);
    const std::string out = readBytes(dir.path / "BIG.cnc");
    // The line offsets below hold only if no number widened its line, so a size difference stops
    // the test here.
    ASSERT_EQ(out.size(), program.size());
    // Each line takes 11 bytes, 9 of text and 2 of CR LF; line(1000) starts at byte 11000.
    auto line = [&](int i) { return out.substr(static_cast<std::size_t>(i) * 11, 9); };
    EXPECT_EQ(line(0), "   000 01");
    EXPECT_EQ(line(999), "   999 01");
    // Only the first three digits fit the columns, so 1000 to 1009 all write 100 and 1010 writes
    // 101. The screen shows the full numbers.
    EXPECT_EQ(line(1000), "   100 01");
    EXPECT_EQ(line(1009), "   100 01");
    EXPECT_EQ(line(1010), "   101 01");
    EXPECT_NE(r.out.find("\n999\n1000\n1001\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("\n1009\n1010\n"));
}

TEST(BlockseqRun, FileNamesFromTheEntry) {
    struct Case {
        const char* onDisk;
        const char* entry;
        const char* backup;
    };
    // An entry without an extension gets .cnc, and the backup swaps the extension for .old. The
    // backup follows the name as typed: " part " finds PART.CNC but saves part.old.
    const Case cases[] = {
        {"PART.cnc", "PART", "PART.old"},
        {"PART.NC", "PART.NC", "PART.old"},
        {"PART.CNC", " part ", "part.old"},                          // found case-insensitively
        {"../jobs/PART.cnc", "..\\jobs\\PART", "../jobs/PART.old"},  // beside the program
        {"../jobs.v2/P.cnc", "../jobs.v2/P", "../jobs.v2/P.old"},    // a "." in a directory name
        {"./P.cnc", "./P.cnc", "P.old"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir.path / "work");
        fs::create_directories(dir.path / "jobs");
        fs::create_directories(dir.path / "jobs.v2");
        writeBytes(dir.path / "work" / c.onDisk, "   123 01\r\n");
        // These two files catch a name cut at the wrong dot: "./P.cnc" cut at its first dot would
        // give .old, and "../jobs.v2/P" cut inside the directory name would give ../jobs.old.
        writeBytes(dir.path / "work" / ".old", "unrelated");
        writeBytes(dir.path / "jobs.old", "unrelated");
        const RunResult r = runProgram("blockseq", {}, std::string(c.entry) + "\n", dir.path / "work");
        EXPECT_EQ(r.status, 0) << c.entry << ": " << r.err;
        EXPECT_EQ(readBytes(dir.path / "work" / c.onDisk), "   000 01\r\n") << c.entry;
        EXPECT_EQ(readBytes(dir.path / "work" / c.backup), "   123 01\r\n") << c.entry;
        EXPECT_EQ(readBytes(dir.path / "work" / ".old"), "unrelated") << c.entry;
        EXPECT_EQ(readBytes(dir.path / "jobs.old"), "unrelated") << c.entry;
    }
}

// The backup can be the program by name, as with PART.old, or through a link under another name,
// as with LINK.old. Writing it would replace the only copy of the program.
TEST(BlockseqRun, RefusesABackupThatIsTheProgram) {
    TempDir dir;
    writeBytes(dir.path / "PART.old", "   123 01\r\n");
    writeBytes(dir.path / "LINK.cnc", "   456 01\r\n");
    fs::create_symlink("LINK.cnc", dir.path / "LINK.old");
    expectFailure("blockseq", "PART.old", dir.path,
                  "Bad file name: PART.old is the program file itself; nothing changed");
    expectFailure("blockseq", "LINK", dir.path,
                  "Bad file name: LINK.old is the program file itself; nothing changed");
    EXPECT_EQ(readBytes(dir.path / "PART.old"), "   123 01\r\n");
    EXPECT_EQ(readBytes(dir.path / "LINK.cnc"), "   456 01\r\n");
}

TEST(BlockseqRun, FailuresLeaveTheProgramWhole) {
    TempDir dir;
    expectFailure("blockseq", "NOPE", dir.path, "File not found: NOPE.cnc");
    EXPECT_FALSE(fs::exists(dir.path / "NOPE.old"));
    writeBytes(dir.path / "LINK.cnc", "   123 01\r\n");
    writeBytes(dir.path / "victim", "victim");
    // This link leads to a file other than the program, so the refusal differs from the one for a
    // backup that is the program itself.
    fs::create_symlink("victim", dir.path / "LINK.old");
    expectFailure("blockseq", "LINK", dir.path,
                  "Bad file name: LINK.old: is a symbolic link (nothing is written through one)");
    EXPECT_EQ(readBytes(dir.path / "LINK.cnc"), "   123 01\r\n");
    EXPECT_EQ(readBytes(dir.path / "victim"), "victim");
    // The full listing shows that the refused run left no temporary file behind.
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"LINK.cnc", "LINK.old", "victim"}));
}

TEST(BlockseqRun, PromptBreakAndOptions) {
    TempDir dir;
    writeBytes(dir.path / "PART.cnc", "   123 01\r\n");
    // Empty input ends at the prompt, which counts as a break: status 1 and no backup.
    RunResult r = runProgram("blockseq", {}, "", dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("input name of file or <CTL>C to abort? \n*Break*\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path / "PART.old"));

    // The comma makes the first entry invalid, so the prompt is repeated and the second line is
    // used.
    r = runProgram("blockseq", {}, "P,ART\nPART\n", dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("? P,ART\nRedo from start\ninput name of file or <CTL>C to abort? PART\n"),
              std::string::npos);
    EXPECT_EQ(readBytes(dir.path / "PART.cnc"), "   000 01\r\n");

    r = runProgram("blockseq", {"--help"}, "", dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("usage: blockseq [PROGRAM]\n"));
    r = runProgram("blockseq", {"--version"}, "", dir.path);
    EXPECT_TRUE(r.out.starts_with("blockseq "));
}

TEST(BlockseqTerminal, NumbersScrollBelowThePrompt) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    std::string program;
    for (int i = 0; i < 30; ++i) program += "   999 01\r\n";
    writeBytes(dir.path / "PART.cnc", program);
    TmuxPane pane(80, 25, "tmux-256color", std::string(BIN_DIR) + "/blockseq", dir.path);
    ASSERT_TRUE(pane.waitFor("input name of file or <CTL>C to abort?"));
    std::vector<std::string> rows = pane.capture();
    EXPECT_EQ(rows[9],
              "         This program will renumber an existing cnc source file in EMCO format");
    EXPECT_EQ(rows[13], "         and will put the renumbered program in <infile>.CNC");
    pane.keys("PART Enter");
    pane.expectEnded(0);
    rows = pane.capture();
    // 30 numbers from row 17 on: the screen has scrolled up by 22 rows, the cursor on the last.
    EXPECT_EQ(rows[0], "006");
    // Indexes count from 0, so row 17 is index 16. Number 029 was due at index 16 + 29 = 45, and
    // 22 rows of scrolling bring it to 23.
    EXPECT_EQ(rows[23], "029");
    EXPECT_EQ(rows[24], "");
    EXPECT_EQ(readBytes(dir.path / "PART.old"), program);
}

}  // namespace
