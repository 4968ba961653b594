/*
 * Turns a DXF file, text or binary, into a stream of group pairs: a code, its value as characters
 * and, for numeric codes, the value as a double. beginDxf must run first, because it finds out
 * which form the file has, records that in the DxfInput and puts the file back at its first pair;
 * readPair then branches on those flags. One table of code ranges decides in both forms how a
 * value is read, and text values pass through decodeText to become UTF-8. When reading stops,
 * readError and notDxf in the same DxfInput tell a failed read or a malformed file from a plain
 * end.
 */
#include "drawpane/dxf_pairs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <type_traits>

#include "platform/win/codepage.h"
#include "platform/win/file.h"

namespace drawpane {

using namespace win;

namespace {

// The value types of the group code ranges; codes outside them hold text.
struct GroupRange {
    // Both ends are inclusive.
    int first, last;
    GroupType type;
};
constexpr GroupRange kGroupRanges[] = {
    {10, 59, gReal},
    {60, 79, gInt16},
    {90, 99, gInt32},
    {110, 149, gReal},
    {160, 169, gInt64},
    {170, 179, gInt16},
    {210, 239, gReal},
    {270, 289, gInt16},
    {290, 299, gBool},
    {310, 319, gChunk},
    {370, 389, gInt16},
    {400, 409, gInt16},
    {420, 429, gInt32},
    {440, 459, gInt32},
    {460, 469, gReal},
    {1004, 1004, gChunk},
    {1010, 1059, gReal},
    {1060, 1070, gInt16},
    {1071, 1071, gInt32},
};

struct GroupTypes {
    // One entry for each code from 0 to 1071, the last code in kGroupRanges. A range reaching
    // higher needs a larger array; as the table is built at compile time, a write past its end
    // does not compile. Codes in no range keep the zero value of type{}, so gText has to be the
    // enumerator with value 0.
    GroupType type[1072];
    constexpr GroupTypes() : type{} {
        for (const GroupRange& r : kGroupRanges)
            for (int c = r.first; c <= r.last; ++c) type[c] = r.type;
    }
};
constexpr GroupTypes kGroupTypes;

constexpr char kBinarySentinel[] = "AutoCAD Binary DXF\r\n\x1a";  // and a NUL: 22 bytes
constexpr int kSentinelBytes = 22;
constexpr int kFirstPairs = 8;  // a text DXF has its first section among these

// A group code line: blanks, an optional sign, at most six digits, blanks.
bool parseCode(const char* line, int& code) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int v = 0, digits = 0;
    // Stopping after a seventh digit keeps v from overflowing, yet leaves digits at 7, so that the
    // test below refuses the line: "1000000" fails, "001071" gives 1071.
    while (*p >= '0' && *p <= '9' && digits < 7) {
        v = v * 10 + (*p++ - '0');
        ++digits;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (digits == 0 || digits > 6 || *p != '\0') return false;
    code = negative ? -v : v;
    return true;
}

// A decimal number and nothing else but blanks around it; finite.
bool parseNumber(const char* text, double& v) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // from_chars takes a leading minus but no plus.
    if (*p == '+') ++p;
    const char* end = p + std::strlen(p);
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc()) return false;
    const char* q = r.ptr;
    while (*q == ' ' || *q == '\t') ++q;
    // from_chars also accepts "inf" and "nan", which isfinite turns away; a number too large for a
    // double, such as 1e999, has already failed through r.ec.
    return *q == '\0' && std::isfinite(v);
}

void trimEnd(char* value) {
    std::size_t n = std::strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) value[--n] = '\0';
}

// ---- text ----

// The code pages of the \M+n escapes, by n.
constexpr unsigned kEscapePages[] = {0, 932, 950, 949, 1361, 936};

