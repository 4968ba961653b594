// Opening the files a program reads: existing regular files only. Each answers 0 or a cause
// (file_error.h).
#pragma once
#include <cstdio>
#include <string>

#include "platform/files/file_error.h"

namespace dos {

// Opens an existing regular file for reading (a FIFO is refused without blocking on it).
// 0 and `stream` set, or the cause.
int openInputFile(const std::string& path, std::FILE*& stream);
// The same as a file descriptor: 0 and `fd` set, or the cause. With `refuseLinks`, a symbolic
// link in the file's place is refused (errSymbolicLink) instead of followed.
int openInputDescriptor(const std::string& path, int& fd, bool refuseLinks = false);

}  // namespace dos
