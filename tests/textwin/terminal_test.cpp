// The window library on a real terminal: textwin_demo run inside tmux.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string repeat(const std::string& glyph, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += glyph;
    return s;
}

// A tmux server of its own running textwin_demo in one pane of the given size.
class DemoPane {
public:
    DemoPane(int width, int height, const std::string& term) {
        char tmpl[] = "/tmp/textwinXXXXXX";
        dir_ = ::mkdtemp(tmpl);
        std::ofstream(dir_ / "run.sh")
            << "export LANG=C.UTF-8 TERM=" << term << "\n"
            << "export LSAN_OPTIONS=suppressions=" << FIXTURES_DIR << "/lsan.supp\n"
            << "sh -c 'echo $$ > \"$0/pid\"; exec \"$1\"' '" << dir_.string() << "' '"
            << TEXTWIN_DEMO << "'\n"
            << "echo $? > '" << (dir_ / "status.tmp").string() << "'\n"
            << "stty -a > '" << (dir_ / "stty").string() << "'\n"
            << "mv '" << (dir_ / "status.tmp").string() << "' '" << (dir_ / "status").string()
            << "'\n"
            << "sleep 60\n";
        tmux_ = "tmux -L textwin-test-" + std::to_string(getpid()) + " -f /dev/null ";
        run(tmux_ + "new-session -d -s demo -x " + std::to_string(width) + " -y " +
            std::to_string(height) + " 'sh " + (dir_ / "run.sh").string() + "'");
    }
    ~DemoPane() {
        run(tmux_ + "kill-server 2>/dev/null");
        fs::remove_all(dir_);
    }

    std::vector<std::string> capture(bool escapes = false) {
        std::stringstream s(run(tmux_ + "capture-pane -p " + (escapes ? "-e " : "") + "-t demo"));
        std::vector<std::string> rows;
        for (std::string line; std::getline(s, line);) rows.push_back(line);
        rows.resize(25);
        return rows;
    }
    void keys(const std::string& keys) { run(tmux_ + "send-keys -t demo " + keys); }
    bool alternateScreen() { return run(tmux_ + "display -p -t demo '#{alternate_on}'") == "1\n"; }

    // Waits until some captured row contains `text`.
    bool waitFor(const std::string& text) {
        return waitUntil([&] {
            for (const std::string& row : capture())
                if (row.find(text) != std::string::npos) return true;
            return false;
        });
    }
    bool waitForExit() { return waitUntil([&] { return fs::exists(dir_ / "status"); }); }
    int status() { return std::stoi(readFile(dir_ / "status")); }
    std::string stty() { return readFile(dir_ / "stty"); }
    int pid() { return std::stoi(readFile(dir_ / "pid")); }

private:
    static bool waitUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    fs::path dir_;
    std::string tmux_;
};

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The demo ended with `status` and gave the terminal back: normal screen, line editing and
// echo on again.
void expectEnded(DemoPane& pane, int status) {
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.status(), status);
    EXPECT_FALSE(pane.alternateScreen());
    const std::string stty = pane.stty();
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
}

TEST(RealTerminal, AFramedShadowedWindowOpensAndClosesOnAKey) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(80, 25, "tmux-256color");
    ASSERT_TRUE(pane.waitFor("Press any key"));
    EXPECT_TRUE(pane.alternateScreen());
    std::vector<std::string> rows = pane.capture();
    const std::string pattern = "░";
    EXPECT_EQ(rows[0], "╔" + repeat("═", 32) + " TEXTWIN DEMO " + repeat("═", 32) + "╗");
    EXPECT_EQ(rows[7], "║" + repeat(pattern, 18) + "╔" + repeat("═", 39) + "╗" +
                           repeat(pattern, 19) + "║");
    EXPECT_EQ(rows[9], "║" + repeat(pattern, 18) + "║      Hello from a framed window       ║" +
                           repeat(pattern, 19) + "║");
    EXPECT_EQ(rows[13], "║" + repeat(pattern, 18) + "╚" + repeat("═", 12) + " Press any key " +
                            repeat("═", 12) + "╝" + repeat(pattern, 19) + "║");
    // Interior white on blue; the shadow row below the window dark grey on black.
    const std::vector<std::string> coloured = pane.capture(true);
    EXPECT_NE(coloured[9].find("44m"), std::string::npos) << coloured[9];
    EXPECT_NE(coloured[14].find("90m"), std::string::npos) << coloured[14];
    EXPECT_EQ(coloured[2].find("90m"), std::string::npos) << coloured[2];

    pane.keys("x");
    ASSERT_TRUE(pane.waitFor("Window closed"));
    rows = pane.capture();
    for (int row : {7, 9, 13, 14, 15})
        EXPECT_EQ(rows[row], "║" + repeat(pattern, 78) + "║") << "row " << row + 1;
    EXPECT_EQ(pane.capture(true)[14].find("90m"), std::string::npos) << "shadow gone";

    struct Key {
        const char* name;
        const char* code;
    };
    for (const Key& k : {Key{"F1", "3B00"}, Key{"Escape", "011B"}, Key{"Enter", "1C0D"},
                         Key{"Tab", "0F09"}, Key{"Space", "3920"}, Key{"Down", "5000"},
                         Key{"PageUp", "4900"}, Key{"n", "316E"}, Key{"S", "1F53"},
                         Key{"M-d", "2000"}, Key{"Escape", "011B"}}) {
        pane.keys(k.name);
        EXPECT_TRUE(pane.waitFor(std::string("Last key: ") + k.code)) << k.name;
    }
    pane.keys("q");
    expectEnded(pane, 0);
}

TEST(RealTerminal, ASignalGivesTheTerminalBack) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(80, 25, "tmux-256color");
    ASSERT_TRUE(pane.waitFor("Press any key"));
    ASSERT_EQ(::kill(pane.pid(), SIGTERM), 0);
    expectEnded(pane, 128 + SIGTERM);
}

TEST(RealTerminal, ASmallTerminalIsRefusedAndLeftAlone) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(60, 20, "tmux-256color");
    expectEnded(pane, 255);
    EXPECT_TRUE(pane.waitFor("textwin_demo: the terminal has 60 columns and 20 rows, at"));
}

TEST(RealTerminal, ATerminalWithoutColourGetsTheMonochromeScreen) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(80, 25, "vt100");
    ASSERT_TRUE(pane.waitFor("Press any key"));
    const std::vector<std::string> rows = pane.capture();
    EXPECT_NE(rows[9].find("║      Hello from a framed window       ║"), std::string::npos)
        << rows[9];
    const std::vector<std::string> coloured = pane.capture(true);
    EXPECT_EQ(coloured[9].find("44m"), std::string::npos) << "no colour: " << coloured[9];
    pane.keys("x");
    ASSERT_TRUE(pane.waitFor("Window closed"));
    pane.keys("q");
    expectEnded(pane, 0);
}

}  // namespace
