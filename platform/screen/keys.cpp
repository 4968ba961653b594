#include "platform/screen/keys.h"

#include "platform/screen/bios.h"
#include "platform/screen/cp437.h"

#include <cwchar>

namespace console {
namespace {

constexpr unsigned char kEscape = 0x1B;
// A sequence longer than this is no key: what came is swallowed.
constexpr int kLongestSequence = 32;

// Rows of the US keyboard: the characters of consecutive scan codes from `firstScan`.
struct KeyRow {
    const char* characters;
    uint8_t firstScan;
};

constexpr KeyRow kRows[] = {
    {"1234567890-=", 0x02},
    {"!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", 0x10},
    {"QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", 0x1E},
    {"ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", 0x2B},
    {"|ZXCVBNM<>?", 0x2B},
    {" ", 0x39},
};

// Characters that are not a plain character of a row above.
struct CharacterCode {
    char32_t ch;
    uint16_t code;
};

constexpr CharacterCode kCharacters[] = {
    {kEscape, bios::kKeyEsc},
    {'\r', bios::kKeyEnter},
    {'\n', 0x1C0A},
    {'\t', bios::kKeyTab},
    {0x7F, bios::kKeyBackspace},
    {0x08, bios::kKeyBackspace},
};

// A key's BIOS codes alone and with Shift, Ctrl or Alt.
struct ModifiedCodes {
    uint16_t plain, shift, ctrl, alt;
};

constexpr ModifiedCodes kUp = {bios::kKeyUp, bios::kKeyUp, 0x8D00, 0x9800};
constexpr ModifiedCodes kDown = {bios::kKeyDown, bios::kKeyDown, 0x9100, 0xA000};
constexpr ModifiedCodes kRight = {bios::kKeyRight, bios::kKeyRight, 0x7400, 0x9D00};
constexpr ModifiedCodes kLeft = {bios::kKeyLeft, bios::kKeyLeft, 0x7300, 0x9B00};
constexpr ModifiedCodes kHome = {bios::kKeyHome, bios::kKeyHome, 0x7700, 0x9700};
constexpr ModifiedCodes kEnd = {bios::kKeyEnd, bios::kKeyEnd, 0x7500, 0x9F00};
constexpr ModifiedCodes kPgUp = {bios::kKeyPgUp, bios::kKeyPgUp, 0x8400, 0x9900};
constexpr ModifiedCodes kPgDn = {bios::kKeyPgDn, bios::kKeyPgDn, 0x7600, 0xA100};
constexpr ModifiedCodes kInsert = {0x5200, 0x5200, 0x9200, 0xA200};
constexpr ModifiedCodes kDelete = {0x5300, 0x5300, 0x9300, 0xA300};
constexpr ModifiedCodes kBackTab = {0x0F00, 0x0F00, 0x9400, 0xA500};
constexpr ModifiedCodes kPadEnter = {bios::kKeyEnter, bios::kKeyEnter, 0x1C0A, 0xA600};

// F1 to F10 follow each other in each of the four ranges; F11 and F12 stand apart.
constexpr ModifiedCodes functionKey(int n) {
    if (n == 11) return {0x8500, 0x8700, 0x8900, 0x8B00};
    if (n == 12) return {0x8600, 0x8800, 0x8A00, 0x8C00};
    const int i = n - 1;
    return {static_cast<uint16_t>((0x3B + i) << 8), static_cast<uint16_t>((0x54 + i) << 8),
            static_cast<uint16_t>((0x5E + i) << 8), static_cast<uint16_t>((0x68 + i) << 8)};
}

// Modifier bits as xterm counts them in its parameter (parameter - 1).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

uint16_t withModifiers(const ModifiedCodes& codes, int modifiers) {
    if (modifiers & kCtrl) return codes.ctrl;
    if (modifiers & (kAlt | kMeta)) return codes.alt;
    if (modifiers & kShift) return codes.shift;
    return codes.plain;
}

// A sequence ending in a letter: ESC [ ... letter or ESC O ... letter.
struct FinalKey {
    unsigned char final;
    ModifiedCodes codes;
    int modifiers;  // those the final itself stands for (rxvt)
};

constexpr FinalKey kCsiFinals[] = {
    {'A', kUp, 0},
    {'B', kDown, 0},
    {'C', kRight, 0},
    {'D', kLeft, 0},
    {'H', kHome, 0},
    {'F', kEnd, 0},
    {'P', functionKey(1), 0},
    {'Q', functionKey(2), 0},
    {'R', functionKey(3), 0},
    {'S', functionKey(4), 0},
    {'Z', kBackTab, 0},
    {'a', kUp, kShift},
    {'b', kDown, kShift},
    {'c', kRight, kShift},
    {'d', kLeft, kShift},
};

constexpr FinalKey kSs3Finals[] = {
    {'A', kUp, 0},
    {'B', kDown, 0},
    {'C', kRight, 0},
    {'D', kLeft, 0},
    {'H', kHome, 0},
    {'F', kEnd, 0},
    {'P', functionKey(1), 0},
    {'Q', functionKey(2), 0},
    {'R', functionKey(3), 0},
    {'S', functionKey(4), 0},
    {'M', kPadEnter, 0},
    {'a', kUp, kCtrl},
    {'b', kDown, kCtrl},
    {'c', kRight, kCtrl},
    {'d', kLeft, kCtrl},
};

// The numeric pad in application mode, ESC O j to ESC O y.
constexpr char kPadCharacters[] = "*+,-./0123456789";

// ESC [ number ~ (vt220, xterm, rxvt, the Linux console).
struct NumberedKey {
    int number;
    ModifiedCodes codes;
};

constexpr NumberedKey kNumbered[] = {
    {1, kHome},
    {2, kInsert},
    {3, kDelete},
    {4, kEnd},
    {5, kPgUp},
    {6, kPgDn},
    {7, kHome},
    {8, kEnd},
    {11, functionKey(1)},
    {12, functionKey(2)},
    {13, functionKey(3)},
    {14, functionKey(4)},
    {15, functionKey(5)},
    {17, functionKey(6)},
    {18, functionKey(7)},
    {19, functionKey(8)},
    {20, functionKey(9)},
    {21, functionKey(10)},
    {23, functionKey(11)},
    {24, functionKey(12)},
};

// Alt with a digit, "-" or "=": 7800h to 8300h.
constexpr char kAltNumberRow[] = "1234567890-=";

uint16_t scanOfLetter(int letter) {
    for (const KeyRow& row : kRows)
        for (int i = 0; row.characters[i]; ++i)
            if (row.characters[i] == letter) return static_cast<uint16_t>((row.firstScan + i) << 8);
    return 0;
}

bool isLetter(int ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// A key typed with Alt (Esc and the character): scan code x 256 as the BIOS gives it, 0 for
// one the BIOS does not report.
uint16_t altKey(int ch) {
    if (isLetter(ch)) return scanOfLetter(ch);
    for (int i = 0; kAltNumberRow[i]; ++i)
        if (kAltNumberRow[i] == ch) return static_cast<uint16_t>((0x78 + i) << 8);
    return 0;
}

bool isParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool isIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }

// The bytes so far begin a longer key: wait for it, or swallow them when nothing more comes.
DecodedKey unfinished(int count, bool more) {
    return more && count < kLongestSequence ? DecodedKey{0, 0} : DecodedKey{count, 0};
}

// The numbers of a parameter string ("1;5", "24;2"); sub-parameters after ':' are left out.
// Returns how many were given; a missing one counts as 0.
int readNumbers(const unsigned char* p, int length, int (&numbers)[2]) {
    numbers[0] = numbers[1] = 0;
    int n = 0;
    bool inSub = false;
    for (int i = 0; i < length; ++i) {
        if (p[i] == ';') {
            ++n;
            inSub = false;
        } else if (p[i] == ':') {
            inSub = true;
        } else if (!inSub && n < 2 && p[i] >= '0' && p[i] <= '9' && numbers[n] < 10000) {
            numbers[n] = numbers[n] * 10 + (p[i] - '0');
        }
    }
    return length == 0 ? 0 : n + 1;
}

// The code of a sequence ending in `final` with `modifiers`, from a table; 0 when not there.
template <std::size_t N>
uint16_t finalCode(const FinalKey (&table)[N], unsigned char final, int modifiers) {
    for (const FinalKey& k : table)
        if (k.final == final) return withModifiers(k.codes, modifiers | k.modifiers);
    return 0;
}

uint16_t numberedCode(int number, int modifiers) {
    for (const NumberedKey& k : kNumbered)
        if (k.number == number) return withModifiers(k.codes, modifiers);
    return 0;
}

// xterm's modifier parameter (1 + bits) to bits.
int modifierBits(int parameter) { return parameter > 1 ? parameter - 1 : 0; }

// ESC [ ... (`count` bytes from the ESC).
DecodedKey decodeCsi(const unsigned char* b, int count, bool more, int modifiers) {
    if (count < 3) return unfinished(count, more);
    if (b[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to ESC [ [ E
        if (count < 4) return unfinished(count, more);
        const bool named = b[3] >= 'A' && b[3] <= 'E';
        return {4, named ? withModifiers(functionKey(b[3] - 'A' + 1), modifiers) : uint16_t{0}};
    }
    if (b[2] == 'M') return count < 6 ? unfinished(count, more) : DecodedKey{6, 0};  // X10 mouse
    int end = 2;
    while (end < count && isParameter(b[end])) ++end;
    if (end == count) return unfinished(count, more);
    const unsigned char final = b[end];
    if (isIntermediate(final) && final != '$') {
        // A sequence of no key, swallowed to its final byte.
        while (end < count && isIntermediate(b[end])) ++end;
        if (end == count) return unfinished(count, more);
        return {isFinal(b[end]) ? end + 1 : end, 0};
    }
    if (!isFinal(final) && final != '$') return {end, 0};  // cut by a control: the rest goes on
    const DecodedKey swallowed{end + 1, 0};
    if (end > 2 && b[2] >= '<') return swallowed;  // private replies, SGR mouse reports
    int numbers[2];
    const int given = readNumbers(b + 2, end - 2, numbers);
    switch (final) {
        case '~': return {end + 1, numberedCode(numbers[0], modifiers | modifierBits(numbers[1]))};
        case '$': return {end + 1, numberedCode(numbers[0], modifiers | kShift)};
        case '^': return {end + 1, numberedCode(numbers[0], modifiers | kCtrl)};
        case '@': return {end + 1, numberedCode(numbers[0], modifiers | kCtrl | kShift)};
        default: break;
    }
    // ESC [ 1 ; 5 A, or ESC [ 5 A from terminals that give the modifier alone.
    const int modifier = given >= 2 ? numbers[1] : given == 1 ? numbers[0]
                                                              : 1;
    return {end + 1, finalCode(kCsiFinals, final, modifiers | modifierBits(modifier))};
}

// ESC O ... (`count` bytes from the ESC).
DecodedKey decodeSs3(const unsigned char* b, int count, bool more, int modifiers) {
    if (count < 3) return more ? DecodedKey{0, 0} : DecodedKey{2, altKey('O')};
    int end = 2;
    while (end < count && isParameter(b[end])) ++end;
    if (end == count) return unfinished(count, more);
    if (!isFinal(b[end])) return end == 2 ? DecodedKey{2, altKey('O')} : DecodedKey{end, 0};
    int numbers[2];
    const int given = readNumbers(b + 2, end - 2, numbers);
    const int bits = modifiers | modifierBits(given >= 2 ? numbers[1] : numbers[0]);
    const unsigned char final = b[end];
    if (final >= 'j' && final <= 'y') return {end + 1, decodeCharacter(kPadCharacters[final - 'j'])};
    return {end + 1, finalCode(kSs3Finals, final, bits)};
}

// ESC ] ... BEL or ESC \ : a report from the terminal, swallowed whole.
DecodedKey decodeOsc(const unsigned char* b, int count, bool more) {
    for (int i = 2; i < count; ++i) {
        if (b[i] == 0x07) return {i + 1, 0};
        if (b[i] == kEscape && i + 1 < count && b[i + 1] == '\\') return {i + 2, 0};
    }
    return more && count < kLongestSequence * 4 ? DecodedKey{0, 0} : DecodedKey{count, 0};
}

DecodedKey decodeEscape(const unsigned char* b, int count, bool more) {
    if (count == 1) return more ? DecodedKey{0, 0} : DecodedKey{1, bios::kKeyEsc};
    switch (b[1]) {
        case '[': return decodeCsi(b, count, more, 0);
        case 'O': return decodeSs3(b, count, more, 0);
        case ']': return decodeOsc(b, count, more);
        case kEscape: {
            // ESC ESC [ ... and ESC ESC O ...: a key with Alt (rxvt); else the first is Escape.
            if (count == 2) return more ? DecodedKey{0, 0} : DecodedKey{1, bios::kKeyEsc};
            if (b[2] != '[' && b[2] != 'O') return {1, bios::kKeyEsc};
            const DecodedKey k = b[2] == '[' ? decodeCsi(b + 1, count - 1, more, kAlt)
                                             : decodeSs3(b + 1, count - 1, more, kAlt);
            return k.length == 0 ? k : DecodedKey{k.length + 1, k.code};
        }
        default: return {2, altKey(b[1])};
    }
}

}  // namespace

uint16_t decodeCharacter(char32_t ch) {
    for (const CharacterCode& c : kCharacters)
        if (c.ch == ch) return c.code;
    if (ch >= 1 && ch <= 26)
        return static_cast<uint16_t>(scanOfLetter(static_cast<int>('a' + ch - 1)) | ch);
    if (ch >= 0x20 && ch < 0x7F)
        return static_cast<uint16_t>(scanOfLetter(static_cast<int>(ch)) | ch);
    const int b = ch >= 0x80 ? unicodeToCp437(ch) : -1;
    return b >= 0x80 ? static_cast<uint16_t>(b) : 0;
}

DecodedKey decodeTerminalKey(const unsigned char* bytes, int count, bool more) {
    if (bytes[0] == kEscape) return decodeEscape(bytes, count, more);
    if (bytes[0] < 0x80) return {1, decodeCharacter(bytes[0])};
    std::mbstate_t state{};
    wchar_t ch = 0;
    const std::size_t n = std::mbrtowc(&ch, reinterpret_cast<const char*>(bytes),
                                       static_cast<std::size_t>(count), &state);
    if (n == static_cast<std::size_t>(-2)) return more ? DecodedKey{0, 0} : DecodedKey{count, 0};
    if (n == static_cast<std::size_t>(-1) || n == 0) return {1, 0};
    return {static_cast<int>(n), decodeCharacter(static_cast<char32_t>(ch))};
}

}  // namespace console
