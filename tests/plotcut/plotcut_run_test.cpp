// plotcut run end to end: piped answers, the argument, files on disk, a tmux terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "tests/support/program_run.h"
#include "tests/support/tmux_pane.h"

namespace {

// Runs the built plotcut program in scratch directories and compares its exit status, its screen
// and error text and the bytes of the .cnc file it leaves. Most tests write a plot file, run the
// program with a piped answer or an argument, and build the expected output from the shared
// header, block and trailer lines below. Others interrupt a long run with a signal or drive the
// prompt in a tmux pane. Directory listings after failed or interrupted runs show that no
// temporary file stays behind.
const std::string kFirstLine = "\xFF\xFF\xFF%";
// The backticks stand at the right edge of the N, G, X, Y and Z columns. The minus of a Z value
// stands at the left edge of its column, so "999-  150" in a block reads as Y 999 and Z -150.
const std::string kHeading = "    N` G`  X  `  Y `   Z ` F  ";
const std::string kBlock000 = "   000 90                     ";
// The ten control bytes are built by count, since a row of them in a literal would be hard to
// check by eye.
const std::string kTrailer = std::string("  \"I") + std::string(10, '\x10');

// The output for "3,254,254", "4,508,254", "2". Command 3 gives blocks 001 to 003: Z 0 at the old
// point, the move to the new one, then Z -150. Command 4 gives 004, command 2 gives 005 (Z 0) and
// 006 (back to 0, 0), and the end of the input gives 007. The coordinate 254 comes out as 999 and
// 508 as 1999.
const std::string kWorkedExample = crlfLines({
    kFirstLine,
    kHeading,
    kBlock000,
    "   001 00    00   00    00    ",
    "   002 00   999  999    00    ",
    "   003 01   999  999-  150  10",
    "   004 01  1999  999-  150  10",
    "   005 00  1999  999    00    ",
    "   006 00    00   00    00    ",
    "   007M30                     ",
    kTrailer,
});

// The program lines of a plot of count "4,0,0" commands, without the end block and trailer.
std::vector<std::string> plotBlocks(int count) {
    // The end block is left to the caller because its number depends on the count: 220 plots end
    // with block 221.
    std::vector<std::string> lines{kFirstLine, kHeading, kBlock000};
    for (int i = 1; i <= count; ++i) {
        char n[4];
        // Numbers stop at 999, which also keeps the text to the three digits and the terminator
        // that n has room for.
        std::snprintf(n, sizeof n, "%03d", i > 999 ? 999 : i);
        lines.push_back(std::string("   ") + n + " 01     0    0-  150  10");
    }
    return lines;
}

// The line may hold a CR LF of its own, so one repetition can stand for several plot lines.
std::string repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\r\n";
    return text;
}

TEST(PlotcutRun, WorkedExampleByteForByteFromPromptAndArgument) {
    TempDir dir;
    writeBytes(dir.path / "PART.plt", "3,254,254\r\n4,508,254\r\n2\r\n");
    const RunResult prompted = runProgram("plotcut", {}, "PART\n", dir.path);
    EXPECT_EQ(prompted.status, 0) << prompted.err;
    EXPECT_EQ(readBytes(dir.path / "PART.cnc"), kWorkedExample);
    EXPECT_NE(prompted.out.find("This program will convert a AutoCadd ADI plotter output file\n"
                                "into CNC G codes."),
              std::string::npos);
    // The answer comes from a pipe, where no terminal echoes it, so the name after the prompt must
    // have been written by the program.
    EXPECT_NE(prompted.out.find("input name of plot file? PART\n"), std::string::npos);
    EXPECT_EQ(prompted.out.find("WARNING"), std::string::npos);

    // Without this the second comparison could pass on the file left by the first run.
    fs::remove(dir.path / "PART.cnc");
    const RunResult given = runProgram("plotcut", {"PART"}, "", dir.path);
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(readBytes(dir.path / "PART.cnc"), kWorkedExample);
}

TEST(PlotcutRun, InputEndsAt1AhAndAcceptsBareLineFeeds) {
    TempDir dir;
    // The 1Ah byte ends the input in the middle of the file: the "2" before it counts although it
    // has no line end, and the "4,0,0" after it would add a block if it were read. The literal is
    // split so that the 4 is not taken into the hex escape.
    writeBytes(dir.path / "PART.plt", "3,254,254\n4,508,254\r\n2\x1a"
                                      "4,0,0\r\n");
    const RunResult r = runProgram("plotcut", {"PART"}, "", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir.path / "PART.cnc"), kWorkedExample);
}

