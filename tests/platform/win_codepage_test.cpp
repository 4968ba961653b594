// Code pages and the character sets of fonts through the C library's converters.
#include <gtest/gtest.h>

#include "platform/win/codepage.h"

namespace {

// Converts short strings between code page bytes and UTF-8 in both directions, first with the page
// given by its number, then with the converter choosing a character set for the text. Both tests
// run over tables of cases whose bytes are written out as escapes, so a result is compared with
// fixed bytes and not only with its own reverse. Characters a page cannot hold are covered as
// well, with the exact replacement expected.
TEST(CodePage, BytesToUtf8AndBack) {
    struct Case {
        unsigned page;
        std::string bytes, utf8;
    } cases[] = {
        {1252, "Gr\xFC\xDF \x80", "Grüß €"},
        {1250, "\xA3\xF3"
               "d\x9F",
         "Łódź"},
        {1251, "\xCF\xEB\xE0\xED", "План"},
        {932, "\x93\xFA\x96\x7B", "日本"},
        {437, "\x81\xE1", "üß"},
        {65001, "\xC3\xBC", "ü"},
    };
    for (const Case& c : cases) {
        const win::CodePage page(c.page);
        ASSERT_TRUE(page.known()) << c.page;
        std::string utf8, bytes;
        page.toUtf8(c.bytes, utf8);
        EXPECT_EQ(utf8, c.utf8) << c.page;
        EXPECT_TRUE(page.fromUtf8(c.utf8, bytes)) << c.page;
        EXPECT_EQ(bytes, c.bytes) << c.page;
    }
    // What a code page lacks: U+FFFD one way, '?' the other, and the conversion goes on.
    std::string utf8, bytes;
    // The literal is split because a hex escape takes every hex digit after it: "\xFFb" would be
    // read as one escape.
    win::CodePage(932).toUtf8("a\xFF"
                              "b",
                              utf8);
    EXPECT_EQ(utf8, "a\xEF\xBF\xBD"
                    "b");
    // The false result reports the lost character, yet the output is still filled in.
    EXPECT_FALSE(win::CodePage(1252).fromUtf8("a日b", bytes));
    EXPECT_EQ(bytes, "a?b");
    EXPECT_FALSE(win::CodePage(12345).known());
}

// "Süd 日本" shows the choice: ANSI lacks the two ideographs, Shift-JIS lacks the ü, GB2312 lacks
// nothing and is taken.
TEST(CharSetText, TheFirstCharacterSetHoldingTheText) {
    struct Case {
        std::string utf8;
        unsigned char charSet;
        std::string bytes;
    } cases[] = {
        {"plain", win::ANSI_CHARSET, "plain"},
        {"Süd ±", win::ANSI_CHARSET, "S\xFC"
                                     "d \xB1"},
        {"Łódź", win::EASTEUROPE_CHARSET, "\xA3\xF3"
                                          "d\x9F"},
        {"План", win::RUSSIAN_CHARSET, "\xCF\xEB\xE0\xED"},
        {"日本", win::SHIFTJIS_CHARSET, "\x93\xFA\x96\x7B"},
        {"평면", win::HANGUL_CHARSET, "\xC6\xF2\xB8\xE9"},
        {"Süd 日本", win::GB2312_CHARSET, "S\xA8\xB9"
                                          "d \xC8\xD5\xB1\xBE"},  // GBK has Latin letters too
        {"Łódź 日本", win::EASTEUROPE_CHARSET, "\xA3\xF3"
                                               "d\x9F ??"},                 // no one set holds both
        {"ä 日本語", win::SHIFTJIS_CHARSET, "? \x93\xFA\x96\x7B\x8C\xEA"},  // the first lacking the fewest
    };
    win::CharSetText text;
    for (const Case& c : cases) {
        std::string bytes, back;
        EXPECT_EQ(text.encode(c.utf8, bytes), c.charSet) << c.utf8;
        EXPECT_EQ(bytes, c.bytes) << c.utf8;
        text.decode(c.charSet, bytes, back);
        // A '?' in the expected bytes stands for a lost character, so only cases without one can
        // come back unchanged.
        if (c.bytes.find('?') == std::string::npos) {
            EXPECT_EQ(back, c.utf8);
        }
    }
}

}  // namespace