// Tells whether c is the first byte of a two-byte character in the page. The second byte can equal
// a backslash (95 5C is one character in page 932), so decodeText has to step over both together
// or it would see an escape there.
bool doubleByte(unsigned page, unsigned char c) {
    if (page == 932) return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return (page == 936 || page == 949 || page == 950 || page == 1361) && c >= 0x81 && c <= 0xFE;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of four hex digits at p, -1 when they are not.
long hex4(const char* p) {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(p[i]);
        // The closing NUL is no hex digit either, so an escape cut short by the end of the value
        // stops here and nothing beyond the string is read.
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Three bytes are the longest form needed, since callers pass one byte or four hex digits, at most
// FFFF. B0 becomes C2 B0.
void appendUtf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// With neither UTF-8 nor a code page, each byte becomes the character of the same number. Empty
// runs occur when two escapes touch or one opens the value.
void appendBytes(const DxfInput& input, const char* bytes, std::size_t count, std::string& out) {
    if (count == 0) return;
    if (input.utf8) out.append(bytes, count);
    else if (input.codePage) input.codePage->toUtf8(std::string_view(bytes, count), out);
    else
        for (std::size_t i = 0; i < count; ++i) appendUtf8(out, static_cast<unsigned char>(bytes[i]));
}

// The value as UTF-8: runs of the drawing's bytes through its code page, \U+XXXX as the
// character, \M+nXXXX as the double-byte character of code page n; "\\" stays for the text
// codes that follow.
void decodeText(const DxfInput& input, char* value) {
    const char* p = value;
    while (*p && static_cast<unsigned char>(*p) < 0x80 && *p != '\\') ++p;
    // Plain ASCII without a backslash reads the same in UTF-8, so the value stays as it is and no
    // string is built.
    if (!*p) return;
    const unsigned page = input.utf8 ? 65001 : input.codePage ? input.codePage->number()
                                                              : 1252;
    std::string out;
    // run marks the first byte not yet converted and i the one looked at. Each escape first
    // flushes the bytes between them, then moves both past itself.
    const char* run = value;
    const char* i = value;
    while (*i) {
        const auto c = static_cast<unsigned char>(*i);
        // The pair is skipped as a unit and stays in the run; otherwise the second backslash of
        // \\U+0041 would start an escape.
        if (c == '\\' && i[1] == '\\') {
            i += 2;
            continue;
        }
        if (c == '\\' && (i[1] == 'U' || i[1] == 'u') && i[2] == '+' && hex4(i + 3) >= 0) {
            appendBytes(input, run, static_cast<std::size_t>(i - run), out);
            appendUtf8(out, static_cast<unsigned long>(hex4(i + 3)));
            run = i += 7;
            continue;
        }
        if (c == '\\' && (i[1] == 'M' || i[1] == 'm') && i[2] == '+' && i[3] >= '1' && i[3] <= '5' && hex4(i + 4) >= 0) {
            appendBytes(input, run, static_cast<std::size_t>(i - run), out);
            const long code = hex4(i + 4);
            // The high byte comes first: \M+182A0 gives the bytes 82 A0, read through page 932,
            // entry 1 of kEscapePages.
            const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            CodePage(kEscapePages[i[3] - '0']).toUtf8(std::string_view(bytes, 2), out);
            run = i += 8;
            continue;
        }
        // The test of i[1] keeps a lone lead byte at the end of the value from carrying i past the
        // NUL.
        i += doubleByte(page, c) && i[1] ? 2 : 1;
    }
    appendBytes(input, run, static_cast<std::size_t>(i - run), out);
    // Decoding can lengthen the text, so it is cut to fit value, which must hold kPairValueBytes.
    // The cut moves back while it would fall inside a UTF-8 character.
    std::size_t n = std::min(out.size(), static_cast<std::size_t>(kPairValueBytes - 1));
    while (n > 0 && n < out.size() && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;  // a whole character
    std::memcpy(value, out.data(), n);
    value[n] = '\0';
}

// ---- binary groups ----

bool readBytes(DxfInput& input, void* to, int count) {
    const int n = _lread(input.file, to, static_cast<UINT>(count));
    if (n == HFILE_ERROR) input.readError = GetLastError();
    // A short read is a failure too; when readError stays unset, the file ended. A count of 0,
    // from an empty chunk, succeeds.
    return n == count;
}

template <class T>
bool readLittle(DxfInput& input, T& v) {
    unsigned char b[sizeof(T)];
    if (!readBytes(input, b, sizeof b)) return false;
    std::uint64_t u = 0;
    // Building the number from the last byte down makes the result independent of the host's byte
    // order: 0A 00 gives 10. A double then takes over the bits unchanged.
    for (std::size_t i = sizeof b; i-- > 0;) u = u << 8 | b[i];
    if constexpr (sizeof(T) == 8 && std::is_floating_point_v<T>) std::memcpy(&v, &u, 8);
    else v = static_cast<T>(u);
    return true;
}

// A zero-ended string: what fits, the rest passed over.
bool readString(DxfInput& input, char* value) {
    const long start = _llseek(input.file, 0, FILE_CURRENT);
    char chunk[kLineBufferBytes];
    long at = start;
    bool first = true;
    for (;;) {
        const int n = _lread(input.file, chunk, sizeof chunk);
        if (n == HFILE_ERROR) input.readError = GetLastError();
        if (n <= 0) return false;
        const void* nul = std::memchr(chunk, '\0', static_cast<std::size_t>(n));
        const int used = nul ? static_cast<int>(static_cast<const char*>(nul) - chunk) : n;
        if (first) {
            // Only the first block supplies the value; later blocks are searched just for the NUL.
            // A block without one fills the whole buffer, hence the room kept for the terminator.
            const int kept = std::min(used, kLineBufferBytes - 1);
            std::memcpy(value, chunk, static_cast<std::size_t>(kept));
            value[kept] = '\0';
            first = false;
        }
        // The block was read beyond the string, so the file goes back to the byte after the NUL:
        // with at 100 and the NUL at index 5, to 106. The next pair starts there.
        if (nul) return _llseek(input.file, at + used + 1, FILE_BEGIN) >= 0;
        at += n;
    }
}

void formatNumber(Pair& pair, double v, bool integer) {
    pair.number = v;
    // Forty characters are ample for a 64-bit integer or the shortest exact form of a double.
    // to_chars writes no terminator, so one is added at r.ptr.
    const auto r = integer ? std::to_chars(pair.value, pair.value + 40, static_cast<long long>(v))
                           : std::to_chars(pair.value, pair.value + 40, v);
    *r.ptr = '\0';
}

bool readBinaryPair(DxfInput& input, Pair& pair) {
    // In a binary file this is the byte offset of the pair, not a line number.
    pair.line = _llseek(input.file, 0, FILE_CURRENT);
    int code = 0;
    if (input.shortCodes) {
        unsigned char c;
        if (!readLittle(input, c)) return false;
        std::uint16_t extended = 0;
        // In the short form a code takes one byte, and 255 announces a two-byte code after it: FF
        // E8 03 is 1000.
        if (c == 255 && !readLittle(input, extended)) return false;
        code = c == 255 ? extended : c;
    } else {
        std::int16_t c;
        if (!readLittle(input, c)) return false;
        code = c;
    }
    pair.code = code;
    const GroupType type = code >= 0 && code < static_cast<int>(std::size(kGroupTypes.type)) ? kGroupTypes.type[code] : gText;
    // Nothing in the file marks how long a value is apart from its type, so a wrong range in
    // kGroupRanges would make every later pair start at the wrong byte.
    switch (type) {
        case gText:
            if (!readString(input, pair.value)) return false;
            if (code != 1) trimEnd(pair.value);
            decodeText(input, pair.value);
            return true;
        case gReal: {
            double v;
            if (!readLittle(input, v)) return false;
            // The eight bytes are already consumed, so a non-finite value is delivered as 0,
            // whereas readPair drops a text pair whose number does not parse.
            formatNumber(pair, std::isfinite(v) ? v : 0, false);
            return true;
        }
        case gInt16: {
            std::int16_t v;
            if (!readLittle(input, v)) return false;
            formatNumber(pair, v, true);
            return true;
        }
        case gInt32: {
            std::int32_t v;
            if (!readLittle(input, v)) return false;
            formatNumber(pair, v, true);
            return true;
        }
        case gInt64: {
            std::int64_t v;
            if (!readLittle(input, v)) return false;
            formatNumber(pair, static_cast<double>(v), true);
            return true;
        }
        case gBool: {
            unsigned char v;
            if (!readLittle(input, v)) return false;
            formatNumber(pair, v, true);
            return true;
        }
        case gChunk: {
            unsigned char length;
            unsigned char bytes[255];
            // The length byte has to be read first, and || guarantees that order. Each byte
            // becomes two hex digits, 1F A0 giving "1FA0", so value needs up to 511 bytes with the
            // NUL; pair.number is not set.
            if (!readLittle(input, length) || !readBytes(input, bytes, length)) return false;
            static constexpr char kHex[] = "0123456789ABCDEF";
            for (int i = 0; i < length; ++i) {
                pair.value[2 * i] = kHex[bytes[i] >> 4];
                pair.value[2 * i + 1] = kHex[bytes[i] & 15];
            }
            pair.value[2 * length] = '\0';
            return true;
        }
    }
    return false;
}

}  // namespace

// Codes below 0 or above 1071 have no table entry and count as text; 40 is gReal, 1071 gInt32,
// 1072 gText.
GroupType groupType(int code) {
    return code >= 0 && code < static_cast<int>(std::size(kGroupTypes.type)) ? kGroupTypes.type[code] : gText;
}

bool beginDxf(DxfInput& input) {
    // Two bytes more than the sentinel, to see how the first group code is stored. A file too
    // short to fill them goes on to the text check.
    char head[kSentinelBytes + 2];
    const int n = _lread(input.file, head, sizeof head);
    if (n == HFILE_ERROR) {
        input.readError = GetLastError();
        return false;
    }
    if (n == static_cast<int>(sizeof head) && std::memcmp(head, kBinarySentinel, kSentinelBytes) == 0) {
        input.binary = true;
        // The first code is 0. If it takes one byte, the next byte is already the S of the value;
        // if it takes two, that byte is 0 as well.
        input.shortCodes = head[kSentinelBytes] == 0 && head[kSentinelBytes + 1] != 0;  // 0, then "SECTION"
        return _llseek(input.file, kSentinelBytes, FILE_BEGIN) == kSentinelBytes;
    }
    _llseek(input.file, 0, FILE_BEGIN);
    bool section = false;
    char code[kLineBufferBytes], value[kLineBufferBytes];
    // Several pairs are tried because others, such as comments, may stand before the first
    // SECTION. A line that is no group code ends the trial at once.
    for (int i = 0; i < kFirstPairs && !section; ++i) {
        int c = 0;
        if (!readLine(input, code, kLineBufferBytes) || !readLine(input, value, kLineBufferBytes) || !parseCode(code, c)) break;
        trimEnd(value);
        section = c == 0 && std::strcmp(value, "SECTION") == 0;
    }
    // A failed read says nothing about the format, so it returns before notDxf is set.
    if (input.readError != 0) return false;
    input.notDxf = !section;
    // The trial read lines that readPair will read again, so the count returns to 0 together with
    // the file position.
    input.lines = 0;
    _llseek(input.file, 0, FILE_BEGIN);
    return section;
}

bool readPair(DxfInput& input, Pair& pair) {
    if (input.binary) return readBinaryPair(input, pair);
    for (;;) {
        char codeLine[kLineBufferBytes];
        if (!readLine(input, codeLine, kLineBufferBytes)) return false;
        // Code and value lines alternate, so a bad code line means the two are out of step, and
        // reading ends instead of guessing where the next pair begins.
        if (!parseCode(codeLine, pair.code)) {
            input.notDxf = true;
            return false;
        }
        if (!readLine(input, pair.value, kLineBufferBytes)) return false;
        pair.line = input.lines;
        const GroupType type = groupType(pair.code);
        if (pair.code != 1) trimEnd(pair.value);  // names and numbers: trailing blanks are not part of them
        if (type == gText) {
            decodeText(input, pair.value);
            return true;
        }
        // A chunk stays as its hex digits, without a number. A numeric code whose value does not
        // parse is passed over: the loop takes the next pair, while nonNumbers counts the dropped
        // one and firstNonNumber keeps the line of the first.
        if (type == gChunk || parseNumber(pair.value, pair.number)) return true;
        if (input.nonNumbers++ == 0) input.firstNonNumber = pair.line;
    }
}

// Gives 0 for a name it cannot turn into a page. Case does not matter: "ANSI_1252" gives 1252,
// "dos850" gives 850 and "Big5" gives 950.
unsigned codePageNumber(const char* name) {
    struct Named {
        const char* name;
        unsigned page;
    };
    static constexpr Named kNamed[] = {{"big5", 950}, {"gb2312", 936}, {"ksc5601", 949}, {"johab", 1361}};
    for (const Named& n : kNamed)
        if (::strcasecmp(name, n.name) == 0) return n.page;
    const char* digits = ::strncasecmp(name, "ansi_", 5) == 0 ? name + 5 : ::strncasecmp(name, "dos", 3) == 0 ? name + 3
                                                                                                              : nullptr;
    unsigned page = 0;
    // The digits must run to the end of the name, so "ansi_1252x" gives 0; a number too large for
    // page leaves it at 0.
    if (!digits || std::from_chars(digits, digits + std::strlen(digits), page).ptr != digits + std::strlen(digits)) return 0;
    return page;
}

}  // namespace drawpane