TEST(PlotcutRun, EmptyPlotFileGivesFiveLines) {
    TempDir dir;
    writeBytes(dir.path / "EMPTY.plt", "");
    EXPECT_EQ(runProgram("plotcut", {"EMPTY"}, "", dir.path).status, 0);
    // With no command there are no moves at all, not even the return to 0, 0, and the end block
    // takes number 001.
    EXPECT_EQ(readBytes(dir.path / "EMPTY.cnc"),
              crlfLines({kFirstLine, kHeading, kBlock000, "   001M30                     ", kTrailer}));
}

// The message without its blanks and line end.
std::string dos_trim(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

TEST(PlotcutRun, CommaErrorsShowTheLineAndKeepTheBlocksBefore) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"3,1,2,3", "More than 2 commas found. \n"},
        {"3,100", "Only 1 comma found. Line must have no or two commas\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeBytes(dir.path / "BAD.plt", "3,254,254\r\n\r\n" + std::string(c.line) + "\r\n4,0,0\r\n");
        // The file name is an argument, so the first piped line answers the "Press [Enter]" pause
        // and not the name prompt.
        const RunResult r = runProgram("plotcut", {"BAD.plt"}, "\nleft over\n", dir.path);
        EXPECT_EQ(r.status, 1) << c.line;
        const std::string screen = std::string("error condition in input file at line  3 \n") +
                                   c.message +
                                   "correct input [plotter] file and rerun.  Press [Enter] key "
                                   "to exit.\n\n";
        EXPECT_NE(r.out.find(screen), std::string::npos) << r.out;
        // The screen text has blanks around the line number and at the end of the message; the
        // line on standard error has neither, hence the trimming.
        EXPECT_EQ(r.err, "error condition in BAD.plt at line 3: " + dos_trim(c.message) + "\n");
        EXPECT_EQ(r.out.find("left over"), std::string::npos);  // one line is read, no more
        // Blocks 001 to 003 come from the valid first line. The file stops there, without an M30
        // block or the trailer.
        EXPECT_EQ(readBytes(dir.path / "BAD.cnc"),
                  crlfLines({kFirstLine, kHeading, kBlock000, "   001 00    00   00    00    ",
                             "   002 00   999  999    00    ",
                             "   003 01   999  999-  150  10"}));
    }
}

TEST(PlotcutRun, BlockLimitWarningFrom222) {
    struct Case {
        int plots;
        bool warned;
    };
    // The M30 block counts too: 220 plots make 221 blocks, just within the limit, and 221 plots
    // make 222.
    for (const Case c : {Case{220, false}, Case{221, true}}) {
        TempDir dir;
        writeBytes(dir.path / "P.plt", repeated("4,0,0", c.plots));
        const RunResult r = runProgram("plotcut", {"P"}, "", dir.path);
        EXPECT_EQ(r.status, 0) << c.plots;
        std::vector<std::string> lines = plotBlocks(c.plots);
        // The number needs no padding here, as 221 and 222 already have three digits.
        lines.push_back("   " + std::to_string(c.plots + 1) + "M30                     ");
        lines.push_back(kTrailer);
        EXPECT_EQ(readBytes(dir.path / "P.cnc"), crlfLines(lines));
        const std::string warning =
            "WARNING\nGenerated program contains  222  blocks\n"
            "The limit of the EMCO controller is 221.\n"
            "DATA is usable -- edit and run as two programs\n";
        EXPECT_EQ(r.out.find(warning) != std::string::npos, c.warned) << r.out;
        // The bare word is looked for as well, so that a warning with other wording or another
        // count cannot slip through in the case that expects none.
        EXPECT_EQ(r.out.find("WARNING") != std::string::npos, c.warned);
    }
}

TEST(PlotcutRun, BlocksAfter999Carry999) {
    TempDir dir;
    // 1100 plots and the end block make 1101 blocks. The message gives that true count while the
    // numbers in the file stay at 999.
    writeBytes(dir.path / "P.plt", repeated("4,0,0", 1100));
    const RunResult r = runProgram("plotcut", {"P"}, "", dir.path);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = plotBlocks(1100);
    lines.push_back("   999M30                     ");
    lines.push_back(kTrailer);
    EXPECT_EQ(readBytes(dir.path / "P.cnc"), crlfLines(lines));
    EXPECT_NE(r.out.find("Generated program contains  1101  blocks\n"), std::string::npos);
}

