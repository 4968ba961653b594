// Terminal input to BIOS key codes (scan code x 256 + character), US keyboard layout.
//
// The sequences of every common terminal family are understood whatever TERM says: xterm
// (CSI and SS3 forms, with modifiers as in ESC [ 1 ; 5 P), vt220 (ESC [ n ~), rxvt (ESC [ n $,
// ESC [ n ^, ESC O a) and the Linux console (ESC [ [ A for F1). A sequence that names no key
// (a mouse report, a focus event, ESC [ 99 ~) is swallowed whole.
#pragma once
#include <cstdint>

namespace console {

struct DecodedKey {
    int length;     // bytes taken; 0 when the bytes so far begin a longer key
    uint16_t code;  // the BIOS code; 0 when the bytes name no key and are swallowed
};

// Decodes the first key of `bytes` (`count` > 0). With `more` false no further byte will come:
// the bytes are taken as they stand (a lone Escape is Escape, a cut sequence is swallowed).
// Characters outside ASCII are decoded in the locale's encoding (LC_CTYPE).
DecodedKey decodeTerminalKey(const unsigned char* bytes, int count, bool more);

// A character as typed: its BIOS code, or 0 when the BIOS would not report it. Characters
// outside ASCII that code page 437 holds come with scan code 0, as typed on the numeric pad.
uint16_t decodeCharacter(char32_t ch);

}  // namespace console
