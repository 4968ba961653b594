// The window stack, its animations and the whole-screen fills.
#include "revshift/textwin/cells.h"
#include "revshift/textwin/textwin.h"

#include "platform/screen/bios.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Keeps text windows as a doubly linked stack with videoState.currentWindow on top, and animates
// screen changes as nested rectangles. openWindow saves the cells it is about to cover, and
// closeWindow copies them back, so windows close in reverse order of opening. revealScreen instead
// copies a finished page into revealBuffer and uncovers it from the centre outwards. Screen
// coordinates start at 1 and include both ends, while the cell buffers are indexed from 0.
constexpr uint8_t kShadowAttribute = 0x08;
constexpr uint8_t kPatternChar = 0xB0;
// Equals the widest shadow openWindow accepts, so the saved area reaches under the whole shadow.
constexpr int kMargin = 3;

cells::Rect wholeScreen() { return {1, 1, videoState.columns, videoState.rows}; }

// The window and its shadow, as far as they lie on the screen.
cells::Rect windowAndShadow(const TextWindow& w) {
    return {w.left, w.top, std::min(w.right + w.shadow, int{videoState.columns}),
            std::min(w.bottom + w.shadow, kScreenRows)};
}

// Takes off two columns and two rows, so loops that apply it repeatedly end at an empty rectangle.
cells::Rect shrunk(cells::Rect r) { return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}; }

// Inner border of an animation frame, drawn while the ring inside is more than a line.
void drawInnerBorder(cells::Rect ring, int style) {
    // A difference above 2 means at least four cells each way, which leaves the inner border at
    // least two by two.
    if (style != 0 && ring.right - ring.left > 2 && ring.bottom - ring.top > 2)
        cells::drawBorder(shrunk(ring), style);
}

// Darkens the shadow that a window over `r` casts `shadow` cells right and down.
void darkenShadow(cells::Rect r, int shadow) {
    if (shadow == 0 || r.empty()) return;
    // Strip below, then strip to the right. For columns 10-20, rows 5-8 and shadow 2 they cover
    // columns 12-22 of rows 9-10 and columns 21-22 of rows 7-9.
    cells::recolourArea({r.left + shadow, r.bottom + 1, r.right + shadow, r.bottom + shadow},
                        kShadowAttribute);
    cells::recolourArea({r.right + 1, r.top + shadow, r.right + shadow, r.bottom + shadow - 1},
                        kShadowAttribute);
}

// Does not return null: the nothrow form lets the outOfMemory hook run first, and the program
// aborts even if the hook returns.
TextWindow* allocateWindow() {
    TextWindow* window = new (std::nothrow) TextWindow{};
    if (window == nullptr) {
        if (videoState.outOfMemory) videoState.outOfMemory();
        std::abort();
    }
    return window;
}

}  // namespace

