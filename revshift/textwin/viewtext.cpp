// The scrolling list view.
#include "revshift/textwin/cells.h"
#include "revshift/textwin/textwin.h"

#include "platform/screen/bios.h"

#include <algorithm>
#include <cstring>

namespace {

// Shows a null-terminated list of texts in the current window, or on the whole screen when there
// is none, and scrolls it by keyboard until a key ends the view. viewText keeps the state in one
// View and loops: handle applies a key, draw repaints the region, then the next key is read. Mode
// 1 adds a bar that picks a text, so vertical keys move the bar before they scroll; mode 0 scrolls
// sideways instead.
struct View {
    const char* const* list;
    int count;      // texts in the list
    int lineCount;  // at least a region full
    int page;       // region rows - 1
    int mode;
    cells::Rect region;
    int top = 0;
    // Row within the region, counted from 0, so the chosen text is top + bar.
    int bar = 0;
    int offset = 0;  // horizontal: characters skipped, or blank columns when negative
};

void draw(const View& v) {
    cells::fill(v.region, ' ', cells::textAttribute());
    for (int i = 0; i <= v.page; ++i) {
        const int line = v.top + i;
        if (line < 0 || line >= v.count) continue;
        const char* text = v.list[line];
        int column = v.region.left;
        if (v.offset >= 0) {
            // Advancing past the end of a shorter text would leave the string; one of equal length
            // just gives an empty string.
            if (static_cast<int>(std::strlen(text)) < v.offset) continue;
            text += v.offset;
        } else {
            // Subtracting a negative offset moves right: -3 starts the text three columns in.
            column -= v.offset;
        }
        cells::writeText(text, column, v.region.top + i, v.region.right, cells::textAttribute());
    }
}

void paintBarRow(const View& v, int useBar) {
    paintBar(v.region.left, v.region.top + v.bar, v.region.right, useBar);
}

// Applies one key; returns true with `result` set when the view ends on it.
bool handle(View& v, uint16_t key, uint16_t& result) {
    // The top that puts the last line on the last row: 30 texts in 25 rows give page 24 and
    // lastTop 5. It cannot go negative, as lineCount is at least page + 1.
    const int lastTop = v.lineCount - v.page - 1;
    switch (key) {
        case bios::kKeyHome:
            v.top = v.bar = v.offset = 0;
            break;
        case bios::kKeyUp:
            if (v.mode != 1 || v.bar == 0)
                v.top = std::max(v.top - 1, 0);
            else
                --v.bar;
            break;
        case bios::kKeyPgUp:
            if (v.mode == 1 && v.bar != 0)
                v.bar = 0;
            else
                v.top = std::max(v.top - v.page, 0);
            break;
        case bios::kKeyDown:
            if (v.mode == 1 && v.bar < v.page)
                ++v.bar;
            else if (v.mode == 0)
                ++v.top;
            else
                v.top = std::min(v.top + 1, lastTop);
            break;
        case bios::kKeyPgDn:
            if (v.mode == 1 && v.bar != v.page)
                v.bar = v.page;
            else
                v.top = std::min(v.top + v.page, lastTop);
            break;
        case bios::kKeyEnd:
            v.top = lastTop;
            v.bar = v.page;
            break;
        case bios::kKeyLeft:
        case bios::kKeyRight:
            if (v.mode == 0) v.offset += key == bios::kKeyLeft ? -1 : 1;
            if (v.mode == 1) {
                result = key;
                return true;
            }
            break;
        case bios::kKeyTab:
            if (v.mode == 0) v.offset += 5;
            break;
        case bios::kKeyEnter:
            if (v.mode == 1) {
                // The loop has just unpainted the bar, so paint it again to keep the choice
                // visible after the return.
                paintBarRow(v, 1);
                result = static_cast<uint16_t>(v.top + v.bar);
                return true;
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace

uint16_t viewText(const char* const* list, uint16_t exitKey, int mode,
                  void (*keyHandler)(uint16_t key)) {
    const TextWindow* w = videoState.currentWindow;
    View v{list, 0, 0, 0, mode, w ? cells::interior(*w) : cells::Rect{1, 1, videoState.columns, videoState.rows}};
    while (list[v.count] != nullptr) ++v.count;
    v.page = v.region.bottom - v.region.top;
    v.lineCount = std::max(v.count, v.page + 1);
    int startColumn, startRow;
    getCursorPos(startColumn, startRow, 0);
    uint16_t key = bios::kKeyHome;
    if (mode == 1) {
        // No key yet: the first pass keeps the bar on the cursor's row instead of going Home.
        key = 0;
        v.bar = std::clamp(startRow - v.region.top, 0, v.page);
    }
    for (;;) {
        uint16_t result;
        if (handle(v, key, result)) return result;
        draw(v);
        if (mode == 1) paintBarRow(v, 1);
        gotoXY(startColumn, v.region.top + v.bar, 0);
        key = readKeyboard(0);
        // Tested before the handler, which therefore is not called for the exit key.
        if (key == exitKey) return key;
        if (keyHandler != nullptr) keyHandler(key);
        // Must happen while v.bar still names the painted row, since handle may change it on the
        // next pass.
        if (mode == 1) paintBarRow(v, 0);
        if (key == bios::kKeyEsc) return mode == 1 ? bios::kKeyEsc : 0;
    }
}
