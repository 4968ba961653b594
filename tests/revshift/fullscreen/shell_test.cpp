// The full-screen program end to end on the headless console, in scratch directories: the
// screen layout, keys of the pick list, batches, their messages and reports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <unistd.h>

#include "platform/screen/bios.h"
#include "platform/screen/console.h"
#include "revshift/shell/batch_shell.h"
#include "revshift/shell/drawing_list.h"
#include "tests/revshift/convert_fixture.h"
#include "tests/revshift/fullscreen/shell_kit.h"

using namespace shelltest;
using dwgtest::Bytes;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kEsc = bios::kKeyEsc, kEnter = bios::kKeyEnter, kTab = bios::kKeyTab,
                   kSpace = bios::kKeySpace, kDown = bios::kKeyDown, kUp = bios::kKeyUp,
                   kEnd = bios::kKeyEnd, kHome = bios::kKeyHome, kPgDn = bios::kKeyPgDn,
                   kPgUp = bios::kKeyPgUp, kF1 = bios::kKeyF1, kF5 = bios::kKeyF5,
                   kF6 = bios::kKeyF6, kF10 = bios::kKeyF10, kCtrlC = bios::kKeyCtrlC;

// With start and end at the same second, reports read "Elapsed time of 00:00:00" and can be
// compared as whole strings.
std::time_t fixedClock(std::time_t* out) {
    if (out != nullptr) *out = 1000;
    return 1000;
}

// 1000 at the start of a batch, 75 seconds later at its end.
std::time_t seventyFiveSecondClock(std::time_t*) {
    // The count lasts for the whole process, so the pairing holds only while each batch reads the
    // clock exactly twice.
    static int calls = 0;
    return ++calls % 2 == 1 ? 1000 : 1075;
}

// Time passes only while a key is waited for: 100 seconds at each key read.
const std::vector<Screen>* keyReads = nullptr;
std::time_t keyReadClock(std::time_t* out) {
    const std::time_t now = 1000 + 100 * static_cast<std::time_t>(keyReads->size());
    if (out != nullptr) *out = now;
    return now;
}

// The hook is a plain function pointer and cannot carry a value, so tests set the amount here
// before run().
uint64_t fakeFreeBytes = 0;
uint64_t fakeFreeSpace() { return fakeFreeBytes; }

// Puts a fixed clock into the program's global hooks for each test and restores both hooks
// afterwards, so that a test may replace the clock or the free space without affecting the next
// one.
class Shell : public FullScreen {
protected:
    void SetUp() override {
        FullScreen::SetUp();
        savedClock_ = revshift::batchClock;
        savedFreeSpace_ = revshift::freeSpaceHere;
        revshift::batchClock = fixedClock;
    }
    void TearDown() override {
        revshift::batchClock = savedClock_;
        revshift::freeSpaceHere = savedFreeSpace_;
        FullScreen::TearDown();
    }
    // Drawings A.DWG, B.DWG and C.DWG, Release 11.
    void putThreeDrawings() {
        for (const char* name : {"A.DWG", "B.DWG", "C.DWG"}) put(name, release11Drawing());
    }

private:
    std::time_t (*savedClock_)(std::time_t*) = nullptr;
    uint64_t (*savedFreeSpace_)() = nullptr;
};

