/*
 * Drives the window library against an in-memory console and compares the character cells it
 * leaves in video memory, cell by cell, with expected values or earlier snapshots. A test starts
 * the console in a video mode, then calls initVideo, which reads that mode; only after that may it
 * draw. Most tests use the 80-column colour fixture, while those for other modes do the two calls
 * themselves. The library's state is one global, videoState, so windows left open must be released
 * before the next test. Animations are checked through a frame observer, keyboard input through
 * scripted keys.
 */
#include "revshift/textwin/textwin.h"

#include "platform/screen/bios.h"
#include "platform/screen/console.h"
#include "platform/screen/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// No window record runs out here.
void failOutOfMemory() {
    std::fputs("textwin_test: out of memory\n", stderr);
    // Aborting makes an unexpected lack of memory end the run at once instead of letting a test go
    // on without its window.
    std::abort();
}

// The cell helpers below assume this width. A test in 40-column mode has to use text() or
// rowText(), which follow the mode in force.
constexpr int kColumns = 80;

uint16_t* page(uint16_t segment) { return bios::videoMemory(segment); }
// Columns and rows count from 1 as in the library, while the page is a flat array from 0: column
// 80 of row 25 is index 24 * 80 + 79 = 1999. The low byte is the character, the high byte the
// attribute.
uint16_t cell(int column, int row, uint16_t segment = bios::kPage0Segment) {
    return page(segment)[(row - 1) * kColumns + column - 1];
}
uint8_t charAt(int column, int row) { return static_cast<uint8_t>(cell(column, row)); }
uint8_t attrAt(int column, int row) { return static_cast<uint8_t>(cell(column, row) >> 8); }

// Two pointers in braces select the vector's range constructor, so this is a copy of the page and
// stays as it was when the library draws on.
std::vector<uint16_t> snapshot(uint16_t segment = bios::kPage0Segment) {
    return {page(segment), page(segment) + kScreenRows * kColumns};
}

// Text of one screen row of the shown page, glyphs as UTF-8.
std::string rowText(int row) {
    // The start moves past one line end for each row above the wanted one. If the last row has no
    // line end, the length runs to the end of the string.
    const std::string text = console::screenText();
    std::size_t start = 0;
    for (int r = 1; r < row; ++r) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// Glyphs of `count` cells of the shown page from (column, row), as UTF-8, stopping at the
// row's end.
std::string text(int column, int row, int count) {
    // Reads the page being shown, not the one being drawn on, so it does not see a box still
    // composed off screen. The clip at the last column lets a caller pass a large count: 80 cells
    // from column 75 give just 6.
    const uint16_t* shown = page(console::shownSegment());
    const int columns = videoState.columns;
    std::string out;
    for (int c = column; c < column + count && c <= columns; ++c)
        console::appendUtf8(out, static_cast<uint8_t>(shown[(row - 1) * columns + c - 1]));
    return out;
}

// A page whose every cell differs from its neighbours in character and attribute.
void fillDistinct(uint16_t segment) {
    // Attributes run from 16 to 215 and characters from 33 to 122. So no cell can be mistaken for
    // a blank (0x0720) or a shadow (attribute 0x08), and a cell restored from one place too far
    // left, right, up or down shows as a difference.
    for (int i = 0; i < kScreenRows * kColumns; ++i)
        page(segment)[i] = static_cast<uint16_t>((((i * 7) % 200 + 16) << 8) | (33 + i % 90));
}

// Mode 3 is 80-column colour text. Each test gets a freshly started console and newly initialised
// library state.
class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        console::startHeadless(3);
        initVideo(failOutOfMemory);
    }
    // Some tests end with windows still open; their records would otherwise outlive the test,
    // since initVideo in the next one sets the current window to null.
    void TearDown() override { releaseAllWindows(); }
};

TEST(InitVideo, TakesColumnsAndAdapterFromTheVideoMode) {
    struct Case {
        uint8_t mode;
        int columns, monochrome;
        uint16_t segment;
    };
    // Mode 7 is the monochrome adapter, whose memory lies at 0xB000 instead of 0xB800. The third
    // number is also what initVideo must return.
    const Case cases[] = {{0, 40, 0, 0xB800}, {1, 40, 0, 0xB800}, {2, 80, 0, 0xB800}, {3, 80, 0, 0xB800}, {7, 80, 1, 0xB000}};
    for (const Case& c : cases) {
        console::startHeadless(c.mode);
        EXPECT_EQ(initVideo(failOutOfMemory), c.monochrome) << "mode " << int{c.mode};
        EXPECT_EQ(videoState.columns, c.columns) << "mode " << int{c.mode};
        EXPECT_EQ(videoState.rows, 25);
        EXPECT_EQ(videoState.videoSegment, c.segment) << "mode " << int{c.mode};
        EXPECT_EQ(videoState.initialised, 1);
        EXPECT_EQ(videoState.currentWindow, nullptr);
        EXPECT_EQ(videoState.colours.textForeground, 7);
        EXPECT_EQ(videoState.colours.textBackground, 0);
        EXPECT_EQ(videoState.colours.borderForeground, 7);
        EXPECT_EQ(videoState.colours.borderBackground, 4);
        EXPECT_EQ(videoState.colours.barForeground, 0);
        EXPECT_EQ(videoState.colours.barBackground, 7);
    }
}