TEST(PlotcutRun, OverflowStopsAndKeepsWhatWasWritten) {
    TempDir dir;
    // The first line gives block 001. The second writes 002, its Z 0 block at the old point,
    // before its own coordinate 9000 overflows, so that block stays in the file. The third line is
    // never converted.
    writeBytes(dir.path / "P.plt", "4,0,0\r\n3,0,9000\r\n4,0,0\r\n");
    expectFailure("plotcut", "P", dir.path, "Overflow: line 2 of P.plt");
    EXPECT_EQ(readBytes(dir.path / "P.cnc"),
              crlfLines({kFirstLine, kHeading, kBlock000, "   001 01     0    0-  150  10",
                         "   002 00     0    0    00    "}));
}

TEST(PlotcutRun, FileNamesFromTheEntry) {
    struct Case {
        const char* onDisk;
        const char* entry;
        const char* output;
    };
    // An entry without an extension gets .plt. The output name is cut at the first dot of the
    // file's own name, so a.b.c gives a.cnc, while dots in the folders before it do not count.
    const Case cases[] = {
        {"PART.plt", "PART", "PART.cnc"},
        {"PART.PLT", "  PART  ", "PART.cnc"},  // found case-insensitively, blanks stripped
        {"PART.ADI", "PART.ADI", "PART.cnc"},
        {"a.b.c", "a.b.c", "a.cnc"},
        {"../plots/PART.plt", "..\\plots\\PART", "../plots/PART.cnc"},  // beside the plot file
        {"PART.plt", "./PART.plt", "PART.cnc"},
        {"../sub.dir/PART.plt", "../sub.dir/PART", "../sub.dir/PART.cnc"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The program runs one level down, in work, so that entries starting with ".." still lead
        // to places inside the scratch directory.
        fs::create_directories(dir.path / "work");
        fs::create_directories(dir.path / "plots");
        fs::create_directories(dir.path / "sub.dir");
        writeBytes(dir.path / "work" / c.onDisk, "3,254,254\r\n4,508,254\r\n2\r\n");
        // The answer ends in CR LF, and the CR must not become part of the name.
        const RunResult r = runProgram("plotcut", {}, std::string(c.entry) + "\r\n",
                                       dir.path / "work");
        EXPECT_EQ(r.status, 0) << c.entry << ": " << r.err;
        EXPECT_EQ(readBytes(dir.path / "work" / c.output), kWorkedExample) << c.entry;
        // Cutting the whole path at its first dot would turn "./PART.plt" into ".cnc", and cutting
        // at the folder's dot would turn "../sub.dir/PART" into "../sub.cnc". Neither file may
        // appear.
        EXPECT_FALSE(fs::exists(dir.path / "work" / ".cnc")) << c.entry;
        EXPECT_FALSE(fs::exists(dir.path / "sub.cnc")) << c.entry;
    }
}

TEST(PlotcutRun, RefusesToWriteOverThePlotFile) {
    TempDir dir;
    writeBytes(dir.path / "PART.cnc", "3,254,254\r\n");
    writeBytes(dir.path / "LINK.plt", "");
    // Here the two names differ but lead to the same file, so comparing names alone would not
    // notice it. The message also differs from the one for a link to some other file.
    fs::create_symlink("LINK.plt", dir.path / "LINK.cnc");
    expectFailure("plotcut", "PART.cnc", dir.path,
                  "Bad file name: PART.cnc is the plot file itself; nothing written");
    expectFailure("plotcut", "LINK", dir.path,
                  "Bad file name: LINK.cnc is the plot file itself; nothing written");
    EXPECT_EQ(readBytes(dir.path / "PART.cnc"), "3,254,254\r\n");
    EXPECT_EQ(readBytes(dir.path / "LINK.plt"), "");
}

TEST(PlotcutRun, FailuresAreReportedWithTheirNames) {
    TempDir dir;
    expectFailure("plotcut", "NOPE", dir.path, "File not found: NOPE.plt");
    // A plot file that cannot be found must not leave an empty output behind.
    EXPECT_FALSE(fs::exists(dir.path / "NOPE.cnc"));
    writeBytes(dir.path / "LINK.plt", repeated("4,0,0", 10));
    writeBytes(dir.path / "victim", "victim");
    fs::create_symlink("victim", dir.path / "LINK.cnc");
    expectFailure("plotcut", "LINK", dir.path,
                  "Bad file name: LINK.cnc: is a symbolic link (nothing is written through one)");
    EXPECT_EQ(readBytes(dir.path / "victim"), "victim");
    fs::create_directory(dir.path / "DIR.plt");
    expectFailure("plotcut", "DIR", dir.path, "Bad file name: DIR.plt: Is a directory");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so the
    // program has to refuse it without hanging.
    ASSERT_EQ(::mkfifo((dir.path / "FIFO.plt").c_str(), 0644), 0);
    expectFailure("plotcut", "FIFO", dir.path, "Bad file name: FIFO.plt: not a regular file");
    // The link leads to an endless device: what counts for the input is the kind of file the link
    // points to.
    fs::create_symlink("/dev/zero", dir.path / "ZERO.plt");
    expectFailure("plotcut", "ZERO", dir.path, "Bad file name: ZERO.plt: not a regular file");
    // The listing holds only what the test made: no .cnc for the refused plots and no temporary
    // file.
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"DIR.plt", "FIFO.plt", "LINK.cnc",
                                                           "LINK.plt", "ZERO.plt", "victim"}));
}

