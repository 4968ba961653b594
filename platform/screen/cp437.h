// Code page 437 glyphs as Unicode.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

char32_t cp437ToUnicode(uint8_t ch);
// The code page 437 byte showing this character, or -1 when there is none.
int unicodeToCp437(char32_t ch);
// The glyph of a code page 437 byte as UTF-8.
void appendUtf8(std::string& out, uint8_t ch);

// Text from outside the program (a file name, a system message) in the encoding of the
// user's locale (LANG, LC_ALL, LC_CTYPE), as code page 437 bytes: one per character, its glyph
// where code page 437 has one, else "?"; every byte not valid in the encoding is a "?" too.
// Under the C locale the text is taken as UTF-8, the encoding the terminal is then driven in.
std::string toCodePage437(std::string_view text);

}  // namespace console
