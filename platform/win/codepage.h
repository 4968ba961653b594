// Code pages (MultiByteToWideChar and WideCharToMultiByte in the Windows of today): bytes of a
// Windows or DOS code page to UTF-8 and back, through the C library's converters.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace win {

class CodePage {
public:
    // A code page by number: 1252, 1250, 932, 936, 949, 950, 437 ...; 65001 is UTF-8.
    explicit CodePage(unsigned number);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    unsigned number() const { return number_; }
    bool known() const { return toUtf8_ != nullptr; }
    // Appends the UTF-8 text of the bytes; a byte sequence the code page does not define
    // gives U+FFFD. An unknown code page passes bytes below 80h and makes the others U+FFFD.
    void toUtf8(std::string_view bytes, std::string& out) const;
    // Appends the code page's bytes for UTF-8 text; false when some character has none (each
    // such character then gives '?', counted in `missing`).
    bool fromUtf8(std::string_view utf8, std::string& out, std::size_t* missing = nullptr) const;

private:
    unsigned number_;
    void* toUtf8_ = nullptr;
    void* fromUtf8_ = nullptr;
};

// Character sets of fonts (LOGFONT charSet): the code page a font's text bytes are in.
enum : unsigned char {
    ANSI_CHARSET = 0,
    SHIFTJIS_CHARSET = 128,
    HANGUL_CHARSET = 129,
    GB2312_CHARSET = 134,
    CHINESEBIG5_CHARSET = 136,
    GREEK_CHARSET = 161,
    TURKISH_CHARSET = 162,
    HEBREW_CHARSET = 177,
    ARABIC_CHARSET = 178,
    BALTIC_CHARSET = 186,
    RUSSIAN_CHARSET = 204,
    THAI_CHARSET = 222,
    EASTEUROPE_CHARSET = 238,
};
// 1252 for ANSI_CHARSET and for sets it does not know.
unsigned charSetCodePage(unsigned char charSet);

// Text between UTF-8 and the bytes of a font's character set, its converters opened once.
class CharSetText {
public:
    // The first character set holding all of the text (ANSI first, then Central European,
    // Cyrillic, Greek, Turkish, Hebrew, Arabic, Baltic, Japanese, Simplified Chinese, Korean,
    // Traditional Chinese, Thai) and the text's bytes in it; when none does, the first of those
    // that lack the fewest characters, with '?' for them.
    unsigned char encode(std::string_view utf8, std::string& bytes);
    // Appends the UTF-8 text of bytes in a character set.
    void decode(unsigned char charSet, std::string_view bytes, std::string& utf8);

private:
    CodePage& page(unsigned number);
    std::map<unsigned, std::unique_ptr<CodePage>> pages_;
};

}  // namespace win