TEST(PlotcutRun, AFailedRunLeavesTheEarlierProgram) {
    TempDir dir;
    writeBytes(dir.path / "P.cnc", kWorkedExample);
    // A file-size limit counts as a full disk.
    writeBytes(dir.path / "P.plt", repeated("4,0,0", 5000));
    // Each block takes 32 bytes with its line end, so 5000 of them need about 160,000 bytes, far
    // past the limit of 50000.
    const RunResult full = runProgram("plotcut", {"P"}, "", dir.path, 50000);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Disk full: P.cnc\n");
    EXPECT_EQ(readBytes(dir.path / "P.cnc"), kWorkedExample);
    // A line without an end, 3 MB long, is read no further than the longest BASIC string.
    writeBytes(dir.path / "P.plt", "4,0,0\r\n4," + std::string(3 << 20, '1'));
    // The valid first line does not reach the disk here, unlike with a comma error or an overflow,
    // where the blocks before the bad line replace the output.
    expectFailure("plotcut", "P", dir.path,
                  "String too long: line 2 of P.plt is longer than 32767 characters; nothing "
                  "written");
    EXPECT_EQ(readBytes(dir.path / "P.cnc"), kWorkedExample);
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"P.cnc", "P.plt"}));
}

// SIGTERM early in a long plot, from the moment its temporary file exists to a few hundredths
// of a second in: the program ends by the signal (or was done already), no temporary file
// stays, and the earlier program is as it was (or the complete new one).
TEST(PlotcutRun, TerminationEarlyInALongPlotLeavesNoTemporaryFile) {
    TempDir dir;
    // Each repetition is two plot lines and four blocks, so the run writes 800,000 blocks, about
    // 25 MB, which leaves time for the signal to arrive in the middle.
    writeBytes(dir.path / "BIG.plt", repeated("3,254,254\r\n4,508,254", 200000));
    // An undisturbed run supplies the full output, for trials in which the program finishes before
    // the signal.
    ASSERT_EQ(runProgram("plotcut", {"BIG"}, "", dir.path).status, 0);
    const std::string complete = readBytes(dir.path / "BIG.cnc");
    const std::string earlier = "an earlier program";
    // The standard streams get a directory of their own, so that the listing of the work directory
    // shows only the plot, the output and a possible temporary file.
    const TempDir io;
    writeBytes(io.path / "in", "");
    auto temporaryThere = [&] {
        for (const std::string& name : namesIn(dir.path))
            if (name.find(".~acad-tmp.") != std::string::npos) return true;
        return false;
    };
    int trials = 0, ended = 0;
    for (int round = 0; round < 2; ++round) {
        for (const int milliseconds : {-1, 0, 2, 5, 10, 20, 40, 60}) {  // -1: once the file exists
            SCOPED_TRACE(std::to_string(milliseconds) + " ms");
            // Each trial starts from the same earlier output, since a run that finished will have
            // replaced it.
            writeBytes(dir.path / "BIG.cnc", earlier);
            const pid_t pid = startProgram(std::string(BIN_DIR) + "/plotcut", {"BIG"}, dir.path,
                                           io.file("in"), io.file("out"), io.file("err"));
            if (milliseconds < 0) {
                // This polls without sleeping to catch the file as early as possible. The bound
                // ends the wait if the file is never seen, and the signal is then sent anyway.
                for (int i = 0; i < 2000000 && !temporaryThere(); ++i) {}
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            }
            ::kill(pid, SIGTERM);
            // The child keeps its process number until it is waited for here, so a signal sent
            // after it has ended cannot reach another process.
            int status = 0;
            ::waitpid(pid, &status, 0);
            ++trials;
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), SIGTERM);
                ++ended;
                EXPECT_EQ(readBytes(dir.path / "BIG.cnc"), earlier);
            } else {
                // An exit with a failure status is not accepted: the program either dies by the
                // signal or completes normally.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                EXPECT_EQ(readBytes(dir.path / "BIG.cnc"), complete);
            }
            EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"BIG.cnc", "BIG.plt"}));
        }
    }
    std::cout << trials << " terminations, " << ended << " during the run" << std::endl;
    // Of the 16 trials at least 8 must have been cut short; otherwise the checks above would
    // mostly have looked at finished runs.
    EXPECT_GE(ended, trials / 2);
}

