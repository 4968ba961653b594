// Text output, the cursor and the keyboard.
#include "revshift/textwin/cells.h"
#include "revshift/textwin/textwin.h"

#include "platform/screen/bios.h"

#include <cstring>

namespace {

// Window-relative column m - n / 2 + 1 of the window's middle m, as a screen column.
int centredColumn(int length) {
    // With no window open, a ten-character text starts at 40 - 5 + 1 = 36 and fills columns 36 to
    // 45.
    const TextWindow* w = videoState.currentWindow;
    if (w == nullptr) return 40 - length / 2 + 1;
    const int width = w->right - w->left;
    // An even right - left means an odd number of columns, so the middle moves back by one. In a
    // bordered window from column 10 to 30, width is 20 and middle 9; five characters start at 10
    // + 9 - 2 + 1 = 18 and fill 18 to 22, with seven interior cells free on each side.
    const int middle = width / 2 - (width % 2 == 0 ? 1 : 0);
    return cells::originColumn(w) + middle - length / 2 + 1;
}

// Clip limit for writeText. Without a window it stops one short of the screen's last column.
int lastColumnForRelative() {
    const TextWindow* w = videoState.currentWindow;
    return w ? cells::lastTextColumn(*w) : videoState.columns - 1;
}

int length(const char* text) { return static_cast<int>(std::strlen(text)); }

}  // namespace

void putTextChar(uint8_t ch, int column, int row) {
    cells::put(column, row, cells::make(ch, cells::textAttribute()));
}

void putBorderChar(uint8_t ch, int column, int row) {
    cells::put(column, row, cells::make(ch, cells::borderAttribute()));
}

// Row comes before column here, the reverse of gotoXY. The relative flag counts only while a
// window is open; otherwise the position is taken as absolute.
void printAt(const char* text, int row, int column, int relative) {
    const TextWindow* w = videoState.currentWindow;
    if (relative && w)
        cells::writeText(text, cells::originColumn(w) + column, cells::originRow(w) + row,
                         cells::lastTextColumn(*w), cells::textAttribute());
    else
        cells::writeText(text, column, row, videoState.columns - 1, cells::textAttribute());
}

// Only the cursor's row matters; its column is replaced by the centred one, and the cursor itself
// is not moved.
void printCentred(const char* text, int highlight) {
    int column, row;
    getCursorPos(column, row, 1);
    const int start = centredColumn(length(text));
    const int screenRow = cells::originRow(videoState.currentWindow) + row;
    const int written =
        cells::writeText(text, start, screenRow, lastColumnForRelative(), cells::textAttribute());
    // The bar spans just the characters that survived clipping. If none did, the range ends before
    // it starts and nothing is recoloured.
    if (highlight) paintBar(start, screenRow, start + written - 1, 1);
}

// Starts on the cursor's absolute row, at the left edge of the interior, and drops the texts that
// would fall below its last row.
void printLines(const char* const* list) {
    const TextWindow* w = videoState.currentWindow;
    if (w == nullptr) return;
    const cells::Rect area = cells::interior(*w);
    int column, row;
    getCursorPos(column, row, 0);
    for (; *list != nullptr && row <= area.bottom; ++list, ++row)
        cells::writeText(*list, area.left, row, area.right, cells::textAttribute());
}

void printOnBorder(const char* text, int onBottom, int highlight) {
    const TextWindow* w = videoState.currentWindow;
    const int row = w ? (onBottom ? w->bottom : w->top) : (onBottom ? videoState.rows : 1);
    cells::writeText(text, centredColumn(length(text)), row, lastColumnForRelative(),
                     highlight ? cells::barAttribute() : cells::borderAttribute());
}

// Changes colours only, keeping the characters, so a second call with useBar 0 takes the bar off
// again.
void paintBar(int fromColumn, int row, int toColumn, int useBar) {
    cells::recolourArea({fromColumn, row, toColumn, row},
                        useBar ? cells::barAttribute() : cells::textAttribute());
}

void gotoXY(int column, int row, int relative) {
    const TextWindow* w = relative ? videoState.currentWindow : nullptr;
    column += cells::originColumn(w);
    row += cells::originRow(w);
    // The BIOS counts from 0. In a bordered window at left 10, top 5, relative (1, 1) is screen
    // (11, 6) and is passed on as (10, 5).
    bios::setCursorPosition(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1));
}

// Exact inverse of gotoXY for the same relative flag and the same current window.
void getCursorPos(int& column, int& row, int relative) {
    uint8_t c, r;
    bios::readCursorPosition(c, r);
    const TextWindow* w = relative ? videoState.currentWindow : nullptr;
    column = c + 1 - cells::originColumn(w);
    row = r + 1 - cells::originRow(w);
}

void hideCursor() { bios::setCursorType(0x20, 0); }

void setCursorShape(int start, int end) {
    bios::setCursorType(static_cast<uint8_t>(start), static_cast<uint8_t>(end));
}

uint16_t readKeyboard(int function) {
    switch (function) {
        case 0: return bios::readKey();
        case 1: return bios::peekKey();
        case 2: return bios::shiftState();
        default: return 0;
    }
}
