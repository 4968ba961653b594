// Video state, pages, screen copies and the cell-level drawing of the library.
#include "revshift/textwin/cells.h"
#include "revshift/textwin/textwin.h"

#include "platform/screen/bios.h"
#include "platform/screen/console.h"

// With a null video pointer, onScreen is false everywhere, so nothing is drawn until initVideo or
// selectVideoPage sets it. The 80 columns also serve initVideo when it does not know the mode.
VideoState videoState = {80, kScreenRows, 0, bios::kPage0Segment, nullptr, 0, 0, 0, nullptr,
                         kDefaultColours, nullptr};
uint16_t dosScreen[kScreenRows][80];

namespace cells {

bool onScreen(int column, int row) {
    return videoState.video != nullptr && column >= 1 && column <= videoState.columns &&
           row >= 1 && row <= videoState.rows;
}

// Does not check the position, so callers test it first. Row 2, column 3 at 80 columns is index
// 82.
uint16_t at(const uint16_t* page, int column, int row) {
    return page[(row - 1) * videoState.columns + column - 1];
}

void put(int column, int row, uint16_t cell) {
    if (onScreen(column, row)) videoState.video[(row - 1) * videoState.columns + column - 1] = cell;
}

void recolour(int column, int row, uint8_t attribute) {
    // Tested here as well as in put, because at would read outside the page before put could
    // refuse.
    if (onScreen(column, row))
        put(column, row, make(static_cast<uint8_t>(at(videoState.video, column, row)), attribute));
}

uint16_t make(uint8_t ch, uint8_t attribute) { return static_cast<uint16_t>(attribute << 8 | ch); }

// The default colours give 0x07 for text, 0x47 for borders and 0x70 for the bar.
static uint8_t attribute(uint16_t background, uint16_t foreground) {
    return static_cast<uint8_t>(background * 16 + foreground);
}

uint8_t textAttribute() {
    return attribute(videoState.colours.textBackground, videoState.colours.textForeground);
}

uint8_t borderAttribute() {
    return attribute(videoState.colours.borderBackground, videoState.colours.borderForeground);
}

uint8_t barAttribute() {
    return attribute(videoState.colours.barBackground, videoState.colours.barForeground);
}

void fill(Rect area, uint8_t ch, uint8_t attribute) {
    for (int row = area.top; row <= area.bottom; ++row)
        for (int column = area.left; column <= area.right; ++column)
            put(column, row, make(ch, attribute));
}

void recolourArea(Rect area, uint8_t attribute) {
    for (int row = area.top; row <= area.bottom; ++row)
        for (int column = area.left; column <= area.right; ++column)
            recolour(column, row, attribute);
}

namespace {

struct BorderChars {
    // Top and bottom are separate because the block style uses different characters for them; both
    // sides share one.
    uint8_t topLeft, topRight, bottomLeft, bottomRight, top, bottom, side;
};

constexpr BorderChars kBorders[] = {
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA},  // 1 double line
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3},  // 2 single line
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDF, 0xDC, 0xDB},  // 3 block
};

}  // namespace

// The edges stop short of the corners, which are put last. In an area one row high the bottom
// characters win.
void drawBorder(Rect area, int style) {
    const BorderChars& b = kBorders[style == 1 ? 0 : style == 2 ? 1
                                                                : 2];
    const uint8_t a = borderAttribute();
    for (int column = area.left + 1; column < area.right; ++column) {
        put(column, area.top, make(b.top, a));
        put(column, area.bottom, make(b.bottom, a));
    }
    for (int row = area.top + 1; row < area.bottom; ++row) {
        put(area.left, row, make(b.side, a));
        put(area.right, row, make(b.side, a));
    }
    put(area.left, area.top, make(b.topLeft, a));
    put(area.right, area.top, make(b.topRight, a));
    put(area.left, area.bottom, make(b.bottomLeft, a));
    put(area.right, area.bottom, make(b.bottomRight, a));
}

void copyRing(Rect area, const uint16_t (*from)[81]) {
    // Without this an area with top > bottom would still have its two outer rows copied.
    if (area.empty()) return;
    auto copy = [from](int column, int row) {
        // The test comes before the buffer is indexed: positions off the screen could lie outside
        // its 25 rows and 81 columns.
        if (onScreen(column, row)) put(column, row, from[row - 1][column - 1]);
    };
    for (int column = area.left; column <= area.right; ++column) {
        copy(column, area.top);
        copy(column, area.bottom);
    }
    for (int row = area.top + 1; row < area.bottom; ++row) {
        copy(area.left, row);
        copy(area.right, row);
    }
}

// With left = 10, relative column 1 is screen column 11 inside a border and 10 without one.
int originColumn(const TextWindow* window) {
    if (window == nullptr) return 0;
    return window->borderStyle ? window->left : window->left - 1;
}

