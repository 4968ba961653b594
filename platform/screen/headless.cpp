/*
 * Runs the BIOS services without a terminal, from a queue of scripted keys. startHeadless comes
 * first, as it clears the queue, counters and observers; the backend functions then hand out keys
 * and count frames. The dumps read video memory directly, so they show the current cells even when
 * no frame was presented.
 */
#include "platform/screen/backend.h"
#include "platform/screen/bios.h"
#include "platform/screen/console.h"
#include "platform/screen/cp437.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace console {
namespace {

uint8_t mode = 3;
std::deque<uint16_t> keys;
uint8_t shiftFlags = 0;
int frames = 0;
void (*frameObserver)() = nullptr;
void (*keyObserver)(bool take) = nullptr;
int emptyPeeks = 0;

// Peeks in a row with no key left after which the caller is taken to be waiting for a key.
constexpr int kPeeksBeforeGivingUp = 100000;

[[noreturn]] void noKeyLeft(const char* what) {
    std::fprintf(stderr, "headless console: %s with no scripted key left\n", what);
    std::fflush(stderr);
    std::abort();
}

uint8_t modeShown() {
    return backend::active == backend::Console::headless ? mode : backend::terminalMode();
}

int columnsShown() { return modeShown() <= 1 ? 40 : 80; }

template <typename Cell>
std::string dump(Cell cell) {
    const uint16_t* page = bios::videoMemory(shownSegment());
    const int columns = columnsShown();
    std::string out;
    for (int row = 0; row < 25; ++row) {
        // Rows are packed at the mode's width: with 40 columns, row 1 starts at cell 40, not 80.
        for (int column = 0; column < columns; ++column) cell(out, page[row * columns + column]);
        out += '\n';
    }
    return out;
}

}  // namespace

void startHeadless(uint8_t videoMode) {
    // Must come before `active` changes, because stopTerminal does nothing unless the terminal
    // console is the active one.
    stopTerminal();
    backend::active = backend::Console::headless;
    backend::resetVideo();
    mode = videoMode;
    keys.clear();
    shiftFlags = 0;
    frames = 0;
    frameObserver = nullptr;
    keyObserver = nullptr;
    emptyPeeks = 0;
}

void scriptKeys(std::initializer_list<uint16_t> list) { keys.insert(keys.end(), list); }

int keysLeft() { return static_cast<int>(keys.size()); }

void setKeyObserver(void (*observer)(bool take)) { keyObserver = observer; }

void setShiftState(uint8_t flags) { shiftFlags = flags; }

std::string screenText() {
    return dump([](std::string& out, uint16_t cell) { appendUtf8(out, static_cast<uint8_t>(cell)); });
}

std::string screenAttributes() {
    return dump([](std::string& out, uint16_t cell) {
        static const char hex[] = "0123456789ABCDEF";
        // The two digits of the high byte: cell 1F41h gives "1F".
        out += hex[cell >> 12];
        out += hex[(cell >> 8) & 15];
    });
}

int framesPresented() { return frames; }

void setFrameObserver(void (*observer)()) { frameObserver = observer; }

uint16_t shownSegment() { return modeShown() == 7 ? bios::kMonoSegment : bios::kPage0Segment; }

namespace backend {

uint8_t headlessMode() { return mode; }

uint8_t headlessShiftState() { return shiftFlags; }

uint16_t headlessKey(bool take) {
    // Runs before the queue is tested, so the observer can script the key that this very call
    // returns.
    if (keyObserver != nullptr) keyObserver(take);
    if (keys.empty()) {
        if (take) noKeyLeft("key read");
        // A waiting key resets the count, so only the 100000th empty peek in a row ends the
        // process.
        if (++emptyPeeks >= kPeeksBeforeGivingUp) noKeyLeft("wait for a key");
        return 0;
    }
    emptyPeeks = 0;
    const uint16_t key = keys.front();
    if (take) keys.pop_front();
    return key;
}

void headlessFrame() {
    // Counted first, so an observer that calls framesPresented during the first frame gets 1.
    ++frames;
    if (frameObserver != nullptr) frameObserver();
}

}  // namespace backend
}  // namespace console
