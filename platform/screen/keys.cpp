#include "platform/screen/keys.h"

#include "platform/screen/bios.h"
#include "platform/screen/cp437.h"

#include <curses.h>

namespace console {
namespace {

// Rows of the US keyboard: the characters of consecutive scan codes from `firstScan`.
struct KeyRow {
    const char* characters;
    uint8_t firstScan;
};

constexpr KeyRow kRows[] = {
    {"1234567890-=", 0x02}, {"!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", 0x10}, {"QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", 0x1E}, {"ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", 0x2B}, {"|ZXCVBNM<>?", 0x2B},
    {" ", 0x39},
};

// Keys that are not a plain character of a row above.
struct KeyCode {
    int key;
    bool functionKey;
    uint16_t code;
};

constexpr KeyCode kKeys[] = {
    {27, false, bios::kKeyEsc},
    {'\r', false, bios::kKeyEnter},
    {'\n', false, 0x1C0A},
    {KEY_ENTER, true, bios::kKeyEnter},
    {'\t', false, bios::kKeyTab},
    {KEY_BTAB, true, 0x0F00},
    {127, false, bios::kKeyBackspace},
    {8, false, bios::kKeyBackspace},
    {KEY_BACKSPACE, true, bios::kKeyBackspace},
    {KEY_HOME, true, bios::kKeyHome},
    {KEY_FIND, true, bios::kKeyHome},
    {KEY_UP, true, bios::kKeyUp},
    {KEY_PPAGE, true, bios::kKeyPgUp},
    {KEY_LEFT, true, bios::kKeyLeft},
    {KEY_RIGHT, true, bios::kKeyRight},
    {KEY_END, true, bios::kKeyEnd},
    {KEY_SELECT, true, bios::kKeyEnd},
    {KEY_DOWN, true, bios::kKeyDown},
    {KEY_NPAGE, true, bios::kKeyPgDn},
    {KEY_IC, true, 0x5200},
    {KEY_DC, true, 0x5300},
    {KEY_F(11), true, 0x8500},
    {KEY_F(12), true, 0x8600},
};

uint16_t scanOfLetter(int letter) {
    for (const KeyRow& row : kRows)
        for (int i = 0; row.characters[i]; ++i)
            if (row.characters[i] == letter) return static_cast<uint16_t>((row.firstScan + i) << 8);
    return 0;
}

}  // namespace

uint16_t decodeKey(int key, bool functionKey) {
    for (const KeyCode& k : kKeys)
        if (k.key == key && k.functionKey == functionKey) return k.code;
    if (functionKey) {
        if (key >= KEY_F(1) && key <= KEY_F(10))
            return static_cast<uint16_t>(bios::kKeyF1 + ((key - KEY_F(1)) << 8));
        return 0;
    }
    if (key >= 1 && key <= 26) return static_cast<uint16_t>(scanOfLetter('a' + key - 1) | key);
    if (key >= 0x20 && key < 0x7F) return static_cast<uint16_t>(scanOfLetter(key) | key);
    const int b = key >= 0x80 ? unicodeToCp437(static_cast<char32_t>(key)) : -1;
    return b >= 0x80 ? static_cast<uint16_t>(b) : 0;
}

uint16_t decodeAltKey(int ch) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return 0;
    return scanOfLetter(ch);
}

}  // namespace console
