#include "platform/screen/bios.h"
#include "platform/screen/console.h"
#include "platform/screen/cp437.h"
#include "platform/screen/keys.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace {

TEST(KeyTable, TerminalKeysGiveTheirBiosCodes) {
    struct Case {
        int key;
        bool functionKey;
        uint16_t code;
    };
    const Case cases[] = {
        {27, false, 0x011B},         {'\r', false, 0x1C0D},       {KEY_ENTER, true, 0x1C0D},
        {'\t', false, 0x0F09},       {' ', false, 0x3920},        {KEY_F(1), true, 0x3B00},
        {KEY_F(5), true, 0x3F00},    {KEY_F(6), true, 0x4000},    {KEY_F(10), true, 0x4400},
        {KEY_HOME, true, 0x4700},    {KEY_UP, true, 0x4800},      {KEY_PPAGE, true, 0x4900},
        {KEY_LEFT, true, 0x4B00},    {KEY_RIGHT, true, 0x4D00},   {KEY_END, true, 0x4F00},
        {KEY_DOWN, true, 0x5000},    {KEY_NPAGE, true, 0x5100},   {'n', false, 0x316E},
        {'N', false, 0x314E},        {'d', false, 0x2064},        {'D', false, 0x2044},
        {'s', false, 0x1F73},        {'S', false, 0x1F53},        {'q', false, 0x1071},
        {'1', false, 0x0231},        {'/', false, 0x352F},        {'?', false, 0x353F},
        {3, false, 0x2E03},          {127, false, 0x0E08},        {KEY_BACKSPACE, true, 0x0E08},
        {0xE9, false, 0x0082},       {KEY_MOUSE, true, 0},        {0x4E2D, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console::decodeKey(c.key, c.functionKey), c.code)
            << "key " << c.key << (c.functionKey ? " (function key)" : "");
}

TEST(KeyTable, AltLettersGiveTheirScanCodeAlone) {
    EXPECT_EQ(console::decodeAltKey('n'), 0x3100);
    EXPECT_EQ(console::decodeAltKey('X'), 0x2D00);
    EXPECT_EQ(console::decodeAltKey('['), 0);
    EXPECT_EQ(console::decodeAltKey('1'), 0);
}

TEST(KeyTable, FunctionKeysF1ToF10FollowEachOther) {
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(console::decodeKey(KEY_F(n), true), 0x3B00 + (n - 1) * 0x100) << "F" << n;
}

TEST(CodePage437, EveryByteHasItsOwnGlyph) {
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(console::unicodeToCp437(console::cp437ToUnicode(static_cast<uint8_t>(b))), b)
            << "byte " << b;
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const Case cases[] = {{0xC9, "╔"}, {0xBB, "╗"}, {0xCD, "═"}, {0xBA, "║"}, {0xDA, "┌"},
                          {0xC4, "─"}, {0xB3, "│"}, {0xDB, "█"}, {0xDF, "▀"}, {0xDC, "▄"},
                          {0xB0, "░"}, {0x10, "►"}, {0x11, "◄"}, {0xAE, "«"}, {0xAF, "»"},
                          {0x00, " "}, {'A', "A"}};
    for (const Case& c : cases) {
        std::string s;
        console::appendUtf8(s, c.byte);
        EXPECT_EQ(s, c.utf8) << "byte " << int{c.byte};
    }
}

TEST(HeadlessConsole, KeysComeInOrderAndPeekLeavesThem) {
    console::startHeadless();
    console::scriptKeys({0x011B, 0x3B00});
    EXPECT_EQ(bios::peekKey(), 0x011B);
    EXPECT_EQ(bios::peekKey(), 0x011B);
    EXPECT_EQ(bios::readKey(), 0x011B);
    EXPECT_EQ(bios::readKey(), 0x3B00);
    EXPECT_EQ(bios::peekKey(), 0);
    EXPECT_EQ(console::keysLeft(), 0);
}

TEST(HeadlessConsoleDeathTest, ReadingWithNoKeyLeftFailsAtOnce) {
    EXPECT_DEATH(
        {
            console::startHeadless();
            bios::readKey();
        },
        "no scripted key left");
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
    page[0] = 0x1FC9;
    page[79] = 0x4E41;
    page[80] = 0x0010;
    bios::videoMemory(bios::kPage1Segment)[1] = 0x7058;  // hidden: not in the dump
    const std::string text = console::screenText();
    const std::string attributes = console::screenAttributes();
    EXPECT_EQ(text.substr(0, text.find('\n')), "╔" + std::string(78, ' ') + "A");
    EXPECT_EQ(attributes.substr(0, 6), "1F0707");
    EXPECT_EQ(attributes.substr(158, 5), "4E\n00");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);

    console::startHeadless(7);
    bios::videoMemory(bios::kMonoSegment)[0] = 0x7041;
    EXPECT_EQ(console::screenText()[0], 'A');
    EXPECT_EQ(console::screenAttributes().substr(0, 2), "70");

    console::startHeadless(1);  // 40 columns
    EXPECT_EQ(console::screenText().find('\n'), 40u);
}

}  // namespace
