// DOS directory services: find first / find next, packed dates and times, free disk space.
// Find first and find next answer yes or no, as DOS's "no more files" did: a folder that cannot
// be read finds nothing (the caller that must tell the cause reads the folder itself); free space
// is 0 when it cannot be told.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// DOS file attribute bits.
constexpr uint8_t kReadOnlyAttribute = 0x01;
constexpr uint8_t kHiddenAttribute = 0x02;
constexpr uint8_t kArchiveAttribute = 0x20;

// What find first and find next report of one file. Names are kept as they are on disk.
struct FindRecord {
    uint8_t attribute;  // read-only (no owner write permission), hidden (a name with a leading dot), archive
    uint16_t time;      // DOS packed: hours * 2048 + minutes * 32 + seconds / 2
    uint16_t date;      // DOS packed: (year - 1980) * 512 + month * 32 + day
    uint64_t size;
    char name[256];
};

// A search in progress: the matching names of one directory, sorted, and the next to report.
struct FindSearch {
    std::string dir;
    std::vector<std::string> names;
    std::size_t next = 0;
};

// Regular files (not links, directories or devices) of the pattern's directory whose names
// match its last component, a DOS pattern (`*`, `?`), case-insensitively, in name order.
// Hidden files are found only when `attributes` holds kHiddenAttribute. False when none matches.
bool findFirst(const std::string& pattern, uint8_t attributes, FindSearch& search,
               FindRecord& found);
bool findNext(FindSearch& search, FindRecord& found);

// The record of one regular file named exactly; false when there is none.
bool lookUpFile(const std::string& path, FindRecord& found);

// DOS packed date and time of a moment, in local time; moments before 1980 or after 2107
// are clamped to the first or last moment DOS can hold.
void packDosStamp(int64_t seconds, uint16_t& date, uint16_t& time);

// Bytes available to this user on the file system holding `path`; 0 when it cannot be told.
uint64_t freeSpace(const std::string& path);

}  // namespace dos
