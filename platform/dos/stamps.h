// A file's date, time and permissions, kept across the replacement of the file.
#pragma once
#include <cstdint>
#include <string>

namespace dos {

// The full modification time (nanoseconds kept, not only the 2-second DOS value) and the
// permission bits of a file.
struct FileStamp {
    int64_t seconds = 0;
    long nanoseconds = 0;
    unsigned mode = 0;
};

bool readFileStamp(const std::string& path, FileStamp& stamp);
// Gives the file the stamp's modification time and permissions.
bool applyFileStamp(const std::string& path, const FileStamp& stamp);
// Size of a regular file in bytes; false when there is no such file.
bool fileLength(const std::string& path, uint64_t& length);

}  // namespace dos
