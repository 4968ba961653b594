// The window library on a real terminal: textwin_demo run inside tmux.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/tmux_pane.h"

namespace {

// The count is in glyphs, not bytes: a box-drawing glyph takes three bytes in UTF-8, so a single
// char fill cannot build these rows.
std::string repeat(const std::string& glyph, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += glyph;
    return s;
}

// textwin_demo in a pane of the given size.
struct DemoPane : TmuxPane {
    // The empty work folder makes the program run in the pane's own scratch folder, and the export
    // line lands in the run script before the program starts.
    DemoPane(int width, int height, const std::string& term)
        : TmuxPane(width, height, term, TEXTWIN_DEMO, "",
                   std::string("export LSAN_OPTIONS=suppressions=") + FIXTURES_DIR + "/lsan.supp") {}
};

TEST(RealTerminal, AFramedShadowedWindowOpensAndClosesOnAKey) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(80, 25, "tmux-256color");
    ASSERT_TRUE(pane.waitFor("Press any key"));
    EXPECT_TRUE(pane.alternateScreen());
    std::vector<std::string> rows = pane.capture();
    const std::string pattern = "░";
    EXPECT_EQ(rows[0], "╔" + repeat("═", 32) + " TEXTWIN DEMO " + repeat("═", 32) + "╗");
    // Index 7 is screen row 8, the window's top border. Its 80 cells are the outer border, 18
    // pattern cells, the window's columns 20 to 60 (41 cells), 19 pattern cells and the outer
    // border.
    EXPECT_EQ(rows[7], "║" + repeat(pattern, 18) + "╔" + repeat("═", 39) + "╗" +
                           repeat(pattern, 19) + "║");
    EXPECT_EQ(rows[9], "║" + repeat(pattern, 18) + "║      Hello from a framed window       ║" +
                           repeat(pattern, 19) + "║");
    EXPECT_EQ(rows[13], "║" + repeat(pattern, 18) + "╚" + repeat("═", 12) + " Press any key " +
                            repeat("═", 12) + "╝" + repeat(pattern, 19) + "║");
    // Interior white on blue; the shadow row below the window dark grey on black.
    const std::vector<std::string> coloured = pane.capture(true);
    // These are the colour codes tmux writes with escapes on: 44 is a blue background, 90 a dark
    // grey foreground. Row index 2 lies clear of the window, so grey there would mean the shadow
    // had spread.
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
    // Each code must appear before the next key is sent. All codes overwrite the same screen row,
    // so two equal keys in a row would prove nothing; the two Escapes are therefore kept apart.
    for (const Key& k : {Key{"F1", "3B00"}, Key{"Escape", "011B"}, Key{"Enter", "1C0D"},
                         Key{"Tab", "0F09"}, Key{"Space", "3920"}, Key{"Down", "5000"},
                         Key{"PageUp", "4900"}, Key{"n", "316E"}, Key{"S", "1F53"},
                         Key{"M-d", "2000"}, Key{"Escape", "011B"}}) {
        pane.keys(k.name);
        EXPECT_TRUE(pane.waitFor(std::string("Last key: ") + k.code)) << k.name;
    }
    pane.keys("q");
    pane.expectEnded(0);
}

TEST(RealTerminal, ASignalGivesTheTerminalBack) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(80, 25, "tmux-256color");
    ASSERT_TRUE(pane.waitFor("Press any key"));
    // The recorded pid is the program's own, because the shell that wrote it was replaced by exec.
    // The script's shell then reports the signal as 128 + 15 = 143.
    ASSERT_EQ(::kill(pane.pid(), SIGTERM), 0);
    pane.expectEnded(128 + SIGTERM);
}

TEST(RealTerminal, ASmallTerminalIsRefusedAndLeftAlone) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(60, 20, "tmux-256color");
    // The message is looked for after the end: the script sleeps on, which keeps the pane open for
    // capture.
    pane.expectEnded(255);
    EXPECT_TRUE(pane.waitFor("textwin_demo: needs at least 80 x 25 (now 60 x 20)"));
}

TEST(RealTerminal, ATerminalWithoutColourGetsTheMonochromeScreen) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    DemoPane pane(80, 25, "vt100");
    ASSERT_TRUE(pane.waitFor("Press any key"));
    const std::vector<std::string> rows = pane.capture();
    EXPECT_NE(rows[9].find("║      Hello from a framed window       ║"), std::string::npos)
        << rows[9];
    const std::vector<std::string> coloured = pane.capture(true);
    // The text is the same as in colour; just the blue background must be missing.
    EXPECT_EQ(coloured[9].find("44m"), std::string::npos) << "no colour: " << coloured[9];
    pane.keys("x");
    ASSERT_TRUE(pane.waitFor("Window closed"));
    pane.keys("q");
    pane.expectEnded(0);
}

}  // namespace
