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

    pane.keys("s");   // by size: the Release 11 drawing is the largest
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

TEST_F(Folder, ASmallerTerminalIsClippedAndTheScreenComesBack) {
    put("PLAN.DWG", shelltest::release11Drawing());
    TmuxPane pane(80, 25, "tmux-256color", kRevshift, dir.string());
    ASSERT_TRUE(pane.waitFor("SELECT DRAWINGS"));
    const std::vector<std::string> start = pane.capture();
    pane.resize(50, 15);
    pane.keys("Down");   // a key read while small
    ASSERT_TRUE(pane.waitFor("║ PLAN.DWG"));
    pane.resize(80, 25);
    pane.keys("Up");
    EXPECT_TRUE(pane.waitForScreen(start));
    pane.keys("Escape");
    pane.expectEnded(1);
    EXPECT_EQ(shelltest::versionOf(get("PLAN.DWG")), "AC1009");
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
        struct pollfd ready {master, POLLIN, 0};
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

}  // namespace
