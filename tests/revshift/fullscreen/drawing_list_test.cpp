// The drawing list's parts: column texts, comparisons, the sort and the scan.
#include "revshift/shell/drawing_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/revshift/fullscreen/shell_kit.h"

using namespace revshift;

namespace {

// Value initialisation zeroes the entry first, and the copy stops one byte short of the array, so
// a name too long for it is cut but still ends in a zero byte.
DrawingEntry entry(const char* name, uint16_t date, uint16_t time, uint64_t size) {
    DrawingEntry e{};
    std::strncpy(e.found.name, name, sizeof e.found.name - 1);
    e.found.date = date;
    e.found.time = time;
    e.found.size = size;
    return e;
}

TEST(DrawingList, DatesHaveATwoDigitYearAndTimesTheirSeconds) {
    struct Case {
        uint16_t date;
        const char* text;
    };
    // A date word is (year - 1980) * 512 + month * 32 + day. Year field 11 gives 1991, shown as
    // 91; 20 gives 2000, whose 00 must keep both digits; 127, the highest the seven bits hold,
    // gives 2107 and so 07.
    const Case dates[] = {{11 * 512 + 1 * 32 + 5, "1-5-91"},
                          {20 * 512 + 12 * 32 + 31, "12-31-00"},
                          {21 * 512 + 7 * 32 + 4, "7-4-01"},
                          {46 * 512 + 12 * 32 + 22, "12-22-26"},
                          {127 * 512 + 12 * 32 + 31, "12-31-07"}};
    char buffer[16];
    for (const Case& c : dates) {
        formatDosDate(c.date, buffer);
        EXPECT_STREQ(buffer, c.text);
    }
    // The low five bits of a time word count steps of two seconds, so 29 is shown as 58.
    formatDosTime(9 * 2048 + 5 * 32 + 29, buffer);
    EXPECT_STREQ(buffer, "09:05:58");
    formatDosTime(23 * 2048 + 59 * 32 + 0, buffer);
    EXPECT_STREQ(buffer, "23:59:00");
}

TEST(DrawingList, ComparisonsOrderByNameDateAndSize) {
    // Names with letters folded; dates from 2044 on (date words from 8000h) after earlier
    // ones; sizes more than 4 GiB apart.
    EXPECT_LT(compareByName(entry("abc.dwg", 0, 0, 0), entry("ABD.DWG", 0, 0, 0)), 0);
    EXPECT_EQ(compareByName(entry("Plan.dwg", 0, 0, 0), entry("PLAN.DWG", 0, 0, 0)), 0);
    EXPECT_LT(compareByName(entry("PLAN", 0, 0, 0), entry("PLAN.DWG", 0, 0, 0)), 0);
    // The underscore is 5Fh, between Z (5Ah) and z (7Ah). It comes after Z only if letters are
    // folded to capitals; folding to small letters would turn this order round.
    EXPECT_GT(compareByName(entry("_", 0, 0, 0), entry("Z", 0, 0, 0)), 0);
    // The later time on the earlier day must not outweigh the date: times count only between equal
    // dates.
    EXPECT_LT(compareByDate(entry("a", 0x1000, 0xFFFF, 0), entry("b", 0x1001, 0, 0)), 0);
    EXPECT_LT(compareByDate(entry("a", 0x1000, 5, 0), entry("b", 0x1000, 6, 0)), 0);
    // Taken as a signed 16-bit number, 9000h would be negative and come first.
    EXPECT_LT(compareByDate(entry("a", 0x2000, 0, 0), entry("b", 0x9000, 0, 0)), 0);
    EXPECT_EQ(compareByDate(entry("a", 0x2000, 7, 0), entry("b", 0x2000, 7, 0)), 0);
    // The low 32 bits of 5 << 32 are zero, so a difference narrowed to int would be 1 here and
    // give the wrong sign. In the next check 3 << 31 would narrow to a negative number.
    EXPECT_LT(compareBySize(entry("a", 0, 0, 1), entry("b", 0, 0, uint64_t{5} << 32)), 0);
    EXPECT_GT(compareBySize(entry("a", 0, 0, uint64_t{3} << 31), entry("b", 0, 0, 0)), 0);
}

TEST(DrawingList, SortIsAscendingForEveryComparison) {
    std::vector<DrawingEntry> entries;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        // 17, 7 and 11 share no factor with 40, so names, dates and sizes each run through 0 to 39
        // once, in three different orders: i = 1 gives N17.DWG, date 7, size 11.
        std::snprintf(name, sizeof name, "N%02d.DWG", (i * 17) % 40);
        entries.push_back(entry(name, static_cast<uint16_t>((i * 7) % 40), 0,
                                static_cast<uint64_t>((i * 11) % 40)));
    }
    // The same array is sorted again by the next comparison, so the date sort starts from name
    // order and the size sort from date order.
    for (EntryComparison compare : {compareByName, compareByDate, compareBySize}) {
        EXPECT_EQ(sortEntries(entries.data(), static_cast<int>(entries.size()), compare), 1);
        for (std::size_t i = 1; i < entries.size(); ++i)
            EXPECT_LE(compare(entries[i - 1], entries[i]), 0) << i;
    }
    EXPECT_EQ(sortEntries(entries.data(), 0, compareByName), 1);
}

