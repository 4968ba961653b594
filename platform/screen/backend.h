// What bios.cpp needs of the two consoles.
#pragma once
#include <cstdint>

namespace console::backend {

enum class Console {
    none,
    terminal,
    headless
};
extern Console active;

// Blank pages (spaces, attribute 07h), cursor at the top left with scan lines 6 to 7.
void resetVideo();

uint8_t terminalMode();
uint16_t terminalKey(bool wait);  // 0 when not waiting and no key is there
// While set, a terminal key wait that a signal interrupts ends (terminalKey answers 0) when
// `ends` says so.
void setTerminalKeyWaitEnd(bool (*ends)());

uint8_t headlessMode();
uint16_t headlessKey(bool take);  // the next scripted key; 0 when peeking and none is left
uint8_t headlessShiftState();
void headlessFrame();

}  // namespace console::backend
