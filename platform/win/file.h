// KERNEL file services: open (read only), read, seek, close, served through a buffer per open
// file so that small reads and seeks back cost no system call.
#pragma once
#include "platform/win/types.h"

namespace win {

using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;
enum : int {
    OF_READ = 0
};
enum : int {
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2
};

// Opens an existing regular file for reading; HFILE_ERROR otherwise (GetLastError() names the
// cause: a directory, FIFO or device is refused without being read).
HFILE _lopen(const char* path, int mode);
// Reads up to count bytes at the file position; the number read, 0 at the end of the file,
// HFILE_ERROR after a read failure (GetLastError() names it; every later read of that file
// fails the same way, so that a failure is never taken for the end of the file).
int _lread(HFILE file, void* buffer, UINT count);
// Moves the file position; the new position, or HFILE_ERROR.
long _llseek(HFILE file, long offset, int origin);
HFILE _lclose(HFILE file);

// errno value of the last failed file operation of the layer.
int GetLastError();
void SetLastError(int error);

}  // namespace win
