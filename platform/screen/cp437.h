// Code page 437 glyphs as Unicode.
#pragma once
#include <cstdint>
#include <string>

namespace console {

char32_t cp437ToUnicode(uint8_t ch);
// The code page 437 byte showing this character, or -1 when there is none.
int unicodeToCp437(char32_t ch);
// The glyph of a code page 437 byte as UTF-8.
void appendUtf8(std::string& out, uint8_t ch);

}  // namespace console
