// The revshift binary as a user sees it: the full-screen program in tmux at 80 x 25 among
// real drawings, a termination request during a batch, a terminal made smaller and larger.
#include <gtest/gtest.h>

#include <signal.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tools/drawing_writer/drawing_writer.h"
#include "tests/revshift/fullscreen/shell_kit.h"
#include "tests/support/tmux_pane.h"

namespace fs = std::filesystem;
using dwgtest::Bytes;

namespace {

const std::string kRevshift = std::string(BIN_DIR) + "/revshift";

// A scratch folder of drawings for the program.
class Folder : public shelltest::FullScreen {
protected:
    void SetUp() override {
        FullScreen::SetUp();
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    }
};

bool anyRowHas(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// The glyph (UTF-8) in `column` (from 1) of a captured row.
std::string glyphAt(const std::string& row, int column) {
    std::size_t at = 0;
    for (int c = 1; at < row.size(); ++c) {
        std::size_t end = at + 1;
        while (end < row.size() && (static_cast<unsigned char>(row[end]) & 0xC0) == 0x80) ++end;
        if (c == column) return row.substr(at, end - at);
        at = end;
    }
    return "";
}

// tmux keys for bytes as a terminal sends them ("\033[99~"), for TmuxPane::keys.
std::string literal(const std::string& printfFormat) {
    return "-l \"$(printf '" + printfFormat + "')\"";
}

// The list row (screen rows 6 to 19) in the bar colours, red behind black; 0 when none.
int barRow(TmuxPane& pane) {
    const std::vector<std::string> rows = pane.capture(true);
    for (int row = 6; row <= 19; ++row)
        if (rows[static_cast<std::size_t>(row - 1)].find("41m") != std::string::npos) return row;
    return 0;
}

// Twenty drawings D00.DWG to D19.DWG.
void putTwentyDrawings(const fs::path& dir) {
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "D%02d.DWG", i);
        ASSERT_TRUE(dwgtest::writeFile((dir / name).string(), shelltest::release11Drawing()));
    }
}