// Mode 0x13 is a graphics mode, which tells the library nothing about text columns. The test runs
// once after mode 7 and once after mode 1, so a fixed default could not satisfy both halves.
TEST(InitVideo, AnotherModeKeepsColumnsAndAdapterAsTheyWere) {
    console::startHeadless(7);
    initVideo(failOutOfMemory);
    console::startHeadless(0x13);
    EXPECT_EQ(initVideo(failOutOfMemory), 1);
    EXPECT_EQ(videoState.columns, 80);
    EXPECT_EQ(videoState.videoSegment, 0xB000);
    console::startHeadless(1);
    initVideo(failOutOfMemory);
    console::startHeadless(0x13);
    EXPECT_EQ(initVideo(failOutOfMemory), 0);
    EXPECT_EQ(videoState.columns, 40);
    EXPECT_EQ(videoState.videoSegment, 0xB800);
}

TEST_F(Headless, DefaultColoursAndTheFormOfACell) {
    putTextChar('A', 1, 1);
    putBorderChar(0xCD, 2, 1);
    paintBar(3, 1, 3, 1);
    // An attribute is background * 16 + foreground: text 7 on 0 gives 0x07, border 7 on 4 gives
    // 0x47, bar 0 on 7 gives 0x70. The character fills the low byte, as in 0x0741 for 'A'.
    EXPECT_EQ(cell(1, 1), 0x0741);
    EXPECT_EQ(cell(2, 1), 0x47CD);
    EXPECT_EQ(attrAt(3, 1), 0x70);
}

// Closing puts back every cell under the window and its shadow, with and without the
// animation, also at the screen's right and bottom edges; cells beyond an edge never wrap.
TEST_F(Headless, ClosingAShadowedWindowRestoresEveryCell) {
    struct Case {
        int left, top, right, bottom, shadow, style;
        uint32_t pause;
    };
    // The cases mix shadows that fit, shadows cut off wholly or in part by an edge, and a window
    // as large as the screen. The one at 60 to 79 with shadow 3 has room for a single shadow
    // column.
    const Case cases[] = {
        {70, 20, 80, 25, 2, 1, 0},
        {70, 20, 80, 25, 2, 1, 1},
        {60, 18, 79, 24, 3, 2, 1},
        {10, 5, 30, 12, 1, 0, 1},
        {10, 5, 30, 12, 3, 3, 0},
        {1, 1, 80, 25, 1, 1, 1},
        {76, 3, 80, 7, 3, 1, 1},
        {5, 22, 20, 25, 3, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "-" << c.right << ","
                                        << c.bottom << " shadow " << c.shadow << " pause "
                                        << c.pause);
        fillDistinct(bios::kPage0Segment);
        // Opening a window moves the cursor, so a position outside the usual corners is set first
        // to show that closing puts it back.
        gotoXY(33, 4, 0);
        const std::vector<uint16_t> before = snapshot();
        openWindow(c.left, c.top, c.right, c.bottom, c.shadow, c.style);
        // The shadow keeps its characters and goes dark.
        if (c.right + c.shadow <= 80 && c.bottom + c.shadow <= 25) {
            // Looks at the shadow's far corner, and only when it is on the screen. The expected
            // character comes from the earlier snapshot, as the shadow may change nothing but the
            // attribute.
            EXPECT_EQ(attrAt(c.right + c.shadow, c.bottom + c.shadow), 0x08);
            EXPECT_EQ(charAt(c.right + c.shadow, c.bottom + c.shadow),
                      static_cast<uint8_t>(before[(c.bottom + c.shadow - 1) * 80 + c.right +
                                                  c.shadow - 1]));
        }
        // Nothing right of the window at the screen edge wrapped to the next row.
        if (c.right == 80 && c.bottom < 25) {
            // In the flat page the cell after column 80 is column 1 of the next row, which is
            // where an unclipped shadow would land. Index bottom * 80 is that cell in the
            // snapshot.
            EXPECT_EQ(cell(1, c.bottom + 1), before[c.bottom * 80]);
        }
        closeWindow(c.pause);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(videoState.currentWindow, nullptr);
        int column, row;
        getCursorPos(column, row, 0);
        EXPECT_EQ(column, 33);
        EXPECT_EQ(row, 4);
    }
}