int originRow(const TextWindow* window) {
    if (window == nullptr) return 0;
    return window->borderStyle ? window->top : window->top - 1;
}

// Comes out empty for a bordered window under three cells wide or high: left 5 and right 6 give 6
// to 5.
Rect interior(const TextWindow& w) {
    const int ring = w.borderStyle ? 1 : 0;
    return {w.left + ring, w.top + ring, w.right - ring, w.bottom - ring};
}

int lastTextColumn(const TextWindow& window) { return interior(window).right; }

// The count includes characters that put dropped for lying off the screen; it is 0 when column is
// already past lastColumn.
int writeText(const char* text, int column, int row, int lastColumn, uint8_t attribute) {
    int n = 0;
    for (; text[n] != '\0' && column + n <= lastColumn; ++n)
        put(column + n, row, make(static_cast<uint8_t>(text[n]), attribute));
    return n;
}

void frameDrawn(int frame, int frames) {
    // Frames drawn on a page that is not shown are not presented.
    if (videoState.videoSegment == console::shownSegment()) console::presentFrame(frame, frames);
}

}  // namespace cells

// Frees the records from the newest down, unlinking each before its deletion. The cells saved
// under the windows are not put back.
void releaseAllWindows() {
    while (TextWindow* window = videoState.currentWindow) {
        videoState.currentWindow = window->older;
        delete window;
    }
    videoState.stackEmpty = 1;
}

// Sets size and adapter from the BIOS mode, then points output at page 0 or the monochrome segment
// and resets colours and windows. Returns 1 on a monochrome adapter, else 0.
int initVideo(OutOfMemoryHandler outOfMemory) {
    switch (bios::getVideoMode()) {
        case 0:
        case 1:
            videoState.columns = 40;
            videoState.monochrome = 0;
            break;
        case 2:
        case 3:
            videoState.columns = 80;
            videoState.monochrome = 0;
            break;
        case 7:
            videoState.columns = 80;
            videoState.monochrome = 1;
            break;
        default:  // columns and adapter stay as they were: 80 columns, colour, at first
            break;
    }
    videoState.rows = kScreenRows;
    videoState.videoSegment = videoState.monochrome ? bios::kMonoSegment : bios::kPage0Segment;
    videoState.video = bios::videoMemory(videoState.videoSegment);
    videoState.colours = kDefaultColours;
    videoState.backgroundFromVisiblePage = 0;
    videoState.outOfMemory = outOfMemory;
    // Records left open from before are freed, not lost.
    releaseAllWindows();
    // Must follow releaseAllWindows, which sets it to 1.
    videoState.stackEmpty = 0;
    videoState.initialised = 1;
    return videoState.monochrome;
}

// Segment and pointer change together: put writes through the pointer, while frameDrawn compares
// the segment. A number other than 1 or 2 selects page 0; a monochrome adapter stays on its single
// segment.
void selectVideoPage(int page) {
    if (videoState.monochrome) return;
    videoState.videoSegment = page == 1   ? bios::kPage1Segment
                              : page == 2 ? bios::kPage2Segment
                                          : bios::kPage0Segment;
    videoState.video = bios::videoMemory(videoState.videoSegment);
}

void drawOffScreen(int takeBackgroundFromVisiblePage) {
    // Comes first, since initVideo clears the background flag and selects the visible page,
    // undoing the two steps below.
    if (!videoState.initialised) initVideo(videoState.outOfMemory);
    // Only ever set here; passing 0 leaves an earlier request standing.
    if (takeBackgroundFromVisiblePage) videoState.backgroundFromVisiblePage = 1;
    selectVideoPage(1);
}

void saveScreen(uint16_t buffer[kScreenRows][80]) {
    // Needed because at reads without a check; restoreScreen can do without, as put tests the
    // pointer. In a 40-column mode only the first 40 cells of each buffer row are filled.
    if (videoState.video == nullptr) return;
    for (int row = 1; row <= videoState.rows; ++row)
        for (int column = 1; column <= videoState.columns; ++column)
            buffer[row - 1][column - 1] = cells::at(videoState.video, column, row);
}

void restoreScreen(const uint16_t buffer[kScreenRows][80]) {
    for (int row = 1; row <= videoState.rows; ++row)
        for (int column = 1; column <= videoState.columns; ++column)
            cells::put(column, row, buffer[row - 1][column - 1]);
}

void restoreDosScreen() {
    setCursorShape(6, 7);
    // Goes to whichever page output is directed at now, so the visible one has to be selected for
    // the DOS screen to show.
    restoreScreen(dosScreen);
    gotoXY(1, kScreenRows, 0);
}