TEST_F(Folder, SampleDrawingsListedSortedTaggedAndConverted) {
    const fs::path samples = SAMPLES_DIR;
    if (!fs::exists(samples / "r11-entities-2d.dwg")) GTEST_SKIP() << SAMPLES_ABSENT;
    for (const auto& file : fs::directory_iterator(samples))
        if (file.path().extension() == ".dwg") {
            fs::copy_file(file.path(), dir / file.path().filename());
            fs::permissions(dir / file.path().filename(), fs::perms::owner_write,
                            fs::perm_options::add);
        }
    const Bytes original = get("r11-entities-2d.dwg");
    struct stat before {};
    ASSERT_EQ(stat((dir / "r11-entities-2d.dwg").c_str(), &before), 0);

    TmuxPane pane(80, 25, "tmux-256color", kRevshift, dir.string());
    ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
    EXPECT_TRUE(pane.alternateScreen());
    const std::vector<std::string> start = pane.capture();
    EXPECT_EQ(start[0].rfind("╔═", 0), 0u) << start[0];
    EXPECT_NE(start[0].find("╦"), std::string::npos);
    EXPECT_NE(start[3].find("║     NAME        SIZE      DATE     TIME  ║"), std::string::npos)
        << start[3];
    EXPECT_NE(start[4].find("╠══════════════╦═════════╦════════╦════════╣"), std::string::npos);
    EXPECT_NE(start[5].find("║ r10-tmp_lin~ ║" + std::to_string(get("r10-tmp_line.dwg").size())),
              std::string::npos)
        << start[5];
    EXPECT_NE(start[6].find("║ r11-entitie~ ║5416     ║"), std::string::npos) << start[6];
    EXPECT_NE(start[6].find("║ F1    - Help         ║"), std::string::npos) << start[6];
    EXPECT_NE(start[24].find("╚══════════════════════════╩"), std::string::npos) << start[24];

    pane.keys("F1");
    ASSERT_TRUE(pane.waitFor("REVSHIFT by Quorvane"));
    EXPECT_TRUE(pane.waitFor("Press ESC to return"));
    pane.keys("Escape");
    EXPECT_TRUE(pane.waitForScreen(start));

    pane.keys("s");  // by size: the Release 11 drawing is the largest
    ASSERT_TRUE(pane.waitForRow(9, "║ r11-entitie~ ║5416"));
    pane.keys("End Space");
    ASSERT_TRUE(pane.waitFor("►r11-entitie~◄"));
    pane.keys("Enter");
    ASSERT_TRUE(pane.waitFor("Press any key"));
    const std::vector<std::string> report = pane.capture();
    EXPECT_TRUE(anyRowHas(report, "║ Converted 1 drawing. Elapsed time of 00:00:0")) << report[11];
    EXPECT_TRUE(anyRowHas(report, "║►r11-entitie~◄║" + std::to_string(get("r11-entities-2d.dwg").size())))
        << report[9];
    pane.keys("Space");
    ASSERT_TRUE(pane.waitFor("Press any key", false));
    EXPECT_TRUE(pane.waitFor("SELECT DRAWINGS"));
    pane.keys("Escape");
    pane.expectEnded(1);

    EXPECT_EQ(shelltest::versionOf(get("r11-entities-2d.dwg")), "AC1006");
    EXPECT_EQ(get("r11-entities-2d.BAK"), original);
    struct stat after {};
    ASSERT_EQ(stat((dir / "r11-entities-2d.dwg").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(exists("r9-entities.BAK"));
}

// A termination request while a drawing converts acts as Escape: the drawing is put back,
// the next is not started, and the program ends as the signal ends it, the terminal given
// back.
// A termination request while a conversion's message waits for its key (a damaged drawing)
// ends the program without the key; the drawing stays as it was.
TEST_F(Folder, TerminationWhileAMessageOfTheConversionWaitsEndsTheProgram) {
    dwgtest::Bytes damaged = shelltest::release11Drawing(40);
    damaged.resize(damaged.size() - 200);
    put("BAD.DWG", damaged);
    TmuxPane pane(80, 25, "xterm-256color", kRevshift, dir.string());
    ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
    pane.keys("Enter");
    ASSERT_TRUE(pane.waitFor("Press any key")) << pane.screenText();
    ASSERT_EQ(::kill(pane.pid(), SIGTERM), 0);
    pane.expectEnded(128 + SIGTERM);
    EXPECT_EQ(get("BAD.DWG"), damaged);
    EXPECT_FALSE(exists("BAD.BAK"));
}

TEST_F(Folder, TerminationDuringABatchPutsTheDrawingBack) {
    const Bytes big = shelltest::release11Drawing(600000);
    const Bytes next = shelltest::release11Drawing();
    bool cancelled = false;
    for (int attempt = 0; attempt < 5 && !cancelled; ++attempt) {
        fs::remove(dir / "BIG.BAK");
        fs::remove(dir / "NEXT.BAK");
        put("BIG.DWG", big);
        put("NEXT.DWG", next);
        TmuxPane pane(80, 25, "tmux-256color", kRevshift, dir.string());
        ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
        pane.keys("F10 Enter");
        // Interrupt once the conversion has begun to change the folder.
        auto begun = [&] {
            for (const auto& file : fs::directory_iterator(dir))
                if (file.path().filename() != "BIG.DWG" && file.path().filename() != "NEXT.DWG")
                    return true;
            return false;
        };
        for (int i = 0; i < 50000 && !begun(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_TRUE(begun());
        ASSERT_EQ(::kill(pane.pid(), SIGTERM), 0);
        pane.expectEnded(128 + SIGTERM);
        // On a busy machine the conversion can end before the signal reaches it.
        cancelled = shelltest::versionOf(get("BIG.DWG")) == "AC1009";
    }
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(get("BIG.DWG"), big);
    EXPECT_FALSE(exists("BIG.BAK"));
    EXPECT_EQ(get("NEXT.DWG"), next);
    EXPECT_FALSE(exists("NEXT.BAK"));
}

// A terminal made smaller than the screen says what it needs instead of a cut screen; keys
// typed meanwhile, on a screen nobody sees, do nothing; grown again, it shows the screen whole.
// One smaller from the start is refused with the same words, left as it was.
TEST_F(Folder, ASmallerTerminalSaysWhatItNeedsAndTheScreenComesBack) {
    put("PLAN.DWG", shelltest::release11Drawing());
    for (const char* term : {"xterm-256color", "linux", "vt100"}) {
        SCOPED_TRACE(term);
        TmuxPane pane(80, 25, term, kRevshift, dir.string());
        ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
        const std::vector<std::string> start = pane.capture();
        pane.resize(50, 15);
        ASSERT_TRUE(pane.waitForRow(0, "revshift: needs at least 80 x 25 (now 50 x 15)"));
        EXPECT_FALSE(anyRowHas(pane.capture(), "SELECT DRAWINGS"));
        pane.keys("Enter");  // would convert the drawing under the bar
        pane.resize(30, 40);
        ASSERT_TRUE(pane.waitForRow(1, "25 (now 30 x 40)")) << pane.capture()[0];
        pane.resize(80, 25);
        EXPECT_TRUE(pane.waitForScreen(start));
        pane.keys("Escape");
        pane.expectEnded(1);
        EXPECT_EQ(shelltest::versionOf(get("PLAN.DWG")), "AC1009");
    }
    TmuxPane small(60, 20, "xterm-256color", kRevshift, dir.string());
    small.expectEnded(255);
    EXPECT_TRUE(small.waitFor("revshift: needs at least 80 x 25 (now 60 x 20)"));
    EXPECT_TRUE(small.waitFor("═", false));
}

// A terminal that goes away while the program waits for a key ends it (129, as a hang-up does)
// instead of leaving it reading a closed terminal for ever; here the hang-up signal itself is
// held off, as it is while a drawing converts.
TEST_F(Folder, AGoneTerminalEndsTheProgram) {
    put("PLAN.DWG", shelltest::release11Drawing());
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sigset_t hangUp;
        sigemptyset(&hangUp);
        sigaddset(&hangUp, SIGHUP);
        sigprocmask(SIG_BLOCK, &hangUp, nullptr);
        setenv("TERM", "xterm-256color", 1);
        execl(kRevshift.c_str(), "revshift", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.find("SELECT DRAWINGS") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        struct pollfd ready {
            master, POLLIN, 0
        };
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_NE(shown.find("SELECT DRAWINGS"), std::string::npos);
    close(master);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 100 && ended == 0; ++i) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended == 0) kill(pid, SIGKILL);
    ASSERT_EQ(ended, pid) << "still running";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
    EXPECT_EQ(shelltest::versionOf(get("PLAN.DWG")), "AC1009");
}

// tmux with TERM=xterm-256color sends End as ESC [ 4 ~ and Home as ESC [ 1 ~: every key moves
// the list as described and none ends the program; sequences of no key change nothing.
TEST_F(Folder, KeysOfEveryTerminalFamilyMoveTheListAndKeepTheProgram) {
    putTwentyDrawings(dir);
    TmuxPane pane(80, 25, "xterm-256color", kRevshift, dir.string());
    ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
    struct Step {
        std::string keys;
        int barRow;
        int firstRowDrawing;  // the drawing on screen row 6
    };
    const Step steps[] = {
        {"End", 19, 6},
        {"Home", 6, 0},
        {"PageDown", 19, 0},
        {"PageDown", 19, 6},  // the last page
        {"PageUp", 6, 6},
        {literal("\\033[4~"), 19, 6},  // vt220 End
        {literal("\\033[1~"), 6, 0},   // vt220 Home
        {literal("\\033OF"), 19, 6},   // xterm End, application mode
        {literal("\\033[7~"), 6, 0},   // rxvt Home
        {literal("\\033[6~"), 19, 0},  // PgDn
        {literal("\\033[H"), 6, 0},    // xterm Home
    };
    for (const Step& step : steps) {
        pane.keys(step.keys);
        char first[16];
        std::snprintf(first, sizeof first, "D%02d.DWG", step.firstRowDrawing);
        // A step may leave the first row as it was: wait for the bar too.
        EXPECT_TRUE(TmuxPane::waitUntil([&] {
            return pane.capture()[5].find(first) != std::string::npos && barRow(pane) == step.barRow;
        })) << step.keys
            << ": " << pane.capture()[5] << ", bar on row " << barRow(pane);
    }
    pane.keys("F1");
    ASSERT_TRUE(pane.waitFor("REVSHIFT by Quorvane"));
    pane.keys("Escape");
    ASSERT_TRUE(pane.waitFor("REVSHIFT by Quorvane", false));
    pane.keys(literal("\\033[[A"));  // F1 of the Linux console
    ASSERT_TRUE(pane.waitFor("REVSHIFT by Quorvane"));
    pane.keys("Escape");
    ASSERT_TRUE(pane.waitFor("REVSHIFT by Quorvane", false));
    // The window's closing animation may still be restoring the rows under it: wait for a still screen.
    std::vector<std::string> before;
    ASSERT_TRUE(TmuxPane::waitUntil([&] {
        before = pane.capture();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return pane.capture() == before;
    }));

    // A mouse report, focus events, bracketed paste marks, an unknown function key, a modified
    // F1 no list key answers: nothing changes; F10 then tags every drawing.
    for (const char* unknown : {"\\033[99~", "\\033[<0;10;5M", "\\033[M !!", "\\033[I", "\\033[O",
                                "\\033[200~", "\\033[201~", "\\033[1;5P", "\\033]11;rgb:0/0/0\\007"})
        pane.keys(literal(unknown));
    pane.keys("F10");  // read after them all: had one been Escape, the program would be gone
    ASSERT_TRUE(pane.waitFor("►D00.DWG     ◄"));
    EXPECT_EQ(barRow(pane), 6);
    const std::vector<std::string> after = pane.capture();
    for (std::size_t row : {0u, 1u, 2u, 3u, 4u, 19u, 20u, 21u, 22u, 23u, 24u})
        EXPECT_EQ(after[row], before[row]) << "row " << row + 1;
    pane.keys("Escape");  // a lone Escape ends it
    pane.expectEnded(1);
    EXPECT_EQ(shelltest::versionOf(get("D00.DWG")), "AC1009");
}

TEST_F(Folder, CtrlCAtTheListEndsTheProgramWithStatus1) {
    put("PLAN.DWG", shelltest::release11Drawing());
    TmuxPane pane(80, 25, "xterm-256color", kRevshift, dir.string());
    ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
    pane.keys("Down C-c");
    pane.expectEnded(1);
    EXPECT_EQ(shelltest::versionOf(get("PLAN.DWG")), "AC1009");
}

// Ctrl-Z under a shell with job control stops the program with the terminal given back; fg
// brings it back drawn whole. Without job control around it, it goes on.
TEST_F(Folder, CtrlZSuspendsUnderAShellAndTheScreenComesBack) {
    put("PLAN.DWG", shelltest::release11Drawing());
    {
        TmuxPane pane(80, 25, "xterm-256color", kRevshift, dir.string());
        ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
        const std::vector<std::string> start = pane.capture();
        pane.keys("C-z");
        pane.keys("Down");
        EXPECT_TRUE(pane.waitForRow(5, "PLAN.DWG"));
        EXPECT_TRUE(pane.waitForScreen(start));
        EXPECT_TRUE(pane.alternateScreen());
        pane.keys("Escape");
        pane.expectEnded(1);
    }
    const TempDir home;
    const std::string shell = home.write("shell.sh", "PS1='prompt> ' exec bash --norc --noprofile -i\n");
    ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
    TmuxPane pane(80, 25, "xterm-256color", shell, dir.string());
    ASSERT_TRUE(pane.waitFor("prompt>"));
    pane.keys(kRevshift + " Enter");
    ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
    const std::vector<std::string> start = pane.capture();
    pane.keys("C-z");
    ASSERT_TRUE(pane.waitFor("Stopped"));
    EXPECT_FALSE(pane.alternateScreen());
    pane.keys("fg Enter");
    EXPECT_TRUE(pane.waitForScreen(start));
    pane.keys("Escape");
    ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS", false));
    pane.keys("'echo status $?' Enter");
    EXPECT_TRUE(pane.waitFor("status 1"));
    pane.keys("exit Enter");
    ASSERT_TRUE(pane.waitForExit());
}

// Without colours the bar is reverse video and shadowed cells keep their characters.
TEST_F(Folder, AMonochromeTerminalShowsTheBarInReverseAndKeepsShadowedText) {
    putTwentyDrawings(dir);
    for (const char* term : {"xterm-mono", "vt100"}) {
        TmuxPane pane(80, 25, term, kRevshift, dir.string());
        ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS")) << term;
        const std::vector<std::string> coloured = pane.capture(true);
        EXPECT_EQ(coloured[5].find("44m"), std::string::npos) << term << ": no colour";
        const std::size_t name = coloured[5].find("D00.DWG");
        ASSERT_NE(name, std::string::npos) << term;
        const std::size_t reverse = coloured[5].rfind("7m", name);
        EXPECT_NE(reverse, std::string::npos) << term << ": " << coloured[5];
        EXPECT_EQ(coloured[6].find("7m"), std::string::npos) << term << ": " << coloured[6];
        const std::vector<std::string> rows = pane.capture();
        for (int row = 4; row <= 21; ++row)  // the list window's shadow
            EXPECT_EQ(glyphAt(rows[static_cast<std::size_t>(row - 1)], 51), "░") << term << " row " << row;
        pane.keys("F1");
        ASSERT_TRUE(pane.waitFor("REVSHIFT by Quorvane")) << term;
        EXPECT_TRUE(pane.waitFor(" Clear tags")) << term << ": under the help window's shadow";
        EXPECT_TRUE(pane.waitFor(" Invert tags")) << term;
        pane.keys("Escape");
        ASSERT_TRUE(pane.waitFor("REVSHIFT by Quorvane", false)) << term;
        pane.keys("End");
        EXPECT_TRUE(pane.waitForRow(18, "D19.DWG")) << term;
        pane.keys("Escape");
        pane.expectEnded(1);
    }
}

// UTF-8, Latin-1 and long names are shown in their glyphs (or "?"), messages about a long
// name keep their reason, and every drawing is converted under its own name.
TEST_F(Folder, NamesAsWrittenAreReadableAndConverted) {
    const std::string names[] = {
        "caf\xe9.dwg",
        "a-really-long-drawing-name-that-goes-on-and-on.dwg",
        "\xc3\xbcn\xc3\xaf"
        "c\xc3\xb8"
        "d\xc3\xa9_\xe5\x90\x8d\xe5\x89\x8d.dwg",
    };
    for (const std::string& name : names) put(name, shelltest::release11Drawing());
    const std::string junk =
        "\xc3\xbf-a-long-name-of-a-file-that-is-no-drawing-at-all-whatever-it-says.dwg";
    put(junk, Bytes(64, 'x'));
    TmuxPane pane(80, 25, "xterm-256color", kRevshift, dir.string());
    ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
    const std::vector<std::string> rows = pane.capture();
    EXPECT_NE(rows[5].find("║ a-really-lo~ ║"), std::string::npos) << rows[5];
    EXPECT_NE(rows[6].find("║ caf?.dwg     ║"), std::string::npos) << rows[6];
    EXPECT_NE(rows[7].find("║ ünïc?dé_??.~ ║"), std::string::npos) << rows[7];
    EXPECT_NE(rows[8].find("║ ÿ-a-long-na~ ║"), std::string::npos) << rows[8];
    pane.keys("F10 Enter");
    ASSERT_TRUE(pane.waitFor("Press any key"));
    EXPECT_TRUE(pane.waitFor("~ is not a valid .DWG file ║")) << pane.capture()[11];
    EXPECT_TRUE(pane.waitFor("║ ÿ-a-long-name-of-a-file")) << pane.capture()[11];
    pane.keys("Space");
    ASSERT_TRUE(pane.waitFor("Converted 3 drawings"));
    pane.keys("Space");
    ASSERT_TRUE(pane.waitFor("Press any key", false));
    pane.keys("Escape");
    pane.expectEnded(1);
    for (const std::string& name : names) {
        EXPECT_EQ(shelltest::versionOf(get(name)), "AC1006") << name;
        EXPECT_TRUE(exists(name.substr(0, name.size() - 4) + ".BAK")) << name;
    }
    EXPECT_EQ(get(junk), Bytes(64, 'x'));
}

// A folder the user may not read: the status panel says so and why; a key ends with 255.
TEST_F(Folder, AFolderThatCannotBeReadIsSaidSo) {
    put("PLAN.DWG", shelltest::release11Drawing());
    const bool root = ::geteuid() == 0;
    const TempDir home;
    std::string program = kRevshift;
    if (root) {
        // As root every folder can be read: the program runs as nobody.
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
        program = home.write("as-nobody.sh", "exec setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                                 kRevshift + "\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0311), 0);
    } else {
        ASSERT_EQ(::chmod(dir.c_str(), 0300), 0);
    }
    TmuxPane pane(80, 25, "xterm-256color", program, dir.string());
    EXPECT_TRUE(pane.waitFor("CANNOT READ FOLDER!"));
    EXPECT_TRUE(pane.waitFor("Permission denied"));
    EXPECT_TRUE(pane.waitFor("NO DRAWINGS FOUND!", false));
    pane.keys("x");
    pane.expectEnded(255);
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(shelltest::versionOf(get("PLAN.DWG")), "AC1009");
}

// A terminal that cannot move the cursor is refused with a clear message, left as it was.
TEST_F(Folder, ATerminalThatCannotMoveTheCursorIsRefused) {
    put("PLAN.DWG", shelltest::release11Drawing());
    TmuxPane pane(80, 25, "dumb", kRevshift, dir.string());
    pane.expectEnded(255);
    EXPECT_TRUE(pane.waitFor("revshift: TERM=dumb cannot move the cursor"));
    EXPECT_TRUE(pane.waitFor("═", false));
}

// A larger terminal shows the screen in its top left corner.
TEST_F(Folder, ALargerTerminalShowsTheScreenTopLeft) {
    put("PLAN.DWG", shelltest::release11Drawing());
    TmuxPane pane(100, 30, "xterm-256color", kRevshift, dir.string());
    ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
    const std::vector<std::string> rows = pane.capture();
    EXPECT_EQ(glyphAt(rows[0], 1), "╔");
    EXPECT_EQ(glyphAt(rows[0], 80), "╗");
    EXPECT_EQ(glyphAt(rows[24], 80), "╝");
    EXPECT_EQ(glyphAt(rows[0], 81), "") << rows[0];
    pane.keys("Escape");
    pane.expectEnded(1);
}

}  // namespace