std::string padded(std::string text, std::size_t width) {
    // The max keeps resize from cutting a text that is already wider than the column.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

// The markers stand in columns 8 and 21, on either side of the twelve name cells 9 to 20. Both
// must be there for a row to count as tagged.
bool tagged(const Screen& s, int row) {
    return charAt(s, 8, row) == 0x10 && charAt(s, 21, row) == 0x11;
}

std::vector<bool> tagsShown(const Screen& s, int rows) {
    std::vector<bool> tags;
    for (int row = 6; row < 6 + rows; ++row) tags.push_back(tagged(s, row));
    return tags;
}

TEST_F(Shell, StartUpScreenFollowsTheLayout) {
    putThreeDrawings();
    setLocalTime("A.DWG", 2026, 12, 22, 9, 5, 58);
    ASSERT_EQ(run({{kEsc}}), 1);
    ASSERT_EQ(reads.size(), 1u);
    const Screen& s = reads[0];
    struct Cell {
        int column, row;
        uint8_t ch, attr;
    };
    const Cell cells[] = {
        {1, 1, 0xC9, 0x0B}, {80, 1, 0xBB, 0x0B}, {1, 25, 0xC8, 0x0B}, {80, 25, 0xBC, 0x0B}, {2, 2, 0xB0, 0x17}, {55, 20, 0xB0, 0x17},  // frame
        {1, 21, 0xCC, 0x0B},
        {28, 25, 0xCA, 0x0B},
        {28, 21, 0xBB, 0x08},
        {2, 22, ' ', 0x0F},
        {57, 1, 0xCB, 0x0B},
        {57, 25, 0xCA, 0x0B},
        {57, 6, 0xCC, 0x0B},
        {68, 6, 0xCD, 0x0B},
        {80, 6, 0xB9, 0x0B},
        {57, 17, 0xCC, 0x0B},
        {80, 17, 0xB9, 0x0B},
        {57, 10, 0xBA, 0x0B},
        {70, 20, ' ', 0x0F},  // status panel
        {7, 3, 0xC9, 0x1B},
        {50, 3, 0xBB, 0x1B},
        {8, 4, ' ', 0x0F},
        {51, 4, 0xB0, 0x08},
        {7, 5, 0xCC, 0x1B},
        {50, 5, 0xB9, 0x1B},
        {22, 5, 0xCB, 0x1B},
        {32, 5, 0xCB, 0x1B},
        {41, 5, 0xCB, 0x1B},
        {22, 6, 0xBA, 0x1B},
        {41, 19, 0xBA, 0x1B},
        {32, 20, 0xCA, 0x1B},
        {7, 20, 0xC8, 0x1B},
        {50, 20, 0xBC, 0x1B},
        {51, 12, 0xB0, 0x08},
        {30, 21, 0xB0, 0x08},
        {8, 6, ' ', 0x40},
        {21, 6, ' ', 0x40},
        {31, 6, ' ', 0x40},
        {49, 6, '8', 0x40},
        {9, 7, 'B', 0x1F},
        {9, 9, ' ', 0x1F},  // list
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(charAt(s, c.column, c.row), c.ch) << c.column << "," << c.row;
        EXPECT_EQ(attrAt(s, c.column, c.row), c.attr) << c.column << "," << c.row;
    }
    EXPECT_EQ(bytesAt(s, 58, 3, 22), "  \xAE SELECT DRAWINGS \xAF ") << rowText(s, 3);
    EXPECT_EQ(bytesAt(s, 8, 4, 42), "     NAME        SIZE      DATE     TIME  ");
    EXPECT_EQ(bytesAt(s, 58, 7, 22), " F1    - Help         ");
    EXPECT_EQ(bytesAt(s, 58, 16, 22), " ENTER - GO!          ");
    EXPECT_EQ(bytesAt(s, 8, 6, 42), " " + padded("A.DWG", 12) + " \xBA" +
                                        padded(std::to_string(get("A.DWG").size()), 9) +
                                        "\xBA"
                                        "12-22-26\xBA"
                                        "09:05:58");
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"A.DWG", "B.DWG", "C.DWG"}));
    EXPECT_EQ(bytesAt(s, 2, 22, 26).size(), 26u);
    EXPECT_NE(bytesAt(s, 2, 22, 26), std::string(26, ' '));
    EXPECT_NE(bytesAt(s, 2, 24, 24), std::string(24, ' '));
    // At the end the screen from before the program is back.
    const uint16_t* page = bios::videoMemory(bios::kPage0Segment);
    for (int i = 0; i < 25 * 80; ++i) ASSERT_EQ(page[i], 0x0720) << i;
}

