/*
 * Converts text between UTF-8 and numbered code pages through iconv, and picks the font character
 * set that suits a text. A CodePage holds one descriptor per direction, and both directions run
 * through the same convert loop, which substitutes a mark for what cannot be converted and carries
 * on. CharSetText opens pages on demand and keeps them, so the state inside a descriptor outlives
 * a call and has to be reset before each conversion.
 */
#include "platform/win/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace win {

namespace {

iconv_t open(const std::string& to, const std::string& from) {
    const iconv_t c = iconv_open(to.c_str(), from.c_str());
    // iconv_open reports failure as (iconv_t)-1; turning that into null lets the members be tested
    // as plain pointers.
    return c == reinterpret_cast<iconv_t>(-1) ? nullptr : c;
}

std::string iconvName(unsigned number) { return number == 65001 ? "UTF-8" : "CP" + std::to_string(number); }

// Converts as much as it can; at a sequence it cannot, appends `replacement` and goes on after
// one byte of the input (one character for UTF-8). The number of replacements.
std::size_t convert(void* handle, std::string_view in, std::string& out, const char* replacement, bool utf8In) {
    const auto c = static_cast<iconv_t>(handle);
    // The descriptor is reused, so a shift state left by the previous text must be cleared first.
    iconv(c, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    std::size_t replaced = 0;
    char chunk[256];
    while (left > 0) {
        char* dst = chunk;
        std::size_t room = sizeof chunk;
        const std::size_t r = iconv(c, &src, &left, &dst, &room);
        out.append(chunk, static_cast<std::size_t>(dst - chunk));
        // E2BIG means just that chunk is full: src and left have already moved past what was
        // converted, so the next round resumes there.
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // An invalid or incomplete sequence, or a character without bytes in the target.
        ++replaced;
        out += replacement;
        std::size_t skip = 1;
        // For UTF-8 the continuation bytes go with their lead byte, so C3 A9 without a counterpart
        // gives one replacement, not two.
        if (utf8In) {
            while (skip < left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
        }
        src += skip;
        left -= skip;
        iconv(c, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = chunk;
    std::size_t room = sizeof chunk;
    // A null input makes iconv write the bytes that return a stateful encoding to its initial
    // state.
    iconv(c, nullptr, nullptr, &dst, &room);
    out.append(chunk, static_cast<std::size_t>(dst - chunk));
    return replaced;
}

}  // namespace

CodePage::CodePage(unsigned number) : number_(number) {
    toUtf8_ = open("UTF-8", iconvName(number));
    fromUtf8_ = open(iconvName(number), "UTF-8");
}

CodePage::~CodePage() {
    if (toUtf8_) iconv_close(static_cast<iconv_t>(toUtf8_));
    if (fromUtf8_) iconv_close(static_cast<iconv_t>(fromUtf8_));
}

void CodePage::toUtf8(std::string_view bytes, std::string& out) const {
    if (toUtf8_) {
        convert(toUtf8_, bytes, out, "\xEF\xBF\xBD", false);
        return;
    }
    for (const char b : bytes) {
        if (static_cast<unsigned char>(b) < 0x80) out += b;
        else out += "\xEF\xBF\xBD";
    }
}

bool CodePage::fromUtf8(std::string_view utf8, std::string& out, std::size_t* missing) const {
    std::size_t replaced = 0;
    if (fromUtf8_) {
        replaced = convert(fromUtf8_, utf8, out, "?", true);
    } else {
        // Without a converter each non-ASCII character gives one '?' at its lead byte, and its
        // continuation bytes (10xxxxxx) are dropped.
        for (const char b : utf8) {
            const auto c = static_cast<unsigned char>(b);
            if (c < 0x80) out += b;
            else if ((c & 0xC0) != 0x80) out += '?', ++replaced;
        }
    }
    if (missing) *missing = replaced;
    return replaced == 0;
}

namespace {

struct CharSetPage {
    unsigned char charSet;
    unsigned codePage;
};
// The order matters: encode tries the sets from the top, and an earlier one wins a tie.
constexpr CharSetPage kCharSets[] = {
    {ANSI_CHARSET, 1252},
    {EASTEUROPE_CHARSET, 1250},
    {RUSSIAN_CHARSET, 1251},
    {GREEK_CHARSET, 1253},
    {TURKISH_CHARSET, 1254},
    {HEBREW_CHARSET, 1255},
    {ARABIC_CHARSET, 1256},
    {BALTIC_CHARSET, 1257},
    {SHIFTJIS_CHARSET, 932},
    {GB2312_CHARSET, 936},
    {HANGUL_CHARSET, 949},
    {CHINESEBIG5_CHARSET, 950},
    {THAI_CHARSET, 874},
};

bool ascii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

unsigned charSetCodePage(unsigned char charSet) {
    for (const CharSetPage& c : kCharSets)
        if (c.charSet == charSet) return c.codePage;
    return 1252;
}

CodePage& CharSetText::page(unsigned number) {
    // The map yields an empty pointer for a new number, so a page is opened once, on first use.
    std::unique_ptr<CodePage>& p = pages_[number];
    if (!p) p = std::make_unique<CodePage>(number);
    return *p;
}

// utf8 must not view the contents of bytes, which is cleared before the text is read.
unsigned char CharSetText::encode(std::string_view utf8, std::string& bytes) {
    bytes.clear();
    if (ascii(utf8)) {
        bytes = utf8;
        return ANSI_CHARSET;
    }
    const CharSetPage* best = nullptr;
    std::size_t fewest = 0;
    for (const CharSetPage& c : kCharSets) {
        bytes.clear();
        std::size_t missing = 0;
        if (page(c.codePage).fromUtf8(utf8, bytes, &missing)) return c.charSet;
        // Strictly fewer, so with 3, 1 and 1 characters missing the second set stays the best.
        if (!best || missing < fewest) best = &c, fewest = missing;
    }
    // bytes still holds the attempt with the last set of the table, so the text is converted again
    // with the best one.
    bytes.clear();
    page(best->codePage).fromUtf8(utf8, bytes);
    return best->charSet;
}

void CharSetText::decode(unsigned char charSet, std::string_view bytes, std::string& utf8) {
    if (ascii(bytes)) utf8 += bytes;
    else page(charSetCodePage(charSet)).toUtf8(bytes, utf8);
}

}  // namespace win
