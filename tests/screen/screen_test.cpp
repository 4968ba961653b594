/*
 * Checks the screen layer without a terminal: terminal bytes decoded into BIOS key codes, text
 * converted to and from code page 437, and a headless console with scripted keys and readable
 * video memory. A key code holds the scan code in its high byte and the character in its low byte.
 * Decoding depends on whether more bytes may still come, so the key tests ask in both ways. The
 * headless tests call startHeadless before they use the keyboard or the video pages.
 */
#include "platform/screen/bios.h"
#include "platform/screen/console.h"
#include "platform/screen/cp437.h"
#include "platform/screen/keys.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Decodes `bytes` as the terminal reader does once no further byte comes: every key named,
// in order (swallowed bytes name none).
std::vector<uint16_t> keysOf(const std::string& bytes) {
    std::vector<uint16_t> keys;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (int at = 0, n = static_cast<int>(bytes.size()); at < n;) {
        const console::DecodedKey k = console::decodeTerminalKey(b + at, n - at, false);
        EXPECT_GT(k.length, 0) << "at byte " << at << " of " << ::testing::PrintToString(bytes);
        // EXPECT does not stop the loop; without this break a length of 0 would keep it at the
        // same byte for ever.
        if (k.length <= 0) break;
        if (k.code != 0) keys.push_back(k.code);
        at += k.length;
    }
    return keys;
}

struct KeyCase {
    const char* bytes;
    uint16_t code;  // 0: swallowed whole
};

class TerminalKeys : public ::testing::Test {
protected:
    // The key tests run under a UTF-8 character locale, and TearDown puts the C locale back so
    // that later tests do not inherit it.
    void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }

    static void expectKeys(const std::vector<KeyCase>& cases) {
        for (const KeyCase& c : cases) {
            const std::string bytes = c.bytes;
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
            const int n = static_cast<int>(bytes.size());
            // The flag true says that more bytes may follow. A complete sequence must still be
            // recognised at once and use all its bytes, without waiting for the next key.
            const console::DecodedKey k = console::decodeTerminalKey(b, n, true);
            EXPECT_EQ(k.length, n) << "all of " << ::testing::PrintToString(bytes) << " is one key";
            EXPECT_EQ(k.code, c.code) << ::testing::PrintToString(bytes);
        }
    }
};

TEST_F(TerminalKeys, CharactersGiveTheirBiosCodes) {
    // "n" and "N" share scan code 0x31 and differ in the low byte, 0x6E and 0x4E. Both Delete
    // (0x7f) and Backspace (0x08) give 0x0E08. An accented letter has scan code 0 and its code
    // page byte, while a character outside the page is consumed whole and gives 0.
    expectKeys({{"\r", 0x1C0D}, {"\t", 0x0F09}, {" ", 0x3920}, {"n", 0x316E}, {"N", 0x314E}, {"d", 0x2064}, {"D", 0x2044}, {"s", 0x1F73}, {"S", 0x1F53}, {"q", 0x1071}, {"1", 0x0231}, {"/", 0x352F}, {"?", 0x353F}, {"\x03", 0x2E03}, {"\x1a", 0x2C1A}, {"\x7f", 0x0E08}, {"\x08", 0x0E08}, {"\xc3\xa9", 0x0082}, {"\xe4\xb8\xad", 0}});
    EXPECT_EQ(console::decodeCharacter(U'ü'), 0x0081);
    EXPECT_EQ(console::decodeCharacter(U'\x1b'), bios::kKeyEsc);
}

