// The PC BIOS video and keyboard services and the text video memory, on Linux.
//
// Video memory is the truth: programs write 16-bit cells (character in the low byte, attribute
// in the high byte) into the pages below; the console in use (console.h) shows page 0, or the
// monochrome page in mode 7, whenever a key is read or peeked and after each animation frame.
// The first service called without a console chosen starts the terminal console.
#pragma once
#include <cstdint>

namespace bios {

constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kPage0Segment = 0xB800;
constexpr uint16_t kPage1Segment = 0xB900;
constexpr uint16_t kPage2Segment = 0xBA00;
constexpr int kPageCells = 2048;  // 4096 bytes from one page to the next

// The cells of the page at a segment (B000h, B800h, B900h, BA00h), row after row with as many
// cells per row as the mode has columns; null for any other segment.
uint16_t* videoMemory(uint16_t segment);

// Interrupt 10h.
uint8_t getVideoMode();                                  // function 0Fh: 3 (colour) or 7 (monochrome)
void setCursorType(uint8_t start, uint8_t end);          // function 1: start bit 5 hides the cursor
void setCursorPosition(uint8_t column, uint8_t row);     // function 2, page 0, counted from 0
void readCursorPosition(uint8_t& column, uint8_t& row);  // function 3
void readCursorType(uint8_t& start, uint8_t& end);

// Interrupt 16h. Key codes are scan code x 256 + character.
uint16_t readKey();    // function 0: waits for a key and takes it
uint16_t peekKey();    // function 1: the waiting key without taking it, 0 when none waits
uint8_t shiftState();  // function 2: shift, control and alt flags
// From now on a readKey waiting on the terminal that a signal interrupts returns 0 when
// `pending` (null: never) says so, so that a termination request noted while a message waits
// for its key is not held up by it. The headless console's scripted keys are unaffected.
void endKeyWaitsWhen(bool (*pending)());

// Key codes.
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyTab = 0x0F09;
constexpr uint16_t kKeyBackspace = 0x0E08;
constexpr uint16_t kKeySpace = 0x3920;
constexpr uint16_t kKeyF1 = 0x3B00;  // F2 ... F10 follow: 3C00h ... 4400h
constexpr uint16_t kKeyF5 = 0x3F00;
constexpr uint16_t kKeyF6 = 0x4000;
constexpr uint16_t kKeyF10 = 0x4400;
constexpr uint16_t kKeyHome = 0x4700;
constexpr uint16_t kKeyUp = 0x4800;
constexpr uint16_t kKeyPgUp = 0x4900;
constexpr uint16_t kKeyLeft = 0x4B00;
constexpr uint16_t kKeyRight = 0x4D00;
constexpr uint16_t kKeyEnd = 0x4F00;
constexpr uint16_t kKeyDown = 0x5000;
constexpr uint16_t kKeyPgDn = 0x5100;
constexpr uint16_t kKeyCtrlC = 0x2E03;
constexpr uint16_t kKeyCtrlZ = 0x2C1A;
constexpr uint16_t kKeyLowerN = 0x316E;
constexpr uint16_t kKeyUpperN = 0x314E;
constexpr uint16_t kKeyLowerD = 0x2064;
constexpr uint16_t kKeyUpperD = 0x2044;
constexpr uint16_t kKeyLowerS = 0x1F73;
constexpr uint16_t kKeyUpperS = 0x1F53;

}  // namespace bios