TEST(DrawingList, SizesTooWideForTheirColumnAreShownInUnitsOf1024) {
    struct Case {
        uint64_t size;
        int width;
        const char* text;
    };
    // The unit grows until the text fits: 1 << 40 would be 1073741824K, too wide for nine, so it
    // becomes 1048576M. Rounding goes up, 123456 / 1024 = 120.6 giving 121K, and must not wrap at
    // UINT64_MAX, as adding 1023 first would.
    const Case cases[] = {
        {0, 9, "0"},
        {999999999, 9, "999999999"},
        {1000000000, 9, "976563K"},  // rounded up
        {uint64_t{5} << 30, 9, "5242880K"},
        {uint64_t{1} << 40, 9, "1048576M"},
        {UINT64_MAX, 9, "16777216T"},
        {123456, 4, "121K"},
        {uint64_t{3} << 30, 2, "3G"},
    };
    char buffer[24];
    for (const Case& c : cases) {
        formatSize(c.size, c.width, buffer);
        EXPECT_STREQ(buffer, c.text) << c.size;
    }
}

TEST(DrawingList, TextsAreFittedByShorteningTheirNames) {
    const std::string longName(40, 'n');
    const std::string other(30, 'o');
    struct Case {
        std::string text;
        std::vector<std::string> names;
        int width;
        std::string fitted;
    };
    // In the second case the words around the name take 27 of 40 columns, leaving 13: twelve
    // letters and the tilde. At width 30 only 3 would be left, so the name stops at 12 characters
    // and the end of the text is cut as well. The text with two names is 98 long, 28 over, and the
    // 40-letter name gives up all of that, though it stands second in the list.
    const Case cases[] = {
        {" short.dwg is fine ", {"short.dwg"}, 77, " short.dwg is fine "},
        {" " + longName + " is not a valid .DWG file ", {longName}, 40, " " + std::string(12, 'n') + "~ is not a valid .DWG file "},
        // Never below the width of the name column: then the end goes.
        {" " + longName + " is not a valid .DWG file ", {longName}, 30, " " + std::string(11, 'n') + "~ is not a valid ~"},
        // Two names: the longer is shortened first, then the other.
        {" " + other + " may hold the original of " + longName + " ", {other, longName}, 70, " " + other + " may hold the original of " + std::string(11, 'n') + "~ "},
        // A text without the names is cut at its end.
        {std::string(90, 'x'), {longName}, 77, std::string(76, 'x') + "~"},
    };
    for (const Case& c : cases) {
        const std::string fitted = fitText(c.text, c.names, c.width);
        EXPECT_EQ(fitted, c.fitted) << c.text;
        EXPECT_LE(fitted.size(), static_cast<std::size_t>(c.width));
    }
}

class Scan : public shelltest::FullScreen {};

TEST_F(Scan, ListsAtMostTwoHundredFiftyDrawingsInNameOrder) {
    for (int i = 0; i < 260; ++i) {
        char name[16];
        // Files are created from P259 down to P000, so the order of creation cannot pass for a
        // sorted list.
        std::snprintf(name, sizeof name, "P%03d.dwg", 259 - i);
        std::ofstream(dir / name) << "x";
    }
    int count = 0, matching = 0;
    DrawingEntry* entries = scanDrawings("*.DWG", 0x2F, count, &matching);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(count, kMostDrawings);
    EXPECT_EQ(matching, 260);  // those left out are counted
    EXPECT_STREQ(entries[0].found.name, "P000.dwg");
    // The limit is applied in name order: P250 to P259 are the ten left out.
    EXPECT_STREQ(entries[249].found.name, "P249.dwg");
    for (int i = 0; i < count; ++i) ASSERT_EQ(entries[i].tag, 0);
    // The array belongs to the caller.
    delete[] entries;
    // Both counters still hold the results of the first scan, so the zeros below show that a scan
    // finding nothing resets them as well as returning null.
    EXPECT_EQ(scanDrawings("*.PCX", 0x2F, count, &matching), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(matching, 0);
}

}  // namespace