TEST(PlotcutRun, AnEntryKeepsTheFirst255Characters) {
    TempDir dir;
    // 251 letters and ".plt" make exactly 255 characters, so the cut falls right after the
    // extension and every x that follows is dropped.
    const std::string name(251, 'p');
    writeBytes(dir.path / (name + ".plt"), "3,254,254\r\n4,508,254\r\n2\r\n");
    // An endless answer is cut, not held: the name is its first 255 characters.
    const RunResult r = runProgram("plotcut", {}, name + ".plt" + std::string(1 << 20, 'x'), dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir.path / (name + ".cnc")), kWorkedExample);
}

TEST(PlotcutRun, PromptRefusesCommasAndBreaksOnClosedInput) {
    TempDir dir;
    writeBytes(dir.path / "PART.plt", "3,254,254\r\n4,508,254\r\n2\r\n");
    // Both answers go to one run: the comma makes the first invalid, and the prompt comes again
    // instead of the program ending.
    RunResult r = runProgram("plotcut", {}, "a,b\nPART\n", dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("input name of plot file? a,b\nRedo from start\n"
                         "input name of plot file? PART\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readBytes(dir.path / "PART.cnc"), kWorkedExample);

    fs::remove(dir.path / "PART.cnc");
    // With no answer and no argument the input is at its end at once. This counts as a break with
    // status 1, not as an empty name to ask for again.
    r = runProgram("plotcut", {}, "", dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("input name of plot file? \n*Break*\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.path / "PART.cnc"));
}

TEST(PlotcutRun, HelpVersionAndUsage) {
    TempDir dir;
    RunResult r = runProgram("plotcut", {"--help"}, "", dir.path);
    EXPECT_EQ(r.status, 0);
    // Only the start of the help and version texts is fixed, so the rest can change without
    // breaking the test.
    EXPECT_TRUE(r.out.starts_with("usage: plotcut [PLOTFILE]\n"));
    r = runProgram("plotcut", {"--version"}, "", dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("plotcut "));
    r = runProgram("plotcut", {"a", "b"}, "", dir.path);
    // A wrong number of arguments has a status of its own, 2, and its usage line goes to standard
    // error, whereas --help succeeds and prints to standard output.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "usage: plotcut [PLOTFILE]\n");
}

TEST(PlotcutTerminal, ScreenPositionsPromptAndBreak) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    writeBytes(dir.path / "PART.PLT", "3,254,254\r\n4,508,254\r\n2\r\n");
    const std::string plotcut = std::string(BIN_DIR) + "/plotcut";
    {
        TmuxPane pane(80, 25, "tmux-256color", plotcut, dir.path);
        ASSERT_TRUE(pane.waitFor("input name of plot file?"));
        // Rows count from 0, so rows[9] is the tenth line of the screen.
        std::vector<std::string> rows = pane.capture();
        EXPECT_EQ(rows[9], "         This program will convert a AutoCadd ADI plotter output file");
        EXPECT_EQ(rows[13], "         plot abs are used.  Output will be written to <INFILE>.CNC");
        EXPECT_EQ(rows[15], "         input name of plot file?");
        EXPECT_EQ(rows[0], "");
        pane.keys("part,b Enter");
        ASSERT_TRUE(pane.waitFor("Redo from start"));
        rows = pane.capture();
        // The refusal starts in the first column of the row below the answer, and the repeated
        // prompt no longer has the indent of nine blanks.
        EXPECT_EQ(rows[16], "Redo from start");
        EXPECT_EQ(rows[17], "input name of plot file?");
        // The file on disk is PART.PLT, so this also goes through the search that ignores case.
        pane.keys("PART Enter");
        pane.expectEnded(0);
        EXPECT_EQ(readBytes(dir.path / "PART.cnc"), kWorkedExample);
    }
    TmuxPane pane(80, 25, "tmux-256color", plotcut, dir.path);
    // Waiting for the prompt makes sure that Ctrl-C interrupts the input and not the start of the
    // program.
    ASSERT_TRUE(pane.waitFor("input name of plot file?"));
    pane.keys("C-c");
    pane.expectEnded(1);
    // No answer was refused in this pane, so the break shows directly below the prompt on row 15.
    EXPECT_EQ(pane.capture()[16], "*Break*");
}

}  // namespace