int openWindow(int left, int top, int right, int bottom, int shadow, int borderStyle) {
    int cursorColumn, cursorRow;
    getCursorPos(cursorColumn, cursorRow, 0);
    shadow = std::clamp(shadow, 0, 3);
    TextWindow* w = allocateWindow();
    TextWindow* older = videoState.currentWindow;
    if (older != nullptr) {
        w->older = older;
        w->depth = static_cast<uint8_t>(older->depth + 1);
    } else {
        videoState.stackEmpty = 0;
    }
    w->savedColumn = static_cast<uint8_t>(cursorColumn);
    w->savedRow = static_cast<uint8_t>(cursorRow);

    // Each margin shrinks until it fits the screen: with 80 columns and right at 78, columnMargin
    // becomes 2.
    int rowMargin = kMargin, columnMargin = kMargin;
    while (rowMargin > 0 && bottom + rowMargin > videoState.rows) --rowMargin;
    while (columnMargin > 0 && right + columnMargin > videoState.columns) --columnMargin;
    const uint16_t* from = !videoState.monochrome && videoState.backgroundFromVisiblePage
                               ? bios::videoMemory(bios::kPage0Segment)
                               : videoState.video;
    // Must run before the drawing below. Cells are stored by screen position, not relative to the
    // window, so closeWindow can use one set of coordinates for both buffer and screen.
    for (int row = top; row <= bottom + rowMargin; ++row)
        for (int column = left; column <= right + columnMargin; ++column)
            if (cells::onScreen(column, row))
                w->savedCells[row - 1][column - 1] = cells::at(from, column, row);

    w->shadow = static_cast<uint8_t>(shadow);
    w->borderStyle = static_cast<uint8_t>(borderStyle);
    w->mark = kWindowMark;
    w->left = static_cast<uint8_t>(left);
    w->top = static_cast<uint8_t>(top);
    w->right = static_cast<uint8_t>(right);
    w->bottom = static_cast<uint8_t>(bottom);
    if (older != nullptr) older->newer = w;
    videoState.currentWindow = w;

    // Recolours the whole offset rectangle; the fill that follows covers the overlap, leaving
    // shadow only to the right and below.
    if (shadow > 0)
        cells::recolourArea({left + shadow, top + shadow, right + shadow, bottom + shadow},
                            kShadowAttribute);
    cells::fill({left, top, right, bottom}, ' ', cells::textAttribute());
    if (borderStyle != 0) cells::drawBorder({left, top, right, bottom}, borderStyle);
    if (borderStyle != 0)
        gotoXY(left + 1, top + 1, 0);
    else
        gotoXY(left, top, 0);
    return 1;
}

void closeWindow(uint32_t pause) {
    TextWindow* w = videoState.currentWindow;
    if (videoState.stackEmpty || w == nullptr) return;
    if (w->depth == 0) videoState.stackEmpty = 1;
    cells::Rect r = windowAndShadow(*w);
    if (pause != 0) {
        // The number of rings until the shorter side is used up: 5 rows give (4 + 2) / 2 = 3, for
        // heights 5, 3 and 1.
        const int frames = (std::min(r.right - r.left, r.bottom - r.top) + 2) / 2;
        for (int frame = 0; !r.empty(); ++frame, r = shrunk(r)) {
            cells::copyRing(r, w->savedCells);
            // The next ring's saved cells overwrite this border, so the window seems to shrink and
            // no border remains.
            drawInnerBorder(r, w->borderStyle);
            cells::frameDrawn(frame, frames);
        }
    } else {
        for (; !r.empty(); r = shrunk(r)) cells::copyRing(r, w->savedCells);
    }
    // Unlink first, delete last: the saved cursor position is still read from the window.
    videoState.currentWindow = w->older;
    if (w->older != nullptr) w->older->newer = nullptr;
    gotoXY(w->savedColumn, w->savedRow, 0);
    delete w;
}

int blankWindow() {
    const TextWindow* w = videoState.currentWindow;
    // Leaves the window's outermost cells alone whatever its border style; the result is the last
    // row blanked.
    const cells::Rect area = w ? shrunk({w->left, w->top, w->right, w->bottom}) : wholeScreen();
    cells::fill(area, ' ', cells::textAttribute());
    return area.bottom;
}

void fillWindowPattern(int borderStyle) {
    if (const TextWindow* w = videoState.currentWindow) {
        cells::fill(cells::interior(*w), kPatternChar, cells::textAttribute());
        return;
    }
    cells::fill(wholeScreen(), kPatternChar, cells::textAttribute());
    if (borderStyle != 0 && videoState.columns > 3 && videoState.rows > 3)
        cells::drawBorder(wholeScreen(), borderStyle);
}

void blankScreen() { cells::fill(wholeScreen(), ' ', cells::textAttribute()); }