TEST_F(TerminalKeys, SequencesOfEveryTerminalFamilyNameTheirKeys) {
    // Keys without a character have a low byte of 0. In the modified forms the second parameter is
    // 2 for Shift, 3 for Alt and 5 for Ctrl: F1 is 0x3B00, and with these 0x5400, 0x6800 and
    // 0x5E00. Shift with End stays 0x4F00. The literal for Alt-1 is split because a digit right
    // after \x1b would be read as part of the hex escape.
    expectKeys({
        // xterm, CSI and SS3 (application mode) forms
        {"\x1b[A", 0x4800},
        {"\x1b[B", 0x5000},
        {"\x1b[C", 0x4D00},
        {"\x1b[D", 0x4B00},
        {"\x1b[H", 0x4700},
        {"\x1b[F", 0x4F00},
        {"\x1bOA", 0x4800},
        {"\x1bOH", 0x4700},
        {"\x1bOF", 0x4F00},
        {"\x1b[Z", 0x0F00},
        {"\x1bOM", 0x1C0D},
        {"\x1bOp", 0x0B30},
        {"\x1bOk", 0x0D2B},
        // vt220 (tmux and screen as well)
        {"\x1b[1~", 0x4700},
        {"\x1b[2~", 0x5200},
        {"\x1b[3~", 0x5300},
        {"\x1b[4~", 0x4F00},
        {"\x1b[5~", 0x4900},
        {"\x1b[6~", 0x5100},
        // rxvt
        {"\x1b[7~", 0x4700},
        {"\x1b[8~", 0x4F00},
        {"\x1b[5$", 0x4900},
        {"\x1b[5^", 0x8400},
        {"\x1b[a", 0x4800},
        {"\x1bOa", 0x8D00},
        {"\x1b\x1b[A", 0x9800},
        // the Linux console
        {"\x1b[[A", 0x3B00},
        {"\x1b[[B", 0x3C00},
        {"\x1b[[E", 0x3F00},
        // function keys in both forms
        {"\x1bOP", 0x3B00},
        {"\x1bOS", 0x3E00},
        {"\x1b[11~", 0x3B00},
        {"\x1b[14~", 0x3E00},
        {"\x1b[15~", 0x3F00},
        {"\x1b[17~", 0x4000},
        {"\x1b[21~", 0x4400},
        {"\x1b[23~", 0x8500},
        {"\x1b[24~", 0x8600},
        // with modifiers: Shift, Alt and Ctrl give the BIOS's own codes
        {"\x1b[1;2P", 0x5400},
        {"\x1b[1;3P", 0x6800},
        {"\x1b[1;5P", 0x5E00},
        {"\x1bO5P", 0x5E00},
        {"\x1b[15;5~", 0x6200},
        {"\x1b[21;2~", 0x5D00},
        {"\x1b[1;5A", 0x8D00},
        {"\x1b[1;5H", 0x7700},
        {"\x1b[4;5~", 0x7500},
        {"\x1b[1;2F", 0x4F00},
        {"\x1b[6;3~", 0xA100},
        // Alt with a letter or a digit
        {"\x1bn", 0x3100},
        {"\x1bX", 0x2D00},
        {"\x1b"
         "1",
         0x7800},
        {"\x1b=", 0x8300},
    });
    for (int n = 1; n <= 10; ++n) {
        // The numbers skip 16: F1 to F5 are 11 to 15 and F6 to F10 are 17 to 21. The BIOS codes
        // have no such gap, so F6 is sent as 17 and must give 0x4000.
        const std::string vt220 = "\x1b[" + std::to_string(n <= 5 ? 10 + n : 11 + n) + "~";
        EXPECT_EQ(keysOf(vt220), std::vector<uint16_t>{static_cast<uint16_t>(0x3B00 + (n - 1) * 0x100)})
            << "F" << n;
    }
}

TEST_F(TerminalKeys, SequencesOfNoKeyAreSwallowedWhole) {
    // Mouse and focus reports, paste marks and terminal replies name no key but must be consumed
    // to their last byte. If decoding stopped early in a mouse report, the remaining "5M" would
    // arrive as typed characters.
    expectKeys({{"\x1b[99~", 0}, {"\x1b[I", 0}, {"\x1b[O", 0}, {"\x1b[M !!", 0}, {"\x1b[<0;10;5M", 0}, {"\x1b[<0;10;5m", 0}, {"\x1b[32;10;5M", 0}, {"\x1b[200~", 0}, {"\x1b[?1;2c", 0}, {"\x1b]11;rgb:0/0/0\x07", 0}, {"\x1b]2;t\x1b\\", 0}, {"\x1b[E", 0}, {"\x1b[1 q", 0}, {"\x1b\r", 0}, {"\x1bOX", 0}});
}

