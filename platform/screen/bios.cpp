/*
 * Keeps four text pages and one cursor in memory, and passes key, mode and shift requests to the
 * console that `active` names. Page and cursor calls touch only this memory and start no console.
 * The terminal picks up their changes when it next presents the page, as on a key read or peek.
 */
#include "platform/screen/bios.h"

#include "platform/screen/backend.h"
#include "platform/screen/console.h"

#include <algorithm>

namespace console::backend {
// Back to none after stopTerminal, so a later key or mode call starts the terminal again.
Console active = Console::none;
}

namespace bios {
namespace {

using console::backend::Console;
using console::backend::active;

uint16_t pages[4][kPageCells];

struct Cursor {
    uint8_t column, row, start, end;
};
Cursor cursor{0, 0, 6, 7};

// Starting the terminal runs resetVideo, so cells written and a cursor set before that are lost.
void ensureConsole() {
    if (active == Console::none) console::startTerminal();
}

}  // namespace

uint16_t* videoMemory(uint16_t segment) {
    switch (segment) {
        case kMonoSegment: return pages[0];
        case kPage0Segment: return pages[1];
        case kPage1Segment: return pages[2];
        case kPage2Segment: return pages[3];
        default: return nullptr;
    }
}

uint8_t getVideoMode() {
    ensureConsole();
    return active == Console::headless ? console::backend::headlessMode()
                                       : console::backend::terminalMode();
}

void setCursorType(uint8_t start, uint8_t end) {
    cursor.start = start;
    cursor.end = end;
}

void setCursorPosition(uint8_t column, uint8_t row) {
    cursor.column = column;
    cursor.row = row;
}

void readCursorPosition(uint8_t& column, uint8_t& row) {
    column = cursor.column;
    row = cursor.row;
}

void readCursorType(uint8_t& start, uint8_t& end) {
    start = cursor.start;
    end = cursor.end;
}

uint16_t readKey() {
    ensureConsole();
    if (active == Console::headless) return console::backend::headlessKey(true);
    return console::backend::terminalKey(true);
}

uint16_t peekKey() {
    ensureConsole();
    if (active == Console::headless) return console::backend::headlessKey(false);
    return console::backend::terminalKey(false);
}

// Only stores the pointer, so it can be called before a console is chosen.
void endKeyWaitsWhen(bool (*pending)()) { console::backend::setTerminalKeyWaitEnd(pending); }

uint8_t shiftState() {
    ensureConsole();
    // A terminal reports no modifier state of its own.
    return active == Console::headless ? console::backend::headlessShiftState() : 0;
}

}  // namespace bios

namespace console::backend {

void resetVideo() {
    // Cell 0720h is attribute 07h in the high byte and a space, 20h, in the low.
    for (auto& page : bios::pages) std::fill(std::begin(page), std::end(page), uint16_t{0x0720});
    bios::cursor = {0, 0, 6, 7};
}

}  // namespace console::backend