void sweepScreen(uint32_t pause, int borderStyle) {
    // Matches the loop below: 25 rows would give 13 frames, the last with top and bottom both on
    // row 13.
    const int frames = (kScreenRows + 1) / 2;
    for (int f = 1; f <= kScreenRows + 1 - f; ++f) {
        const cells::Rect ring = {f, f, videoState.columns + 1 - f, kScreenRows + 1 - f};
        // Four strips one cell thick; from the second frame on they also erase the inner border of
        // the frame before.
        cells::fill({ring.left, ring.top, ring.right, ring.top}, ' ', cells::textAttribute());
        cells::fill({ring.left, ring.bottom, ring.right, ring.bottom}, ' ', cells::textAttribute());
        cells::fill({ring.left, ring.top, ring.left, ring.bottom}, ' ', cells::textAttribute());
        cells::fill({ring.right, ring.top, ring.right, ring.bottom}, ' ', cells::textAttribute());
        drawInnerBorder(ring, borderStyle);
        if (pause != 0) cells::frameDrawn(f - 1, frames);
    }
}

namespace {

uint16_t revealBuffer[kScreenRows][81];

// One frame of the growing rectangle: rows (on every second frame with slowRows, but always
// when an edge is one row from its target), then columns.
void grow(cells::Rect& r, const cells::Rect& target, int slowRows, int frame) {
    // With slowRows, an edge 3 rows away moves on frames 2, 4 and 5, the last step being taken on
    // an odd frame because one row is left.
    const bool rowsMove = !slowRows || frame % 2 == 0;
    if (r.top > target.top && (rowsMove || r.top - target.top == 1)) --r.top;
    if (r.bottom < target.bottom && (rowsMove || target.bottom - r.bottom == 1)) ++r.bottom;
    if (r.left > target.left) --r.left;
    if (r.right < target.right) ++r.right;
}

bool covers(const cells::Rect& r, const cells::Rect& target) {
    return r.left <= target.left && r.top <= target.top && r.right >= target.right &&
           r.bottom >= target.bottom;
}

}  // namespace

void revealScreen(uint32_t pause, int windowOnly, int slowRows) {
    // Cleared even when the function returns early below, so openWindow saves from
    // videoState.video again.
    videoState.backgroundFromVisiblePage = 0;
    if (videoState.monochrome || videoState.video == nullptr) return;
    // Copied before page 0 is selected, so the buffer holds the page that was being drawn on.
    for (int row = 1; row <= videoState.rows; ++row)
        for (int column = 1; column <= videoState.columns; ++column)
            revealBuffer[row - 1][column - 1] = cells::at(videoState.video, column, row);
    selectVideoPage(0);

    cells::Rect target, r;
    int shadow = 0;
    if (const TextWindow* w = videoState.currentWindow; windowOnly && w) {
        target = {w->left, w->top, w->right, w->bottom};
        const int centreColumn = w->left + (w->right - w->left) / 2;
        const int centreRow = w->top + (w->bottom - w->top) / 2;
        // Starts empty, with left one past right: for columns 10-20 it is 16 to 15, and the first
        // step makes it 15 to 16.
        r = {centreColumn + 1, centreRow + 1, centreColumn, centreRow};
        shadow = w->shadow;
    } else {
        blankScreen();
        target = wholeScreen();
        // Only the whole-screen reveal has this shortcut; a window goes through its frames even
        // without a pause.
        if (pause == 0) {
            // One frame showing the whole page at once.
            for (cells::Rect ring = target; !ring.empty(); ring = shrunk(ring))
                cells::copyRing(ring, revealBuffer);
            cells::frameDrawn(0, 1);
            return;
        }
        r = {videoState.columns / 2 + 1, 13, videoState.columns / 2, 12};
    }

    // Dry run on a copy to learn the frame count. It numbers frames from 1 like the real loop, so
    // slowRows falls on the same frames in both.
    int frames = 0;
    for (cells::Rect probe = r; frames == 0 || !covers(probe, target);)
        grow(probe, target, slowRows, ++frames);
    for (int frame = 1; frame <= frames; ++frame) {
        grow(r, target, slowRows, frame);
        darkenShadow(r, shadow);
        // Copying the edge is enough because grow moves a side by at most one cell per frame, so
        // each new cell lies on the ring. The ring also replaces shadow cells left by earlier,
        // smaller frames.
        cells::copyRing(r, revealBuffer);
        cells::frameDrawn(frame - 1, frames);
    }
}
