// Terminal keys to BIOS key codes (scan code x 256 + character), US keyboard layout.
#pragma once
#include <cstdint>

namespace console {

// `key` as ncursesw's wget_wch gives it: a character, or a KEY_ code when `functionKey`.
// Returns the BIOS code, or 0 for a key the BIOS would not report. Characters outside ASCII
// that code page 437 holds come with scan code 0, as typed on the numeric pad.
uint16_t decodeKey(int key, bool functionKey);

// A letter typed with Alt (the terminal sends Esc and the letter): scan code x 256, as the BIOS
// gives it; 0 for any other character.
uint16_t decodeAltKey(int ch);

}  // namespace console
