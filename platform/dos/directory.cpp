/*
 * Answers DOS-style file searches from a host folder. findFirst reads the whole folder at once and
 * keeps the matching names, sorted, in the FindSearch; reportNext then hands them out one per call
 * and examines each file only at that moment. Searches and exact look-ups share the lstat test and
 * the record filling, so a link is not reported as the file it points to.
 */
#include "platform/dos/directory.h"

#include "platform/files/files.h"
#include "platform/dos/names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

namespace dos {
namespace {

bool regularFile(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void fillRecord(const struct stat& st, const std::string& name, FindRecord& found) {
    found = FindRecord{};
    found.attribute = kArchiveAttribute;
    if (isReadOnlyMode(st.st_mode)) found.attribute |= kReadOnlyAttribute;
    if (!name.empty() && name[0] == '.') found.attribute |= kHiddenAttribute;
    packDosStamp(st.st_mtim.tv_sec, found.date, found.time);
    found.size = static_cast<uint64_t>(st.st_size);
    // The record was zeroed above, so copying at most 255 bytes leaves the name ended by a zero.
    std::strncpy(found.name, name.c_str(), sizeof found.name - 1);
}

bool nameOrder(const std::string& a, const std::string& b) {
    const int folded = ::strcasecmp(a.c_str(), b.c_str());
    // Names equal but for case fall back to byte order, README before readme, so the result does
    // not depend on the order readdir gives.
    return folded != 0 ? folded < 0 : a < b;
}

// Reports the search's next name that is still a regular file.
bool reportNext(FindSearch& search, FindRecord& found) {
    while (search.next < search.names.size()) {
        const std::string& name = search.names[search.next++];
        struct stat st {};
        // findFirst collects names without looking at their type, so folders and links drop out
        // here, as do files deleted since the folder was read.
        if (!regularFile(search.dir + name, st)) continue;
        fillRecord(st, name, found);
        return true;
    }
    return false;
}

}  // namespace

bool findFirst(const std::string& pattern, uint8_t attributes, FindSearch& search,
               FindRecord& found) {
    search = FindSearch{};
    search.dir = folderOf(pattern);
    const std::string last = pattern.substr(search.dir.size());
    DIR* d = ::opendir(folderToOpen(pattern).c_str());
    if (d == nullptr) return false;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // A name of 256 bytes or more would not fit the record with its ending zero, so it is left
        // out rather than cut.
        if (name == "." || name == ".." || name.size() >= sizeof found.name) continue;
        if (name[0] == '.' && (attributes & kHiddenAttribute) == 0) continue;
        if (matchesPattern(name, last)) search.names.push_back(name);
    }
    ::closedir(d);
    std::sort(search.names.begin(), search.names.end(), nameOrder);
    return reportNext(search, found);
}

bool findNext(FindSearch& search, FindRecord& found) { return reportNext(search, found); }

bool lookUpFile(const std::string& path, FindRecord& found) {
    struct stat st {};
    if (!regularFile(path, st)) return false;
    fillRecord(st, path.substr(folderOf(path).size()), found);
    return true;
}

void packDosStamp(int64_t seconds, uint16_t& date, uint16_t& time) {
    const time_t moment = static_cast<time_t>(seconds);
    struct tm local {};
    if (::localtime_r(&moment, &local) == nullptr || local.tm_year < 80) {
        date = 1 * 32 + 1;  // 1 January 1980, 00:00:00
        time = 0;
        return;
    }
    // tm_year counts from 1900, so 207 is 2107, whose offset from 1980, 127, is the largest the
    // seven-bit year field holds.
    if (local.tm_year > 207) {
        date = static_cast<uint16_t>(127 * 512 + 12 * 32 + 31);  // 31 December 2107
        time = static_cast<uint16_t>(23 * 2048 + 59 * 32 + 29);  // 23:59:58
        return;
    }
    // tm_mon counts from 0 and seconds are halved: 15 March 2024, 13:45:31 gives 44 * 512 + 3 * 32
    // + 15 = 22639 and 13 * 2048 + 45 * 32 + 15 = 28079.
    date = static_cast<uint16_t>((local.tm_year - 80) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
    time = static_cast<uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
}

uint64_t freeSpace(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) return 0;
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

}  // namespace dos