// Two windows alike but for shadows of 3 and 5 must give the same page. The shadow's corner is at
// 40 + 3 and 15 + 3; column 44 must keep its own attribute, and the fill never uses 0x08.
TEST_F(Headless, AShadowOfFiveActsAsThree) {
    fillDistinct(bios::kPage0Segment);
    const std::vector<uint16_t> before = snapshot();
    openWindow(20, 5, 40, 15, 3, 1);
    const std::vector<uint16_t> withThree = snapshot();
    closeWindow(0);
    ASSERT_EQ(snapshot(), before);
    openWindow(20, 5, 40, 15, 5, 1);
    EXPECT_EQ(videoState.currentWindow->shadow, 3);
    EXPECT_EQ(snapshot(), withThree);
    EXPECT_EQ(attrAt(43, 18), 0x08);
    EXPECT_NE(attrAt(44, 18), 0x08);
    closeWindow(1);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Headless, WindowsStackAndCloseFromTheTop) {
    fillDistinct(bios::kPage0Segment);
    const std::vector<uint16_t> before = snapshot();
    openWindow(5, 5, 40, 15, 1, 1);
    TextWindow* bottom = videoState.currentWindow;
    const std::vector<uint16_t> withOne = snapshot();
    // This window overlaps the first one, so what it saves includes part of that window. Closing
    // must therefore go from the top down, and the first close has to give back the page with one
    // window, not the bare background.
    openWindow(30, 10, 60, 20, 2, 2);
    TextWindow* top = videoState.currentWindow;
    EXPECT_EQ(bottom->depth, 0);
    EXPECT_EQ(top->depth, 1);
    // The records form a list linked both ways: older points down the stack, newer points up.
    // After the top is closed, the newer link of the one below must be null again.
    EXPECT_EQ(top->older, bottom);
    EXPECT_EQ(bottom->newer, top);
    EXPECT_EQ(top->mark, 0x63);
    closeWindow(1);
    EXPECT_EQ(snapshot(), withOne);
    EXPECT_EQ(videoState.currentWindow, bottom);
    EXPECT_EQ(bottom->newer, nullptr);
    EXPECT_EQ(videoState.stackEmpty, 0);
    closeWindow(1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(videoState.stackEmpty, 1);
    closeWindow(1);  // nothing left: nothing happens
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Headless, ClosingWithNoWindowEverOpenedDoesNothing) {
    fillDistinct(bios::kPage0Segment);
    const std::vector<uint16_t> before = snapshot();
    closeWindow(1);
    closeWindow(0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Headless, ReleasingAllWindowsLeavesTheScreenAlone) {
    openWindow(5, 5, 40, 15, 1, 1);
    openWindow(10, 8, 50, 20, 1, 2);
    const std::vector<uint16_t> open = snapshot();
    // Releasing drops the records without putting back what was under the windows, so the page
    // stays as it is. The next window starts a new stack at depth 0.
    releaseAllWindows();
    EXPECT_EQ(videoState.currentWindow, nullptr);
    EXPECT_EQ(videoState.stackEmpty, 1);
    EXPECT_EQ(snapshot(), open);
    openWindow(1, 1, 10, 5, 0, 0);
    EXPECT_EQ(videoState.stackEmpty, 0);
    EXPECT_EQ(videoState.currentWindow->depth, 0);
}

// The message-box way: the box is composed on the hidden page with its background taken from
// the visible one, revealed, and closed again on the visible page.
TEST_F(Headless, ABoxFromTheHiddenPageClosesBackToTheVisibleScreen) {
    fillDistinct(bios::kPage0Segment);
    // The hidden page gets one cell value that the visible page does not use here, so a background
    // taken from the wrong page would show at once.
    for (int i = 0; i < kScreenRows * kColumns; ++i) page(bios::kPage1Segment)[i] = 0x5758;
    const std::vector<uint16_t> visible = snapshot();
    // From here drawing goes to the page at 0xB900, while the window's background still comes from
    // the visible page.
    drawOffScreen(1);
    EXPECT_EQ(videoState.videoSegment, 0xB900);
    openWindow(30, 11, 50, 13, 1, 1);
    gotoXY(1, 1, 1);
    printCentred("Message", 0);
    EXPECT_EQ(snapshot(), visible) << "drawing on the hidden page shows nothing";
    // The reveal also ends off-screen drawing: the segment goes back to 0xB800 and the background
    // flag is cleared. Closing below then works on the visible page.
    revealScreen(1, 1, 0);
    EXPECT_EQ(videoState.videoSegment, 0xB800);
    EXPECT_EQ(videoState.backgroundFromVisiblePage, 0);
    EXPECT_EQ(text(30, 11, 21), "╔═══════════════════╗");
    EXPECT_EQ(text(30, 12, 21), "║      Message      ║");
    EXPECT_EQ(attrAt(51, 14), 0x08) << "the shadow is shown on the visible page";
    // Index 13 * 80 + 50 is column 51 of row 14, the shadow's corner. Its character must come from
    // the visible page, not from the filler on the hidden one.
    EXPECT_EQ(charAt(51, 14), static_cast<uint8_t>(visible[13 * 80 + 50]));
    EXPECT_EQ(cell(29, 12), visible[11 * 80 + 28]);
    closeWindow(1);
    EXPECT_EQ(snapshot(), visible);
}

TEST_F(Headless, PrintCentredPlacesTextAsInThePanelAndTheMessageBox) {
    openWindow(57, 1, 80, 25, 0, 1);  // 24 columns: right - left odd
    // Inside the border are 22 columns, 58 to 79. For 21 characters the spare column goes to the
    // left, so the text starts at 59; for 13 the spare 9 split into 5 left and 4 right, so it
    // starts at 63.
    gotoXY(1, 2, 1);
    printCentred("123456789012345678901", 0);
    EXPECT_EQ(text(59, 3, 21), "123456789012345678901");
    EXPECT_EQ(charAt(58, 3), ' ');
    gotoXY(1, 3, 1);
    printCentred("1234567890123", 1);
    EXPECT_EQ(text(63, 4, 13), "1234567890123");
    // With the second argument 1 the text is in bar colours, and only under its own characters:
    // the cells on both sides keep the text attribute.
    EXPECT_EQ(attrAt(62, 4), 0x07);
    EXPECT_EQ(attrAt(63, 4), 0x70);
    EXPECT_EQ(attrAt(75, 4), 0x70);
    EXPECT_EQ(attrAt(76, 4), 0x07);
    closeWindow(0);
    // The inside is 2h + 1 columns wide, and here a single spare column goes to the right. With h
    // = 3 it runs from 38 to 44: six characters end at 43 and leave 44 blank, seven fill it and
    // touch the border at 45.
    for (int h : {3, 8, 20}) {  // box 40 - h to 42 + h: right - left even
        for (int n : {2 * h, 2 * h + 1}) {
            openWindow(40 - h, 11, 42 + h, 13, 1, 1);
            gotoXY(1, 1, 1);
            const std::string text(static_cast<std::size_t>(n), 'x');
            printCentred(text.c_str(), 0);
            EXPECT_EQ(charAt(40 - h + 1, 12), 'x') << "h " << h << " n " << n;
            EXPECT_EQ(charAt(40 - h + n, 12), 'x') << "h " << h << " n " << n;
            EXPECT_EQ(charAt(40 - h + n + 1, 12), n == 2 * h ? ' ' : 0xBA) << "h " << h;
            closeWindow(0);
        }
    }
}

TEST_F(Headless, TheThreeBorderStyles) {
    struct Case {
        int style;
        const char* top;
        const char* middle;
        const char* bottom;
    };
    // Style 9 draws the same border as 3. Style 0 draws none, so the window's edge cells are plain
    // text cells.
    const Case cases[] = {{1, "╔═══╗", "║   ║", "╚═══╝"},
                          {2, "┌───┐", "│   │", "└───┘"},
                          {3, "█▀▀▀█", "█   █", "█▄▄▄█"},
                          {9, "█▀▀▀█", "█   █", "█▄▄▄█"},
                          {0, "     ", "     ", "     "}};
    for (const Case& c : cases) {
        openWindow(10, 5, 14, 8, 0, c.style);
        EXPECT_EQ(text(10, 5, 5), c.top) << "style " << c.style;
        EXPECT_EQ(text(10, 6, 5), c.middle) << "style " << c.style;
        EXPECT_EQ(text(10, 8, 5), c.bottom) << "style " << c.style;
        EXPECT_EQ(attrAt(10, 5), c.style ? 0x47 : 0x07);
        EXPECT_EQ(attrAt(11, 6), 0x07);
        int column, row;
        getCursorPos(column, row, 0);
        // A new window puts the cursor on its first usable cell: one in from the corner with a
        // border, on the corner itself without one.
        EXPECT_EQ(column, c.style ? 11 : 10);
        EXPECT_EQ(row, c.style ? 6 : 5);
        closeWindow(0);
    }
}

TEST_F(Headless, PrintAtClipsAtTheBorderAndNeverWritesTheLastColumn) {
    // printAt takes the row before the column, the other way round from gotoXY. From column 75
    // five characters fit, as the screen's column 80 stays unwritten when no window is used.
    printAt("abcdefghij", 3, 75, 0);
    EXPECT_EQ(text(75, 3, 80), "abcde ");
    printAt("abc", 25, 79, 1);  // relative with no window: absolute
    EXPECT_EQ(charAt(79, 25), 'a');
    EXPECT_EQ(charAt(80, 25), ' ');

    openWindow(10, 5, 20, 9, 0, 1);
    // The border leaves columns 11 to 19, nine cells, so the text is cut after '8' and the right
    // border is still whole.
    printAt("0123456789ABCDEF", 1, 1, 1);
    EXPECT_EQ(text(10, 6, 11), "║012345678║");
    EXPECT_EQ(charAt(11, 6), '0');
    EXPECT_EQ(charAt(19, 6), '8');
    EXPECT_EQ(charAt(20, 6), 0xBA);
    printAt("xy", 2, 3, 0);  // absolute inside a window: window ignored
    EXPECT_EQ(charAt(3, 2), 'x');
    closeWindow(0);

    openWindow(10, 5, 20, 9, 0, 0);
    // Without a border all 11 columns are usable, so the cut comes after 'A', the eleventh
    // character.
    printAt("0123456789ABCDEF", 1, 1, 1);
    EXPECT_EQ(charAt(10, 5), '0');
    EXPECT_EQ(charAt(20, 5), 'A');
    EXPECT_EQ(charAt(21, 5), ' ');
    closeWindow(0);

    openWindow(70, 5, 80, 9, 0, 0);  // no border at the right edge: column 80 is the window's
    // The rule about the last column holds for the whole screen only; a window without a border
    // that reaches column 80 may fill it.
    printAt("0123456789ABCDEF", 1, 1, 1);
    EXPECT_EQ(charAt(80, 5), 'A');
    EXPECT_EQ(charAt(1, 6), ' ') << "no wrap into the next row";
}

TEST_F(Headless, PrintLinesStopsAtTheBottomAndRightEdges) {
    const char* list[] = {"first line is long", "second", "third", "fourth", "fifth", nullptr};
    openWindow(10, 5, 20, 9, 0, 1);
    gotoXY(1, 2, 1);  // from screen row 7
    // Inside are rows 6 to 8 and nine columns. Starting on row 7, two of the five lines fit, and
    // the first is cut to "first lin".
    printLines(list);
    EXPECT_EQ(charAt(11, 6), ' ');
    EXPECT_EQ(text(11, 7, 9), "first lin");
    EXPECT_EQ(charAt(20, 7), 0xBA);
    EXPECT_EQ(text(11, 8, 6), "second");
    EXPECT_EQ(charAt(11, 9), 0xCD) << "the bottom border stays";
    closeWindow(0);

    // Without a border rows 5 to 7 hold three lines of 11 cells; the fourth must not appear below
    // the window.
    openWindow(10, 5, 20, 7, 0, 0);
    gotoXY(1, 1, 1);
    printLines(list);
    EXPECT_EQ(text(10, 5, 11), "first line ");
    EXPECT_EQ(text(10, 7, 5), "third");
    EXPECT_EQ(charAt(10, 8), ' ');
    closeWindow(0);
}

TEST_F(Headless, PrintOnBorderCentresOnTheBorderRowInBorderOrBarColours) {
    // The third value is the border's background and the fourth its foreground: 14 on 0 gives the
    // 0x0E checked below. The bar's 15 on 0 gives 0x0F.
    videoState.colours = {15, 1, 0, 14, 15, 0};
    openWindow(15, 8, 65, 19, 2, 1);
    gotoXY(3, 4, 1);
    const ColourScheme before = videoState.colours;
    // The second argument picks the top (0) or bottom (1) border, the third border (0) or bar (1)
    // colours. The window is 51 columns wide, so 21 characters start 15 in, at column 30, and 19
    // characters start at 31.
    printOnBorder(" Press ESC to return ", 0, 1);
    printOnBorder(" UP/DOWN/PGUP/PGDN ", 1, 0);
    EXPECT_EQ(text(30, 8, 21), " Press ESC to return ");
    EXPECT_EQ(attrAt(29, 8), 0x0E);
    EXPECT_EQ(attrAt(30, 8), 0x0F);
    EXPECT_EQ(attrAt(50, 8), 0x0F);
    EXPECT_EQ(text(30, 19, 21), "═ UP/DOWN/PGUP/PGDN ═");
    EXPECT_EQ(attrAt(31, 19), 0x0E);
    int column, row;
    // Writing on the border must leave no trace in the caller's state: the cursor is still where
    // gotoXY put it and the colours are unchanged.
    getCursorPos(column, row, 1);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(videoState.colours.textBackground, before.textBackground);
    EXPECT_EQ(videoState.colours.borderForeground, before.borderForeground);
}

TEST_F(Headless, CursorPositionsRelativeToTheWindow) {
    openWindow(10, 5, 30, 15, 0, 1);
    gotoXY(2, 3, 1);
    int column, row;
    getCursorPos(column, row, 0);
    // With a border, position 1, 1 is the cell inside the corner, so 2, 3 becomes 10 + 2 and 5 +
    // 3. Without one it is the corner itself, which gives 41 and 7 in the next window.
    EXPECT_EQ(column, 12);
    EXPECT_EQ(row, 8);
    openWindow(40, 5, 60, 15, 0, 0);
    gotoXY(2, 3, 1);
    getCursorPos(column, row, 0);
    EXPECT_EQ(column, 41);
    EXPECT_EQ(row, 7);
    getCursorPos(column, row, 1);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 3);
    hideCursor();
    uint8_t start, end;
    bios::readCursorType(start, end);
    // In the BIOS cursor type, bit 5 of the start line turns the cursor off.
    EXPECT_EQ(start, 0x20);
    setCursorShape(6, 7);
    bios::readCursorType(start, end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
}

TEST_F(Headless, BlankFillAndPatternCoverTheirAreas) {
    fillDistinct(bios::kPage0Segment);
    blankScreen();
    EXPECT_EQ(cell(1, 1), 0x0720);
    EXPECT_EQ(cell(80, 25), 0x0720);
    videoState.colours.textBackground = 1;
    // The result is the last row blanked: 25 for the whole screen, and 8 for the bordered window
    // further down, whose inside ends one row above its border at 9.
    EXPECT_EQ(blankWindow(), 25);
    EXPECT_EQ(cell(80, 25), 0x1720);
    fillWindowPattern(1);
    std::string top = "╔";
    for (int i = 0; i < 78; ++i) top += "═";
    EXPECT_EQ(rowText(1), top + "╗");
    EXPECT_EQ(cell(2, 2), 0x17B0);
    EXPECT_EQ(attrAt(1, 1), 0x47);
    // With 0 the pattern covers the edge cells too, replacing the frame drawn just before.
    fillWindowPattern(0);
    EXPECT_EQ(cell(1, 1), 0x17B0);

    openWindow(10, 5, 20, 9, 0, 1);
    fillWindowPattern(0);
    EXPECT_EQ(cell(11, 6), 0x17B0);
    // Inside a window the same call stays within the border, so the window's corner survives.
    EXPECT_EQ(charAt(10, 5), 0xC9);
    videoState.colours.textBackground = 2;
    EXPECT_EQ(blankWindow(), 8);
    EXPECT_EQ(cell(11, 6), 0x2720);
    EXPECT_EQ(cell(19, 8), 0x2720);
    EXPECT_EQ(charAt(20, 8), 0xBA);
    closeWindow(0);
    openWindow(30, 5, 40, 9, 0, 0);
    fillWindowPattern(0);
    EXPECT_EQ(charAt(30, 5), 0xB0);
    EXPECT_EQ(charAt(40, 9), 0xB0);
    EXPECT_EQ(charAt(41, 9), 0xB0) << "outside: the screen pattern from before";
}

TEST_F(Headless, SaveAndRestoreTheDosScreen) {
    fillDistinct(bios::kPage0Segment);
    const std::vector<uint16_t> dos = snapshot();
    saveScreen(dosScreen);
    openWindow(5, 5, 50, 20, 2, 1);
    blankScreen();
    releaseAllWindows();
    restoreDosScreen();
    EXPECT_EQ(snapshot(), dos);
    int column, row;
    getCursorPos(column, row, 0);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 25);
    uint8_t start, end;
    bios::readCursorType(start, end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
}

// Frames in order: each animation's frames are recorded as they are presented.
std::vector<std::vector<uint16_t>> frames;
// Copies the page at each presented frame. The list outlives a test, so each user clears it first.
void recordFrame() { frames.push_back(snapshot()); }

TEST_F(Headless, SweepClearsRingByRingWithABorderMovingIn) {
    fillDistinct(bios::kPage0Segment);
    frames.clear();
    console::setFrameObserver(recordFrame);
    sweepScreen(1, 1);
    // A 25-row screen has 13 rings, the innermost being the single middle row. Each frame blanks
    // one ring and draws the border on the next one in.
    ASSERT_EQ(frames.size(), 13u);
    const std::vector<uint16_t>& first = frames[0];
    EXPECT_EQ(first[0], 0x0720);           // ring 1 blank
    EXPECT_EQ(first[1 * 80 + 1], 0x47C9);  // border on ring 2
    EXPECT_EQ(first[1 * 80 + 40], 0x47CD);
    EXPECT_EQ(first[23 * 80 + 78], 0x47BC);
    EXPECT_NE(first[2 * 80 + 2], 0x0720);      // inside still as before
    // Ring n starts at index (n - 1) * 80 + n - 1, so 5 * 80 + 5 is the corner of ring 6 and 4 *
    // 80 + 4 that of ring 5, already blank.
    EXPECT_EQ(frames[4][5 * 80 + 5], 0x47C9);  // frame 5: border on ring 6
    EXPECT_EQ(frames[4][4 * 80 + 4], 0x0720);
    for (uint16_t c : frames.back()) ASSERT_EQ(c, 0x0720);
    frames.clear();
    fillDistinct(bios::kPage0Segment);
    sweepScreen(0, 0);
    EXPECT_TRUE(frames.empty()) << "no pause: no frames to pace";
    for (uint16_t c : snapshot()) ASSERT_EQ(c, 0x0720);
}

TEST_F(Headless, ClosingAnimationRestoresRingsFromOutsideIn) {
    fillDistinct(bios::kPage0Segment);
    const std::vector<uint16_t> before = snapshot();
    openWindow(10, 5, 29, 14, 1, 2);  // 21 x 11 with its shadow: 6 frames
    frames.clear();
    console::setFrameObserver(recordFrame);
    closeWindow(1);
    ASSERT_EQ(frames.size(), 6u);
    const std::vector<uint16_t>& first = frames[0];
    EXPECT_EQ(first[4 * 80 + 9], before[4 * 80 + 9]);      // outer ring back
    EXPECT_EQ(first[14 * 80 + 29], before[14 * 80 + 29]);  // shadow corner back
    // The area with its shadow is columns 10 to 30 and rows 5 to 15. One ring in, the border's
    // corners are at 11, 6 and 29, 14, drawn in the window's own single-line style.
    EXPECT_EQ(first[5 * 80 + 10], 0x47DA);                 // single border one ring in
    EXPECT_EQ(first[13 * 80 + 28], 0x47D9);
    EXPECT_EQ(first[7 * 80 + 14], 0x0720);  // interior untouched yet
    EXPECT_EQ(frames[1][6 * 80 + 11], 0x47DA);
    EXPECT_EQ(frames.back(), before);
}

TEST_F(Headless, RevealGrowsFromTheCentre) {
    drawOffScreen(0);
    fillDistinct(bios::kPage1Segment);
    const std::vector<uint16_t> hidden = snapshot(bios::kPage1Segment);
    frames.clear();
    console::setFrameObserver(recordFrame);
    revealScreen(1, 0, 0);
    // Each frame adds one column on both sides of the centre, and half of 80 is 40. The rows are
    // all shown long before that.
    ASSERT_EQ(frames.size(), 40u);
    // Frame 1: rows 12-13, columns 40-41 shown, the rest blank.
    const std::vector<uint16_t>& first = frames[0];
    for (int row = 11; row <= 12; ++row)
        for (int column = 39; column <= 40; ++column)
            EXPECT_EQ(first[row * 80 + column], hidden[row * 80 + column]);
    EXPECT_EQ(first[10 * 80 + 39], 0x0720);
    EXPECT_EQ(first[11 * 80 + 38], 0x0720);
    // At frame 12 the rows reach from 1 to 24 and the columns from 29 to 52, so index 28 is shown
    // while index 27 is still blank.
    EXPECT_EQ(frames[11][0 * 80 + 28], hidden[28]);  // frame 12: top row reached
    EXPECT_EQ(frames[11][0 * 80 + 27], 0x0720);
    EXPECT_EQ(snapshot(), hidden);

    // Rows every second frame: after frame 1 only the columns have grown.
    drawOffScreen(0);
    frames.clear();
    revealScreen(1, 0, 1);
    // The visible page already held this very picture, so a blank centre shows that the reveal
    // starts from an empty screen. The hidden page needs no refill, as a reveal does not change
    // it.
    EXPECT_EQ(frames[0][11 * 80 + 39], 0x0720);
    EXPECT_EQ(frames[1][11 * 80 + 39], hidden[11 * 80 + 39]);
    EXPECT_EQ(snapshot(), hidden);

    // No pause: the whole page at once.
    drawOffScreen(0);
    frames.clear();
    revealScreen(0, 0, 0);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(snapshot(), hidden);
}

TEST(Monochrome, DrawsStraightOnTheScreenWithNoPageSwitchOrReveal) {
    console::startHeadless(7);
    initVideo(failOutOfMemory);
    // Both colour pages are recorded so that the end of the test can show that nothing was written
    // there; a mistaken page switch would otherwise go unnoticed.
    const std::vector<uint16_t> colourPage0 = snapshot(bios::kPage0Segment);
    const std::vector<uint16_t> colourPage1 = snapshot(bios::kPage1Segment);
    drawOffScreen(1);
    EXPECT_EQ(videoState.videoSegment, 0xB000);
    openWindow(30, 11, 50, 13, 1, 1);
    EXPECT_EQ(text(30, 11, 1), "╔");
    revealScreen(1, 1, 0);
    EXPECT_EQ(videoState.videoSegment, 0xB000);
    EXPECT_EQ(videoState.backgroundFromVisiblePage, 0);
    // No frame at all means that the reveal did nothing: on this adapter the window was on the
    // screen as soon as it was drawn.
    EXPECT_EQ(console::framesPresented(), 0);
    selectVideoPage(1);
    EXPECT_EQ(videoState.videoSegment, 0xB000);
    closeWindow(0);
    EXPECT_EQ(rowText(11), std::string(80, ' '));
    EXPECT_EQ(snapshot(bios::kPage0Segment), colourPage0);
    EXPECT_EQ(snapshot(bios::kPage1Segment), colourPage1);
}

TEST(FortyColumns, RowsAreFortyCellsWide) {
    console::startHeadless(1);
    initVideo(failOutOfMemory);
    // The window ends at column 40, so its whole shadow to the right falls off the screen. With
    // the wrong row width the border would be scattered over other rows.
    openWindow(30, 2, 40, 4, 3, 1);
    EXPECT_EQ(text(30, 2, 80), "╔═════════╗");
    printAt("abcdefghijklmnop", 10, 35, 0);
    // The last column left alone by printAt follows the mode: here it is 40, so the text fills
    // columns 35 to 39.
    EXPECT_EQ(text(35, 10, 80), "abcde ");
    closeWindow(1);
    EXPECT_EQ(rowText(2), std::string(40, ' '));
}

// The help window of the shell: 18 lines in a 10-row region.
const char* const kHelp[] = {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6",
                             "line 7", "line 8", "line 9", "line 10", "line 11", "line 12",
                             "line 13", "line 14", "line 15", "line 16", "line 17", "line 18",
                             nullptr};

TEST_F(Headless, ViewTextModeTwoScrollsWithinTheList) {
    openWindow(15, 8, 65, 19, 2, 1);
    // These keys are queued, and those scripted later follow them, so End is the first key read.
    console::scriptKeys({bios::kKeyEnd});
    std::vector<std::string> shown;
    console::setFrameObserver(nullptr);
    // The handler is called with each key read and sees the view as drawn before that key.
    static std::vector<std::string>* seen;
    // A lambda without captures can reach a static variable but not a local one, hence the static
    // pointer to the test's own list.
    seen = &shown;
    console::scriptKeys({bios::kKeyDown, bios::kKeyUp, bios::kKeyHome, bios::kKeyPgDn,
                         bios::kKeyLeft, bios::kKeyEnter, bios::kKeyEsc});
    const uint16_t result = viewText(kHelp, 0, 2, [](uint16_t) {
        seen->push_back(text(16, 9, 7) + "|" + text(16, 18, 7));
    });
    // In this mode Esc gives 0. The handler is called for it as well, which is why eight keys give
    // eight entries.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(console::keysLeft(), 0);
    const std::vector<std::string> expected = {
        "line 1 |line 10",  // at the start
        "line 9 |line 18",  // after End
        "line 9 |line 18",  // Down at the end: nothing
        "line 8 |line 17",  // Up
        "line 1 |line 10",  // Home
        "line 9 |line 18",  // PgDn: 0 + 9, not beyond 8
        "line 9 |line 18",  // Left ignored
        "line 9 |line 18",  // Enter ignored
    };
    EXPECT_EQ(shown, expected);
}

TEST_F(Headless, ViewTextReturnsTheExitKey) {
    openWindow(15, 8, 65, 19, 2, 1);
    console::scriptKeys({bios::kKeyDown, bios::kKeyF1});
    // The second argument names an additional key that ends the view and is returned. The text
    // stays on the screen as last drawn, here scrolled by one line.
    EXPECT_EQ(viewText(kHelp, bios::kKeyF1, 2, nullptr), bios::kKeyF1);
    EXPECT_EQ(text(16, 9, 7), "line 2 ");
}

TEST_F(Headless, ViewTextModeZeroShiftsSidewaysAndScrollsFreely) {
    openWindow(10, 5, 30, 9, 0, 1);  // 3 rows of 19 columns
    const char* const list[] = {"0123456789", "abc", nullptr};
    static std::vector<std::string>* seen;
    std::vector<std::string> shown;
    seen = &shown;
    console::scriptKeys({bios::kKeyRight, bios::kKeyTab, bios::kKeyHome, bios::kKeyLeft,
                         bios::kKeyLeft, bios::kKeyHome, bios::kKeyDown, bios::kKeyDown,
                         bios::kKeyDown, bios::kKeyEsc});
    EXPECT_EQ(viewText(list, 0, 0, [](uint16_t) {
                  seen->push_back(text(11, 6, 8) + "|" + text(11, 7, 4));
              }),
              0);
    // Each entry is the view before its key took effect. Right moves the text by 1 and Tab by 5,
    // so after both the offset is 6 and "6789" is left of the first line.
    const std::vector<std::string> expected = {
        "01234567|abc ",  // start
        "12345678|bc  ",  // Right
        "6789    |    ",  // Tab: offset 6, "abc" shorter: blank
        "01234567|abc ",  // Home
        " 0123456| abc",  // Left: negative offset shifts right
        "  012345|  ab",  // Left
        "01234567|abc ",  // Home
        "abc     |    ",  // Down
        "        |    ",  // Down: no upper limit in this mode
        "        |    ",  // Down
    };
    EXPECT_EQ(shown, expected);
}

TEST_F(Headless, ViewTextModeOneIsAPickList) {
    videoState.colours = {15, 1, 1, 14, 0, 4};
    openWindow(10, 5, 30, 9, 0, 1);  // 3 rows
    const char* const list[] = {"alpha", "beta", "gamma", "delta", "epsilon", nullptr};
    gotoXY(4, 2, 1);  // the bar starts on the cursor's row
    static std::vector<uint16_t>* keys;
    std::vector<uint16_t> handled;
    keys = &handled;
    console::scriptKeys({bios::kKeyDown, bios::kKeyDown, bios::kKeyDown, bios::kKeyEnter});
    // The bar goes from row 2 to the last row, then the list scrolls by two.
    EXPECT_EQ(viewText(list, 0, 1, [](uint16_t key) { keys->push_back(key); }), 4);
    EXPECT_EQ(handled.size(), 4u);
    EXPECT_EQ(text(11, 6, 5), "gamma");
    EXPECT_EQ(text(11, 8, 7), "epsilon");
    EXPECT_EQ(attrAt(11, 8), 0x40);
    EXPECT_EQ(attrAt(29, 8), 0x40);
    EXPECT_EQ(attrAt(11, 7), 0x1F);
    int column, row;
    getCursorPos(column, row, 0);
    // Only the cursor's row follows the bar; its column stays at the 4 set before the call, which
    // is 14 on the screen.
    EXPECT_EQ(column, 14);
    EXPECT_EQ(row, 8);

    console::scriptKeys({bios::kKeyRight});
    // Enter gives the index of the chosen line, while another key that ends the list gives its own
    // code. That includes Esc, which gives 0 in the other two modes.
    EXPECT_EQ(viewText(list, 0, 1, nullptr), bios::kKeyRight);
    console::scriptKeys({bios::kKeyPgUp, bios::kKeyEnter});
    gotoXY(1, 3, 1);
    EXPECT_EQ(viewText(list, 0, 1, nullptr), 0);
    console::scriptKeys({bios::kKeyEsc});
    EXPECT_EQ(viewText(list, 0, 1, nullptr), bios::kKeyEsc);
}

TEST_F(Headless, ReadKeyboardReadsPeeksAndGivesTheShiftState) {
    console::scriptKeys({bios::kKeyEnter});
    console::setShiftState(0x03);
    // Peeking (1) leaves the key in the queue, so the read (0) after it gets the same one. Peeking
    // at an empty queue gives 0 without waiting, and 2 gives the shift state instead of a key.
    EXPECT_EQ(readKeyboard(1), bios::kKeyEnter);
    EXPECT_EQ(readKeyboard(0), bios::kKeyEnter);
    EXPECT_EQ(readKeyboard(1), 0);
    EXPECT_EQ(readKeyboard(2), 0x03);
}

}  // namespace
