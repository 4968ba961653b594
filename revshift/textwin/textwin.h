// Text windows: stacked framed windows with shadows, colours and animations, drawn straight into
// text video memory, a hidden drawing page, and the BIOS cursor and keyboard.
//
// Positions are 1-based screen columns and rows. Window-relative (column c, row r) is screen
// (left + c, top + r) in a window with a border, (left + c - 1, top + r - 1) in one without.
// A cell is character + attribute * 256; an attribute is background * 16 + foreground.
// Cells outside the screen are never written.
#pragma once
#include <cstdint>

// The colours every output routine uses; copied as a whole to save and restore.
struct ColourScheme {
    uint16_t textForeground;
    uint16_t textBackground;
    uint16_t borderBackground;
    uint16_t borderForeground;
    uint16_t barForeground;
    uint16_t barBackground;
};

constexpr ColourScheme kDefaultColours = {7, 0, 4, 7, 0, 7};

constexpr int kScreenRows = 25;
constexpr uint8_t kWindowMark = 0x63;

// One open window and the cells that were under it, its shadow and a margin.
struct TextWindow {
    uint8_t left;
    uint8_t top;
    uint8_t right;
    uint8_t bottom;
    uint8_t shadow;       // 0-3
    uint8_t borderStyle;  // 0 none, 1 double line, 2 single line, 3 block
    uint8_t depth;        // 0 for the bottom window of the stack
    uint8_t savedColumn;  // absolute cursor position when the window was opened
    uint8_t savedRow;
    uint16_t savedCells[kScreenRows][81];  // by absolute row - 1 and column - 1
    uint8_t mark;                          // kWindowMark unless the caller sets another
    TextWindow* newer;
    TextWindow* older;
};

// What the program does when a window record cannot be allocated; it does not return.
using OutOfMemoryHandler = void (*)();

struct VideoState {
    uint8_t columns;
    uint8_t rows;
    uint8_t monochrome;
    uint16_t videoSegment;  // B800h, B900h, BA00h or B000h: where all output goes
    uint16_t* video;
    uint8_t initialised;
    uint8_t backgroundFromVisiblePage;
    uint8_t stackEmpty;
    TextWindow* currentWindow;
    ColourScheme colours;
    OutOfMemoryHandler outOfMemory;  // given to initVideo
};

extern VideoState videoState;

// The DOS screen: the program saves it at start-up (saveScreen(dosScreen)) and
// restoreDosScreen puts it back.
extern uint16_t dosScreen[kScreenRows][80];

// Set-up and pages. initVideo takes the program's out-of-memory handler, called when a window
// record cannot be allocated (without one, or should it return, the program aborts).
int initVideo(OutOfMemoryHandler outOfMemory);
void selectVideoPage(int page);
void drawOffScreen(int takeBackgroundFromVisiblePage);
void revealScreen(uint32_t pause, int windowOnly, int slowRows);
void saveScreen(uint16_t buffer[kScreenRows][80]);
void restoreScreen(const uint16_t buffer[kScreenRows][80]);
void restoreDosScreen();

// Windows.
int openWindow(int left, int top, int right, int bottom, int shadow, int borderStyle);
void closeWindow(uint32_t pause);
void releaseAllWindows();
int blankWindow();
void fillWindowPattern(int borderStyle);
void blankScreen();
void sweepScreen(uint32_t pause, int borderStyle);

// Text output; nothing scrolls, all text is clipped.
void putTextChar(uint8_t ch, int column, int row);
void putBorderChar(uint8_t ch, int column, int row);
void printAt(const char* text, int row, int column, int relative);
void printCentred(const char* text, int highlight);
void printLines(const char* const* list);
void printOnBorder(const char* text, int onBottom, int highlight);
void paintBar(int fromColumn, int row, int toColumn, int useBar);

// Cursor and keyboard.
void gotoXY(int column, int row, int relative);
void getCursorPos(int& column, int& row, int relative);
void hideCursor();
void setCursorShape(int start, int end);
uint16_t readKeyboard(int function);

// A scrolling view of a null-ended list of texts inside the current window. Mode 0 scrolls
// freely (Left, Right and Tab shift the text sideways), mode 1 is a pick list returning the
// chosen index on Enter, mode 2 a plain viewer. Returns exitKey when it is read, else 0 on Esc
// (011Bh in mode 1), or in mode 1 the index chosen with Enter or the Left or Right key.
uint16_t viewText(const char* const* list, uint16_t exitKey, int mode,
                  void (*keyHandler)(uint16_t key));