TEST_F(Shell, NoDrawingsFoundWaitsForAKeyAndEndsWith255) {
    // Nothing here counts as a drawing: a directory, a FIFO, a link, other names.
    std::filesystem::create_directory(dir / "SUB.DWG");
    ASSERT_EQ(mkfifo((dir / "PIPE.DWG").c_str(), 0644), 0);
    put("elsewhere.dat", release11Drawing());
    std::filesystem::create_symlink(dir / "elsewhere.dat", dir / "LINK.DWG");
    put("NOTES.TXT", {1, 2, 3});
    bios::setCursorType(1, 2);
    console::scriptKeys({'x'});
    EXPECT_EQ(run({}), 255);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(bytesAt(lastPeek, 58, 3, 22), "  NO DRAWINGS FOUND!  ") << rowText(lastPeek, 3);
    EXPECT_EQ(listedNames(lastPeek), std::vector<std::string>{});
    EXPECT_EQ(console::keysLeft(), 1);  // the key stays in the keyboard buffer
    uint8_t start, end;
    bios::readCursorType(start, end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
}

TEST_F(Shell, TagKeysMarkTheDrawings) {
    putThreeDrawings();
    ASSERT_EQ(run({{kSpace}, {kF6}, {kF10}, {kF5}, {kEnd}, {kSpace}, {kEsc}}), 1);
    ASSERT_EQ(reads.size(), 7u);
    using Tags = std::vector<bool>;
    EXPECT_EQ(tagsShown(reads[0], 3), (Tags{false, false, false}));
    EXPECT_EQ(tagsShown(reads[1], 3), (Tags{true, false, false}));  // Space tags, bar down
    EXPECT_EQ(barRows(reads[1]), std::vector<int>{7});
    EXPECT_EQ(tagsShown(reads[2], 3), (Tags{false, true, true}));    // F6 inverts
    EXPECT_EQ(tagsShown(reads[3], 3), (Tags{true, true, true}));     // F10 tags all
    EXPECT_EQ(tagsShown(reads[4], 3), (Tags{false, false, false}));  // F5 clears
    // Space on the last entry tags it and the bar stays there.
    EXPECT_EQ(tagsShown(reads[6], 3), (Tags{false, false, true}));
    EXPECT_EQ(barRows(reads[6]), std::vector<int>{8});
    EXPECT_EQ(versionOf(get("A.DWG")), "AC1009");
}

TEST_F(Shell, SortKeysOrderTheListAndASecondPressKeepsIt) {
    put("A.DWG", Bytes(100, 1));
    put("b.dwg", Bytes(300, 1));
    put("c.DwG", Bytes(200, 1));
    setLocalTime("A.DWG", 2010, 6, 1, 12, 0, 0);
    setLocalTime("b.dwg", 2001, 3, 4, 8, 30, 0);
    setLocalTime("c.DwG", 1995, 11, 9, 17, 45, 12);
    struct Case {
        uint16_t key;
        std::vector<std::string> order;
    };
    const std::vector<std::string> byName{"A.DWG", "b.dwg", "c.DwG"};
    const std::vector<std::string> byDate{"c.DwG", "b.dwg", "A.DWG"};
    const std::vector<std::string> bySize{"A.DWG", "c.DwG", "b.dwg"};
    const Case cases[] = {{0x2064, byDate}, {0x2064, byDate}, {0x1F73, bySize}, {0x1F73, bySize}, {0x316E, byName}, {0x316E, byName}, {0x2044, byDate}, {0x2044, byDate}, {0x1F53, bySize}, {0x1F53, bySize}, {0x314E, byName}, {0x314E, byName}};
    Steps steps;
    for (const Case& c : cases) steps.push_back({c.key});
    steps.push_back({kEsc});
    ASSERT_EQ(run(steps), 1);
    ASSERT_EQ(reads.size(), std::size(cases) + 1);
    EXPECT_EQ(listedNames(reads[0]), byName);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(listedNames(reads[i + 1]), cases[i].order) << "after key " << std::hex
                                                             << cases[i].key << " (" << i << ")";
    // Dates with a two-digit year, times with seconds.
    const Screen& s = reads.back();
    EXPECT_EQ(bytesAt(s, 33, 7, 8), "3-4-01  ");
    EXPECT_EQ(bytesAt(s, 33, 8, 17), "11-9-95 \xBA"
                                     "17:45:12");
    // The bar stays on its row while the entries move under it.
    EXPECT_EQ(barRows(s), std::vector<int>{6});
}

TEST_F(Shell, FiveDrawingsShowFiveRowsAndTheBarStopsOnTheFifth) {
    for (int i = 1; i <= 5; ++i) put("D" + std::to_string(i) + ".DWG", Bytes(10, 1));
    ASSERT_EQ(run({{kEnd}, {kPgDn}, {kDown}, {kHome}, {kPgDn}, {kPgUp}, {kUp}, {kEsc}}), 1);
    const std::vector<std::vector<int>> bars{{6}, {10}, {10}, {10}, {6}, {10}, {6}, {6}};
    ASSERT_EQ(reads.size(), bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(barRows(reads[i]), bars[i]) << "read " << i;
        EXPECT_EQ(listedNames(reads[i]).size(), 5u);
    }
    EXPECT_EQ(attrAt(reads[1], 9, 11), 0x1F);  // the sixth row is no entry
}

TEST_F(Shell, ThirtyDrawingsScrollAndPage) {
    auto name = [](int i) { return std::string(i < 10 ? "D0" : "D") + std::to_string(i) + ".DWG"; };
    for (int i = 0; i < 30; ++i) put(name(i), Bytes(10, 1));
    Steps steps(13, {kDown});
    for (uint16_t key : {kDown, kPgDn, kEnd, kSpace, kPgUp, kPgUp, kUp, kHome, kEsc})
        steps.push_back({key});
    ASSERT_EQ(run(steps), 1);
    ASSERT_EQ(reads.size(), 22u);
    struct Expected {
        std::size_t read;
        int firstShown, barRow;
    };
    for (const Expected& e : {Expected{0, 0, 6}, Expected{13, 0, 19},  // bar down to the last row
                              Expected{14, 1, 19},                     // Down scrolls by one
                              Expected{15, 15, 19},                    // PgDn by 14
                              Expected{16, 16, 19},                    // End: the last 14
                              Expected{17, 16, 19},                    // Space on the last one
                              Expected{18, 16, 6}, Expected{19, 2, 6}, Expected{20, 1, 6},
                              Expected{21, 0, 6}}) {
        const std::vector<std::string> names = listedNames(reads[e.read]);
        ASSERT_EQ(names.size(), 14u) << "read " << e.read;
        EXPECT_EQ(names[0], name(e.firstShown)) << "read " << e.read;
        EXPECT_EQ(barRows(reads[e.read]), std::vector<int>{e.barRow}) << "read " << e.read;
    }
    EXPECT_TRUE(tagged(reads[17], 19));
}

TEST_F(Shell, EnterConvertsTheTaggedDrawingsOnly) {
    putThreeDrawings();
    setLocalTime("C.DWG", 2024, 2, 29, 23, 59, 58);
    const Bytes original = get("C.DWG");
    ASSERT_EQ(run({{kSpace}, {kDown}, {kSpace}, {kEnter}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(versionOf(get("A.DWG")), "AC1006");
    EXPECT_EQ(versionOf(get("B.DWG")), "AC1009");
    EXPECT_EQ(versionOf(get("C.DWG")), "AC1006");
    EXPECT_EQ(get("C.BAK"), original);
    EXPECT_FALSE(exists("B.BAK"));
    EXPECT_EQ(messages(), std::vector<std::string>{" Converted 2 drawings. Elapsed time of 00:00:00"});
    // The list shows the new size with the old date and time; the bar comes back on the last
    // drawing converted, every tag cleared.
    const Screen& report = reads[4];
    EXPECT_EQ(bytesAt(report, 23, 8, 18),
              padded(std::to_string(get("C.DWG").size()), 9) + "\xBA"
                                                               "2-29-24 ");
    EXPECT_EQ(bytesAt(report, 42, 8, 8), "23:59:58");
    EXPECT_TRUE(tagged(report, 8));
    EXPECT_EQ(barRows(reads[5]), std::vector<int>{8});
    EXPECT_EQ(tagsShown(reads[5], 3), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(bytesAt(reads[5], 58, 3, 22), "  \xAE SELECT DRAWINGS \xAF ");
}

TEST_F(Shell, EnterWithoutTagsConvertsTheHighlightedDrawing) {
    putThreeDrawings();
    // Down puts the bar on B without tagging it, so Enter has no tags to go by and takes B alone.
    ASSERT_EQ(run({{kDown}, {kEnter}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(versionOf(get("A.DWG")), "AC1009");
    EXPECT_EQ(versionOf(get("B.DWG")), "AC1006");
    EXPECT_EQ(versionOf(get("C.DWG")), "AC1009");
    EXPECT_EQ(messages(), std::vector<std::string>{" Converted 1 drawing. Elapsed time of 00:00:00"});
}

TEST_F(Shell, TabWithoutTagsConvertsNothing) {
    putThreeDrawings();
    // Unlike Enter, Tab does not fall back on the drawing under the bar. The report box still
    // opens and needs the Space.
    ASSERT_EQ(run({{kTab}, {kSpace}, {kEsc}}), 1);
    for (const char* name : {"A.DWG", "B.DWG", "C.DWG"}) EXPECT_EQ(versionOf(get(name)), "AC1009");
    EXPECT_EQ(messages(), std::vector<std::string>{" No drawings were converted"});
}

TEST_F(Shell, ElapsedTimeIsHoursMinutesAndSeconds) {
    // This replaces the fixed clock that SetUp installed; TearDown puts the program's own clock
    // back. 1075 - 1000 = 75 seconds, which is 00:01:15.
    revshift::batchClock = seventyFiveSecondClock;
    putThreeDrawings();
    ASSERT_EQ(run({{kEnter}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{" Converted 1 drawing. Elapsed time of 00:01:15"});
}

// The boxes shown during a batch wait for the user, not for the work: their time is not counted.
TEST_F(Shell, ElapsedTimeLeavesOutTheTimeMessageBoxesWaited) {
    keyReads = &reads;
    revshift::batchClock = keyReadClock;
    put("A.DWG", {});
    put("B.DWG", release11Drawing());
    put("C.DWG", Bytes(64, 'x'));  // no drawing: its box ends the batch
    ASSERT_EQ(run({{kF10}, {kEnter}, {kSpace}, {kSpace}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              " A.DWG has zero length - bad .DWG file",
                              " C.DWG is not a valid .DWG file",
                              " Converted 1 drawing. Elapsed time of 00:00:00"}));
}

// A batch ended by a drawing that cannot be converted says how many tagged drawings it left;
// they stay tagged, the ones up to the end are untagged, and Enter converts the rest.
TEST_F(Shell, ABatchEndedByAnInvalidDrawingKeepsTheTagsOfTheRest) {
    put("A.DWG", release11Drawing());
    put("B.DWG", Bytes(64, 'x'));
    put("C.DWG", release11Drawing());
    put("D.DWG", release11Drawing());
    ASSERT_EQ(run({{kF10}, {kEnter}, {kSpace}, {kSpace}, {kSpace}, {kEnter}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              " B.DWG is not a valid .DWG file",
                              " Converted 1 drawing. Elapsed time of 00:00:00",
                              " 2 tagged drawings were not converted; their tags stay: ENTER goes on",
                              " Converted 2 drawings. Elapsed time of 00:00:00"}));
    ASSERT_EQ(reads.size(), 8u);
    EXPECT_EQ(tagsShown(reads[5], 4), (std::vector<bool>{false, false, true, true}));
    for (const char* name : {"A.DWG", "C.DWG", "D.DWG"}) EXPECT_EQ(versionOf(get(name)), "AC1006") << name;
    EXPECT_EQ(get("B.DWG"), Bytes(64, 'x'));
    // After a batch that went through, the next list starts untagged again.
    EXPECT_EQ(tagsShown(reads[7], 4), (std::vector<bool>{false, false, false, false}));

    // One left: the tags before the invalid drawing are the user's, the one after stays.
    reads.clear();
    ASSERT_EQ(run({{kDown}, {kSpace}, {kSpace}, {kEnter}, {kSpace}, {kSpace}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              " B.DWG is not a valid .DWG file",
                              " No drawings were converted",
                              " 1 tagged drawing was not converted; its tag stays: ENTER goes on"}));
    ASSERT_EQ(reads.size(), 8u);
    EXPECT_EQ(tagsShown(reads[7], 4), (std::vector<bool>{false, false, true, false}));
}

// More drawings than the list holds: the status panel says how many are shown, and the report
// after a batch how many the list left out and what converts them.
TEST_F(Shell, TheListLimitIsShownAndReported) {
    const Bytes drawing = release11Drawing();
    for (int i = 0; i < revshift::kMostDrawings + 3; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%03d.DWG", i);
        put(name, drawing);
    }
    ASSERT_EQ(run({{kEnter}, {kSpace}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(bytesAt(reads[0], 58, 5, 22), "   250 of 253 shown   ") << rowText(reads[0], 5);
    EXPECT_EQ(bytesAt(reads[0], 58, 3, 22), "  \xAE SELECT DRAWINGS \xAF ");
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              " Converted 1 drawing. Elapsed time of 00:00:00",
                              " 3 drawings here are not in the list; revshift -r . converts them all"}));
    EXPECT_EQ(bytesAt(reads.back(), 58, 5, 22), "   250 of 253 shown   ");

    // A list that holds every drawing says nothing of it.
    for (int i = 0; i < 3; ++i) fs::remove(dir / ("P" + std::to_string(250 + i) + ".DWG"));
    reads.clear();
    ASSERT_EQ(run({{kEnter}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(bytesAt(reads[0], 58, 5, 22), std::string(22, ' '));
    EXPECT_EQ(messages(), std::vector<std::string>{" Converted 1 drawing. Elapsed time of 00:00:00"});
}

TEST_F(Shell, AnEmptyDrawingIsReportedAndTheBatchGoesOn) {
    put("A.DWG", {});
    put("B.DWG", release11Drawing());
    // F10 tags both drawings and Down moves the bar to B. The first Space closes the box about A,
    // the second the report.
    ASSERT_EQ(run({{kF10}, {kDown}, {kEnter}, {kSpace}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              " A.DWG has zero length - bad .DWG file",
                              " Converted 1 drawing. Elapsed time of 00:00:00"}));
    // The box comes before the status says "Converting:" and before the bar moves to it.
    const Screen& box = reads[3];
    EXPECT_EQ(bytesAt(box, 58, 3, 22), "  \xAE SELECT DRAWINGS \xAF ") << rowText(box, 3);
    EXPECT_EQ(barRows(box), std::vector<int>{});
    EXPECT_TRUE(get("A.DWG").empty());
    EXPECT_FALSE(exists("A.BAK"));
    EXPECT_EQ(versionOf(get("B.DWG")), "AC1006");
}

TEST_F(Shell, AReadOnlyBackupLeavesTheDrawingAsItWas) {
    put("PLAN.DWG", release11Drawing());
    put("PLAN.BAK", {9, 9, 9});
    ASSERT_EQ(chmod((dir / "PLAN.BAK").c_str(), 0444), 0);
    const Bytes original = get("PLAN.DWG");
    // The first Space closes the message about the backup, the second the report that follows
    // although nothing was converted.
    ASSERT_EQ(run({{kEnter}, {kSpace}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{" PLAN.BAK is readonly -  Unable to convert",
                                                    " No drawings were converted"}));
    EXPECT_EQ(get("PLAN.DWG"), original);
    EXPECT_EQ(get("PLAN.BAK"), (Bytes{9, 9, 9}));
}

// A drawing whose layers do not fit: its box on a blanked screen, and the batch goes on.
TEST_F(Shell, ADrawingOutOfMemoryIsReportedOnABlankScreen) {
    dwgtest::DrawingSpec noLayers = dwgtest::minimalSpec("AC1004", 131);
    noLayers.tables[dwgtest::layer].clear();
    const Bytes original = dwgtest::composeDrawing(noLayers);
    put("A.DWG", original);
    put("B.DWG", release11Drawing());
    ASSERT_EQ(run({{kF10}, {kEnter}, {kSpace}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              " Not enough memory!",
                              " Converted 1 drawing. Elapsed time of 00:00:00"}));
    ASSERT_EQ(reads.size(), 5u);
    const Screen& box = reads[2];
    for (int row : {1, 3, 6, 25}) EXPECT_EQ(bytesAt(box, 1, row, 80), std::string(80, ' ')) << row;
    EXPECT_NE(bytesAt(reads[1], 1, 3, 80), std::string(80, ' '));  // the list before
    EXPECT_EQ(get("A.DWG"), original);
    EXPECT_FALSE(exists("A.BAK"));
    EXPECT_EQ(versionOf(get("B.DWG")), "AC1006");
}

TEST_F(Shell, TaggedSizesMustStayBelowTheFreeSpace) {
    putThreeDrawings();
    const uint64_t all = get("A.DWG").size() * 3;
    revshift::freeSpaceHere = fakeFreeSpace;
    fakeFreeBytes = all;  // equality is too little
    ASSERT_EQ(run({{kF10}, {kEnter}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Insufficient disk space! " +
                                                   std::to_string(all) + " needed with " +
                                                   std::to_string(all) + " available"});
    EXPECT_EQ(tagsShown(reads[3], 3), (std::vector<bool>{false, false, false}));
    for (const char* name : {"A.DWG", "B.DWG", "C.DWG"}) EXPECT_EQ(versionOf(get(name)), "AC1009");

    // One byte more is enough; the free space is more than 32 bits can hold.
    reads.clear();
    fakeFreeBytes = all + 1;
    ASSERT_EQ(run({{kF10}, {kEnter}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{" Converted 3 drawings. Elapsed time of 00:00:00"});
    reads.clear();
    fakeFreeBytes = uint64_t{1} << 33;
    put("D.DWG", release11Drawing());
    ASSERT_EQ(run({{kEnd}, {kEnter}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(versionOf(get("D.DWG")), "AC1006");
    // Esc ends the program also with no space at all.
    reads.clear();
    fakeFreeBytes = 0;
    EXPECT_EQ(run({{kEsc}}), 1);
}

TEST_F(Shell, EscapeOrCtrlCDuringAConversionPutsTheDrawingBackAndStopsTheBatch) {
    // Nothing may be left converted by the first round, and both drawings are written afresh for
    // the second, so the two keys meet the same state.
    for (const uint16_t key : {kEsc, kCtrlC}) {
        put("A.DWG", release11Drawing(200));
        put("B.DWG", release11Drawing());
        setLocalTime("A.DWG", 2019, 7, 14, 10, 20, 30);
        const Bytes original = get("A.DWG");
        const std::time_t stamp = modified("A.DWG");
        reads.clear();
        // The key waits in the keyboard buffer from the start of the batch.
        ASSERT_EQ(run({{kF10}, {kEnter, key}, {kSpace}, {kSpace}, {kEsc}}), 1) << key;
        EXPECT_EQ(messages(), (std::vector<std::string>{
                                  " Escape key pressed -> File processing cancelled",
                                  " No drawings were converted"}))
            << key;
        EXPECT_EQ(get("A.DWG"), original);
        // The modification time has to come back along with the bytes; it was noted after
        // setLocalTime and before the run.
        EXPECT_EQ(modified("A.DWG"), stamp);
        EXPECT_EQ(versionOf(get("B.DWG")), "AC1009");
        // The batch stops at A, so B is neither converted nor backed up, although F10 tagged it.
        EXPECT_FALSE(exists("B.BAK"));
    }
}

TEST_F(Shell, CtrlCAtTheListEndsTheProgramAsEscapeDoes) {
    putThreeDrawings();
    ASSERT_EQ(run({{kDown}, {kCtrlC}}), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    for (const char* name : {"A.DWG", "B.DWG", "C.DWG"}) EXPECT_EQ(versionOf(get(name)), "AC1009");
    // Leaving by Ctrl-C must also restore the screen from before the program.
    const uint16_t* page = bios::videoMemory(bios::kPage0Segment);
    for (int i = 0; i < 25 * 80; ++i) ASSERT_EQ(page[i], 0x0720) << i;
}

// After a batch that converted nothing the bar is back on the drawing the user was on.
TEST_F(Shell, TheBarStaysWhereTheUserWasAfterABatchThatConvertedNothing) {
    struct Case {
        const char* what;
        Steps steps;
        std::size_t afterReport;  // the read after the report box
        int barRow;
    };
    const Case cases[] = {
        {"Tab with nothing tagged", {{kDown}, {kDown}, {kTab}, {kSpace}, {kEsc}}, 4, 8},
        {"Enter on no drawing", {{kDown}, {kEnter}, {kSpace}, {kSpace}, {kEsc}}, 4, 7},
    };
    for (const Case& c : cases) {
        put("A.DWG", release11Drawing());
        put("B.DWG", Bytes(64, 'x'));  // no drawing
        put("C.DWG", release11Drawing());
        reads.clear();
        ASSERT_EQ(run(c.steps), 1) << c.what;
        ASSERT_GT(reads.size(), c.afterReport) << c.what;
        EXPECT_EQ(messages().back(), " No drawings were converted") << c.what;
        EXPECT_EQ(barRows(reads[c.afterReport]), std::vector<int>{c.barRow}) << c.what;
    }
}

TEST_F(Shell, HelpOpensOverTheListAndLeavesItAsBefore) {
    putThreeDrawings();
    ASSERT_EQ(run({{kDown}, {kF1}, {kEnd}, {kEsc}, {kEsc}}), 1);
    ASSERT_EQ(reads.size(), 5u);
    const Screen& help = reads[2];
    EXPECT_EQ(bytesAt(help, 15, 8, 51),
              "\xC9" + std::string(14, '\xCD') + " Press ESC to return " + std::string(14, '\xCD') + "\xBB");
    EXPECT_EQ(attrAt(help, 30, 8), 0x0F);
    EXPECT_EQ(attrAt(help, 15, 8), 0x0E);
    EXPECT_EQ(bytesAt(help, 16, 9, 28), "       REVSHIFT by Quorvane ");
    EXPECT_EQ(attrAt(help, 16, 9), 0x1F);
    EXPECT_NE(bytesAt(help, 15, 19, 51).find(" UP/DOWN/PGUP/PGDN "), std::string::npos);
    EXPECT_EQ(attrAt(help, 66, 10), 0x08);  // shadow
    // End shows the last ten of the 18 lines.
    EXPECT_EQ(bytesAt(reads[3], 16, 11, 40), " Use ESC to quit processing at any time.");
    EXPECT_EQ(reads[4], reads[1]);
}

TEST_F(Shell, LongNamesAreShortenedInTheirColumn) {
    put("a-very-long-drawing-name.dwg", Bytes(10, 1));
    ASSERT_EQ(run({{kSpace}, {kEsc}}), 1);
    EXPECT_EQ(bytesAt(reads[1], 8, 6, 17), "\x10"
                                           "a-very-long~\x11\xBA"
                                           "10");
    EXPECT_EQ(attrAt(reads[1], 22, 6), 0x1B);
}

// Names are shown as written, each character as its code page 437 glyph or "?", and the
// files keep their names through the conversion.
TEST_F(Shell, NamesAreShownAsWrittenAndConvertedUnderTheirOwnNames) {
    const std::string utf8 = "\xc3\xbcn\xc3\xaf"
                             "c\xc3\xb8"
                             "d\xc3\xa9_\xe5\x90\x8d\xe5\x89\x8d";
    const std::string names[] = {utf8 + ".dwg", "caf\xe9.dwg", "\xc3\x91"
                                                               "and\xc3\xba.dwg"};
    for (const std::string& name : names) put(name, release11Drawing());
    ASSERT_EQ(run({{kF10}, {kEnter}, {kSpace}, {kEsc}}), 1);
    EXPECT_EQ(listedNames(reads[0]), (std::vector<std::string>{
                                         "caf?.dwg", "\xA5"
                                                     "and\xA3.dwg",
                                         "\x81n\x8b"
                                         "c?d\x82_??.~"}));
    // The status named the last drawing in work whole, as written.
    EXPECT_EQ(bytesAt(lastPeek, 62, 4, 14), "\x81n\x8b"
                                            "c?d\x82_??.dwg")
        << rowText(lastPeek, 4);
    EXPECT_EQ(messages(), std::vector<std::string>{" Converted 3 drawings. Elapsed time of 00:00:00"});
    for (const std::string& name : names) {
        EXPECT_EQ(versionOf(get(name)), "AC1006") << name;
        EXPECT_TRUE(exists(name.substr(0, name.size() - 4) + ".BAK")) << name;
    }
}

// A message about a long name shortens the name, so that its reason is always seen whole.
TEST_F(Shell, MessagesAboutLongNamesShortenTheNameAndKeepTheReason) {
    const std::string stem = "a-drawing-with-a-name-far-too-long-for-any-message-box-on-this-screen";
    // '-' (2Dh) sorts before '.' (2Eh), so the empty file is handled first. The order of the
    // reasons below depends on that.
    put(stem + "-empty.dwg", {});
    put(stem + ".dwg", Bytes(64, 'x'));
    // Three boxes open, one for each file and then the report, and each takes one Space.
    ASSERT_EQ(run({{kF10}, {kEnter}, {kSpace}, {kSpace}, {kSpace}, {kEsc}}), 1);
    const std::vector<std::string> shown = messages();
    ASSERT_EQ(shown.size(), 3u);
    const std::string reasons[] = {" has zero length - bad .DWG file", " is not a valid .DWG file"};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(shown[i].starts_with(" a-drawing-with-a-name-")) << shown[i];
        // The ~ directly before the reason shows that the cut fell in the name. messages() has
        // already removed the trailing space.
        EXPECT_TRUE(shown[i].ends_with("~" + reasons[i])) << shown[i];
        EXPECT_LE(shown[i].size(), 77u);
    }
    EXPECT_EQ(shown[2], " No drawings were converted");
}

// Sizes of ten digits and more are shown in K, M or G so that they stay in their column.
TEST_F(Shell, LargeSizesFitTheirColumn) {
    struct Case {
        const char* name;
        uint64_t size;
        const char* shown;
    };
    const Case cases[] = {{"A.DWG", 999999999, "999999999"},
                          {"B.DWG", 1000000000, "976563K  "},
                          {"C.DWG", uint64_t{5} << 30, "5242880K "}};
    for (const Case& c : cases) {
        put(c.name, {});
        // The file is created empty and then extended to its size, so the test itself never writes
        // gigabytes of data.
        fs::resize_file(dir / c.name, c.size);
    }
    ASSERT_EQ(run({{kEsc}}), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytesAt(reads[0], 23, 6 + i, 10), std::string(cases[i].shown) + "\xBA")
            << rowText(reads[0], 6 + i);
}

}  // namespace