TEST_F(TerminalKeys, BytesThatMayBeginALongerKeyWaitForIt) {
    for (const char* start : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[M!", "\x1b[[", "\xc3",
                              "\x1b\x1b", "\x1b]11;rgb"}) {
        const std::string bytes = start;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        // Length 0 means "not complete yet", unlike a swallowed sequence, which has its full
        // length and code 0. A mouse report, for example, needs three bytes after its M, and here
        // has one.
        EXPECT_EQ(console::decodeTerminalKey(b, static_cast<int>(bytes.size()), true).length, 0)
            << ::testing::PrintToString(bytes);
    }
    // When nothing more comes: a lone Escape is Escape, Esc O is Alt-O, a cut sequence and a
    // cut character are swallowed, two Escapes are two.
    EXPECT_EQ(keysOf("\x1b"), std::vector<uint16_t>{bios::kKeyEsc});
    EXPECT_EQ(keysOf("\x1bO"), std::vector<uint16_t>{0x1800});
    EXPECT_EQ(keysOf("\x1b\x1b"), (std::vector<uint16_t>{bios::kKeyEsc, bios::kKeyEsc}));
    for (const char* cut : {"\x1b[", "\x1b[1;5", "\x1b[M!", "\xc3", "\x1b]11;rgb"})
        EXPECT_EQ(keysOf(cut), std::vector<uint16_t>{}) << ::testing::PrintToString(cut);
}

TEST_F(TerminalKeys, AStreamOfKeysDecodesInOrder) {
    // In order: End, an unknown sequence, Ctrl-F1, space, n, a mouse report, a focus report, F4,
    // an invalid byte, a sequence cut short by the next Escape, Up, and a lone Escape. The
    // unknown, invalid and cut ones and the reports give nothing, and the cut one must not take
    // the Up key with it.
    EXPECT_EQ(keysOf("\x1b[4~\x1b[99~\x1b[1;5P n\x1b[<0;1;1M\x1b[I\x1bOS\xff\x1b[1\x1b[A\x1b"),
              (std::vector<uint16_t>{0x4F00, 0x5E00, 0x3920, 0x316E, 0x3E00, 0x4800, 0x011B}));
}

TEST(CodePage437, EveryByteHasItsOwnGlyph) {
    // The round trip proves the glyphs distinct, since two bytes with one glyph could not both
    // come back. Byte 0 is left out because it is shown as a space, like 0x20.
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(console::unicodeToCp437(console::cp437ToUnicode(static_cast<uint8_t>(b))), b)
            << "byte " << b;
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const Case cases[] = {{0xC9, "╔"}, {0xBB, "╗"}, {0xCD, "═"}, {0xBA, "║"}, {0xDA, "┌"}, {0xC4, "─"}, {0xB3, "│"}, {0xDB, "█"}, {0xDF, "▀"}, {0xDC, "▄"}, {0xB0, "░"}, {0x10, "►"}, {0x11, "◄"}, {0xAE, "«"}, {0xAF, "»"}, {0x00, " "}, {'A', "A"}};
    for (const Case& c : cases) {
        std::string s;
        console::appendUtf8(s, c.byte);
        EXPECT_EQ(s, c.utf8) << "byte " << int{c.byte};
    }
}

// Under a UTF-8 locale (the test's environment gives none: the C locale reads as UTF-8).
TEST(CodePage437, TextFromOutsideIsDecodedAndWrittenAsItsGlyphs) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    struct Case {
        const char* text;
        const char* shown;
    };
    // A valid character without a glyph gives one question mark whatever its length, so a
    // three-byte ideograph becomes a single one, but invalid bytes give one each, as the cut
    // sequence with two shows. Some literals are split so that a following letter such as c or d
    // is not read into the hex escape.
    const Case cases[] = {
        {"PLAN.DWG", "PLAN.DWG"},
        {"\xc3\xbcn\xc3\xaf"
         "c\xc3\xb8"
         "d\xc3\xa9_\xe5\x90\x8d.dwg",
         "\x81n\x8b"
         "c?d\x82_?.dwg"},
        {"caf\xe9.dwg", "caf?.dwg"},  // Latin-1: not valid UTF-8
        {"\xc3\x91"
         "and\xc3\xba \xc2\xbd",
         "\xA5"
         "and\xA3 \xAB"},
        {"a\nb\x1b[31m\x7f", "a?b?[31m?"},         // control characters are no glyphs
        {"\xe2\x95\x94\xe2\x96\x91", "\xC9\xB0"},  // box and shade characters are
        {"cut\xe2\x82", "cut??"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console::toCodePage437(c.text), c.shown) << ::testing::PrintToString(c.text);
}

TEST(HeadlessConsole, KeysComeInOrderAndPeekLeavesThem) {
    console::startHeadless();
    console::scriptKeys({0x011B, 0x3B00});
    EXPECT_EQ(bios::peekKey(), 0x011B);
    EXPECT_EQ(bios::peekKey(), 0x011B);
    EXPECT_EQ(bios::readKey(), 0x011B);
    EXPECT_EQ(bios::readKey(), 0x3B00);
    // One look at an empty queue gives 0, as the BIOS does when no key waits.
    EXPECT_EQ(bios::peekKey(), 0);
    EXPECT_EQ(console::keysLeft(), 0);
}

TEST(HeadlessConsoleDeathTest, ReadingWithNoKeyLeftFailsAtOnce) {
    // The block runs in a child process, so its end does not stop the other tests. No keys are
    // scripted, so a read that could never be answered must fail and not hang.
    EXPECT_DEATH(
        {
            console::startHeadless();
            bios::readKey();
        },
        "no scripted key left");
    // A single empty peek is allowed, but a loop that keeps polling would spin for ever, so
    // repeated peeks must end the process as well.
    EXPECT_DEATH(
        {
            console::startHeadless();
            while (bios::peekKey() == 0) {
            }
        },
        "no scripted key left");
}

TEST(HeadlessConsole, DumpsTheShownPageAsGlyphsAndAttributes) {
    console::startHeadless(3);
    uint16_t* page = bios::videoMemory(bios::kPage0Segment);
    // A cell is a word with the attribute in the high byte and the character in the low byte:
    // 0x1FC9 is glyph 0xC9 in attribute 1F. Index 79 is the last column of the first row, and 80
    // starts the second.
    page[0] = 0x1FC9;
    page[79] = 0x4E41;
    page[80] = 0x0010;
    bios::videoMemory(bios::kPage1Segment)[1] = 0x7058;  // hidden: not in the dump
    const std::string text = console::screenText();
    const std::string attributes = console::screenAttributes();
    EXPECT_EQ(text.substr(0, text.find('\n')), "╔" + std::string(78, ' ') + "A");
    EXPECT_EQ(attributes.substr(0, 6), "1F0707");
    // Attributes take two digits a cell, so column 79 starts at 158, the line break is at 160 and
    // the second row begins with the 00 of cell 80.
    EXPECT_EQ(attributes.substr(158, 5), "4E\n00");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);

    console::startHeadless(7);
    // Mode 7 shows the monochrome segment, so the dump must follow the mode and not stay with the
    // colour pages.
    bios::videoMemory(bios::kMonoSegment)[0] = 0x7041;
    EXPECT_EQ(console::screenText()[0], 'A');
    EXPECT_EQ(console::screenAttributes().substr(0, 2), "70");

    console::startHeadless(1);  // 40 columns
    // Blank cells are one byte each in the text, so the place of the first line break equals the
    // number of columns.
    EXPECT_EQ(console::screenText().find('\n'), 40u);
}

}  // namespace
