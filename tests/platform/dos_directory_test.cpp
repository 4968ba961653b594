// Find first / find next, packed dates and times, free space.
#include "platform/dos/directory.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Names keep the order in which the search delivers them, so the tests check order as well as
// content. The search state carries the position from the first call to the next ones, and the
// record is overwritten by each hit, so its name is copied before moving on. A first call that
// answers false yields an empty list.
std::vector<std::string> found(const std::string& pattern, uint8_t attributes) {
    std::vector<std::string> names;
    dos::FindSearch search;
    dos::FindRecord record;
    for (bool more = dos::findFirst(pattern, attributes, search, record); more;
         more = dos::findNext(search, record))
        names.emplace_back(record.name);
    return names;
}

TEST(DosDirectory, FindsRegularFilesInNameOrderWithTheirNamesAsOnDisk) {
    TempDir dir;
    for (const char* name : {"b.dwg", "A.DWG", "c.DwG", "x.txt", ".hidden.dwg"}) dir.write(name, "x");
    // This folder, the FIFO and the link below all match the pattern by name and are still absent
    // from the results. The link is left out although it leads to a regular file.
    fs::create_directory(dir.path / "d.dwg");
    ASSERT_EQ(mkfifo((dir.path / "e.dwg").c_str(), 0644), 0);
    fs::create_symlink(dir.path / "b.dwg", dir.path / "f.dwg");
    const std::string pattern = (dir.path / "*.DWG").string();
    EXPECT_EQ(found(pattern, 0x2F),
              (std::vector<std::string>{".hidden.dwg", "A.DWG", "b.dwg", "c.DwG"}));
    // This mask lacks the bits 0x0E that 0x2F has, and without them the dot file is not reported.
    EXPECT_EQ(found(pattern, 0x21), (std::vector<std::string>{"A.DWG", "b.dwg", "c.DwG"}));
    EXPECT_EQ(found((dir.path / "*.PCX").string(), 0x2F), std::vector<std::string>{});
    // A missing folder looks the same as a folder without a match.
    EXPECT_EQ(found((dir.path / "none/*.DWG").string(), 0x2F), std::vector<std::string>{});
}

TEST(DosDirectory, RecordsHoldSizeAttributeDateAndTime) {
    TempDir dir;
    dir.write("plan.dwg", std::string(1234, 'x'));
    const fs::path file = dir.path / "plan.dwg";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    struct tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 22;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 59;
    // With -1 mktime works out daylight saving itself, so the stamp is 9:05:59 local time in
    // whatever zone the test runs.
    local.tm_isdst = -1;
    const struct timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    dos::FindRecord record;
    ASSERT_TRUE(dos::lookUpFile(file.string(), record));
    EXPECT_STREQ(record.name, "plan.dwg");
    EXPECT_EQ(record.size, 1234u);
    EXPECT_EQ(record.attribute, dos::kArchiveAttribute | dos::kReadOnlyAttribute);
    // Years count from 1980 and the month from 1, unlike tm_mon: 46 * 512 + 12 * 32 + 22 = 23958.
    EXPECT_EQ(record.date, (2026 - 1980) * 512 + 12 * 32 + 22);
    // Seconds are stored in units of two, so 59 becomes 29 and the odd second is lost.
    EXPECT_EQ(record.time, 9 * 2048 + 5 * 32 + 29);
    EXPECT_FALSE(dos::lookUpFile((dir.path / "gone.dwg").string(), record));
    EXPECT_FALSE(dos::lookUpFile(dir.path.string(), record));
}

TEST(DosDirectory, PackedStampsAreClampedToTheDosRange) {
    // The expected fields are UTC values, so the zone is fixed first; tzset makes the C library
    // take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        int64_t seconds;
        uint16_t date, time;
    };
    // Stamps before 1980 become its first day at midnight. Year 127 is 2107, the largest that
    // seven bits hold, so 2200 becomes the last two-second step of 2107.
    const Case cases[] = {
        {0, 1 * 32 + 1, 0},                                                // 1970: 1 January 1980
        {315532800, 1 * 32 + 1, 0},                                        // 1980-01-01 00:00:00
        {946684799, 19 * 512 + 12 * 32 + 31, 23 * 2048 + 59 * 32 + 29},    // 1999-12-31 23:59:59
        {1798371930, 46 * 512 + 12 * 32 + 27, 11 * 2048 + 45 * 32 + 15},   // 2026-12-27 11:45:30
        {7258118400, 127 * 512 + 12 * 32 + 31, 23 * 2048 + 59 * 32 + 29},  // 2200: the last
    };
    for (const Case& c : cases) {
        uint16_t date = 0, time = 0;
        dos::packDosStamp(c.seconds, date, time);
        EXPECT_EQ(date, c.date) << c.seconds;
        EXPECT_EQ(time, c.time) << c.seconds;
    }
    unsetenv("TZ");
    tzset();
}

TEST(DosDirectory, FreeSpaceOfTheFileSystem) {
    TempDir dir;
    EXPECT_GT(dos::freeSpace(dir.path.string()), 0u);
    // A path that does not exist answers 0 rather than an error of its own.
    EXPECT_EQ(dos::freeSpace((dir.path / "none").string()), 0u);
}

}  // namespace
